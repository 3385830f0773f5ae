/*
 * Reads the tool's input whole into memory, from a path or from standard input, and turns each way
 * it can fail into a UsageError whose text names the source.
 */
#include "ctl/input_files.h"

#include "common/plain_file.h"
#include "ctl/usage_error.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <unistd.h>

QByteArray ReadInputFile(const QString &path, std::size_t limit)
{
    const PlainFile file = ReadPlainFile(path, limit, false);
    switch (file.state) {
    case PlainFileState::Read:
        return QByteArray::fromStdString(file.content);
    case PlainFileState::Missing:
        throw UsageError(QStringLiteral("%1: no such file").arg(path));
    case PlainFileState::TooLarge:
        throw UsageError(QStringLiteral("%1: larger than %2 bytes").arg(path).arg(limit));
    case PlainFileState::Folder:
    case PlainFileState::NotPlainFile:
        throw UsageError(QStringLiteral("%1: not a plain file").arg(path));
    case PlainFileState::AccessDenied:
        throw UsageError(QStringLiteral("%1: permission denied").arg(path));
    case PlainFileState::Unreadable:
        break;
    }
    // Of the states listed, only Unreadable leaves the switch by its break: it has no fixed
    // wording, so the system's own text says why.
    throw UsageError(QStringLiteral("%1: %2").arg(path, file.systemText));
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
        // Checked after the append, so up to one chunk more than `limit` is held before the throw;
        // exactly `limit` bytes still pass, as the comparison is strict.
        if (static_cast<std::size_t>(content.size()) > limit)
            throw UsageError(QStringLiteral("standard input: larger than %1 bytes").arg(limit));
    }
}
