#include "i18n/language_files.h"

#include "common/cp1252.h"
#include "common/failure.h"
#include "common/failure_texts.h"
#include "common/plain_file.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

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
    // Line breaks only ever grow the text, so more than `capacity` bytes before the first NUL
    // can never fit: the holder's own error says so before the file is read whole.
    PlainFile file = ReadPlainFile(path, capacity, true);
    switch (file.state) {
    case PlainFileState::Read:
        return std::move(file.content);
    case PlainFileState::TooLarge:
        throw Failure(CapacityExceededText(capacity));
    case PlainFileState::Missing:
        throw Failure(CannotOpenFileText(path, file_failure::kNotFound));
    case PlainFileState::Folder:
        throw Failure(CannotOpenFileText(path, file_failure::kFolder));
    case PlainFileState::NotPlainFile:
    case PlainFileState::AccessDenied:
        throw Failure(CannotOpenFileText(path, file_failure::kAccessDenied));
    case PlainFileState::Unreadable:
        break;
    }
    throw Failure(CannotOpenFileText(path, toBytes(file.systemText)));
}
