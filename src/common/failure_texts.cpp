#include "common/failure_texts.h"

#include "common/cp1252.h"
#include "common/safe_replace.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <string>

Bytes NotAWholeNumberText(BytesView text)
{
    Bytes out = "'";
    out.append(text);
    out.append("' n'est pas une valeur enti\xE8re correcte");
    return out;
}

Bytes CapacityExceededText(std::size_t capacity)
{
    return "Le texte d\xE9passe la capacit\xE9 du m\xE9mo (" + std::to_string(capacity) +
           " octets au plus)";
}

Bytes CannotOpenFileText(const QString &path, BytesView reason)
{
    return "Impossible d'ouvrir le fichier \"" + toBytes(path) + "\". " + Bytes(reason);
}

Bytes CannotWriteFileText(const QString &path, BytesView reason)
{
    return "Impossible d'\xE9"
           "crire le fichier \"" +
           toBytes(QDir::toNativeSeparators(path)) + "\". " + Bytes(reason);
}

QString ReplaceFailureText(const ReplaceResult &result)
{
    const QString system = QString::fromLocal8Bit(std::strerror(result.error));
    switch (result.step) {
    case ReplaceStep::Done:
        break;
    case ReplaceStep::Name:
        return QStringLiteral("the path names no file");
    case ReplaceStep::OpenFolder:
        if (result.error == ELOOP)
            return QStringLiteral("its folder is a symbolic link, which is not followed");
        if (result.error == ENOENT)
            return QStringLiteral("its folder does not exist");
        return QStringLiteral("its folder cannot be opened: %1").arg(system);
    case ReplaceStep::FolderOwner:
        return QStringLiteral("its folder belongs to another user (uid %1), who could put a link "
                              "at the file's name: as root, no file is written there")
            .arg(result.folderOwner);
    case ReplaceStep::FolderWritable:
        return QStringLiteral("its folder's group or others may write in it (mode %1) and it has "
                              "no sticky bit, so that anyone of them could put a link at the "
                              "file's name: as root, no file is written there")
            .arg(result.folderMode, 4, 8, QLatin1Char('0'));
    case ReplaceStep::Create:
        return QStringLiteral("no new file can be made in its folder: %1").arg(system);
    case ReplaceStep::Write:
        return QStringLiteral("the new file cannot be written: %1").arg(system);
    case ReplaceStep::Sync:
        return QStringLiteral("the new file cannot be flushed to disk: %1").arg(system);
    case ReplaceStep::Rename:
        return QStringLiteral("the new file cannot take its name: %1").arg(system);
    case ReplaceStep::SyncFolder:
        return QStringLiteral("the file is replaced, but its folder cannot be flushed to disk: %1")
            .arg(system);
    }
    return {};
}
