#include "app/start_folder.h"

#include "i18n/language_files.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool HoldsLanguageFolder(const QString &folder)
{
    // An empty name would read as the root folder.
    return !folder.isEmpty() && QFileInfo(QDir(folder), QLatin1String(kLanguageFolder)).isDir();
}

} // namespace

std::optional<QString> FolderToRunIn(const QString &startFolder, const QString &dataFolder)
{
    if (HoldsLanguageFolder(startFolder) || !HoldsLanguageFolder(dataFolder))
        return std::nullopt;
    return dataFolder;
}

QString InstalledDataFolder(const QString &programFolder)
{
    // GV_DATA_FROM_PROGRAMS: the data folder relative to the programs' folder, worked out from
    // the install's layout by src/app/CMakeLists.txt.
    return QDir::cleanPath(programFolder + u'/' + QStringLiteral(GV_DATA_FROM_PROGRAMS));
}
