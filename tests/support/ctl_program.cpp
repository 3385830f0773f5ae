#include "ctl_program.h"

#include "memory_search.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

QProcessEnvironment CtlEnvironment(const QString &home, bool withKeyring)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("GORVATH_PASSWORD", "pw");
    // The system's own words in failures are English.
    environment.insert("LC_ALL", "C.UTF-8");
    if (!withKeyring) {
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("XDG_RUNTIME_DIR");
    }
    return environment;
}

CtlHome::CtlHome() = default;

bool CtlHome::isValid() const
{
    return m_folder.isValid();
}

QString CtlHome::path() const
{
    return m_folder.path();
}

QString CtlHome::filePath(const QString &name) const
{
    return m_folder.filePath(name);
}

QString CtlHome::writeFile(const QString &name, const QByteArray &content, int mode) const
{
    const QString path = filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size() || !file.flush())
        return {};
    file.close();
    if (::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)) != 0)
        return {};
    return path;
}

CtlProgram::CtlProgram(const QStringList &arguments, const QProcessEnvironment &environment)
    : CtlProgram(arguments, environment, QString::fromUtf8(kCtlProgram))
{
}

CtlProgram::CtlProgram(const QStringList &arguments, const QProcessEnvironment &environment,
                       const QString &program)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
}

std::unique_ptr<CtlProgram> CtlProgram::OnTerminal(const QStringList &arguments,
                                                   QProcessEnvironment environment,
                                                   const QString &afterwards)
{
    // The shell outlives Ctrl+C and Ctrl+\, which its child, the tool, receives as usual.
    QString command = afterwards.isEmpty() ? QStringLiteral("exec '%1'")
                                           : QStringLiteral("trap : INT QUIT; '%1'");
    command = command.arg(QString::fromUtf8(kCtlProgram));
    for (QString argument : arguments)
        command += QStringLiteral(" '%1'").arg(argument.replace("'", "'\\''"));
    if (!afterwards.isEmpty())
        command += QStringLiteral("; ") + afterwards;
    environment.insert("SHELL", "/bin/sh");
    return std::make_unique<CtlProgram>(QStringList{"-qfec", command, "/dev/null"}, environment,
                                        QStringLiteral("script"));
}

CtlProgram::~CtlProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void CtlProgram::signal(int number) const
{
    ::kill(static_cast<pid_t>(m_process.processId()), number);
}

bool CtlProgram::holdStill(int ms)
{
    signal(SIGSTOP);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    const bool stopped = QTest::qWaitFor(
        [&] {
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            // "PID (NAME) STATE ...": the name may hold blanks and parentheses, the state
            // follows the last ')'.
            const QByteArray line = stat.readAll();
            stat.close();
            const qsizetype end = line.lastIndexOf(')');
            return end >= 0 && line.mid(end + 2, 1) == "T";
        },
        ms);
    // Its last sends are in the services' sockets already: one turn of the event loop reads them.
    QCoreApplication::processEvents();
    return stopped;
}

bool CtlProgram::finished(int ms)
{
    return QTest::qWaitFor(
        [this] {
            gather();
            return m_process.state() == QProcess::NotRunning;
        },
        ms);
}

bool CtlProgram::outputContains(const QByteArray &text, int ms)
{
    return QTest::qWaitFor(
        [&] {
            gather();
            return m_out.contains(text);
        },
        ms);
}

bool CtlProgram::errorContains(const QByteArray &text, int ms)
{
    return QTest::qWaitFor(
        [&] {
            gather();
            return m_err.contains(text);
        },
        ms);
}

int CtlProgram::exitCode() const
{
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QByteArray CtlProgram::out()
{
    gather();
    return m_out;
}

QByteArray CtlProgram::err()
{
    gather();
    return m_err;
}

void CtlProgram::gather()
{
    m_out += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
}

CtlRun RunCtl(const QStringList &arguments, const QProcessEnvironment &environment,
              const QByteArray &input, const QString &program)
{
    CtlProgram tool(arguments, environment,
                    program.isEmpty() ? QString::fromUtf8(kCtlProgram) : program);
    if (!input.isEmpty())
        tool.write(input);
    tool.closeInput();
    CtlRun ran;
    if (tool.finished())
        ran.exitCode = tool.exitCode();
    ran.out = tool.out();
    ran.err = tool.err();
    return ran;
}

AnsweringService::AnsweringService()
{
    scripted.onRead = [this](QTcpSocket *socket, const QByteArray &message) {
        answer(socket, message);
    };
}

QString AnsweringService::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(scripted.port());
}

QList<QByteArray> AnsweringService::changes() const
{
    QList<QByteArray> changes;
    for (const QByteArray &read : scripted.reads) {
        if (!read.startsWith("#PASS:") && read != "#CMD:CONFIG")
            changes.append(read);
    }
    return changes;
}

void AnsweringService::answer(QTcpSocket *socket, const QByteArray &message)
{
    if (message.startsWith("#PASS:")) {
        if (!answersLogin)
            return;
        const bool accepted = message.sliced(6) == password;
        socket->write(accepted ? "#CMD:LOGIN OK" : "#CMD:LOGIN ERROR");
        if (accepted)
            acceptedAt.append(scripted.clock.elapsed());
    } else if (message == "#CMD:CONFIG") {
        if (!answersConfiguration)
            return;
        const QByteArray reply =
            configuration ? configuration() : ConfigMessage(flags, freeText, running);
        QTimer::singleShot(configurationDelayMs, socket, [this, socket, reply] {
            configurationAt.append(scripted.clock.elapsed());
            socket->write(reply);
        });
    } else if (obeys && (message == "#CMD:START" || message == "#CMD:STOP")) {
        running = message == "#CMD:START" ? "1" : "0";
    } else if (obeys && message.startsWith("#CONFIGSAV:")) {
        const QList<QByteArray> items = message.sliced(11).split('#');
        for (int i = 0; i < 17 && i < items.size(); ++i)
            flags[i] = items[i].isEmpty() ? '0' : items[i][0];
        freeText = items.mid(17).join('#');
    }
}

QList<QByteArray> OutputLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray RulesLine(const QByteArray &flags, const QByteArray &freeText, int running,
                     const QString &service)
{
    QJsonArray list;
    for (const char flag : flags)
        list.append(flag - '0');
    const QJsonObject object{{"service", service},
                             {"flags", list},
                             {"freeText", QString::fromLatin1(freeText)},
                             {"running", running}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

int CopiesInProcessMemory(qint64 pid, QByteArrayView secret)
{
    if (secret.isEmpty())
        return -1;
    return CountInPrivateMemory(pid, secret.size(), [&](const char *at) {
        return std::equal(secret.begin(), secret.end(), at);
    });
}
