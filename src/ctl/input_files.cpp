#include "ctl/input_files.h"

#include "common/plain_file.h"
#include "common/wipe.h"
#include "ctl/shown_text.h"
#include "ctl/terminal.h"
#include "ctl/usage_error.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

PlainFile readPlain(const QString &path, std::size_t limit, bool stopAtNul)
{
    PlainFile file = ReadPlainFile(path, limit, stopAtNul);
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

QByteArray ReadStandardInput(std::size_t limit)
{
    QByteArray content;
    std::array<char, std::size_t{64} * 1024> chunk{};
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw UsageError(QStringLiteral("standard input: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (got == 0)
            return content;
        content.append(chunk.data(), got);
        if (static_cast<std::size_t>(content.size()) > limit)
            throw UsageError(QStringLiteral("standard input: larger than %1 bytes").arg(limit));
    }
}

std::optional<QString> ReadStandardInputLine(const QString &prompt)
{
    constexpr std::size_t longest = 4096;
    Bytes line;
    bool ended = false;
    const EchoOff hidden(EchoOff::TypedAhead::Kept);
    if (hidden.onTerminal()) {
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
    // A byte at a time, so that nothing after the line is taken from whoever reads on.
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            WipeBytes(line);
            throw UsageError(QStringLiteral("standard input: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (got == 0) {
            ended = line.empty();
            break;
        }
        if (c == '\n')
            break;
        if (line.size() == longest) {
            WipeBytes(line);
            throw UsageError(QStringLiteral("standard input: its first line is longer than %1 "
                                            "bytes")
                                 .arg(longest));
        }
        AppendWiping(line, BytesView(&c, 1));
    }
    if (line.ends_with('\r'))
        line.pop_back();
    QString text = QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size()));
    WipeBytes(line);
    if (ended)
        return std::nullopt;
    return text;
}
