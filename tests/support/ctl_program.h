#pragma once

#include "scripted_service.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// gorvath-ctl as a program, and the loopback services it is run against, for the tests of the
// tool and of what is built on it.

inline constexpr int kCtlWaitMs = 120000; // a thousand services under the sanitizers
inline constexpr int kRuleFlags = 57;

// What the tool runs with: its configuration folder under `home` (and no default services file
// there unless the test writes one), no keyring, English, and GORVATH_PASSWORD=pw.
QProcessEnvironment CtlEnvironment(const QString &home, bool withKeyring = false);

// A test's own configuration folder for the tool, fresh for each test, and the files it writes
// there (private to this user unless `mode` says otherwise).
class CtlHome
{
public:
    CtlHome();
    bool isValid() const;
    QString path() const;
    QString filePath(const QString &name) const;
    // The path of the file written, or an empty text when it could not be.
    QString writeFile(const QString &name, const QByteArray &content, int mode = 0600) const;
    QProcessEnvironment environment(bool withKeyring = false) const
    {
        return CtlEnvironment(path(), withKeyring);
    }

private:
    QTemporaryDir m_folder;
};

// The tool as a program. While it runs, the test's event loop turns, so that the services in
// the test answer it.
class CtlProgram
{
public:
    CtlProgram(const QStringList &arguments, const QProcessEnvironment &environment);
    // The tool on a terminal of its own: a pseudo-terminal that script(1) makes, which is its
    // standard input, output and error alike. With `afterwards`, a shell runs the tool (and
    // outlives the Ctrl+C or Ctrl+\ that ends it), then that command on the same terminal, the
    // tool's exit status in $?.
    static std::unique_ptr<CtlProgram> OnTerminal(const QStringList &arguments,
                                                  QProcessEnvironment environment,
                                                  const QString &afterwards = {});
    // Another program, such as script(1) or a shell, run the same way.
    CtlProgram(const QStringList &arguments, const QProcessEnvironment &environment,
               const QString &program);
    ~CtlProgram();
    CtlProgram(const CtlProgram &) = delete;
    CtlProgram &operator=(const CtlProgram &) = delete;

    void write(const QByteArray &input) { m_process.write(input); }
    void closeInput() { m_process.closeWriteChannel(); }
    void signal(int number) const;
    // Stops it (SIGSTOP) and waits until the system has: whatever it sent before is then on
    // the wire, and taken in by the test's services. False when it did not stop within `ms`.
    bool holdStill(int ms = 10000);

    // Waits, the event loop turning, until it has ended; false when it still runs.
    bool finished(int ms = kCtlWaitMs);
    bool outputContains(const QByteArray &text, int ms = 10000);
    bool errorContains(const QByteArray &text, int ms = 10000);
    qint64 processId() const { return m_process.processId(); }
    // The exit status; -1 when it did not end normally.
    int exitCode() const;
    QByteArray out();
    QByteArray err();

private:
    void gather();

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// The end of a run of the tool. exitCode is -1 when it did not end.
struct CtlRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool to its end, `input` on its standard input (which is closed after it); or
// `program` in its place (a shell that runs the tool, mount(8)).
CtlRun RunCtl(const QStringList &arguments, const QProcessEnvironment &environment,
              const QByteArray &input = {}, const QString &program = {});

// A service that answers as the real one does, scripted by the test: the login, the
// configuration, and a save, start or stop that changes what the next configuration says.
// Every answer can be withheld or changed.
class AnsweringService
{
public:
    AnsweringService();

    // 127.0.0.1:PORT.
    QString address() const;
    // What the service received that is not the login, the configuration request or a CONFIG
    // read: the commands that change it.
    QList<QByteArray> changes() const;

    ScriptedService scripted;
    QByteArray password = "pw";
    QByteArray flags = QByteArray(kRuleFlags, '0');
    QByteArray freeText = "free text";
    QByteArray running = "0";
    bool answersLogin = true;
    bool answersConfiguration = true;
    bool obeys = true; // a save, start or stop changes the state
    int configurationDelayMs = 0;
    // When each login acceptance and each configuration went out, on the scripted clock.
    QList<qint64> acceptedAt;
    QList<qint64> configurationAt;
    // Replaces the configuration message when set.
    std::function<QByteArray()> configuration;

private:
    void answer(QTcpSocket *socket, const QByteArray &message);
};

// A text's lines, without the last line end.
QList<QByteArray> OutputLines(const QByteArray &text);

// One line of get --json for a service: its rules, as apply reads them; "running" a number, as
// backups of before it was a boolean hold it.
QByteArray RulesLine(const QByteArray &flags, const QByteArray &freeText, int running,
                     const QString &service = QStringLiteral("x"));

// How many copies of `secret` the private writable memory of process `pid` holds (its heap,
// its stacks, the data of its libraries), read through /proc/PID/mem; -1 when it cannot be
// read (the tool makes itself undumpable, which only root gets past).
int CopiesInProcessMemory(qint64 pid, QByteArrayView secret);
