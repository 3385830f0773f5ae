#pragma once

#include "app/prompts.h"
#include "common/bytes.h"
#include "connection/client_socket.h"

#include <QByteArray>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/types.h>

class QCheckBox;
class QTcpSocket;
class TAboutBox;
class TForm1;

// Answers every dialog of the window without blocking, and remembers what was shown.
class RecordingPrompts : public Prompts
{
public:
    struct Box
    {
        QString caption;
        QString text;
    };

    void showError(const QString &caption, const QString &text) override;
    void showMessage(const QString &caption, const QString &text) override;
    std::optional<QString> chooseFile(const OpenDialogSettings &settings,
                                      const QString &currentFile) override;

    std::vector<Box> errors;
    std::vector<Box> messages;
    // What the file dialog answers next, in order; an empty queue cancels.
    QStringList nextFiles;
    std::vector<QString> dialogPrefills;
    // Run while an error box or a message box is "open", to stand for what happens before it
    // is dismissed: the event loop goes on meanwhile (KeepOpenUntil runs it as a box does).
    std::function<void()> whileErrorOpen;
    std::function<void()> whileMessageOpen;
    // The boxes of each kind open now, and the most that were ever open at once.
    int errorsOpen = 0;
    int messagesOpen = 0;
    int mostErrorsOpen = 0;
    int mostMessagesOpen = 0;

    QStringList errorTexts() const;
};

// Runs a nested event loop, as a modal box does until it is dismissed, until `done` holds or
// `timeoutMs` has passed. False on the time-out.
bool KeepOpenUntil(const std::function<bool()> &done, int timeoutMs = 10000);

class ScratchFolder;
class ScriptedService;

// The short delays that tests give the login (Timer1) and the commands (Timer2) in place of
// the protocol's 2000 and 5000 ms; one end-to-end test keeps the real ones.
inline constexpr int kTestLoginDelayMs = 20;
inline constexpr int kTestCommandDelayMs = 50;

// The main window and the About box as the program builds them, every dialog answered by
// RecordingPrompts: the one fixture of the window tests.
struct TestWindow
{
    // In the current working folder, which the test has made (ScratchFolder): the window reads
    // lang/ at once. The timers keep the window's own delays.
    TestWindow();
    // In a scratch folder of its own whose lang/EN.TXT holds `language`, with the short test
    // delays.
    explicit TestWindow(const QByteArray &language);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    void setDelays(int loginMs, int commandMs);
    // Shows the window and waits until it is the active one, as the keyboard tests need;
    // false when it never became active.
    bool showActive();

    // Fills in address, port and password and clicks Button1.
    void connectTo(const QString &server, const QString &port, const QString &password = "pw");
    void connectTo(const ScriptedService &service, const QString &password = "pw");
    // Connects to the service, which accepts the password: returns once the window has asked
    // for the configuration, with the service's record of it emptied.
    void logIn(ScriptedService &service, const QString &password = "pw");
    // Sends `reply` and waits until the window has read and handled it.
    template <typename Service> bool handled(Service &service, const QByteArray &reply);

    // CheckBox<number>, its tick on the screen, and every tick in field order as "0" and "1".
    QCheckBox *box(int number) const;
    void click(int number) const;
    QByteArray ticks() const;

    std::unique_ptr<ScratchFolder> folder; // the window's own folder, when it has one
    RecordingPrompts prompts;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TAboutBox> about;
    // ClientSocket1's disconnected() and dataArrived(), counted after the window's own handlers
    // have run.
    std::unique_ptr<QSignalSpy> disconnects;
    std::unique_ptr<QSignalSpy> reads;
};

template <typename Service> bool TestWindow::handled(Service &service, const QByteArray &reply)
{
    const auto before = reads->count();
    service.send(reply);
    return reads->count() > before || reads->wait(5000);
}

// A scratch working folder for one test: the program looks for "lang/" under the working
// folder, so each test gets its own and the folder it came from is restored afterwards.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    QString path() const { return m_dir.path(); }
    // Writes `content` to `relativePath` (folders are made as needed) and returns the full path.
    QString write(const QString &relativePath, const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// A complete language text of 67 entries, "<prefix>0;<prefix>1;...;<prefix>66", each entry
// its own name so that a test can tell which entry a caption came from.
QByteArray NumberedLanguageText(const QByteArray &prefix, int entries = 67);

// Ends a connection abortively: with a zero linger time, closing sends a reset instead of an
// orderly FIN, as a service that crashes or is killed does. True when the reset was sent.
bool ResetConnection(QTcpSocket *socket);

// The directory holding the shipped language files of the source tree.
QString ShippedLanguageFolder();

// A user and group id that no account, group or process has, as scripts/fresh-ids.sh draws
// them, for a part of a test that another user plays (as root, through setpriv); nothing when
// none was found.
std::optional<uid_t> UnusedUserId();

// The command line that runs `command` as user and group `id`, with no other group: setpriv.
QStringList AsUser(uid_t id, const QStringList &command);

// A loopback port where nothing listens, for as long as this lives: a socket is bound there and
// never listens, so a connection is refused, and no other program can take the port meanwhile,
// as one could take a port that was merely found free (tests run side by side).
class ClosedPort
{
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    // 0 when no port could be held.
    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

// Stands in for a name server that never answers. Names that begin with "hang" block until
// release() (for ever without it); every other name resolves to 127.0.0.1 at once. Lookups run
// on threads of their own, so the counters are atomic.
class HangingResolver
{
public:
    ClientSocket::Resolver resolver() const;
    // Lets every blocked lookup return, with the resolver's "no such name".
    void release();
    // How many lookups were asked for, and how many are blocked now.
    int lookups() const { return m_gate->lookups.load(); }
    int hanging() const { return m_gate->hanging.load(); }

private:
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool released = false;
        std::atomic<int> lookups{0};
        std::atomic<int> hanging{0};
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

// The system's socket calls, each one open to a test that overrides it to fail.
class SocketPlatformProxy : public SocketPlatform
{
public:
    int open(int &error) override { return m_system.open(error); }
    int connect(int socket, std::uint32_t ipv4, std::uint16_t port) override
    {
        return m_system.connect(socket, ipv4, port);
    }
    int connectResult(int socket) override { return m_system.connectResult(socket); }
    Transfer peek(int socket) override { return m_system.peek(socket); }
    int available(int socket, std::size_t &count) override
    {
        return m_system.available(socket, count);
    }
    Transfer receive(int socket, char *buffer, std::size_t size) override
    {
        return m_system.receive(socket, buffer, size);
    }
    Transfer send(int socket, const char *data, std::size_t size) override
    {
        return m_system.send(socket, data, size);
    }
    void close(int socket, bool abort) override { m_system.close(socket, abort); }

private:
    SocketPlatform &m_system = SystemSocketPlatform();
};
