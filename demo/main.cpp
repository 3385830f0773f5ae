// Command-line front of the demo service: options, the password, the log on stdout and a clean
// stop on SIGINT and SIGTERM.

#include "demo_service.h"
#include "password.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>

#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

constexpr quint16 defaultPort = 1200;

void writeLine(std::FILE *stream, QByteArrayView line)
{
    std::fwrite(line.data(), 1, std::size_t(line.size()), stream);
    std::fputc('\n', stream);
    // Scripts and tests wait for lines while the service runs; a pipe must not hold them back.
    std::fflush(stream);
}

int fail(const QString &message)
{
    writeLine(stderr, QByteArray("gorvath-demo-service: ") + message.toLocal8Bit());
    return 1;
}

struct Options
{
    QHostAddress address;
    quint16 port = defaultPort;
    QByteArray password;
};

std::optional<Options> readOptions(const QCoreApplication &app, QString &error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Plays the auto-kick & stats service on this machine, so that the client can be tried "
        "and tested against a real peer. Every message is logged on stdout, passwords masked.");
    parser.addHelpOption();
    const QCommandLineOption portOption(
        "port", QString("TCP port to listen on; 0 picks a free one (default %1).").arg(defaultPort),
        "N", QString::number(defaultPort));
    const QCommandLineOption listenOption("listen", "Address to listen on (default 127.0.0.1).",
                                          "ADDRESS", "127.0.0.1");
    const QCommandLineOption passwordOption(
        "password", "Password the client must send, as text; it goes on the wire in Windows-1252.",
        "TEXT");
    const QCommandLineOption passwordFileOption(
        "password-file",
        "File holding the password as the exact bytes the client sends (Windows-1252); a final "
        "line end is not part of it. Keeps the password out of the process list.",
        "PATH");
    parser.addOptions({portOption, listenOption, passwordOption, passwordFileOption});
    parser.process(app);

    if (!parser.positionalArguments().isEmpty()) {
        error = "unexpected argument: " + parser.positionalArguments().constFirst();
        return std::nullopt;
    }

    Options options;
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        error = "--port needs a number from 0 to 65535, not \"" + parser.value(portOption) + '"';
        return std::nullopt;
    }
    options.port = quint16(port);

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
        options.password = file.readAll();
        while (options.password.endsWith('\n') || options.password.endsWith('\r')) {
            options.password.chop(1);
        }
    }
    if (options.password.isEmpty()) {
        error = "the password must not be empty";
        return std::nullopt;
    }
    return options;
}

#ifdef Q_OS_UNIX
// A signal handler may do next to nothing; it writes one byte that the event loop then reads.
int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

bool installStopSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return false;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        writeLine(stdout, "stopping");
        app.quit();
    });

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) != 0 || ::sigaction(SIGTERM, &action, nullptr) != 0) {
        return false;
    }
    // A log reader that goes away must not take the service with it.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("gorvath-demo-service");

    QString error;
    const std::optional<Options> options = readOptions(app, error);
    if (!options) {
        return fail(error);
    }

#ifdef Q_OS_UNIX
    if (!installStopSignals(app)) {
        return fail("cannot install the SIGINT and SIGTERM handlers");
    }
#endif

    demo::DemoService service(options->password);
    QObject::connect(&service, &demo::DemoService::logLine,
                     [](const QByteArray &line) { writeLine(stdout, line); });
    if (!service.listen(options->address, options->port)) {
        return fail(QString("cannot listen on %1 port %2: %3")
                        .arg(options->address.toString())
                        .arg(options->port)
                        .arg(service.errorString()));
    }
    if (!options->address.isLoopback()) {
        writeLine(stderr, "gorvath-demo-service: warning: listening beyond this machine; the "
                          "password travels in clear text");
    }

    const QHostAddress address = service.serverAddress();
    const QByteArray host = address.protocol() == QAbstractSocket::IPv6Protocol
                                ? '[' + address.toString().toLatin1() + ']'
                                : address.toString().toLatin1();
    writeLine(stdout, "listening on " + host + ':' + QByteArray::number(service.serverPort()));

    const int status = app.exec();
    writeLine(stdout, "stopped");
    return status;
}
