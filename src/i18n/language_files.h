#pragma once

#include "common/bytes.h"

#include <QString>

#include <cstddef>

// The folder of the language files, under the working directory, and the file loaded when the
// preferences name none.
inline constexpr char kLanguageFolder[] = "lang/";
inline constexpr char kDefaultLanguageName[] = "EN.TXT";

// The file a language path names. A "\" in the path is a folder separator, as in names stored
// on other systems. When no file has the exact name, a file of the same name in another letter
// case is taken, so that "EN.TXT" finds "en.txt".
QString ResolveLanguagePath(const QString &path);

// Reads a language file's bytes up to its first NUL. Fails with the file-open error when the
// file cannot be opened or read, and with the holder's capacity error when its text is longer
// than `capacity` bytes; either way before anything is held in memory beyond that.
Bytes ReadLanguageFile(const QString &path, std::size_t capacity);
