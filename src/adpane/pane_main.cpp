// gorvath-advert-pane: the advertisement pane's web view, in a process of its own. The client
// starts it, sends it a token and the addresses to show on their private line and, on X11,
// embeds the window that it reports there, marked with the token (pane_protocol.h). It ends when
// the line closes.
#include "adpane/advert_page.h"
#include "adpane/pane_line.h"
#include "adpane/pane_output.h"
#include "adpane/pane_protocol.h"
#include "adpane/pane_sandbox.h"
#include "adpane/x11_pane_token.h"
#include "common/undumpable.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QQuickWidget>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// The size of the pane in the client's window; the client sizes the window when it embeds it.
constexpr int kPaneWidth = 633;
constexpr int kPaneHeight = 169;
// How long the web engine may take to shut down once the client is gone.
constexpr unsigned kShutdownSeconds = 10;

// Points `descriptor` at the null device: every process of the web engine inherits the
// standard descriptors, and nothing of theirs is for the client.
void pointAtNull(int descriptor)
{
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return;
    ::dup2(null, descriptor);
    ::close(null);
}

// From here on, this process's standard error is a pipe of its own, which every process of the
// web engine inherits, and a relay shows what is written there on the client's, as text
// (pane_output.h): none of the engine's processes, the page's renderer least of all, holds
// anything of the client's, nor makes this process wait for the client's terminal. Should no
// pipe be had, the engine says nothing.
class RelayedStandardError
{
public:
    RelayedStandardError()
    {
        std::fflush(stderr);
        m_clients = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const int shown = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        int ends[2] = {-1, -1};
        if (m_clients < 0 || shown < 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
            for (const int descriptor : {m_clients, shown}) {
                if (descriptor >= 0)
                    ::close(descriptor);
            }
            m_clients = -1;
            pointAtNull(STDERR_FILENO);
            return;
        }
        // dup2() leaves the copy open across exec, as a standard descriptor is.
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        m_relay = std::make_unique<PaneOutputRelay>(ends[0], shown);
    }

    // Once the engine is gone: the client's standard error back, for what this process still
    // says (a sanitizer's report), and the relay's last lines.
    ~RelayedStandardError()
    {
        std::fflush(stderr);
        if (m_clients >= 0) {
            ::dup2(m_clients, STDERR_FILENO);
            ::close(m_clients);
        }
        m_relay.reset();
    }

    RelayedStandardError(const RelayedStandardError &) = delete;
    RelayedStandardError &operator=(const RelayedStandardError &) = delete;

private:
    int m_clients = -1;
    std::unique_ptr<PaneOutputRelay> m_relay;
};

class AdvertPane : public QObject
{
public:
    explicit AdvertPane(int line) : m_line(line)
    {
        m_line.onLine = [this](const QByteArray &received) {
            if (const auto address = ReadPaneNavigateLine(received))
                navigate(*address);
            else if (const auto token = ReadPaneTokenLine(received); token && m_window == nullptr)
                m_token = *token;
        };
        m_line.onClosed = [] {
            // Should the web engine hang in its shutdown, the alarm's default action ends the
            // process: no pane outlives its client for long.
            ::alarm(kShutdownSeconds);
            QCoreApplication::quit();
        };
    }

private:
    void navigate(const QUrl &address)
    {
        if (m_window == nullptr)
            createWindow();
        m_page->show(address);
    }

    void createWindow()
    {
        m_window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint |
                                                          Qt::X11BypassWindowManagerHint);
        m_window->setAttribute(Qt::WA_ShowWithoutActivating);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new QWebEngineView(m_window.get());
        m_page = new AdvertPage(view);
        view->setPage(m_page);
        // The pane's window is on the display where the user types the password, and its
        // environment names that display's cookie: no other process of its user may read its
        // memory. Not before this point, though: the page's engine has just started its helper
        // processes, and a process may give a child the user namespace of the engine's sandbox
        // only while it may be dumped itself. Every process that shows a page starts later.
        MakeProcessUndumpable();
        // The engine's menu offers to open links in new windows, to save the page, to inspect it.
        view->setContextMenuPolicy(Qt::PreventContextMenu);
        layout->addWidget(view);
        // The web view draws through the OpenGL compositing path, but only from the moment
        // its page has a renderer. A window that joins that path after it was created gets a
        // new native window, which the client, embedding one window a start, would not take.
        // An always hidden Qt Quick widget, which costs nothing until shown, puts the window on
        // that path from the start.
        auto *compositingMarker = new QQuickWidget(m_window.get());
        compositingMarker->setGeometry(0, 0, 1, 1);
        compositingMarker->hide();
        m_window->resize(kPaneWidth, kPaneHeight);

        // Elsewhere than on X11 the client cannot embed the window: the page loads unseen.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        // The client's token goes on the native window before anything else can see the window.
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 != nullptr && !m_token.isEmpty())
            SetX11PaneToken(x11->connection(), static_cast<quint64>(m_window->winId()), m_token);
        // Shown far off screen and out of the window manager's hands, so that nothing of it is
        // seen before the client takes it into its own window.
        m_window->move(-10 * kPaneWidth, -10 * kPaneHeight);
        m_window->show();
        // The window must exist, be mapped and placed on the display before the client takes
        // it: requests still queued here would otherwise reach the display after the client's,
        // and a late placement off screen would move it out of the client's window.
        QGuiApplication::sync();
        m_line.send(PaneWindowLine(static_cast<quint64>(m_window->winId())));
    }

    PaneChannel m_line;
    QByteArray m_token; // the client's, for the window
    std::unique_ptr<QWidget> m_window;
    AdvertPage *m_page = nullptr;
};

std::optional<QByteArray> environmentVariable(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything can start a process: the line stays this process's own.
    const std::optional<int> line = TakePaneLine(argc, argv);
    pointAtNull(STDIN_FILENO);
    pointAtNull(STDOUT_FILENO);
    if (!line) {
        std::fputs("gorvath-advert-pane: no line to the client (--line-fd): gorvath-client starts "
                   "this program\n",
                   stderr);
        return 2;
    }
    // A closed line must not kill the process before it sees the line close.
    std::signal(SIGPIPE, SIG_IGN);

    // An engine that will refuse to start does so at every start, with a page of diagnostics
    // each time: the client is told once why, and starts no pane again.
    EngineStartSettings settings;
    settings.root = ::getuid() == 0 || ::geteuid() == 0;
    settings.disableSandbox = environmentVariable("QTWEBENGINE_DISABLE_SANDBOX");
    settings.chromiumFlags = environmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    for (int i = 0; i < argc; ++i)
        settings.arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const auto refusal = EngineRefusal(settings)) {
        SendPaneLine(*line, PaneUnavailableLine(*refusal));
        return 0;
    }

    // At every start the engine describes its set-up and notes what it was told, at the
    // informational level: of no use to whoever runs the client, unlike its warnings and
    // errors, which stay. This process has no messages of its own. QT_LOGGING_RULES still
    // brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    // The engine's own log, of its processes' inner workings, is for its developers (a GPU
    // context it could not make, at every start on a display without a GPU, for one). Its fatal
    // errors stay. A --log-level of the user's, coming later, still wins. The variable, once
    // set, stands for switches on the command line, which the client gives none.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--log-level=3" + (flags.isEmpty() ? "" : ' ' + flags));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Before the engine starts its first process, and outliving it.
    const RelayedStandardError standardError;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gorvath-advert-pane"));
    QApplication::setQuitOnLastWindowClosed(false);
    AdvertPane pane(*line);
    QApplication::exec();
    return 0;
}
