#pragma once

#include "common/bytes.h"

#include <cstddef>
#include <vector>

// A language file's bytes as the language text: cut at the first NUL, every line break
// (CR LF, a lone CR, a lone LF) written as CR LF. Nothing is added at the end.
Bytes NormaliseLanguageText(BytesView fileContent);

// The entries of a language text, numbered from 0: the pieces between ";" with every empty
// piece dropped. Built afresh wherever it is used and never stored.
std::vector<Bytes> LanguageTable(BytesView languageText);

// The most the language text holder takes. Language files are a few kilobytes; a larger file
// is refused with an error instead of being held in memory whole.
inline constexpr std::size_t kLanguageTextCapacity = std::size_t{1024} * 1024;
