// gorvath-advert-pane: the advertisement pane's web view, in a process of its own. The client
// starts it, sends it the addresses to show on its standard input and, on X11, embeds the
// window that it reports on its standard output (pane_protocol.h). It ends when its standard
// input closes.
#include "adpane/pane_protocol.h"
#include "adpane/pane_sandbox.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QQuickWidget>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// The size of the pane in the client's window; the client sizes the window when it embeds it.
constexpr int kPaneWidth = 633;
constexpr int kPaneHeight = 169;
// How long the web engine may take to shut down once the client is gone.
constexpr unsigned kShutdownSeconds = 10;

void writeOut(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.constData() + done,
                                        static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // the client is gone; its closed input ends this process
        done += written;
    }
}

class AdvertPane : public QObject
{
public:
    AdvertPane() : m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_input, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    void readInput()
    {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (got <= 0) {
            end();
            return;
        }
        m_received.append(buffer, got);
        for (qsizetype end = m_received.indexOf('\n'); end >= 0; end = m_received.indexOf('\n')) {
            const QByteArray line = m_received.first(end + 1);
            m_received.remove(0, end + 1);
            if (const auto address = ReadPaneNavigateLine(line))
                navigate(*address);
        }
        if (m_received.size() > kPaneMaxLine)
            m_received.clear();
    }

    void end()
    {
        m_input.setEnabled(false);
        // Should the web engine hang in its shutdown, the alarm's default action ends the
        // process: no pane outlives its client for long.
        ::alarm(kShutdownSeconds);
        QCoreApplication::quit();
    }

    void navigate(const QUrl &address)
    {
        if (m_window == nullptr)
            createWindow();
        m_view->load(address);
    }

    void createWindow()
    {
        m_window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint |
                                                          Qt::X11BypassWindowManagerHint);
        m_window->setAttribute(Qt::WA_ShowWithoutActivating);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new QWebEngineView(m_window.get());
        layout->addWidget(m_view);
        // The web view draws through the OpenGL compositing path, but only from the moment
        // its page has a renderer. A window that joins that path after it was created gets a
        // new native window, which the client would have to embed again. An always hidden Qt
        // Quick widget, which costs nothing until shown, puts the window on that path from
        // the start.
        auto *compositingMarker = new QQuickWidget(m_window.get());
        compositingMarker->setGeometry(0, 0, 1, 1);
        compositingMarker->hide();
        m_window->resize(kPaneWidth, kPaneHeight);

        // Elsewhere than on X11 the client cannot embed the window: the page loads unseen.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        // Shown far off screen and out of the window manager's hands, so that nothing of it is
        // seen before the client takes it into its own window.
        m_window->move(-10 * kPaneWidth, -10 * kPaneHeight);
        m_window->installEventFilter(this);
        m_window->show();
        reportWindow();
    }

    void reportWindow()
    {
        // The window must exist, be mapped and placed on the display before the client takes
        // it: requests still queued here would otherwise reach the display after the client's,
        // and a late placement off screen would move it out of the client's window.
        QGuiApplication::sync();
        const auto window = static_cast<quint64>(m_window->winId());
        if (window == m_reported)
            return;
        writeOut(PaneWindowLine(window));
        m_reported = window;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window.get() && event->type() == QEvent::WinIdChange &&
            m_window->isVisible())
            reportWindow();
        return false;
    }

    QSocketNotifier m_input;
    QByteArray m_received;
    std::unique_ptr<QWidget> m_window;
    QWebEngineView *m_view = nullptr;
    quint64 m_reported = 0;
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
    // A closed output pipe must not kill the process before it sees its input close.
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
        writeOut(PaneUnavailableLine(*refusal));
        return 0;
    }

    // At every start the engine describes its set-up and notes what it was told, at the
    // informational level: of no use to whoever runs the client, unlike its warnings and
    // errors, which stay. This process has no messages of its own. QT_LOGGING_RULES still
    // brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gorvath-advert-pane"));
    QApplication::setQuitOnLastWindowClosed(false);
    AdvertPane pane;
    QApplication::exec();
    return 0;
}
