#pragma once

#include <string>
#include <string_view>

// Every text of the system, on the wire, in files and in the hidden holders, is a string of
// Windows-1252 bytes. It becomes a QString only where a widget shows it (see cp1252.h). The one
// exception is the text of a language file that begins with the UTF-8 byte order mark: UTF-8
// bytes, which keep that mark at their start (i18n/language_text.h).
using Bytes = std::string;
using BytesView = std::string_view;
