#pragma once

#include "common/bytes.h"

#include <QString>

// What a control shows for a language entry. The entry itself is kept byte for byte; on screen
// the line breaks at either end of it are not shown and one inside it reads as a blank, so
// that a language file may be written one entry per line.
QString CaptionText(BytesView entry);

// What a screen reader says for a caption: its shortcut marks are not spoken. As on the menu
// bar, "&&" reads as one "&", and a "&" at the very end stays.
QString SpokenCaption(const QString &caption);
