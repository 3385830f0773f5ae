#pragma once

#include "common/bytes.h"

#include <cstddef>

// Letter case and C-string ends in Windows-1252 texts, the one home for them.
//
// Only the ASCII letters A-Z and a-z have a case here. Every other byte, the code page's
// accented letters (0xC0 and up) included, is compared exactly: the service and the
// preferences file fold nothing else, so "\xC9" (E acute) and "\xE9" (e acute) stay different.

// 'A'-'Z' as 'a'-'z'; every other byte as it is.
constexpr char AsciiLower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Same length and the same bytes, ASCII letters compared without case.
constexpr bool EqualsIgnoringAsciiCase(BytesView a, BytesView b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

// True when `text` begins with `prefix`, ASCII letters compared without case.
constexpr bool StartsWithIgnoringAsciiCase(BytesView text, BytesView prefix) noexcept
{
    return text.size() >= prefix.size() &&
           EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Where `needle` first starts in `text` at or after `from`, ASCII letters compared without
// case; BytesView::npos when it does not occur there. Like BytesView::find, an empty needle is
// found at `from` itself while `from` <= text.size().
//
// Received texts are searched with it in full, so it runs at memory speed: a filter on the
// needle's first and last bytes looks at 16 positions at once, and only the positions that
// pass it are compared whole. The time is at most proportional to the text's size times the
// needle's; for the protocol's markers (a dozen bytes at most) that is linear in the text.
[[nodiscard]] std::size_t FindIgnoringAsciiCase(BytesView text, BytesView needle,
                                                std::size_t from = 0) noexcept;

// The first position at or after `from` that holds a byte other than `byte`;
// BytesView::npos when there is none. A memory-speed find_first_not_of for a single byte.
[[nodiscard]] std::size_t FindByteOtherThan(BytesView text, char byte,
                                            std::size_t from = 0) noexcept;

// `text` up to, not including, its first NUL byte: where a C string would end. The whole text
// when it holds none; a caller that must know whether it did compares the sizes.
constexpr BytesView CutAtNul(BytesView text) noexcept
{
    return text.substr(0, text.find('\0'));
}
