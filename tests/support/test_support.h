#pragma once

#include "app/prompts.h"
#include "common/bytes.h"
#include "connection/client_socket.h"

#include <QByteArray>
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
    // Runs while a message box is "open", to stand for what happens before it is dismissed.
    std::function<void()> whileMessageOpen;

    QStringList errorTexts() const;
};

// The main window and the About box as the program builds them, every dialog answered by
// RecordingPrompts. Build it inside a ScratchFolder: the window reads lang/ at once.
struct TestWindow
{
    TestWindow();
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    RecordingPrompts prompts;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TAboutBox> about;
};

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
