// SplitFields, ReadWholeNumber, ContainsMarker and the ASCII helpers against straightforward
// references.
#include "common/ascii.h"
#include "common/failure.h"
#include "common/failure_texts.h"
#include "common/text_helpers.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// Undoes a split: the delimiter goes between pieces only, and empty pieces count, so "a", "", "b"
// with "#" gives "a##b".
Bytes joined(const std::vector<Bytes> &pieces, BytesView delimiter)
{
    Bytes out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out.append(delimiter);
        out.append(pieces[i]);
    }
    return out;
}

void checkSplit(BytesView text, BytesView delimiter)
{
    // Only the text before the first NUL is expected back; without a NUL, find gives npos and
    // substr keeps everything.
    const BytesView counted = text.substr(0, text.find('\0'));
    const std::vector<Bytes> all = SplitFields(text, delimiter, true);
    const std::vector<Bytes> filled = SplitFields(text, delimiter, false);

    FUZZ_CHECK(!all.empty());
    if (!delimiter.empty()) {
        FUZZ_CHECK(joined(all, delimiter) == counted);
        // The cut is leftmost-first, so no piece still holds a whole delimiter.
        for (const Bytes &piece : all)
            FUZZ_CHECK(piece.find(delimiter) == Bytes::npos);
    } else {
        // An empty delimiter cuts nowhere, so the whole counted text must be the single piece.
        FUZZ_CHECK(all.size() == 1 && all.front() == counted);
    }

    // Leaving out empty pieces must equal filtering the full split, with the order kept.
    std::vector<Bytes> expected;
    std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
                 [](const Bytes &piece) { return !piece.empty(); });
    FUZZ_CHECK(filled == expected);
}

// Reference reader, written from the rule rather than from the code: blanks, then either a
// signed decimal or an unsigned hexadecimal after one of its introducers, nothing after.
std::optional<std::int32_t> referenceNumber(BytesView text)
{
    std::size_t i = text.find_first_not_of(' ');
    if (i == BytesView::npos)
        return std::nullopt;
    // `rest` holds at least one non-blank byte, so the front() calls below have something to read.
    const BytesView rest = text.substr(i);

    auto allOf = [](BytesView digits, const char *alphabet) {
        return !digits.empty() && digits.find_first_not_of(alphabet) == BytesView::npos;
    };
    // Leading zeros do not count towards the length limits: "00012" becomes "12", and "000"
    // becomes "0" so that the conversion still has a digit.
    auto significant = [](BytesView digits) {
        const std::size_t nonZero = digits.find_first_not_of('0');
        return nonZero == BytesView::npos ? BytesView("0") : digits.substr(nonZero);
    };

    BytesView hex;
    bool isHex = false;
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        hex = rest.substr(2);
        isHex = true;
    } else if (rest.front() == '$' || rest.front() == 'x' || rest.front() == 'X') {
        hex = rest.substr(1);
        isHex = true;
    }
    if (isHex) {
        // An introducer with nothing after it, such as "$", fails here because allOf refuses empty
        // text.
        if (!allOf(hex, "0123456789abcdefABCDEF"))
            return std::nullopt;
        const BytesView digits = significant(hex);
        // Eight hexadecimal digits fill 32 bits exactly, so stoul cannot overflow on what passes.
        if (digits.size() > 8)
            return std::nullopt;
        const auto value = static_cast<std::uint32_t>(std::stoul(std::string(digits), nullptr, 16));
        // The bits are kept and not the magnitude: "$FFFFFFFF" reads as -1.
        return static_cast<std::int32_t>(value);
    }

    bool negative = false;
    BytesView decimal = rest;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        decimal = rest.substr(1);
    }
    // A sign before a hexadecimal number ends here: "-0x1" leaves "0x1", and the "x" is no decimal
    // digit.
    if (!allOf(decimal, "0123456789"))
        return std::nullopt;
    const BytesView digits = significant(decimal);
    // Ten digits are at most 9999999999, which fits a long long; the exact range is tested after
    // the sign is applied.
    if (digits.size() > 10)
        return std::nullopt;
    long long value = std::stoll(std::string(digits));
    if (negative)
        value = -value;
    // Testing after the negation lets "-2147483648" through while "2147483648" is refused.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

void checkNumber(BytesView text)
{
    const std::optional<std::int32_t> value = ReadWholeNumber(text);
    FUZZ_CHECK(value == referenceNumber(text));
    // The throwing reader must agree with the optional one both ways: a value exactly when there
    // is one, otherwise a Failure whose description names this same text.
    try {
        const std::int32_t read = ReadWholeNumberOrFail(text);
        FUZZ_CHECK(value && *value == read);
    } catch (const Failure &failure) {
        FUZZ_CHECK(!value);
        FUZZ_CHECK(failure.description() == NotAWholeNumberText(text));
    }
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Lowering changes no length, so positions found in the lowered text are valid in the original
// too.
Bytes lowered(BytesView text)
{
    Bytes out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

void checkMarker(BytesView message, BytesView marker)
{
    const Bytes lowMessage = lowered(message);
    const Bytes lowMarker = lowered(marker);
    FUZZ_CHECK(ContainsMarker(message, marker) == (lowMessage.find(lowMarker) != Bytes::npos));

    // The search from a place inside the text, or just past it.
    const std::size_t from =
        marker.empty() ? 0 : static_cast<unsigned char>(marker.front()) % (message.size() + 2);
    FUZZ_CHECK(FindIgnoringAsciiCase(message, marker, from) == lowMessage.find(lowMarker, from));

    // A message shorter than the marker gives a shorter `head`, and the comparison must then be
    // false.
    const BytesView head = message.substr(0, marker.size());
    FUZZ_CHECK(EqualsIgnoringAsciiCase(head, marker) == (lowered(head) == lowMarker));
    FUZZ_CHECK(StartsWithIgnoringAsciiCase(message, marker) == lowMessage.starts_with(lowMarker));
}

// The first byte other than `byte`, looked for byte by byte.
void checkOtherByte(BytesView text, char byte, std::size_t from)
{
    // Stays npos when `from` is past the end or only `byte` follows.
    std::size_t expected = BytesView::npos;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] != byte) {
            expected = i;
            break;
        }
    }
    FUZZ_CHECK(FindByteOtherThan(text, byte, from) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // These up to 16 bytes serve in turn as delimiter, number, marker and bytes to skip; they are
    // taken before the call that uses up the input.
    const Bytes first = input.ConsumeRandomLengthString(16);
    const Bytes rest = input.ConsumeRemainingBytesAsString();

    checkSplit(rest, first);
    checkNumber(first);
    checkNumber(rest);
    checkMarker(rest, first);
    // An empty `first` skips the loop, so its front() is never read; otherwise that byte sets one
    // start from 0 to 31 for every round.
    for (const char byte : first)
        checkOtherByte(rest, byte, static_cast<unsigned char>(first.front()) % 32);
    return 0;
}
