// Command-line front of the demo service: options, the password, the log on stdout and a clean
// stop on SIGINT and SIGTERM.

#include "advert_page.h"
#include "common/password_file.h"
#include "demo_service.h"
#include "password.h"

#include <QAbstractEventDispatcher>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Both servers bind the same address, so the two ports have to differ: with equal non-zero values
// the second listen() in main() fails.
constexpr quint16 defaultPort = 1200;
constexpr quint16 defaultAdvertPort = 1280;
// A day is 86400 s, or 86,400,000 ms once setIdleTimeout() has converted it, which still fits an
// int of milliseconds.
constexpr qint64 maxIdleTimeoutSeconds = qint64{24} * 60 * 60;
// The most of connections, and of wrong passwords a minute, that an option may allow.
constexpr int maxConnectionsLimit = 100000;

// An option that takes a count, from 1 to maxConnectionsLimit (readOptions' readCount reads it):
// `help` says "(default %1)", which `defaultCount` fills in, as it is the option's default.
QCommandLineOption countOption(const QString &name, const QString &help, int defaultCount)
{
    return {name, help.arg(defaultCount), QStringLiteral("N"), QString::number(defaultCount)};
}

// The one way out for log lines, warnings and errors. The results of the writes are ignored, so a
// stream that can no longer be written loses lines but does not end the run.
void writeLine(std::FILE *stream, QByteArrayView line)
{
    // The length comes from the view, so the text needs no terminating null, and zero bytes inside
    // it are written like the rest.
    std::fwrite(line.data(), 1, std::size_t(line.size()), stream);
    std::fputc('\n', stream);
    // Scripts and tests wait for lines while the service runs; a pipe must not hold them back.
    std::fflush(stream);
}

// A line of the log, written at once when the service is quiet. While it plays a fleet, the
// lines of a burst go out together, when the event loop next waits: as soon as a reader could
// tell, without a write for every line.
void writeLogLine(QByteArrayView line)
{
    std::fwrite(line.data(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

// Returns the exit status, so that main() can report and leave in one statement. The message goes
// to stderr and stays out of the log on stdout.
int fail(const QString &message)
{
    writeLine(stderr, QByteArray("gorvath-demo-service: ") + message.toLocal8Bit());
    return 1;
}

struct Options
{
    QHostAddress address;
    quint16 port = defaultPort;
    quint16 advertPort = defaultAdvertPort;
    QByteArray password;
    std::chrono::seconds idleTimeout =
        std::chrono::duration_cast<std::chrono::seconds>(demo::DemoService::defaultIdleTimeout);
    int maxConnections = demo::DemoService::maxSessions;
    int maxConnectionsPerPeer = demo::DemoService::maxSessionsPerPeer;
    int wrongPasswordsPerMinute = demo::WrongPasswordBudget::defaultPerMinute;
};

std::optional<Options> readOptions(const QCoreApplication &app, QString &error)
{
    Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Plays the auto-kick & stats service on this machine, so that the client can be tried "
        "and tested against a real peer, and serves the client's advertisement pane a page over "
        "HTTP. Every message and page request is logged on stdout, passwords masked.");
    parser.addHelpOption();
    // --version alone, as gorvath-ctl has it, whose -v is --verbose.
    const QCommandLineOption versionOption("version", "Show the version and exit.");
    parser.addOption(versionOption);
    const QCommandLineOption portOption(
        "port", QString("TCP port to listen on; 0 picks a free one (default %1).").arg(defaultPort),
        "N", QString::number(defaultPort));
    const QCommandLineOption advertPortOption(
        "advert-port",
        QString("TCP port of the advertisement page, http://ADDRESS:N/pub.html; 0 picks a free "
                "one (default %1).")
            .arg(defaultAdvertPort),
        "N", QString::number(defaultAdvertPort));
    const QCommandLineOption listenOption(
        "listen", "Address to listen on, for the service and the page (default 127.0.0.1).",
        "ADDRESS", "127.0.0.1");
    const QCommandLineOption passwordOption(
        "password", "Password the client must send, as text; it goes on the wire in Windows-1252.",
        "TEXT");
    const QCommandLineOption passwordFileOption(
        "password-file",
        "File whose first line is the password, as the exact bytes the client sends "
        "(Windows-1252); the line end and what follows are not part of it. Keeps the password "
        "out of the process list.",
        "PATH");
    parser.addOptions(
        {portOption, advertPortOption, listenOption, passwordOption, passwordFileOption});
    const QCommandLineOption idleTimeoutOption(
        "idle-timeout",
        QString("Closes a logged-in connection that sends nothing for this many seconds, from 1 "
                "to %1 (default %2). A connection that has not logged in within %3 s is closed "
                "in any case.")
            .arg(maxIdleTimeoutSeconds)
            .arg(options.idleTimeout.count())
            .arg(std::chrono::duration_cast<std::chrono::seconds>(
                     demo::DemoService::defaultLoginTimeout)
                     .count()),
        "SECONDS", QString::number(options.idleTimeout.count()));
    parser.addOption(idleTimeoutOption);
    const QCommandLineOption maxConnectionsOption = countOption(
        "max-connections",
        "How many client connections to hold at once, to play many services for gorvath-ctl "
        "(default %1).",
        demo::DemoService::maxSessions);
    parser.addOption(maxConnectionsOption);
    const QCommandLineOption maxConnectionsPerPeerOption = countOption(
        "max-connections-per-peer",
        "How many client connections one peer may hold at once (default %1): an address, all of "
        "127.0.0.0/8, or a /64 network. A fleet that gorvath-ctl works on from this machine is "
        "one peer.",
        demo::DemoService::maxSessionsPerPeer);
    parser.addOption(maxConnectionsPerPeerOption);
    const QCommandLineOption wrongPasswordsOption = countOption(
        "wrong-passwords-per-minute",
        "How many wrong passwords the whole service takes in a minute, from every peer together "
        "(default %1); past them, each wrong password closes its connection once refused.",
        demo::WrongPasswordBudget::defaultPerMinute);
    parser.addOption(wrongPasswordsOption);
    parser.process(app);
    if (parser.isSet(versionOption)) {
        parser.showVersion();
    }

    if (!parser.positionalArguments().isEmpty()) {
        error = "unexpected argument: " + parser.positionalArguments().constFirst();
        return std::nullopt;
    }

    const auto readPort = [&parser, &error](const QCommandLineOption &option,
                                            quint16 &port) -> bool {
        bool ok = false;
        const uint value = parser.value(option).toUInt(&ok);
        if (!ok || value > 65535) {
            error = "--" + option.names().constFirst() + " needs a number from 0 to 65535, not \"" +
                    parser.value(option) + '"';
            return false;
        }
        port = quint16(value);
        return true;
    };
    if (!readPort(portOption, options.port) || !readPort(advertPortOption, options.advertPort)) {
        return std::nullopt;
    }

    bool idleOk = false;
    const qint64 idleSeconds = parser.value(idleTimeoutOption).toLongLong(&idleOk);
    if (!idleOk || idleSeconds < 1 || idleSeconds > maxIdleTimeoutSeconds) {
        error = QString("--idle-timeout needs a number of seconds from 1 to %1, not \"%2\"")
                    .arg(maxIdleTimeoutSeconds)
                    .arg(parser.value(idleTimeoutOption));
        return std::nullopt;
    }
    options.idleTimeout = std::chrono::seconds(idleSeconds);

    const auto readCount = [&parser, &error](const QCommandLineOption &option, int &count) {
        bool ok = false;
        count = parser.value(option).toInt(&ok);
        if (!ok || count < 1 || count > maxConnectionsLimit) {
            error = QString("--%1 needs a number from 1 to %2, not \"%3\"")
                        .arg(option.names().constFirst())
                        .arg(maxConnectionsLimit)
                        .arg(parser.value(option));
            return false;
        }
        return true;
    };
    if (!readCount(maxConnectionsOption, options.maxConnections) ||
        !readCount(maxConnectionsPerPeerOption, options.maxConnectionsPerPeer) ||
        !readCount(wrongPasswordsOption, options.wrongPasswordsPerMinute)) {
        return std::nullopt;
    }

    if (!options.address.setAddress(parser.value(listenOption))) {
        error = "--listen needs an IP address, not \"" + parser.value(listenOption) + '"';
        return std::nullopt;
    }

    const bool hasPassword = parser.isSet(passwordOption);
    const bool hasPasswordFile = parser.isSet(passwordFileOption);
    if (hasPassword == hasPasswordFile) {
        error = hasPassword ? "give either --password or --password-file, not both"
                            : "a password is required: give --password TEXT or --password-file "
                              "PATH (there is no built-in one)";
        return std::nullopt;
    }
    if (hasPassword) {
        std::optional<QByteArray> bytes = demo::toWindows1252(parser.value(passwordOption));
        if (!bytes) {
            error = "the password holds a character that Windows-1252 cannot carry";
            return std::nullopt;
        }
        options.password = *std::move(bytes);
    } else {
        QFile file(parser.value(passwordFileOption));
        if (!file.open(QIODevice::ReadOnly)) {
            error = "cannot read the password file " + file.fileName() + ": " + file.errorString();
            return std::nullopt;
        }
        // One byte more than a password file may hold tells a larger file apart.
        const QByteArray content = file.read(qint64{kPasswordFileLimit} + 1);
        if (file.error() != QFileDevice::NoError) {
            error = "cannot read the password file " + file.fileName() + ": " + file.errorString();
            return std::nullopt;
        }
        if (std::size_t(content.size()) > kPasswordFileLimit) {
            error = QString("the password file %1 is longer than %2 bytes: no password file")
                        .arg(file.fileName())
                        .arg(kPasswordFileLimit);
            return std::nullopt;
        }
        const Bytes password = PasswordInFile(BytesView(content.constData(), content.size()));
        options.password = QByteArray(password.data(), qsizetype(password.size()));
    }
    if (options.password.isEmpty()) {
        error = "the password must not be empty";
        return std::nullopt;
    }
    return options;
}

// An IPv6 address is written in brackets before a port.
QByteArray hostForUrl(const QHostAddress &address)
{
    const QByteArray host = address.toString().toLatin1();
    return address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + host + ']' : host;
}

#ifdef Q_OS_UNIX
// A signal handler may do next to nothing; it writes one byte that the event loop then reads.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where write() is among the few calls allowed. A handler gets no pointer
// of its own, hence the global descriptors. The value of the byte means nothing; its arrival is
// the message.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Returns false when a step fails. The socket pair and its notifier come before the handlers, so
// that a signal always finds a valid descriptor to write to. One that arrives before app.exec()
// waits as a byte in the socket until the event loop runs.
bool installStopSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return false;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        // The byte must be taken out: the notifier fires for as long as the descriptor has
        // something to read.
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        writeLine(stdout, "stopping");
        app.quit();
    });

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where possible, instead of failing with
    // EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) != 0 || ::sigaction(SIGTERM, &action, nullptr) != 0) {
        return false;
    }
    // A log reader that goes away must not take the service with it.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Each connection takes a descriptor: the soft limit goes up to the hard one, which must leave
// room for the page server and the program's own.
bool raiseOpenFileLimit(int connections, QString &error)
{
    constexpr rlim_t spare = 64;
    struct rlimit limit = {};
    // An unknown limit is no reason to refuse the start; the service then runs with whatever it
    // has.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return true;
    }
    const rlim_t wanted = rlim_t(connections) + spare;
    if (limit.rlim_cur >= wanted) {
        return true;
    }
    // With a soft limit of 1024, a hard one of 4096 and 5000 connections, 5064 are wanted and 4096
    // is the most to ask for, so the check below refuses the start.
    limit.rlim_cur = std::min(limit.rlim_max, wanted);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted) {
        error = QString("cannot hold %1 connections: the open-file limit is %2")
                    .arg(connections)
                    .arg(limit.rlim_max);
        return false;
    }
    return true;
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    // Qt's GLib event loop walks a list of every socket to add or remove one, as each reply
    // does; its own POSIX loop keeps a table, which a fleet of thousands of clients needs.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("gorvath-demo-service");
    QCoreApplication::setApplicationVersion(QStringLiteral(GV_VERSION));

    QString error;
    const std::optional<Options> options = readOptions(app, error);
    if (!options) {
        return fail(error);
    }

#ifdef Q_OS_UNIX
    if (!installStopSignals(app)) {
        return fail("cannot install the SIGINT and SIGTERM handlers");
    }
    if (!raiseOpenFileLimit(options->maxConnections, error)) {
        return fail(error);
    }
#endif

    static char logBuffer[64 * 1024];
    std::setvbuf(stdout, logBuffer, _IOFBF, sizeof logBuffer);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     [] { std::fflush(stdout); });
    const auto logLine = [](const QByteArray &line) { writeLogLine(line); };
    demo::DemoService service(options->password);
    service.setIdleTimeout(options->idleTimeout);
    service.setMaxSessions(options->maxConnections);
    service.setMaxSessionsPerPeer(options->maxConnectionsPerPeer);
    service.setWrongPasswordsPerMinute(options->wrongPasswordsPerMinute);
    QObject::connect(&service, &demo::DemoService::logLine, logLine);
    if (!service.listen(options->address, options->port)) {
        return fail(QString("cannot listen on %1 port %2: %3")
                        .arg(options->address.toString())
                        .arg(options->port)
                        .arg(service.errorString()));
    }
    demo::AdvertPageServer advert;
    QObject::connect(&advert, &demo::AdvertPageServer::logLine, logLine);
    if (!advert.listen(options->address, options->advertPort)) {
        return fail(QString("cannot listen on %1 port %2 for the advertisement page: %3 (choose "
                            "another with --advert-port)")
                        .arg(options->address.toString())
                        .arg(options->advertPort)
                        .arg(advert.errorString()));
    }
    if (!options->address.isLoopback()) {
        writeLine(stderr, "gorvath-demo-service: warning: listening beyond this machine; the "
                          "password travels in clear text");
    }

    // Scripts wait for "listening on": by then the page is served too.
    writeLine(stdout, "advertisement page at http://" + hostForUrl(advert.serverAddress()) + ':' +
                          QByteArray::number(advert.serverPort()) +
                          demo::AdvertPageServer::pagePath.toByteArray());
    writeLine(stdout, "listening on " + hostForUrl(service.serverAddress()) + ':' +
                          QByteArray::number(service.serverPort()));

    const int status = app.exec();
    writeLine(stdout, "stopped");
    return status;
}
