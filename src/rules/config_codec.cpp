#include "rules/config_codec.h"

#include "common/ascii.h"
#include "common/text_helpers.h"
#include "connection/protocol.h"
#include "rules/rule_texts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

constexpr char kSeparator = kFieldSeparator[0];
static_assert(sizeof(kFieldSeparator) == 2, "the decoder cuts at a single byte");

constexpr BytesView kMarker = wire::kConfigMarker;
static_assert(kMarker.front() == kSeparator && kMarker.find(kSeparator, 1) == BytesView::npos,
              "the decoder finds the markers among the separators");

// Whether a marker starts at `at`, in one comparison of eight bytes: runs of markers are the
// cheapest flood to send, so each must cost little. ORing 0x20 into the letters' places turns
// exactly "A" to "Z" into "a" to "z" among the bytes that can then match; the other places
// compare exactly.
bool markerAt(BytesView text, std::size_t at)
{
    static_assert(kMarker.size() == sizeof(std::uint64_t));
    struct Words
    {
        std::uint64_t fold;
        std::uint64_t wanted;
    };
    static constexpr Words words = [] {
        std::array<char, sizeof(std::uint64_t)> fold{};
        std::array<char, sizeof(std::uint64_t)> wanted{};
        for (std::size_t k = 0; k < kMarker.size(); ++k) {
            fold[k] = AsciiLower(kMarker[k]) != kMarker[k] ? 0x20 : 0;
            wanted[k] = AsciiLower(kMarker[k]);
        }
        return Words{std::bit_cast<std::uint64_t>(fold), std::bit_cast<std::uint64_t>(wanted)};
    }();
    if (text.size() - at < kMarker.size())
        return false;
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, text.data() + at, sizeof bytes);
    return (bytes | words.fold) == words.wanted;
}

// Past the marker at `at` and every marker right after it.
std::size_t pastMarkers(BytesView text, std::size_t at)
{
    do
        at += kMarker.size();
    while (markerAt(text, at));
    return at;
}

// The first separator at or after `at`. Between markers that follow each other closely the span
// is short, and a look at the next bytes costs less than a call to the wide search.
std::size_t nextSeparator(BytesView text, std::size_t at)
{
    const std::size_t near = std::min(text.size(), at + kMarker.size());
    for (; at < near; ++at) {
        if (text[at] == kSeparator)
            return at;
    }
    return text.find(kSeparator, at);
}

// The first byte at or after `at` that is no separator and that the removal of the markers
// keeps, with the removal's left-to-right pass standing at `at`; npos when only separators
// and markers are left. A marker can take a non-separator byte away only when it starts at
// the separator just before that byte: any separator earlier in the run is followed by a
// separator, not by a marker's second byte.
std::size_t firstKeptNonSeparator(BytesView text, std::size_t at)
{
    for (;;) {
        if (markerAt(text, at))
            at = pastMarkers(text, at);
        const std::size_t other = FindByteOtherThan(text, kSeparator, at);
        if (other == BytesView::npos || other == at || !markerAt(text, other - 1))
            return other;
        at = pastMarkers(text, other - 1);
    }
}

// Field `index` read as a whole number, or the field that is none.
std::variant<std::int32_t, FailedField> numberField(const std::vector<Bytes> &fields,
                                                    std::size_t index)
{
    const BytesView text = FieldText(fields, index);
    if (const std::optional<std::int32_t> value = ReadWholeNumber(text))
        return *value;
    return FailedField{index, Bytes(text)};
}

} // namespace

std::vector<Bytes> DecodeConfiguration(BytesView message)
{
    // A marker holds no NUL, so cutting first leaves the same markers before the NUL.
    const BytesView text = CutAtNul(message);

    // One left-to-right pass removes the markers and cuts the fields. Every marker begins with
    // the separator, so each separator met is either the start of a marker, which is removed
    // and joins the text either side into one piece, or a cut. The spans between them are
    // appended whole, and the pass ends as soon as 59 fields are cut.
    std::vector<Bytes> fields;
    Bytes piece;
    std::size_t at = firstKeptNonSeparator(text, 0);
    bool moreFollows = false;
    while (at != BytesView::npos) {
        const std::size_t separator = nextSeparator(text, at);
        const std::size_t end = std::min(separator, text.size());
        if (end != at)
            piece.append(text.data() + at, end - at);
        if (separator != BytesView::npos && markerAt(text, separator)) {
            at = pastMarkers(text, separator);
            continue;
        }
        fields.push_back(std::move(piece));
        piece.clear();
        if (separator == BytesView::npos)
            break;
        at = separator + 1;
        if (fields.size() == kConfigFieldCount) {
            // Empty pieces at the end are fields only when something non-empty follows them.
            moreFollows =
                !fields.back().empty() || firstKeptNonSeparator(text, at) != BytesView::npos;
            break;
        }
    }
    if (!moreFollows) {
        while (!fields.empty() && fields.back().empty())
            fields.pop_back();
    }
    return fields;
}

BytesView FieldText(const std::vector<Bytes> &fields, std::size_t index)
{
    return index < fields.size() ? BytesView(fields[index]) : BytesView();
}

ApplyOutcome ApplyFields(const std::vector<Bytes> &fields, RuleState &state)
{
    for (std::size_t i = 0; i < kRuleFlagCount; ++i) {
        const auto value = numberField(fields, i);
        if (const auto *failed = std::get_if<FailedField>(&value))
            return *failed;
        if (std::get<std::int32_t>(value) == 1)
            state.flags[i] = true;
        else if (std::get<std::int32_t>(value) == 0)
            state.flags[i] = false;
    }
    state.freeText = Bytes(FieldText(fields, kFreeTextField));
    return numberField(fields, kRunningStateField);
}

std::variant<RuleConfiguration, FailedField> ReadConfiguration(const std::vector<Bytes> &fields)
{
    RuleConfiguration configuration;
    for (std::size_t i = 0; i < kRuleFlagCount; ++i) {
        const auto value = numberField(fields, i);
        if (const auto *failed = std::get_if<FailedField>(&value))
            return *failed;
        configuration.flags[i] = std::get<std::int32_t>(value);
    }
    configuration.freeText = Bytes(FieldText(fields, kFreeTextField));
    const auto running = numberField(fields, kRunningStateField);
    if (const auto *failed = std::get_if<FailedField>(&running))
        return *failed;
    configuration.running = std::get<std::int32_t>(running);
    return configuration;
}

bool FreeTextApplied(const ApplyOutcome &outcome)
{
    const auto *failed = std::get_if<FailedField>(&outcome);
    return failed == nullptr || failed->index > kFreeTextField;
}

bool FreeTextSurvivesTheWire(BytesView text)
{
    return text.find(kSeparator) == BytesView::npos &&
           !StartsWithIgnoringAsciiCase(text, kMarker.substr(1));
}

Bytes BuildSaveMessage(const RuleState &state)
{
    Bytes message = wire::kConfigSaveMarker;
    for (std::size_t i = 0; i < kSavedFlagCount; ++i) {
        message.push_back(state.flags[i] ? '1' : '0');
        message.append(kFieldSeparator);
    }
    message.append(state.freeText);
    return message;
}
