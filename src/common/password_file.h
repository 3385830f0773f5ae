#pragma once

#include "common/bytes.h"

#include <cstddef>

// How every program of the project reads a password file: the client's command-line tool and the
// demo service alike, so that one file serves both.

// A password is a line of text; a file of more than this is no password file.
inline constexpr std::size_t kPasswordFileLimit = 4096;

// The password that a password file's bytes hold: its first line, the bytes before the first line
// end (LF, CR LF or a lone CR), sent as they are. The line end is no part of it, as the window's
// password box can hold none; whatever follows it is not read. A file that begins with a line
// end holds the empty password.
Bytes PasswordInFile(BytesView content);
