#pragma once

#include <QChar>
#include <QString>

// What gorvath-ctl must never print raw, for the fuzzers of what it reads: a terminal acts on
// control and format characters and on line and paragraph separators, and a half of a surrogate
// pair is no character at all.
inline bool FuzzMustBeEscaped(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return QChar::isSurrogate(c);
    }
}

// Whether `shown`, as a message of the tool shows outside text, holds none of them raw.
inline bool FuzzShowsNothingRaw(const QString &shown)
{
    for (qsizetype i = 0; i < shown.size(); ++i) {
        char32_t c = shown[i].unicode();
        if (shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(shown[i], shown[i + 1]);
            ++i;
        }
        if (FuzzMustBeEscaped(c))
            return false;
    }
    return true;
}
