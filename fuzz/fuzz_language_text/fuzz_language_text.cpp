// The language text: line breaks written as CR LF, the text cut at its first NUL, and the
// table of entries cut from it.
#include "fuzz_check.h"
#include "i18n/language_text.h"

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
    const std::vector<Bytes> table = LanguageTable(text);
    Bytes entries;
    for (const Bytes &entry : table) {
        FUZZ_CHECK(!entry.empty());
        FUZZ_CHECK(entry.find(';') == Bytes::npos);
        entries += entry;
    }
    Bytes withoutSeparators;
    for (const char c : text) {
        if (c != ';')
            withoutSeparators.push_back(c);
    }
    FUZZ_CHECK(entries == withoutSeparators);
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
