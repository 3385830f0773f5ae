#include "password.h"

#include <algorithm>
#include <array>
#include <utility>

namespace demo {

bool constantTimeEquals(QByteArrayView received, QByteArrayView expected)
{
    // Every byte of the longer text is visited whatever the contents; only the lengths, which
    // differ for nearly every guess anyway, decide how long this takes.
    const qsizetype length = std::max(received.size(), expected.size());
    unsigned difference = received.size() == expected.size() ? 0U : 1U;
    for (qsizetype i = 0; i < length; ++i) {
        const auto a = i < received.size() ? static_cast<unsigned char>(received[i]) : 0U;
        const auto b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0U;
        difference |= a ^ b;
    }
    return difference == 0;
}

std::optional<QByteArray> toWindows1252(const QString &text)
{
    // Bytes 0x80 to 0x9F, where Windows-1252 departs from Latin-1. The five bytes it leaves
    // undefined have no entry.
    static constexpr std::array<std::pair<char16_t, unsigned char>, 27> upperTable{{
        {u'\u20AC', 0x80}, {u'\u201A', 0x82}, {u'\u0192', 0x83}, {u'\u201E', 0x84},
        {u'\u2026', 0x85}, {u'\u2020', 0x86}, {u'\u2021', 0x87}, {u'\u02C6', 0x88},
        {u'\u2030', 0x89}, {u'\u0160', 0x8A}, {u'\u2039', 0x8B}, {u'\u0152', 0x8C},
        {u'\u017D', 0x8E}, {u'\u2018', 0x91}, {u'\u2019', 0x92}, {u'\u201C', 0x93},
        {u'\u201D', 0x94}, {u'\u2022', 0x95}, {u'\u2013', 0x96}, {u'\u2014', 0x97},
        {u'\u02DC', 0x98}, {u'\u2122', 0x99}, {u'\u0161', 0x9A}, {u'\u203A', 0x9B},
        {u'\u0153', 0x9C}, {u'\u017E', 0x9E}, {u'\u0178', 0x9F},
    }};

    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes.append(static_cast<char>(c));
            continue;
        }
        bool found = false;
        for (const auto &[unicode, byte] : upperTable) {
            if (unicode == c) {
                bytes.append(static_cast<char>(byte));
                found = true;
                break;
            }
        }
        if (!found) {
            return std::nullopt;
        }
    }
    return bytes;
}

} // namespace demo
