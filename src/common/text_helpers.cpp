/*
 * Splits byte texts into fields, searches them for a marker and parses 32-bit whole numbers.
 * ReadWholeNumber skips leading blanks, picks the notation from the first characters and hands the
 * remaining digits to readHex or readDecimal, which refuse an empty run or a stray character. That
 * refusal is an empty optional, which ReadWholeNumberOrFail turns into a thrown Failure.
 */
#include "common/text_helpers.h"

#include "common/ascii.h"
#include "common/failure.h"
#include "common/failure_texts.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::int32_t> readHex(BytesView digits)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(d);
        // Checking after each digit keeps the 64-bit value from wrapping, however long the text
        // is.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    // The 32 bits are reinterpreted as signed: FFFFFFFF gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::int32_t> readDecimal(BytesView digits, bool negative)
{
    if (digits.empty())
        return std::nullopt;
    // The negative range reaches one further, so -2147483648 is accepted and 2147483648 is not.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit)
            return std::nullopt;
    }
    if (negative)
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
    return static_cast<std::int32_t>(value);
}

} // namespace

std::vector<Bytes> SplitFields(BytesView text, BytesView delimiter, bool keepEmpty)
{
    text = CutAtNul(text);

    std::vector<Bytes> pieces;
    auto take = [&](BytesView piece) {
        if (keepEmpty || !piece.empty())
            pieces.emplace_back(piece);
    };
    // An empty delimiter would be found at every start without advancing, so the loop below would
    // never end.
    if (delimiter.empty()) {
        take(text);
        return pieces;
    }
    std::size_t start = 0;
    for (std::size_t at = text.find(delimiter); at != BytesView::npos;
         at = text.find(delimiter, start)) {
        take(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    // The tail counts even when empty: "a,b," cut at "," with keepEmpty gives "a", "b" and "".
    take(text.substr(start));
    return pieces;
}

bool ContainsMarker(BytesView message, BytesView marker)
{
    return FindIgnoringAsciiCase(message, marker) != BytesView::npos;
}

std::optional<std::int32_t> ReadWholeNumber(BytesView text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    BytesView rest = text.substr(i);
    if (rest.empty())
        return std::nullopt;

    switch (rest.front()) {
    case '$':
    case 'x':
    case 'X':
        return readHex(rest.substr(1));
    case '+':
        return readDecimal(rest.substr(1), false);
    case '-':
        return readDecimal(rest.substr(1), true);
    default:
        break;
    }
    // A sign has already led to readDecimal, so "-0x10" is refused at its x.
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        return readHex(rest.substr(2));
    return readDecimal(rest, false);
}

std::int32_t ReadWholeNumberOrFail(BytesView text)
{
    if (const auto value = ReadWholeNumber(text))
        return *value;
    throw Failure(NotAWholeNumberText(text));
}
