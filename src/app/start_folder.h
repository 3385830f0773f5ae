#pragma once

#include <QString>

#include <optional>

// The window reads its language files from lang/ under the folder it runs in
// (i18n/language_files.h), and the desktop entry starts it in the install's data folder, where
// lang/ is. Typed in a terminal, the client starts wherever that terminal is: it stays in a
// folder that holds lang/ (a user's own set of language files), and otherwise goes to the data
// folder, when that holds lang/. The folder to go to, or nothing to stay where it started.
std::optional<QString> FolderToRunIn(const QString &startFolder, const QString &dataFolder);

// The install's data folder for the client installed in `programFolder`: the same place, seen
// from the programs' folder, as the install rules put it (share/gorvath-client beside bin/, in
// /usr or /usr/local alike), so that it holds wherever the tree is installed or unpacked.
QString InstalledDataFolder(const QString &programFolder);
