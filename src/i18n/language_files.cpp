#include "i18n/language_files.h"

#include "common/cp1252.h"
#include "common/failure.h"
#include "common/text_holder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The reason of a failed open, in the system's language.
Bytes openFailureReason(const QFile &file, const QFileInfo &info)
{
    if (info.isDir())
        return "Le chemin d\xE9signe un dossier";
    if (info.exists() && !info.isFile())
        return "Acc\xE8s refus\xE9";
    if (!info.exists())
        return "Le fichier sp\xE9" "cifi\xE9 est introuvable";
    if (file.error() == QFileDevice::PermissionsError || !info.isReadable())
        return "Acc\xE8s refus\xE9";
    return toBytes(file.errorString());
}

[[noreturn]] void failOpen(const QString &path, const QFile &file)
{
    throw Failure("Impossible d'ouvrir le fichier \"" + toBytes(path) + "\". " +
                  openFailureReason(file, QFileInfo(path)));
}

} // namespace

QString ResolveLanguagePath(const QString &path)
{
    QString resolved = path;
    resolved.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo exact(resolved);
    if (exact.exists() || exact.fileName().isEmpty())
        return resolved;
    const QDir folder = exact.dir();
    const QStringList candidates = folder.entryList(QDir::Files | QDir::Hidden);
    for (const QString &candidate : candidates) {
        if (candidate.compare(exact.fileName(), Qt::CaseInsensitive) == 0)
            return QDir::cleanPath(exact.path() + QLatin1Char('/') + candidate);
    }
    return resolved;
}

Bytes ReadLanguageFile(const QString &path, std::size_t capacity)
{
    QFile file(path);
    // Only a plain file is opened: opening a pipe with no writer would block the window for
    // good, and a device is no language file.
    const QFileInfo info(path);
    if (info.isDir() || (info.exists() && !info.isFile()) || !file.open(QIODevice::ReadOnly))
        failOpen(path, file);

    // Line breaks only ever grow the text, so more than `capacity` bytes before the first NUL
    // can never fit; stop reading there.
    Bytes content;
    char chunk[64 * 1024];
    for (;;) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0)
            failOpen(path, file);
        if (got == 0)
            break;
        const BytesView piece(chunk, static_cast<std::size_t>(got));
        const auto nul = piece.find('\0');
        content.append(piece.substr(0, nul));
        if (content.size() > capacity) {
            throw Failure(CapacityExceededText(capacity));
        }
        if (nul != BytesView::npos)
            break;
    }
    return content;
}
