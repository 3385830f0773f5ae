#include "adpane/pane_line.h"

#include "adpane/pane_protocol.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool setNonBlocking(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Async-signal-safe: it runs between fork and exec. Descriptors are only marked, not closed,
// so that QProcess's own report of a failed exec still reaches the client.
void closeEveryDescriptorOnExec()
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // A kernel before 5.11.
    rlimit limit = {};
    const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? limit.rlim_cur
                            : 65536;
    for (rlim_t descriptor = 3; descriptor < most; ++descriptor)
        ::fcntl(int(descriptor), F_SETFD, FD_CLOEXEC);
}

} // namespace

std::optional<int> StartPaneProgram(QProcess &process, const QString &program)
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::nullopt;
    const int client = ends[0];
    const int pane = ends[1];
    // The window thread never waits for the pane.
    if (!setNonBlocking(client)) {
        ::close(client);
        ::close(pane);
        return std::nullopt;
    }
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // In the child only, between fork and exec: the pane's end alone outlives the exec, beside
    // the standard descriptors. Whatever else the client holds open across an exec (what its
    // own parent left it) stays with the client.
    process.setChildProcessModifier([pane] {
        closeEveryDescriptorOnExec();
        ::fcntl(pane, F_SETFD, 0);
    });
    process.start(program, {PaneLineArgument(pane)});
    ::close(pane);
    return client;
}

std::optional<int> TakePaneLine(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const auto descriptor = ReadPaneLineArgument(arguments);
    if (!descriptor)
        return std::nullopt;
    struct stat status = {};
    if (::fstat(*descriptor, &status) != 0 || !S_ISSOCK(status.st_mode))
        return std::nullopt;
    if (::fcntl(*descriptor, F_SETFD, FD_CLOEXEC) != 0 || !setNonBlocking(*descriptor))
        return std::nullopt;
    return descriptor;
}

bool SendPaneLine(int descriptor, const QByteArray &line)
{
    // One call: the socket's buffer takes a short line whole or not at all. MSG_NOSIGNAL: a
    // gone reader is an error to return, not a signal that ends the program.
    for (;;) {
        const ssize_t sent = ::send(descriptor, line.constData(), std::size_t(line.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent == line.size();
    }
}

PaneChannel::PaneChannel(int descriptor, QObject *parent)
    : QObject(parent), m_descriptor(descriptor), m_notifier(descriptor, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
}

PaneChannel::~PaneChannel()
{
    m_notifier.setEnabled(false);
    ::close(m_descriptor);
}

void PaneChannel::readAvailable()
{
    char buffer[4096];
    const ssize_t got = ::recv(m_descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (got <= 0) {
        m_notifier.setEnabled(false);
        if (onClosed)
            onClosed();
        return;
    }
    m_received.append(buffer, got);
    takeLines();
}

void PaneChannel::takeLines()
{
    qsizetype start = 0;
    for (qsizetype end = m_received.indexOf('\n'); end >= 0;
         end = m_received.indexOf('\n', start)) {
        const QByteArray line = m_received.sliced(start, end + 1 - start);
        start = end + 1;
        if (m_skipping) {
            m_skipping = false;
            continue;
        }
        if (onLine)
            onLine(line);
    }
    m_received.remove(0, start);
    if (m_received.size() > kPaneMaxLine) {
        m_received.clear();
        m_skipping = true;
    }
}
