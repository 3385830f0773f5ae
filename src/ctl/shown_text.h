#pragma once

#include <QString>
#include <QStringView>

// Text from outside (a services file, the command line, a file to apply, what a service sent)
// as a message quotes it. Control characters (C0, DEL, C1) show as "\x1b", format characters
// (the bidirectional overrides, zero-width ones), line and paragraph separators as "\u202e"
// ("\U000e0001" beyond the first plane): a quoted text can neither move the cursor, set the
// terminal's title nor reorder what is printed after it. Everything else is kept as it is.
QString Shown(QStringView text);

// Shown(text) in double quotes, cut after `longest` characters with "..." after the quote.
QString Quoted(QStringView text, qsizetype longest = 200);
