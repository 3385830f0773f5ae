#pragma once

#include "common/bytes.h"
#include "rules/config_codec.h"

#include <QString>

#include <array>
#include <cstddef>

// The rows of the readable form: the 57 rule flags, then the free text.
inline constexpr std::size_t kRowCount = kRuleFlagCount + 1;

// What the readable form calls each field, as the window captions it: the caption of its page
// or group, then its own ("Guests: Bad language"), its shortcut marks not shown. In English by
// default, from the shipped English language file; from another language text on request, where
// a field whose entries that text lacks keeps its English caption, and whose captions show their
// control and format characters escaped (shown_text.h), as every text from outside.
class RowCaptions
{
public:
    RowCaptions();
    explicit RowCaptions(BytesView languageText);

    const QString &operator[](std::size_t field) const { return m_rows.at(field); }

private:
    std::array<QString, kRowCount> m_rows;
};

// Where the window shows a field, in English: "tab Guests, row 1", "Other rules, row 3".
QString WindowPlace(std::size_t field);

// Whether `apply` can send the field: the save message carries flags 0 to 16 and the free text.
bool SentByApply(std::size_t field);
