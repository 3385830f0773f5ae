#pragma once

#include "common/bytes.h"

#include <QString>

#include <cstddef>

// The failure texts of the shared helpers, in the system's language and in Windows-1252: a text
// that is not a whole number, a text holder that is full, and a file that cannot be opened,
// read or written; and, in English, why a file was not replaced.

// "'%s' n'est pas une valeur entière correcte".
Bytes NotAWholeNumberText(BytesView text);

// A text holder that refuses a text longer than it can hold.
Bytes CapacityExceededText(std::size_t capacity);

// Why a file could not be opened, read or written.
namespace file_failure {
inline constexpr char kFolder[] = "Le chemin d\xE9signe un dossier";
inline constexpr char kNotPlainFile[] = "Le chemin ne d\xE9signe pas un fichier ordinaire";
inline constexpr char kAccessDenied[] = "Acc\xE8s refus\xE9";
inline constexpr char kNotFound[] = "Le fichier sp\xE9"
                                    "cifi\xE9 est introuvable";
inline constexpr char kUnreadable[] = "Le fichier existant ne peut pas \xEAtre lu";
inline constexpr char kTooLarge[] = "Le fichier existant est trop volumineux";
inline constexpr char kValueNotStorable[] =
    "La valeur contient un saut de ligne ou des blancs aux extr\xE9mit\xE9s";
inline constexpr char kFolderNotCreated[] = "Le dossier ne peut pas \xEAtre cr\xE9\xE9";
inline constexpr char kDiskWriteError[] = "Erreur d'\xE9"
                                          "criture sur le disque";
inline constexpr char kNotReplaced[] = "Le fichier ne peut pas \xEAtre remplac\xE9";
} // namespace file_failure

// "Impossible d'ouvrir le fichier "<path>". <reason>".
Bytes CannotOpenFileText(const QString &path, BytesView reason);

// "Impossible d'écrire le fichier "<path>". <reason>".
Bytes CannotWriteFileText(const QString &path, BytesView reason);

struct ReplaceResult;

// Why a file was not replaced (common/safe_replace.h), in English: the words of gorvath-ctl,
// the one program that replaces a file that way yet, whose messages are English. The text names
// no path: the caller quotes the path, escaped as its output shows outside text.
QString ReplaceFailureText(const ReplaceResult &result);
