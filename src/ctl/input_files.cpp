/*
 * Reads the tool's input from plain files, named pipes and standard input, and turns failures into
 * a UsageError that names the source. Files go through readPlain; pipes and the whole of standard
 * input go through readToEnd, which drains a descriptor under a size limit. ReadRulesFile picks
 * between the two by what the path is. A single line of standard input is read separately, with
 * terminal echo off.
 */
#include "ctl/input_files.h"

#include "common/plain_file.h"
#include "common/wipe.h"
#include "ctl/shown_text.h"
#include "ctl/terminal.h"
#include "ctl/usage_error.h"

#include <QFile>
#include <QScopeGuard>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PlainFile readPlain(const QString &path, std::size_t limit, bool stopAtNul)
{
    PlainFile file = ReadPlainFile(path, limit, stopAtNul);
    // Only a file that was read returns; Unreadable leaves the switch for the last throw, which
    // carries the system's own text.
    switch (file.state) {
    case PlainFileState::Read:
        return file;
    case PlainFileState::Missing:
        throw UsageError(QStringLiteral("%1: no such file").arg(Shown(path)));
    case PlainFileState::TooLarge:
        throw UsageError(QStringLiteral("%1: larger than %2 bytes").arg(Shown(path)).arg(limit));
    case PlainFileState::Folder:
    case PlainFileState::NotPlainFile:
        throw UsageError(QStringLiteral("%1: not a plain file").arg(Shown(path)));
    case PlainFileState::AccessDenied:
        throw UsageError(QStringLiteral("%1: permission denied").arg(Shown(path)));
    case PlainFileState::Unreadable:
        break;
    }
    throw UsageError(QStringLiteral("%1: %2").arg(Shown(path), file.systemText));
}

} // namespace

QByteArray ReadInputFile(const QString &path, std::size_t limit, bool stopAtNul)
{
    return QByteArray::fromStdString(readPlain(path, limit, stopAtNul).content);
}

InputFile ReadInputFileWithOwner(const QString &path, std::size_t limit)
{
    const PlainFile file = readPlain(path, limit, false);
    return {QByteArray::fromStdString(file.content), file.owner, file.mode};
}

namespace {

// Reads `fd` to its end, at most `limit` bytes; `source` names it in messages.
QByteArray readToEnd(int fd, std::size_t limit, const QString &source)
{
    QByteArray content;
    std::array<char, std::size_t{64} * 1024> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        // A signal that interrupts read() before any byte came is no failure, so the read is tried
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw UsageError(
                QStringLiteral("%1: %2").arg(source, QString::fromLocal8Bit(std::strerror(errno))));
        if (got == 0)
            return content;
        content.append(chunk.data(), got);
        // Checked after the append, so exactly `limit` bytes pass and the content overshoots by at
        // most one chunk. With a limit of 100000, full chunks give 65536, then 131072, which is
        // refused.
        if (static_cast<std::size_t>(content.size()) > limit)
            throw UsageError(QStringLiteral("%1: larger than %2 bytes").arg(source).arg(limit));
    }
}

} // namespace

QByteArray ReadRulesFile(const QString &path, std::size_t limit)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat named = {};
    // stat() follows links, so a link to a pipe counts as a pipe. A path that stat() fails on goes
    // to ReadInputFile too, which reports the error.
    if (::stat(name.constData(), &named) != 0 || !S_ISFIFO(named.st_mode))
        return ReadInputFile(path, limit);
    // Opened without waiting for a writer, and what was opened must be the pipe still; a
    // named pipe that nobody writes to ends at once, empty.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw UsageError(QStringLiteral("%1: %2").arg(
            Shown(path), QString::fromLocal8Bit(std::strerror(errno))));
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISFIFO(opened.st_mode))
        throw UsageError(QStringLiteral("%1: not a plain file").arg(Shown(path)));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // O_NONBLOCK is cleared before this because a pipe whose writer is merely slow would otherwise
    // give EAGAIN, which readToEnd throws as a failure.
    return readToEnd(fd, limit, Shown(path));
}

QByteArray ReadStandardInput(std::size_t limit)
{
    return readToEnd(STDIN_FILENO, limit, QStringLiteral("standard input"));
}

std::optional<QString> ReadStandardInputLine(const QString &prompt)
{
    Bytes line;
    const EchoOff hidden(EchoOff::TypedAhead::Kept);
    // The prompt shows only on a terminal, and on stderr, so that standard output stays free of
    // it.
    if (hidden.onTerminal()) {
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
    switch (ReadLineWiping(line, kLongestPasswordLine)) {
    case LineRead::Line:
        return TakeLineText(line);
    case LineRead::End:
        return std::nullopt;
    case LineRead::TooLong:
        throw UsageError(QStringLiteral("standard input: its first line is longer than %1 bytes")
                             .arg(kLongestPasswordLine));
    case LineRead::Failed:
        break;
    }
    // Saved first, since the wipe could change errno before the message is built.
    const int error = errno;
    WipeBytes(line);
    throw UsageError(
        QStringLiteral("standard input: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
}
