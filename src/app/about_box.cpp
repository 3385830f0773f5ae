#include "app/about_box.h"

#include "app/program_icon.h"
#include "app/strings.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <qdrawutil.h>

TAboutBox *AboutBox = nullptr;

namespace {

// A panel with two one-pixel bevels, a lowered one outside and a raised one inside, so that
// its contents stand on a ledge sunk into the dialog. QFrame draws a single bevel only.
class BevelPanel : public QFrame
{
public:
    explicit BevelPanel(QWidget *parent) : QFrame(parent)
    {
        // Two lines of frame keep the contents clear of both bevels.
        setFrameStyle(QFrame::Panel | QFrame::Plain);
        setLineWidth(2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        qDrawShadePanel(&painter, rect(), palette(), /*sunken=*/true, 1);
        qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), /*sunken=*/false, 1);
    }
};

} // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    AboutBox = this;
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QString::fromLatin1(kAboutCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(298, 213);
    setModal(false);
    // Closing the main window ends the program even while this box is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    Panel1 = new BevelPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 281, 161);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 65, 57);
    ProgramIcon->setPixmap(ProgramIconPixmap());
    ProgramIcon->setScaledContents(true);

    auto label = [this](const char *name, int left, int top, const char *text) {
        auto *l = new QLabel(QString::fromLatin1(text), Panel1);
        l->setObjectName(QLatin1String(name));
        l->move(left, top);
        l->adjustSize();
        return l;
    };
    ProductName = label("ProductName", 88, 16, kAboutProductName);
    Version = label("Version", 88, 40, kAboutVersion);
    Comments = label("Comments", 72, 120, kAboutComments);
    Comments->setWordWrap(true);
    Comments->setFixedWidth(129);
    Comments->adjustSize();

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 180, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(OKButton); });
}

TAboutBox::~TAboutBox()
{
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::OKButtonClick(QObject *)
{
    // The button's modal result changes nothing: the box is never shown modally.
    AboutBox->hide();
}

void TAboutBox::showWhereLeft()
{
    if (!m_placed) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        m_placed = true;
    }
    show();
}
