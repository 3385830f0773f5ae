#include "adpane/advert_browser.h"

#include "adpane/pane_line.h"
#include "adpane/pane_protocol.h"
#include "adpane/x11_pane_token.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

// How long the pane's process may take to end by itself once told to; then it is killed. It
// only tears down its web view, which takes a tenth of a second, and the window is already
// closing: the wait is only ever long for a pane that hangs.
constexpr int kPaneGraceMs = 2000;

QString &paneProgramOverride()
{
    static QString path;
    return path;
}

bool canEmbedForeignWindows()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void writeOnStandardError(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fflush(stderr);
}

} // namespace

QString AdvertPaneProgram()
{
    if (!paneProgramOverride().isEmpty())
        return paneProgramOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/gorvath-advert-pane");
}

void SetAdvertPaneProgram(const QString &path)
{
    paneProgramOverride() = path;
}

AdvertBrowser::AdvertBrowser(QWidget *parent) : QWidget(parent)
{
    // The pane's program writes its diagnostics and its engine's on the client's standard error
    // itself, less what tells the user nothing and as text (pane_output.h): the client reads
    // nothing of the pane's but its private line, which none of the engine's processes holds.
    m_pane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_pane, &QProcess::started, this, [this] { sendPending(); });
    connect(&m_pane, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A pane that could not start is tried again at the next navigation, not before.
        if (error == QProcess::FailedToStart) {
            m_pending.clear();
            m_line.reset();
        }
    });
    connect(&m_pane, &QProcess::finished, this, [this] {
        m_pending.clear();
        m_line.reset();
        dropEmbedded();
        update();
    });
}

AdvertBrowser::~AdvertBrowser()
{
    m_pane.disconnect(this);
    if (m_pane.state() == QProcess::NotRunning)
        return;
    // The pane ends when its line closes. Its window lives inside this one, so it should be
    // gone before this window's native window is destroyed around it.
    m_line.reset();
    if (!m_pane.waitForFinished(kPaneGraceMs)) {
        m_pane.kill();
        m_pane.waitForFinished(kPaneGraceMs);
    }
}

void AdvertBrowser::Navigate(const QUrl &address)
{
    if (address.isEmpty() || m_unavailable)
        return;
    m_pending = address;
    if (!m_drawn) {
        update();
        return;
    }
    switch (m_pane.state()) {
    case QProcess::Running:
        sendPending();
        break;
    case QProcess::Starting:
        break; // sent once it has started
    case QProcess::NotRunning:
        startPane();
        break;
    }
}

void AdvertBrowser::paintEvent(QPaintEvent *)
{
    // Until the pane's window is embedded, the pane is a blank page, as an empty web view is.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    m_drawn = true;
    // The first navigation waits for the window to be on screen, so that nothing of the pane
    // comes before the window.
    if (!m_pending.isEmpty() && m_pane.state() == QProcess::NotRunning && !m_startQueued) {
        m_startQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_startQueued = false;
            if (!m_pending.isEmpty() && m_pane.state() == QProcess::NotRunning)
                startPane();
        });
    }
}

void AdvertBrowser::resizeEvent(QResizeEvent *event)
{
    if (m_page != nullptr)
        m_page->setGeometry(QRect(QPoint(0, 0), event->size()));
}

void AdvertBrowser::startPane()
{
    // Only a window on the client's own X display can be embedded: the pane goes there too,
    // also when only the client was sent there (a "-platform" argument, in a Wayland session).
    if (canEmbedForeignWindows()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_pane.setProcessEnvironment(environment);
    }
    m_windowTaken = false;
    const auto line = StartPaneProgram(m_pane, AdvertPaneProgram());
    if (!line) {
        // Out of descriptors: as a pane that cannot start, tried again at the next navigation.
        m_pending.clear();
        return;
    }
    m_line = std::make_unique<PaneChannel>(*line);
    m_line->onLine = [this](const QByteArray &received) { readLine(received); };
    // Ahead of everything else on the line, so that the pane has it before it makes its window.
    m_token = NewPaneToken();
    m_line->send(PaneTokenLine(m_token));
}

void AdvertBrowser::sendPending()
{
    if (m_pending.isEmpty() || m_pane.state() != QProcess::Running || m_line == nullptr)
        return;
    m_line->send(PaneNavigateLine(m_pending));
    m_pending.clear();
}

void AdvertBrowser::readLine(const QByteArray &line)
{
    if (const auto window = ReadPaneWindowLine(line); window && canEmbedForeignWindows())
        takeWindow(*window);
    else if (const auto reason = ReadPaneUnavailableLine(line))
        giveUp(*reason);
}

void AdvertBrowser::takeWindow(quint64 window)
{
    // One window a start: the pane's program reports its window once.
    if (m_windowTaken)
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const auto token = x11 != nullptr ? X11PaneToken(x11->connection(), window) : std::nullopt;
    if (!token || *token != m_token) {
        say("its window is not the pane program's own");
        return;
    }
    m_windowTaken = embed(window);
}

void AdvertBrowser::giveUp(const QByteArray &reason)
{
    m_pending.clear();
    if (m_unavailable)
        return;
    m_unavailable = true;
    say(reason);
}

void AdvertBrowser::say(const QByteArray &why)
{
    // Said once, in one line: a blank pane with no word of why would leave the user guessing.
    if (m_said)
        return;
    m_said = true;
    writeOnStandardError(QCoreApplication::applicationName().toLocal8Bit() +
                         ": the advertisement pane stays empty: " + why + '\n');
}

bool AdvertBrowser::embed(quint64 window)
{
    dropEmbedded();
    QWindow *pageWindow = QWindow::fromWinId(static_cast<WId>(window));
    if (pageWindow == nullptr)
        return false;
    QWidget *page = QWidget::createWindowContainer(pageWindow, this);
    page->setObjectName(QStringLiteral("CppWebBrowser1Page"));
    // The page takes clicks, not the keyboard: the window's focus order stays its own.
    page->setFocusPolicy(Qt::NoFocus);
    page->setGeometry(rect());
    page->show();
    m_page = page;
    return true;
}

void AdvertBrowser::dropEmbedded()
{
    delete m_page;
}
