#pragma once

#include "common/bytes.h"

#include <QString>

#include <cstddef>
#include <optional>

// The preferences file keeps one setting between runs: the bare name of the language file
// that start-up loads from the language folder.
inline constexpr char kPreferencesFileName[] = "Orlenta.ini";
inline constexpr char kLanguageSection[] = "LANGUAGE";
inline constexpr char kLanguageKey[] = "use";
// A stored name is read up to this many characters.
inline constexpr std::size_t kLanguageNameLimit = 2047;

// Where the bare name "Orlenta.ini" lives: the user's configuration folder, the same wherever
// the program is started from and whatever the application calls itself. Empty when the
// platform knows no such folder.
QString PreferencesFilePath();

// The stored language name, or "EN.TXT" when the file, the section or the key is missing or
// the file cannot be read. Never fails.
Bytes ReadLanguageNameFrom(const QString &preferencesFile);

// Stores the language name. Fails with a Failure whose text names the file.
void WriteLanguageNameTo(const QString &preferencesFile, BytesView name);

// What the language menu left behind during the run.
struct LanguageChoice
{
    Bytes bareName;     // the chosen file's bare name
    QString chosenPath; // the full path of the dialog's last choice
};

// The language name that closing stores, so that the next start loads the language in
// effect: the name chosen from the menu when start-up can load that language by this name
// from the language folder (the same file, or a file with the same text), otherwise the name
// read at start-up, unchanged. Nothing when that name cannot be written back as it was read (a
// stray line break, a blank at an end after the cut at 2047 characters): the file is then left
// exactly as it stands, rather than a close that fails for good.
std::optional<Bytes> LanguageNameToStore(const Bytes &nameAtStart,
                                         const std::optional<LanguageChoice> &choice,
                                         BytesView languageTextInEffect);
