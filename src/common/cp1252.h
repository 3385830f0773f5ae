#pragma once

#include "common/bytes.h"

#include <QString>

// The widget boundary: Windows-1252 bytes to the text a widget shows, and back.
// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in the code page; they are kept as
// the control characters of the same value so that a text survives the round trip.
QString toQString(BytesView text);

// Characters outside the code page become '?', the usual substitute.
Bytes toBytes(QStringView text);

// True when every character of `text` has a byte in the code page, so that toBytes keeps it.
bool FitsCodePage(QStringView text);
