#include "common/plain_file.h"

#include "common/ascii.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<void(const QString &)> &swapPoint()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

PlainFile notRead(PlainFileState state, const QString &systemText = {})
{
    PlainFile file;
    file.state = state;
    file.systemText = systemText;
    return file;
}

PlainFile notReadFor(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return notRead(PlainFileState::AccessDenied);
    case ENOENT:
    case ENOTDIR:
        return notRead(PlainFileState::Missing);
    default:
        return notRead(PlainFileState::Unreadable,
                       QString::fromLocal8Bit(std::generic_category().message(error)));
    }
}

PlainFile readOpened(int fd, std::size_t limit, bool stopAtNul)
{
    PlainFile read;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return notReadFor(errno);
        if (got == 0)
            break;
        const BytesView piece(chunk, static_cast<std::size_t>(got));
        const BytesView kept = stopAtNul ? CutAtNul(piece) : piece;
        read.content.append(kept);
        if (read.content.size() > limit)
            return notRead(PlainFileState::TooLarge);
        if (kept.size() != piece.size())
            break;
    }
    return read;
}

} // namespace

void SetPlainFileSwapPoint(std::function<void(const QString &path)> hook)
{
    swapPoint() = std::move(hook);
}

PlainFile ReadPlainFile(const QString &path, std::size_t limit, bool stopAtNul)
{
    // Looked at by its name first, so that a device or a pipe is not even opened.
    const QFileInfo info(path);
    if (!info.exists())
        return notRead(PlainFileState::Missing);
    if (info.isDir())
        return notRead(PlainFileState::Folder);
    if (!info.isFile())
        return notRead(PlainFileState::NotPlainFile);
    if (swapPoint())
        swapPoint()(path);

    // Another process may have put something else in the file's place since: the open must not
    // wait (for a pipe's writer, for a device), and what was opened is what must be a plain
    // file. A symbolic link is followed, as it was when the path was looked at.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return notReadFor(errno);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0)
        return notReadFor(errno);
    if (S_ISDIR(opened.st_mode))
        return notRead(PlainFileState::Folder);
    if (!S_ISREG(opened.st_mode))
        return notRead(PlainFileState::NotPlainFile);
    // Reads of a plain file wait as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    PlainFile read = readOpened(fd, limit, stopAtNul);
    read.owner = opened.st_uid;
    read.mode = opened.st_mode & 07777;
    return read;
}
