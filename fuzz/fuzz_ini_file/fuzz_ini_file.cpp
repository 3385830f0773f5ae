// The preferences file's INI reader and editor on any content: storing the language name
// reads back exactly, and leaves every other key of the user's file as it read before.
#include "app/preferences.h"
#include "common/ini_file.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool sameName(BytesView a, BytesView b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

void checkValue(BytesView content, const std::optional<Bytes> &value)
{
    if (!value)
        return;
    FUZZ_CHECK(value->find('\n') == Bytes::npos && value->find('\0') == Bytes::npos);
    // The blanks around a value are not part of it. A NUL cuts the value after that, so a
    // blank just before a NUL stays; such a file was not written by this program.
    if (content.find('\0') == BytesView::npos)
        FUZZ_CHECK(value->empty() || (!isBlank(value->front()) && !isBlank(value->back())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const Bytes name = input.ConsumeRandomLengthString(32);
    const Bytes otherSection = input.ConsumeRandomLengthString(12);
    const Bytes otherKey = input.ConsumeRandomLengthString(12);
    const Bytes content = input.ConsumeRemainingBytesAsString();

    const std::optional<Bytes> before = ReadIniValue(content, kLanguageSection, kLanguageKey);
    checkValue(content, before);
    const std::optional<Bytes> otherBefore = ReadIniValue(content, otherSection, otherKey);
    checkValue(content, otherBefore);

    if (!IsStorableIniValue(name))
        return 0;
    const Bytes written = WithIniValue(content, kLanguageSection, kLanguageKey, name);
    FUZZ_CHECK(ReadIniValue(written, kLanguageSection, kLanguageKey) == name);
    // Storing is idempotent: the same name again changes no byte.
    FUZZ_CHECK(WithIniValue(written, kLanguageSection, kLanguageKey, name) == written);

    const bool sameKey =
        sameName(otherSection, kLanguageSection) && sameName(otherKey, kLanguageKey);
    if (!sameKey)
        FUZZ_CHECK(ReadIniValue(written, otherSection, otherKey) == otherBefore);
    return 0;
}
