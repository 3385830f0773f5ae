#include "ctl/passwords.h"

#include "common/cp1252.h"
#include "common/password_file.h"
#include "common/wipe.h"
#include "ctl/shown_text.h"
#include "ctl/usage_error.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Bytes readPasswordFile(const QString &path, const QString &namedAt)
{
    const QByteArray name = QFile::encodeName(path);
    // Opened before anything is looked at, so that what is checked is what is read; without
    // blocking, so that a pipe with no writer cannot hold the tool.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw UsageError(
            QStringLiteral("password file %1: %2").arg(Shown(path), systemText(errno)));
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        throw UsageError(
            QStringLiteral("password file %1: %2").arg(Shown(path), systemText(errno)));
    if (!S_ISREG(status.st_mode))
        throw UsageError(QStringLiteral("password file %1: not a plain file").arg(Shown(path)));
    if (!namedAt.isEmpty() && status.st_uid != 0 && status.st_uid != ::getuid())
        throw UsageError(QStringLiteral("password file %1, named at %2: password-file= is "
                                        "honoured only for a file that you or root own; it is "
                                        "owned by uid %3")
                             .arg(Shown(path), namedAt)
                             .arg(status.st_uid));
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0)
        throw UsageError(
            QStringLiteral("password file %1: its group or others can read it (mode %2); "
                           "chmod go-r it first")
                .arg(Shown(path))
                .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')));

    // Every buffer that held the password is wiped as it is let go: the chunk read into, and
    // what a growing text leaves behind.
    Bytes content;
    std::array<char, 1024> chunk{};
    struct ChunkWiper
    {
        std::array<char, 1024> &chunk;
        ~ChunkWiper() { ::explicit_bzero(chunk.data(), chunk.size()); }
    } chunkWiper{chunk};
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            WipeBytes(content);
            throw UsageError(
                QStringLiteral("password file %1: %2").arg(Shown(path), systemText(errno)));
        }
        if (got == 0)
            break;
        AppendWiping(content, BytesView(chunk.data(), static_cast<std::size_t>(got)));
        if (content.size() > kPasswordFileLimit) {
            WipeBytes(content);
            throw UsageError(QStringLiteral("password file %1: longer than %2 bytes")
                                 .arg(Shown(path))
                                 .arg(kPasswordFileLimit));
        }
    }
    Bytes password = PasswordInFile(content);
    WipeBytes(content);
    return password;
}

} // namespace

Bytes ReadPasswordFile(const QString &path)
{
    return readPasswordFile(path, {});
}

Bytes ReadServicePasswordFile(const QString &path, const QString &where)
{
    return readPasswordFile(path, where);
}

Bytes PasswordBytes(const QString &text, const QString &source)
{
    if (!FitsCodePage(text))
        throw UsageError(QStringLiteral("the password from %1 holds a character that "
                                        "Windows-1252, the protocol's code page, cannot carry")
                             .arg(source));
    return toBytes(text);
}

QString PasswordFromEnvironment()
{
    // Not Qt's reader of the environment, which copies the value into a buffer of its own and
    // frees it unwiped.
    QString text;
    if (const char *value = std::getenv(kPasswordVariable); value != nullptr)
        text = QString::fromLocal8Bit(value);
    DropPasswordVariable();
    return text;
}

void DropPasswordVariable()
{
    if (char *value = std::getenv(kPasswordVariable); value != nullptr)
        ::explicit_bzero(value, std::strlen(value));
    ::unsetenv(kPasswordVariable);
}

void WipeText(QString &text)
{
    if (!text.isEmpty() && !text.isDetached())
        text.detach();
    ::explicit_bzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}
