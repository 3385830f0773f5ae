#include "i18n/captions.h"

#include "common/cp1252.h"

#include <QStringDecoder>

QString CaptionText(BytesView entry, LanguageEncoding encoding)
{
    // The mark that opens a UTF-8 entry stays its first character; it takes no room on screen,
    // so the line breaks after it are still those at the start of what shows.
    const bool marked = encoding == LanguageEncoding::Utf8 && entry.starts_with(kUtf8Mark);
    if (marked)
        entry.remove_prefix(kUtf8Mark.size());
    auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    while (!entry.empty() && isBreak(entry.front()))
        entry.remove_prefix(1);
    while (!entry.empty() && isBreak(entry.back()))
        entry.remove_suffix(1);

    Bytes shown(marked ? kUtf8Mark : BytesView());
    shown.reserve(shown.size() + entry.size());
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n')
            continue; // CR LF is one break
        shown.push_back(isBreak(entry[i]) ? ' ' : entry[i]);
    }
    if (encoding == LanguageEncoding::Windows1252)
        return toQString(shown);
    // Every character as the entry holds it: the mark at its start is U+FEFF (the file's own
    // mark, in entry 0), and a sequence cut short at the end of the entry is broken, not
    // waiting for more.
    QStringDecoder fromUtf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                        QStringConverter::Flag::ConvertInitialBom);
    return fromUtf8(QByteArrayView(shown.data(), static_cast<qsizetype>(shown.size())));
}

QString WithoutAccessKey(const QString &caption)
{
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] != u'&' || i + 1 == caption.size()) {
            shown.append(caption[i]);
        } else if (caption[i + 1] == u'&') {
            shown.append(QStringLiteral("&&"));
            ++i;
        } else if (shown.endsWith(u'(') && i + 2 < caption.size() && caption[i + 2] == u')') {
            shown.chop(1);
            while (shown.endsWith(u' '))
                shown.chop(1);
            i += 2;
        }
    }
    return shown;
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
