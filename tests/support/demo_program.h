#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The demo service's options to hold `connections` clients at once, all of them from this
// machine's loopback, which the service counts as one peer: a fleet of services for gorvath-ctl
// that are all this one service. Every test that connects that often says so here.
QStringList DemoFleetArguments(int connections);

// The demo service as a program, on a port the system picks, its log gathered as it comes.
class DemoProgram
{
public:
    explicit DemoProgram(const QString &password, const QStringList &moreArguments = {});
    // The same, reading its password from a file, as --password-file does.
    struct PasswordFile
    {
        QString path;
    };
    explicit DemoProgram(const PasswordFile &passwordFile, const QStringList &moreArguments = {});
    // Stops it with SIGTERM, as a user would.
    ~DemoProgram();
    DemoProgram(const DemoProgram &) = delete;
    DemoProgram &operator=(const DemoProgram &) = delete;

    // The port it listens on, once it says so; 0 before.
    quint16 port() const;

    QByteArray log;

private:
    void start(const QStringList &arguments);

    QProcess m_process;
};
