#pragma once

#include "common/bytes.h"
#include "rules/config_codec.h"

#include <QString>

#include <array>
#include <cstddef>

// The rows of the readable form: the 57 rule flags, then the free text.
inline constexpr std::size_t kRowCount = kRuleFlagCount + 1;

// What the readable form calls each field. By default, where the window shows it ("tab page 1,
// row 1", "GroupBox4, row 2"); from a language text, as the window captions it, after the
// caption of its page or group ("Guests: Bad language"), its shortcut marks not shown. A field
// whose entries the text lacks keeps its place.
class RowCaptions
{
public:
    RowCaptions();
    explicit RowCaptions(BytesView languageText);

    const QString &operator[](std::size_t field) const { return m_rows.at(field); }

private:
    std::array<QString, kRowCount> m_rows;
};
