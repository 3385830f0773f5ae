#pragma once

#include "common/bytes.h"
#include "i18n/language_text.h"

#include <QString>

// What a control shows for a language entry, read in the encoding of its language text
// (LanguageEncodingOf). The entry itself is kept byte for byte; on screen the line breaks at
// either end of it are not shown and one inside it reads as a blank, so that a language file
// may be written one entry per line. A UTF-8 entry that begins with the byte order mark, as
// entry 0 of a marked file does, begins with U+FEFF, which shows as nothing. In a UTF-8 entry
// every sequence that is not UTF-8 shows as the replacement character U+FFFD: a broken file
// shows where it is broken and still loads.
QString CaptionText(BytesView entry, LanguageEncoding encoding);

// A caption as a control shows it with no access key: its "&" marks dropped, and the "(&K)"
// that Chinese and Japanese write after a caption dropped whole, with any blank before it. "&&"
// stays, as the control shows it: one "&".
QString WithoutAccessKey(const QString &caption);

// What a screen reader says for a caption: its shortcut marks are not spoken. As on the menu
// bar, "&&" reads as one "&", and a "&" at the very end stays.
QString SpokenCaption(const QString &caption);
