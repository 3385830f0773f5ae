#include "i18n/captions.h"

#include "common/cp1252.h"

QString CaptionText(BytesView entry)
{
    auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    while (!entry.empty() && isBreak(entry.front()))
        entry.remove_prefix(1);
    while (!entry.empty() && isBreak(entry.back()))
        entry.remove_suffix(1);

    Bytes shown;
    shown.reserve(entry.size());
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n')
            continue; // CR LF is one break
        shown.push_back(isBreak(entry[i]) ? ' ' : entry[i]);
    }
    return toQString(shown);
}

QString SpokenCaption(const QString &caption)
{
    QString spoken;
    spoken.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // A mark gives way to the character after it, a second "&" included.
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        spoken.append(caption[i]);
    }
    return spoken;
}
