#include "common/safe_replace.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool g_unnamedFilesRefused = false;

// A descriptor closed when it goes, its close's errors of no matter: what counts was flushed.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

ReplaceResult failedAt(ReplaceStep step, int error = errno)
{
    ReplaceResult result;
    result.step = step;
    result.error = error;
    return result;
}

struct Place
{
    QByteArray folder;
    QByteArray name;
};

std::optional<Place> placeOf(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    Place place;
    place.name = bytes.sliced(slash + 1);
    if (slash < 0)
        place.folder = ".";
    else if (slash == 0)
        place.folder = "/";
    else
        place.folder = bytes.first(slash);
    if (place.name.isEmpty() || place.name == "." || place.name == "..")
        return std::nullopt;
    return place;
}

// The folder, opened for the steps in it, and checked as root.
ReplaceResult openFolder(const Place &place, int &fd)
{
    fd = ::open(place.folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link at the folder's name is "not a folder" to O_DIRECTORY: said as what it is.
        const int error = errno;
        struct stat named = {};
        if ((error == ENOTDIR || error == ELOOP) &&
            ::lstat(place.folder.constData(), &named) == 0 && S_ISLNK(named.st_mode))
            return failedAt(ReplaceStep::OpenFolder, ELOOP);
        return failedAt(ReplaceStep::OpenFolder, error);
    }
    struct stat folder = {};
    if (::fstat(fd, &folder) != 0)
        return failedAt(ReplaceStep::OpenFolder);
    if (::geteuid() != 0)
        return {};
    if (folder.st_uid != 0 && folder.st_uid != ::getuid()) {
        ReplaceResult result = failedAt(ReplaceStep::FolderOwner, 0);
        result.folderOwner = folder.st_uid;
        return result;
    }
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0) {
        ReplaceResult result = failedAt(ReplaceStep::FolderWritable, 0);
        result.folderMode = folder.st_mode & 07777;
        return result;
    }
    return {};
}

// A name that nothing in the folder has yet, and that no collector takes for one of its files
// (node_exporter's reads *.prom).
QByteArray randomName()
{
    return ".replace-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".tmp";
}

ReplaceResult writeAll(int fd, BytesView content, mode_t mode)
{
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t wrote = ::write(fd, content.data() + written, content.size() - written);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return failedAt(ReplaceStep::Write);
        written += static_cast<std::size_t>(wrote);
    }
    // The mode the file was made with went through the umask; this one does not.
    if (::fchmod(fd, mode) != 0)
        return failedAt(ReplaceStep::Write);
    if (::fsync(fd) != 0)
        return failedAt(ReplaceStep::Sync);
    return {};
}

// The new file under a name of its own in the folder: the file made without a name, linked to
// one. Nothing when the system cannot make such a file, or not link it (no /proc, and not
// root): the caller makes a named one instead.
std::optional<ReplaceResult> writeUnnamed(int folder, BytesView content, mode_t mode,
                                          QByteArray &name)
{
    if (g_unnamedFilesRefused)
        return std::nullopt;
    const Descriptor file(::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return std::nullopt;
        return failedAt(ReplaceStep::Create);
    }
    if (const ReplaceResult written = writeAll(file.get(), content, mode); !written.replaced())
        return written;
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    for (int tries = 0; tries < 100; ++tries) {
        name = randomName();
        if (::linkat(AT_FDCWD, self.c_str(), folder, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return ReplaceResult{};
        if (errno == EEXIST)
            continue;
        // Without /proc, root may still link the descriptor itself.
        if (errno == ENOENT &&
            ::linkat(file.get(), "", folder, name.constData(), AT_EMPTY_PATH) == 0)
            return ReplaceResult{};
        if (errno == ENOENT || errno == EPERM)
            return std::nullopt;
        return failedAt(ReplaceStep::Create);
    }
    return failedAt(ReplaceStep::Create, EEXIST);
}

// The new file made under a random name that nothing holds yet: a link already there, made by
// whoever guessed the name, is refused rather than followed.
ReplaceResult writeNamed(int folder, BytesView content, mode_t mode, QByteArray &name)
{
    for (int tries = 0; tries < 100; ++tries) {
        name = randomName();
        const Descriptor file(::openat(folder, name.constData(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0 && errno == EEXIST)
            continue;
        if (file.get() < 0)
            return failedAt(ReplaceStep::Create);
        const ReplaceResult written = writeAll(file.get(), content, mode);
        if (!written.replaced())
            ::unlinkat(folder, name.constData(), 0);
        return written;
    }
    return failedAt(ReplaceStep::Create, EEXIST);
}

} // namespace

void SetUnnamedFilesRefused(bool refused)
{
    g_unnamedFilesRefused = refused;
}

ReplaceResult CheckReplaceFolder(const QString &path)
{
    const std::optional<Place> place = placeOf(path);
    if (!place)
        return failedAt(ReplaceStep::Name, EINVAL);
    int fd = -1;
    const ReplaceResult opened = openFolder(*place, fd);
    const Descriptor folder(fd);
    return opened;
}

ReplaceResult ReplaceFileSafely(const QString &path, BytesView content, mode_t mode)
{
    const std::optional<Place> place = placeOf(path);
    if (!place)
        return failedAt(ReplaceStep::Name, EINVAL);
    int fd = -1;
    const ReplaceResult opened = openFolder(*place, fd);
    const Descriptor folder(fd);
    if (!opened.replaced())
        return opened;

    QByteArray name;
    std::optional<ReplaceResult> made = writeUnnamed(folder.get(), content, mode, name);
    if (!made)
        made = writeNamed(folder.get(), content, mode, name);
    if (!made->replaced())
        return *made;
    // A rename replaces the entry at the name, whatever it is, and follows no link there.
    if (::renameat(folder.get(), name.constData(), folder.get(), place->name.constData()) != 0) {
        const ReplaceResult failed = failedAt(ReplaceStep::Rename);
        ::unlinkat(folder.get(), name.constData(), 0);
        return failed;
    }
    if (::fsync(folder.get()) != 0)
        return failedAt(ReplaceStep::SyncFolder);
    return {};
}
