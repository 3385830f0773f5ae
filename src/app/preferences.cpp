#include "app/preferences.h"

#include "app/failure_texts.h"
#include "common/cp1252.h"
#include "common/failure.h"
#include "common/failure_texts.h"
#include "common/ini_file.h"
#include "i18n/language_files.h"
#include "i18n/language_text.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString PreferencesFilePath()
{
    // The generic folder, not the application's own: the file must be found by the same name
    // whatever the executable or its tests call themselves.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QLatin1String(kPreferencesFileName));
}

Bytes ReadLanguageNameFrom(const QString &preferencesFile)
{
    if (preferencesFile.isEmpty())
        return kDefaultLanguageName;
    std::optional<Bytes> name = ReadIniFileValue(preferencesFile, kLanguageSection, kLanguageKey);
    if (!name)
        return kDefaultLanguageName;
    if (name->size() > kLanguageNameLimit)
        name->resize(kLanguageNameLimit);
    return *name;
}

void WriteLanguageNameTo(const QString &preferencesFile, BytesView name)
{
    if (preferencesFile.isEmpty())
        throw Failure(CannotWriteFileText(QString::fromLatin1(kPreferencesFileName),
                                          kConfigurationFolderUnknown));
    WriteIniFileValue(preferencesFile, kLanguageSection, kLanguageKey, name);
}

namespace {

// True when start-up, given `name`, would load the chosen language: the same file as the one
// chosen, or a file whose language text is the one in effect.
bool startUpLoads(const Bytes &name, const QString &chosenPath, BytesView languageTextInEffect)
{
    const QFileInfo stored(ResolveLanguagePath(toQString(Bytes(kLanguageFolder) + name)));
    if (!stored.isFile())
        return false;
    const QFileInfo chosen(chosenPath);
    if (chosen.exists() && stored.canonicalFilePath() == chosen.canonicalFilePath())
        return true;
    try {
        return NormaliseLanguageText(ReadLanguageFile(stored.filePath(), kLanguageTextCapacity)) ==
               languageTextInEffect;
    } catch (const Failure &) {
        return false;
    }
}

} // namespace

std::optional<Bytes> LanguageNameToStore(const Bytes &nameAtStart,
                                         const std::optional<LanguageChoice> &choice,
                                         BytesView languageTextInEffect)
{
    if (choice) {
        const Bytes &name = choice->bareName;
        // A name that would not read back whole, or names a folder, cannot bring the language
        // back.
        if (!name.empty() && name.size() <= kLanguageNameLimit && IsStorableIniValue(name) &&
            startUpLoads(name, choice->chosenPath, languageTextInEffect))
            return name;
    }
    if (!IsStorableIniValue(nameAtStart))
        return std::nullopt;
    return nameAtStart;
}
