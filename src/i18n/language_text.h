#pragma once

#include "common/bytes.h"

#include <cstddef>
#include <vector>

// A language file's bytes as the language text: cut at the first NUL, every line break
// (CR LF, a lone CR, a lone LF) written as CR LF. Nothing is added at the end, and nothing is
// taken from the start: a byte order mark stays where it is, so that the text itself says how
// it is written.
Bytes NormaliseLanguageText(BytesView fileContent);

// The UTF-8 byte order mark. A language file that begins with it is UTF-8; every other language
// file is Windows-1252, as all language files were before.
inline constexpr BytesView kUtf8Mark = "\xEF\xBB\xBF";

enum class LanguageEncoding
{
    Windows1252,
    Utf8,
};

// How the entries of a language text are written: UTF-8 when the text begins with the UTF-8
// byte order mark, Windows-1252 otherwise. The mark alone decides, never the bytes after it:
// every byte sequence is Windows-1252 text, and many Windows-1252 texts are also valid UTF-8.
LanguageEncoding LanguageEncodingOf(BytesView languageText);

// The entries of a language text, numbered from 0: the pieces between ";" with every empty
// piece dropped. The byte order mark of a UTF-8 text opens entry 0 like any other bytes, so that
// a marked file numbers its entries as an unmarked one does, even with the mark alone before
// its first ";". Built afresh wherever it is used and never stored. Cutting at ";" is safe in
// UTF-8 too: the bytes of ";", CR and LF never occur inside the sequence of another character.
std::vector<Bytes> LanguageTable(BytesView languageText);

// The most the language text holder takes, in bytes. Language files are a few kilobytes; a
// larger file is refused with an error instead of being held in memory whole.
inline constexpr std::size_t kLanguageTextCapacity = std::size_t{1024} * 1024;
