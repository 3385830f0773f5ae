#include "common/ascii.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t npos = BytesView::npos;

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The needle's bytes between its first and its last, at `at` in the text. The two ends have
// been compared already, by the filter or by the caller.
bool innerBytesMatch(const char *at, BytesView needle)
{
    for (std::size_t k = 1; k + 1 < needle.size(); ++k) {
        if (AsciiLower(at[k]) != AsciiLower(needle[k]))
            return false;
    }
    return true;
}

#if defined(__SSE2__)
constexpr std::size_t kLanes = 16;

__m128i load(const char *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

// Compares 16 text bytes at once with one byte of the needle. ORing 0x20 into a byte turns
// exactly "A" to "Z" into "a" to "z" among the bytes that can then equal a lower-case letter,
// so a letter is folded that way and any other byte is compared exactly.
struct LaneMatcher
{
    explicit LaneMatcher(char c)
        : fold(_mm_set1_epi8(isAsciiLetter(c) ? 0x20 : 0)), wanted(_mm_set1_epi8(AsciiLower(c)))
    {
    }

    __m128i operator()(__m128i bytes) const
    {
        return _mm_cmpeq_epi8(_mm_or_si128(bytes, fold), wanted);
    }

    __m128i fold;
    __m128i wanted;
};
#endif

} // namespace

std::size_t FindIgnoringAsciiCase(BytesView text, BytesView needle, std::size_t from) noexcept
{
    if (from > text.size())
        return npos;
    if (needle.empty())
        return from;
    if (needle.size() > text.size() - from)
        return npos;

    const char *const data = text.data();
    const std::size_t lastStart = text.size() - needle.size();
    std::size_t at = from;

#if defined(__SSE2__)
    // Positions at..at+15 pass when their first byte matches the needle's first and the byte
    // needle.size() - 1 further on matches its last. On a text of near misses, which repeat
    // a marker's beginning over and over, the last byte rules almost every position out.
    const std::size_t toLast = needle.size() - 1;
    const LaneMatcher firstMatches(needle.front());
    const LaneMatcher lastMatches(needle.back());
    for (; at <= lastStart && lastStart - at >= kLanes - 1; at += kLanes) {
        const __m128i both =
            _mm_and_si128(firstMatches(load(data + at)), lastMatches(load(data + at + toLast)));
        auto passed = static_cast<unsigned>(_mm_movemask_epi8(both));
        while (passed != 0) {
            const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(passed));
            if (innerBytesMatch(data + candidate, needle))
                return candidate;
            passed &= passed - 1;
        }
    }
#endif

    // The positions too near the end for a whole block, or every position without SSE2.
    const char first = AsciiLower(needle.front());
    const char last = AsciiLower(needle.back());
    for (; at <= lastStart; ++at) {
        if (AsciiLower(data[at]) == first && AsciiLower(data[at + needle.size() - 1]) == last &&
            innerBytesMatch(data + at, needle))
            return at;
    }
    return npos;
}

std::size_t FindByteOtherThan(BytesView text, char byte, std::size_t from) noexcept
{
    const char *const data = text.data();
    std::size_t at = from;

#if defined(__SSE2__)
    const __m128i same = _mm_set1_epi8(byte);
    for (; at < text.size() && text.size() - at >= kLanes; at += kLanes) {
        const auto equal =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(data + at), same)));
        if (equal != 0xFFFFu)
            return at + static_cast<std::size_t>(std::countr_one(equal));
    }
#endif

    for (; at < text.size(); ++at) {
        if (data[at] != byte)
            return at;
    }
    return npos;
}
