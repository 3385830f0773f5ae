#include "app/tform1.h"

#include "adpane/advert_browser.h"
#include "app/code_page_validator.h"
#include "app/strings.h"
#include "i18n/language_text.h"
#include "rules/config_codec.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <limits>

TForm1 *Form1 = nullptr;

namespace {

template <typename Widget>
Widget *place(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel *placeLabel(QWidget *parent, const char *name, int left, int top, const char *caption)
{
    auto *label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QLatin1String(name));
    // Captions come from language files: text to show as it stands, never markup to render.
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize(); // labels size themselves to their text
    return label;
}

QGroupBox *placeGroup(QWidget *parent, const char *name, int left, int top, int width, int height,
                      const char *caption)
{
    auto *group = place<QGroupBox>(parent, name, left, top, width, height);
    group->setTitle(QString::fromLatin1(caption));
    return group;
}

template <typename Button>
Button *placeButton(QWidget *parent, const char *name, int left, int top, int width, int height,
                    const char *caption)
{
    auto *button = place<Button>(parent, name, left, top, width, height);
    button->setText(QString::fromLatin1(caption));
    return button;
}

QTimer *makeTimer(QObject *parent, const char *name, int intervalMs)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(intervalMs);
    // The delays are the protocol's pacing: a coarse timer may fire up to 5 % early.
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

} // namespace

TForm1::TForm1(Prompts &prompts, QWidget *parent)
    : QMainWindow(parent), Memo1("Memo1", kLanguageTextCapacity), m_prompts(prompts)
{
    Form1 = this;
    setObjectName(QStringLiteral("Form1"));
    buildControls();
    buildMenus();
    setTabOrder();
    attachHandlers();
    guarded([this] { FormCreate(this); });
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::buildControls()
{
    setWindowTitle(QString::fromLatin1(kMainWindowCaption));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // The client area is 648 by 621 below the menu bar; the status bar takes its last 19.
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(648, 621 - 19);
    setCentralWidget(client);

    GroupBox1 = placeGroup(client, "GroupBox1", 0, 0, 265, 161, "GroupBox1");
    Label1 = placeLabel(GroupBox1, "Label1", 16, 24, "Label1");
    Label2 = placeLabel(GroupBox1, "Label2", 16, 48, "Label2");
    Label3 = placeLabel(GroupBox1, "Label3", 16, 72, "Label3");
    Edit1 = place<QLineEdit>(GroupBox1, "Edit1", 112, 24, 121, 21);
    Edit2 = place<QLineEdit>(GroupBox1, "Edit2", 112, 48, 121, 21);
    Edit3 = place<QLineEdit>(GroupBox1, "Edit3", 112, 72, 121, 21);
    Edit3->setEchoMode(QLineEdit::Password);
    // The password goes on the wire byte for byte: a character the code page lacks would be
    // sent as "?" and refused for a reason the administrator cannot see.
    Edit3->setValidator(new CodePageValidator(Edit3));
    // Each box is named by its label: a screen reader announces the box by the label's caption
    // (not by the group's), and a "&" in that caption underlines a letter that moves the focus
    // to the box, as it does on every button, box, tab and menu.
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
    Label3->setBuddy(Edit3);
    Button1 = placeButton<QPushButton>(GroupBox1, "Button1", 16, 96, 217, 25, "Button1");
    Button5 = placeButton<QPushButton>(GroupBox1, "Button5", 16, 128, 217, 25, "Button5");

    GroupBox4 = placeGroup(client, "GroupBox4", 0, 168, 265, 137, "GroupBox4");
    for (int i = 0; i < 5; ++i) {
        const int number = 13 + i;
        const QByteArray name = "CheckBox" + QByteArray::number(number);
        m_checkBoxes[number - kFirstCheckBox] = placeButton<QCheckBox>(
            GroupBox4, name.constData(), 16, 16 + 24 * i, 225, 17, name.constData());
    }

    Button2 = placeButton<QPushButton>(client, "Button2", 0, 312, 265, 25, "Button2");
    Button3 = placeButton<QPushButton>(client, "Button3", 0, 344, 265, 25, "Button3");
    Button4 = placeButton<QPushButton>(client, "Button4", 0, 376, 265, 25, "Button4");

    PageControl1 = place<QTabWidget>(client, "PageControl1", 272, 0, 377, 289);
    struct PageDescription
    {
        QWidget **page;
        const char *name;
        QLabel **heading;
        const char *headingName;
        int firstBox;
    };
    const PageDescription pages[] = {
        {&TabSheet1, "TabSheet1", &Label6, "Label6", 2},
        {&TabSheet2, "TabSheet2", &Label7, "Label7", 19},
        {&TabSheet3, "TabSheet3", &Label9, "Label9", 29},
        {&TabSheet4, "TabSheet4", &Label10, "Label10", 39},
        {&TabSheet5, "TabSheet5", &Label11, "Label11", 49},
    };
    // Every page repeats the first page's placeholder captions, not its own box names.
    const char *const rowPlaceholders[] = {"CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5",
                                           "CheckBox6", "CheckBox7", "CheckBox8", "CheckBox9",
                                           "<<",        "CheckBox11"};
    for (const PageDescription &description : pages) {
        auto *page = new QWidget(PageControl1);
        page->setObjectName(QLatin1String(description.name));
        PageControl1->addTab(page, QString::fromLatin1(description.name));
        *description.page = page;
        *description.heading =
            placeLabel(page, description.headingName, 8, 0, kPageHeadingPlaceholder);
        for (int row = 0; row < 10; ++row) {
            const int number = description.firstBox + row;
            const QByteArray name = "CheckBox" + QByteArray::number(number);
            m_checkBoxes[number - kFirstCheckBox] = placeButton<QCheckBox>(
                page, name.constData(), 24, 24 + 24 * row, 305, 17, rowPlaceholders[row]);
        }
    }
    PageControl1->setCurrentIndex(0);

    GroupBox3 = placeGroup(client, "GroupBox3", 272, 288, 377, 113, "GroupBox3");
    Label8 = placeLabel(GroupBox3, "Label8", 16, 16, "Label8");
    Edit6 = place<QLineEdit>(GroupBox3, "Edit6", 16, 32, 345, 21);
    Label8->setBuddy(Edit6); // named and reached by its label, as the login boxes are
    // Refuses, as it is typed, pasted or dropped, a free text that would not come back from
    // the service as it was sent: the wire form has no escape.
    Edit6->setValidator(new CodePageValidator(Edit6, FreeTextSurvivesTheWire));
    // A line edit keeps 32767 characters by default and cuts the rest without a word; a longer
    // free text from the service would then go back to it cut by Apply.
    Edit6->setMaxLength(std::numeric_limits<int>::max());
    m_checkBoxes[12 - kFirstCheckBox] =
        placeButton<QCheckBox>(GroupBox3, "CheckBox12", 16, 64, 345, 17, "CheckBox12");
    m_checkBoxes[18 - kFirstCheckBox] =
        placeButton<QCheckBox>(GroupBox3, "CheckBox18", 16, 88, 329, 17, "CheckBox18");

    GroupBox2 = placeGroup(client, "GroupBox2", 0, 408, 649, 193, kAdvertGroupCaption);
    CppWebBrowser1 = place<AdvertBrowser>(GroupBox2, "CppWebBrowser1", 8, 16, 633, 169);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(19);
    setStatusBar(StatusBar1);

    Timer1 = makeTimer(this, "Timer1", 2000);
    Timer2 = makeTimer(this, "Timer2", 5000);
    Timer4 = makeTimer(this, "Timer4", 3600000);
    Timer4->start(); // counts from the moment the window is built
    ClientSocket1.setObjectName(QStringLiteral("ClientSocket1"));

    OpenDialog1.settings = {QStringLiteral("./lang"),
                            QStringLiteral("Lang"),
                            {QStringLiteral("*.txt")},
                            QStringLiteral("txt")};

    ApplyEnabledSet(enabled_sets::kDescription);

    layout()->setSizeConstraint(QLayout::SetFixedSize); // the window cannot be resized
    move(315, 98);
}

void TForm1::ApplyEnabledSet(std::span<const EnabledStep> set)
{
    for (const EnabledStep &step : set) {
        switch (step.control) {
        case Switched::Button1:
            Button1->setEnabled(step.enabled);
            break;
        case Switched::Button2:
            Button2->setEnabled(step.enabled);
            break;
        case Switched::Button3:
            Button3->setEnabled(step.enabled);
            break;
        case Switched::Button4:
            Button4->setEnabled(step.enabled);
            break;
        case Switched::Button5:
            Button5->setEnabled(step.enabled);
            break;
        case Switched::Edit6:
            Edit6->setEnabled(step.enabled);
            break;
        case Switched::CheckBoxes:
            for (int number = step.firstBox; number <= step.lastBox; ++number)
                CheckBox(number)->setEnabled(step.enabled);
            break;
        }
    }
}

void TForm1::buildMenus()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setNativeMenuBar(false);
    auto addMenu = [this](const char *name, const char *caption) {
        QMenu *menu = MainMenu1->addMenu(QString::fromLatin1(caption));
        menu->setObjectName(QLatin1String(name));
        return menu;
    };
    auto addItem = [](QMenu *menu, const char *name) {
        QAction *action = menu->addAction(QString::fromLatin1(kMenuPlaceholder));
        action->setObjectName(QLatin1String(name));
        return action;
    };
    Fichier = addMenu("Fichier", kMenuPlaceholder);
    Quitter = addItem(Fichier, "Quitter");
    Option = addMenu("Option", kMenuPlaceholder);
    Language = addItem(Option, "Language");
    Aide = addMenu("Aide", kHelpMenuPlaceholder);
    propos = addItem(Aide, "propos");
}

void TForm1::setTabOrder()
{
    QList<QWidget *> chain = {Edit1, Edit2, Edit3, Button1, Button5};
    for (int number = 13; number <= 17; ++number)
        chain.append(CheckBox(number));
    chain.append({Edit6, CheckBox(12), CheckBox(18), Button2, Button3, Button4, PageControl1});
    for (int number = 2; number <= 11; ++number)
        chain.append(CheckBox(number));
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    // No button of the window is a default button.
    for (QPushButton *button : {Button1, Button2, Button3, Button4, Button5}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void TForm1::attachHandlers()
{
    // The change handlers of the hidden text holders run inside the setting of the text, not
    // through signals, so that a failure in one also ends the handler that set the text.
    Memo1.setChangeHandler([this] { Memo1Change(this); });
    Edit4.setChangeHandler([this] { Edit4Change(this); });
    Edit5.setChangeHandler([this] { Edit5Change(this); });

    // Every other event runs its handler under the default error handler.
    wire(Quitter, &QAction::triggered, &TForm1::QuitterClick);
    wire(Language, &QAction::triggered, &TForm1::LanguageClick);
    wire(propos, &QAction::triggered, &TForm1::proposClick);
    wire(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    wire(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    wire(Button3, &QPushButton::clicked, &TForm1::Button3Click);
    wire(Button4, &QPushButton::clicked, &TForm1::Button4Click);
    wire(Button5, &QPushButton::clicked, &TForm1::Button5Click);
    wire(&ClientSocket1, &ClientSocket::connected, &TForm1::ClientSocket1Connect);
    wire(&ClientSocket1, &ClientSocket::dataArrived, &TForm1::ClientSocket1Read);
    wire(&ClientSocket1, &ClientSocket::disconnected, &TForm1::ClientSocket1Disconnect);
    wire(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    wire(Timer2, &QTimer::timeout, &TForm1::Timer2Timer);
    wire(Timer4, &QTimer::timeout, &TForm1::Timer4Timer);

    // The socket has no error handler of its own: the failures it meets outside any handler
    // (a name that does not resolve, a refused connection) go to the default one.
    connect(&ClientSocket1, &ClientSocket::failed, this,
            [this](const Bytes &description) { ReportFailure(m_prompts, description); });
}
