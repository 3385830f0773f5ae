#pragma once

#include <string>
#include <string_view>

// Every text of the system, on the wire, in files and in the hidden holders, is a string of
// Windows-1252 bytes. It becomes a QString only where a widget shows it (see cp1252.h).
using Bytes = std::string;
using BytesView = std::string_view;
