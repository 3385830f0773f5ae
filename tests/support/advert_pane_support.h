#pragma once

// What the advertisement pane's tests share: a loopback web server, the terminal the pane
// writes on, the pane's program run by hand, a stand-in for the desktop's URL opener, and a
// look at the X display.

#include "scripted_pane.h"

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

class AdvertBrowser;
class QProcessEnvironment;
class TForm1;

inline const QByteArray kPlainPage = "<html><head><title>Pub</title></head><body>Pub</body></html>";

// The web engine's first start can take a while on a busy machine.
inline constexpr int kEngineTimeout = 60000;

// A loopback HTTP server, one request a connection. It answers GET /pub.html with a small page,
// every other path it was given an answer for with that answer, and anything else with 404; it
// counts the requests for every path, whatever the method.
class PageServer : public QObject
{
public:
    // Listens on `port`, or on a free port when it is 0.
    explicit PageServer(quint16 port = 0, const QByteArray &page = kPlainPage);

    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>": the server's origin.
    QByteArray origin() const;
    QUrl address(const QByteArray &path) const
    {
        return QUrl(QString::fromLatin1(origin() + path));
    }
    QUrl pageAddress() const { return address("/pub.html"); }

    // Answers requests for `path` (without its query) with this status, head lines (each ended
    // by "\r\n") and body from now on.
    void answer(const QByteArray &path, const QByteArray &body,
                const QByteArray &head = "Content-Type: text/html\r\n",
                const QByteArray &status = "200 OK");
    int requests(const QByteArray &path) const;
    // The query of the last request for `path`, without its "?"; empty when there was none.
    QString lastQuery(const QByteArray &path) const;

    // Called at each request for /pub.html, before it is answered.
    std::function<void()> onPageRequest;
    int pageRequests = 0;
    // Connections that began as https does, which it does not speak: it hangs up on them.
    int tlsHellos = 0;

private:
    struct Answer
    {
        QByteArray status;
        QByteArray head;
        QByteArray body;
    };
    void serve(QTcpSocket *socket);

    std::map<QByteArray, Answer> m_answers;
    std::map<QByteArray, int> m_requests;
    std::map<QByteArray, QByteArray> m_queries;
    QTcpServer m_server;
};

// Everything this process writes on its standard error, and what the processes it starts
// write there, while it lives: the real output, caught at the file descriptor.
class StandardErrorCapture
{
public:
    StandardErrorCapture();
    ~StandardErrorCapture() { restore(); }
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    // What was written on it so far.
    QByteArray written() const;
    // Gives the standard error back and returns what was written on it.
    QByteArray finish();

private:
    void restore();

    QTemporaryFile m_file;
    int m_saved = -1;
};

// This process's standard error on a pipe, as under a program that reads it (a terminal
// multiplexer, the journal, ctest), which a thread of its own drains while it lives: the programs
// started meanwhile inherit that pipe.
class StandardErrorPipe
{
public:
    StandardErrorPipe();
    ~StandardErrorPipe();
    StandardErrorPipe(const StandardErrorPipe &) = delete;
    StandardErrorPipe &operator=(const StandardErrorPipe &) = delete;

private:
    int m_saved = -1;
    int m_read = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

// Waits until `happened` holds, the event loop turning, but no longer than `ms`: time for what
// must not happen to show, before a check that it did not.
template <typename Predicate> void waitAtMost(int ms, Predicate happened)
{
    static_cast<void>(QTest::qWaitFor(happened, ms));
}

// Makes Timer4 tick once, soon, and then go back to its hour. One tick at a time: ticks closer
// together than a first page load takes would each start the load again before it asks for
// the page.
void tickOnce(TForm1 &form);

// `root` and every process started from it, however deep.
std::vector<qint64> processTree(qint64 root);

// The pane's program started by hand, on a line of its own as the client starts it.
class StandalonePane
{
public:
    ~StandalonePane();
    bool start(const QString &program, const QProcessEnvironment &environment);
    void navigate(const QUrl &address);
    // Closes the line, which ends the pane.
    void closeLine();

    QProcess process;

private:
    int m_line = -1;
};

// Stands in for the desktop's URL opener: an xdg-open first on PATH, for this process and the
// programs it starts from now on, that notes every address it is given. It can play a rogue
// too: with a window given, it first writes a pane's window line naming it on every descriptor
// it inherited.
class FakeUrlOpener
{
public:
    explicit FakeUrlOpener(std::optional<quint64> rogueWindow = std::nullopt);
    ~FakeUrlOpener();
    FakeUrlOpener(const FakeUrlOpener &) = delete;
    FakeUrlOpener &operator=(const FakeUrlOpener &) = delete;

    // The addresses it was started with, one a start, in the order their notes were written.
    QStringList opened() const;

private:
    QTemporaryDir m_folder;
    QByteArray m_path;
};

// The X display of this process (tests that use these skip elsewhere).
namespace x11 {

// Presses and releases mouse `button` (1 left, 3 right) at `point` on the screen, as the user
// does: through the X server, to whichever window is there.
bool click(QPoint point, int button = 1);
// Moves the pointer to `point`, where it stays.
bool movePointer(QPoint point);
// The windows shown on the screen's root, mapped, of every program, in the order of their
// identifiers. Under xvfb-run, with no window manager, these are the programs' own windows.
std::vector<quint64> shownTopLevelWindows();
// Whether two windows were made on one connection to the X server, that is by one program: the
// server hands each connection a range of identifiers of its own.
bool sameProgram(quint64 window, quint64 other);
// The window inside the pane, if one is embedded: the window of another process it holds.
std::optional<quint64> embeddedWindow(const AdvertBrowser &pane);
// A window's WM_NAME.
QByteArray windowName(quint64 window);

} // namespace x11

// The pane's program as an ordinary user runs it, with the web engine's sandbox on, which the
// engine keeps from root: run by root, as a user id that no account and no process has, from a
// copy of the program, with a home folder of that user's own; run by another user, as that user.
// program() is what to start in place of the pane's program (SetAdvertPaneProgram); the
// sandbox stays off for this process and every other it starts.
class PaneAsAnotherUser
{
public:
    PaneAsAnotherUser();
    PaneAsAnotherUser(const PaneAsAnotherUser &) = delete;
    PaneAsAnotherUser &operator=(const PaneAsAnotherUser &) = delete;

    // Empty when it could not be set up (the test failed).
    QString program() const { return m_program; }

private:
    QTemporaryDir m_folder;
    QString m_program;
};

// Runs gv-scripted-pane on its own with a window: the window of another program than the pane.
class WindowOfAnotherProgram
{
public:
    WindowOfAnotherProgram();
    ~WindowOfAnotherProgram();
    WindowOfAnotherProgram(const WindowOfAnotherProgram &) = delete;
    WindowOfAnotherProgram &operator=(const WindowOfAnotherProgram &) = delete;

    quint64 window = 0; // 0 when it could not be made
    QProcess process;
};
