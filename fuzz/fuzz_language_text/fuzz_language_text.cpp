// The language text: line breaks written as CR LF, the text cut at its first NUL, the table of
// entries cut from it, and the captions its entries show, in Windows-1252 or, after the UTF-8
// byte order mark, in UTF-8.
#include "fuzz_check.h"
#include "i18n/captions.h"
#include "i18n/language_text.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace {

// Every kind of line break read as one "\n", so that two texts with the same lines compare
// equal whatever breaks they use.
Bytes linesOnly(BytesView text)
{
    Bytes out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out.push_back(text[i] == '\r' ? '\n' : text[i]);
    }
    return out;
}

// The length of the UTF-8 sequence that `bytes` begins with, as RFC 3629 has it (no overlong
// form, no surrogate, nothing past U+10FFFF), or 0 when it begins with none.
std::size_t utf8Sequence(BytesView bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t length = 0;
    char32_t character = 0;
    char32_t smallest = 0;
    if (byte(0) < 0x80)
        return 1;
    if ((byte(0) & 0xE0) == 0xC0) {
        length = 2, character = byte(0) & 0x1F, smallest = 0x80;
    } else if ((byte(0) & 0xF0) == 0xE0) {
        length = 3, character = byte(0) & 0x0F, smallest = 0x800;
    } else if ((byte(0) & 0xF8) == 0xF0) {
        length = 4, character = byte(0) & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        character = (character << 6) | (byte(i) & 0x3F);
    }
    if (character < smallest || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF))
        return 0;
    return length;
}

bool isUtf8(BytesView bytes)
{
    while (!bytes.empty()) {
        const std::size_t length = utf8Sequence(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

// An entry as a caption shows it: no line break at either end, one inside it a blank. In UTF-8
// a mark that opens the entry stays in front, and the breaks after it are those at the start.
Bytes shownBytes(BytesView entry, bool utf8)
{
    Bytes shown;
    if (utf8 && entry.starts_with("\xEF\xBB\xBF")) {
        shown = entry.substr(0, 3);
        entry.remove_prefix(3);
    }
    const std::size_t first = entry.find_first_not_of("\r\n");
    if (first == BytesView::npos)
        return shown;
    entry = entry.substr(first, entry.find_last_not_of("\r\n") - first + 1);
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] == '\r' && entry[i + 1] == '\n') // never the last byte: that is no break
            continue;
        shown.push_back(entry[i] == '\r' || entry[i] == '\n' ? ' ' : entry[i]);
    }
    return shown;
}

void checkNormalised(BytesView file, const Bytes &text)
{
    FUZZ_CHECK(text.find('\0') == Bytes::npos);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r')
            FUZZ_CHECK(i + 1 < text.size() && text[i + 1] == '\n');
        if (text[i] == '\n')
            FUZZ_CHECK(i > 0 && text[i - 1] == '\r');
    }
    FUZZ_CHECK(NormaliseLanguageText(text) == text);
    // Only the breaks change: the lines themselves, up to the NUL, are all kept.
    FUZZ_CHECK(linesOnly(text) == linesOnly(file.substr(0, file.find('\0'))));
}

void checkTable(const Bytes &text)
{
    const LanguageEncoding encoding = LanguageEncodingOf(text);
    const bool marked = text.starts_with("\xEF\xBB\xBF");
    FUZZ_CHECK((encoding == LanguageEncoding::Utf8) == marked);

    const std::vector<Bytes> table = LanguageTable(text);
    Bytes entries;
    for (const Bytes &entry : table) {
        FUZZ_CHECK(!entry.empty());
        FUZZ_CHECK(entry.find(';') == Bytes::npos);
        entries += entry;
    }
    // Every byte but the separators is in some entry, the mark of a UTF-8 text in entry 0.
    if (marked)
        FUZZ_CHECK(table.front().starts_with("\xEF\xBB\xBF"));
    Bytes withoutSeparators;
    for (const char c : text) {
        if (c != ';')
            withoutSeparators.push_back(c);
    }
    FUZZ_CHECK(entries == withoutSeparators);

    for (const Bytes &entry : table) {
        const QString caption = CaptionText(entry, encoding);
        const Bytes shown = shownBytes(entry, encoding == LanguageEncoding::Utf8);
        FUZZ_CHECK(caption.isEmpty() == shown.empty());
        FUZZ_CHECK(!caption.contains(QLatin1Char('\r')) && !caption.contains(QLatin1Char('\n')));
        if (encoding == LanguageEncoding::Windows1252) {
            FUZZ_CHECK(caption.size() == static_cast<qsizetype>(shown.size()));
        } else if (isUtf8(shown)) {
            // Every character as it stands, a mark at the start of the entry included.
            FUZZ_CHECK(caption.toUtf8().toStdString() == shown);
        } else {
            // What is broken shows as such; nothing grows out of it.
            FUZZ_CHECK(caption.contains(QChar::ReplacementCharacter));
            FUZZ_CHECK(caption.size() <= static_cast<qsizetype>(shown.size()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const BytesView file(reinterpret_cast<const char *>(data), size);
    const Bytes text = NormaliseLanguageText(file);
    checkNormalised(file, text);
    checkTable(text);
    return 0;
}
