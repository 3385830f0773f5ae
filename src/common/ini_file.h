#pragma once

#include "common/bytes.h"

#include <QString>

#include <cstddef>
#include <optional>

// A small INI editor that works on the file's bytes. It understands just enough of the common
// form to find one key: a line "[name]" opens a section, a line "key=value" holds a key, a line
// whose first non-blank character is ";" or "#" is a comment. Section and key names are
// matched without regard to letter case, as the classic INI readers do; blanks around names
// and values are not part of them. Sections of the same name count as one, and the first
// occurrence of a key wins.
//
// Setting a value rewrites only the bytes of that value (or adds the missing line or section):
// every other byte of the file, comments, blank lines, odd lines, line endings and all, stays
// exactly as the user wrote it.

// The value of `key` in `section`, or nothing when the section or the key is missing.
std::optional<Bytes> ReadIniValue(BytesView content, BytesView section, BytesView key);

// A value that reads back exactly as it was written: no line break or NUL that would cut it
// or open a line of its own, and no blank at either end, which a reader does not keep.
bool IsStorableIniValue(BytesView value);

// `content` with `key` of `section` set to `value`: the first occurrence replaced in place,
// otherwise a line added to the section, otherwise the section added at the end. New lines
// take the file's own line ending (LF for a new file); an unterminated last line that ends in
// a CR is closed with CR LF, since an LF alone would join that CR. `value` must be storable.
Bytes WithIniValue(BytesView content, BytesView section, BytesView key, BytesView value);

// The largest preferences file read or rewritten. A file this large holds no preferences of
// ours; reading no more keeps a stray huge or endless file from stalling the program.
inline constexpr std::size_t kIniFileLimit = std::size_t{1} << 20;

// Reads `key` of `section` from the file at `path`. Never fails: a file that is missing, is
// not a plain file, cannot be read or is larger than kIniFileLimit reads as having no key.
std::optional<Bytes> ReadIniFileValue(const QString &path, BytesView section, BytesView key);

// Sets `key` of `section` in the file at `path`, creating the folder, the file, the section
// and the key where they are missing. The new content is written to a temporary file beside
// it that then replaces the old one, so the user's file is either the old one or the new one,
// never a part of either. An existing file that cannot be read whole (not a plain file,
// unreadable, larger than kIniFileLimit) is left alone: rewriting it would lose what could not
// be read. Fails with a Failure whose text names the file.
void WriteIniFileValue(const QString &path, BytesView section, BytesView key, BytesView value);
