#include "app/tform1.h"

#include "adpane/advert_browser.h"
#include "app/strings.h"
#include "i18n/language_text.h"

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
    label->move(left, top);
    label->adjustSize(); // labels size themselves to their text
    return label;
}

QGroupBox *placeGroup(QWidget *parent, const char *name, int left, int top, int width,
                      int height, const char *caption)
{
    auto *group = place<QGroupBox>(parent, name, left, top, width, height);
    group->setTitle(QString::fromLatin1(caption));
    return group;
}

template <typename Button>
Button *placeButton(QWidget *parent, const char *name, int left, int top, int width, int height,
                    const char *caption, bool enabled)
{
    auto *button = place<Button>(parent, name, left, top, width, height);
    button->setText(QString::fromLatin1(caption));
    button->setEnabled(enabled);
    return button;
}

QTimer *makeTimer(QObject *parent, const char *name, int intervalMs)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(intervalMs);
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
    Button1 = placeButton<QPushButton>(GroupBox1, "Button1", 16, 96, 217, 25, "Button1", true);
    Button5 = placeButton<QPushButton>(GroupBox1, "Button5", 16, 128, 217, 25, "Button5", false);

    GroupBox4 = placeGroup(client, "GroupBox4", 0, 168, 265, 137, "GroupBox4");
    for (int i = 0; i < 5; ++i) {
        const int number = 13 + i;
        const QByteArray name = "CheckBox" + QByteArray::number(number);
        m_checkBoxes[number - kFirstCheckBox] = placeButton<QCheckBox>(
            GroupBox4, name.constData(), 16, 16 + 24 * i, 225, 17, name.constData(), false);
    }

    Button2 = placeButton<QPushButton>(client, "Button2", 0, 312, 265, 25, "Button2", false);
    Button3 = placeButton<QPushButton>(client, "Button3", 0, 344, 265, 25, "Button3", false);
    Button4 = placeButton<QPushButton>(client, "Button4", 0, 376, 265, 25, "Button4", false);

    PageControl1 = place<QTabWidget>(client, "PageControl1", 272, 0, 377, 289);
    struct PageDescription
    {
        QWidget **page;
        const char *name;
        QLabel **heading;
        const char *headingName;
        int firstBox;
        bool boxesEnabled;
    };
    const PageDescription pages[] = {
        {&TabSheet1, "TabSheet1", &Label6, "Label6", 2, false},
        {&TabSheet2, "TabSheet2", &Label7, "Label7", 19, true},
        {&TabSheet3, "TabSheet3", &Label9, "Label9", 29, true},
        {&TabSheet4, "TabSheet4", &Label10, "Label10", 39, true},
        {&TabSheet5, "TabSheet5", &Label11, "Label11", 49, true},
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
            m_checkBoxes[number - kFirstCheckBox] =
                placeButton<QCheckBox>(page, name.constData(), 24, 24 + 24 * row, 305, 17,
                                       rowPlaceholders[row], description.boxesEnabled);
        }
    }
    PageControl1->setCurrentIndex(0);

    GroupBox3 = placeGroup(client, "GroupBox3", 272, 288, 377, 113, "GroupBox3");
    Label8 = placeLabel(GroupBox3, "Label8", 16, 16, "Label8");
    Edit6 = place<QLineEdit>(GroupBox3, "Edit6", 16, 32, 345, 21);
    Edit6->setEnabled(false);
    m_checkBoxes[12 - kFirstCheckBox] =
        placeButton<QCheckBox>(GroupBox3, "CheckBox12", 16, 64, 345, 17, "CheckBox12", false);
    m_checkBoxes[18 - kFirstCheckBox] =
        placeButton<QCheckBox>(GroupBox3, "CheckBox18", 16, 88, 329, 17, "CheckBox18", false);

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

    OpenDialog1.settings = {QStringLiteral("./lang"), QStringLiteral("Lang"),
                            {QStringLiteral("*.txt")}, QStringLiteral("txt")};

    layout()->setSizeConstraint(QLayout::SetFixedSize); // the window cannot be resized
    move(315, 98);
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
    connect(Quitter, &QAction::triggered, this, [this] { guarded([this] { QuitterClick(Quitter); }); });
    connect(propos, &QAction::triggered, this, [this] { guarded([this] { proposClick(propos); }); });
    attachLanguageHandlers();
    attachConnectionHandlers();
    attachRulesHandlers();
    attachAdvertHandlers();
}
