#include "ctl/terminal.h"

#include "common/wipe.h"
#include "ctl/usage_error.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What a signal handler may touch: plain values, set before the handler can see them.
struct termios g_savedTerminal = {};
volatile std::sig_atomic_t g_echoOff = 0;
volatile std::sig_atomic_t g_routed = 0;
int g_signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    if (g_routed != 0) {
        const char byte = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
        return;
    }
    if (g_echoOff != 0)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    // Nothing has been sent yet: there is nothing to end cleanly.
    ::_exit(128 + signal);
}

// Has onSignal end the tool on `number`, unless it is ignored; `previous` what it did before.
void catchUnlessIgnored(int number, struct sigaction &previous)
{
    ::sigaction(number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
}

} // namespace

bool StandardInputIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

struct EchoOff::Handlers
{
    struct sigaction quit = {};
    struct sigaction hangUp = {};
};

EchoOff::EchoOff(TypedAhead typedAhead)
    : m_when(typedAhead == TypedAhead::Dropped ? TCSAFLUSH : TCSANOW)
{
    struct termios hidden = {};
    if (::tcgetattr(STDIN_FILENO, &hidden) != 0)
        return;
    m_terminal = true;
    // Saved before the echo goes, for a signal that may come at any moment from then on.
    g_savedTerminal = hidden;
    g_echoOff = 1;
    // Ctrl+C and SIGTERM have their handler already; Ctrl+\ and a hang-up end the tool too,
    // unless they are ignored (nohup).
    m_previous = std::make_unique<Handlers>();
    catchUnlessIgnored(SIGQUIT, m_previous->quit);
    catchUnlessIgnored(SIGHUP, m_previous->hangUp);
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    hidden.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, m_when, &hidden);
}

EchoOff::~EchoOff()
{
    if (!m_terminal)
        return;
    ::tcsetattr(STDIN_FILENO, m_when, &g_savedTerminal);
    g_echoOff = 0;
    ::sigaction(SIGQUIT, &m_previous->quit, nullptr);
    ::sigaction(SIGHUP, &m_previous->hangUp, nullptr);
}

LineRead ReadLineWiping(Bytes &line, std::size_t longest)
{
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return LineRead::Failed;
        if (got == 0)
            return line.empty() ? LineRead::End : LineRead::Line;
        if (c == '\n')
            return LineRead::Line;
        if (line.size() == longest) {
            WipeBytes(line);
            return LineRead::TooLong;
        }
        AppendWiping(line, BytesView(&c, 1));
    }
}

QString TakeLineText(Bytes &line)
{
    if (line.ends_with('\r'))
        line.pop_back();
    QString text = QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size()));
    WipeBytes(line);
    return text;
}

std::optional<QString> ReadHiddenLine(const QString &prompt)
{
    Bytes line;
    LineRead read = LineRead::End;
    {
        const EchoOff hidden(EchoOff::TypedAhead::Dropped);
        // Asked only once the echo is off (and what was typed before is dropped), so that
        // nothing typed after the question shows.
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        read = ReadLineWiping(line, kLongestPasswordLine);
    }
    // A terminal that cannot be read any more ends the input, as a Ctrl+D does.
    if (read == LineRead::Failed && line.empty())
        read = LineRead::End;
    if (read == LineRead::End) {
        std::fputc('\n', stderr);
        return std::nullopt;
    }
    if (read == LineRead::TooLong)
        throw UsageError(
            QStringLiteral("what was typed is longer than %1 bytes").arg(kLongestPasswordLine));
    return TakeLineText(line);
}

void InstallInterruptHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void RouteInterrupts(QObject *context, std::function<void(int signal)> handler)
{
    if (g_signalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return; // the signals keep ending the tool at once
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [handler = std::move(handler)] {
                         char byte = 0;
                         if (::read(g_signalPipe[0], &byte, 1) == 1)
                             handler(static_cast<unsigned char>(byte));
                     });
    g_routed = 1;
}
