#include "common/plain_file.h"

#include "common/ascii.h"

#include <QFile>
#include <QFileInfo>

namespace {

PlainFile notRead(PlainFileState state, const QString &systemText = {})
{
    PlainFile file;
    file.state = state;
    file.systemText = systemText;
    return file;
}

PlainFile openFailed(const QFile &file, const QFileInfo &info)
{
    if (file.error() == QFileDevice::PermissionsError || !info.isReadable())
        return notRead(PlainFileState::AccessDenied);
    return notRead(PlainFileState::Unreadable, file.errorString());
}

} // namespace

PlainFile ReadPlainFile(const QString &path, std::size_t limit, bool stopAtNul)
{
    const QFileInfo info(path);
    if (!info.exists())
        return notRead(PlainFileState::Missing);
    if (info.isDir())
        return notRead(PlainFileState::Folder);
    if (!info.isFile())
        return notRead(PlainFileState::NotPlainFile);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return openFailed(file, info);

    PlainFile read;
    char chunk[64 * 1024];
    for (;;) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0)
            return notRead(PlainFileState::Unreadable, file.errorString());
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
