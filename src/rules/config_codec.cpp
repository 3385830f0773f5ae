#include "rules/config_codec.h"

#include "common/ascii.h"
#include "common/text_helpers.h"
#include "connection/protocol.h"
#include "rules/rule_texts.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

constexpr char kSeparator = kFieldSeparator[0];
static_assert(sizeof(kFieldSeparator) == 2, "the decoder cuts at a single byte");

constexpr BytesView kMarker = wire::kConfigMarker;
static_assert(kMarker.front() == kSeparator && kMarker.find(kSeparator, 1) == BytesView::npos,
              "the decoder finds the markers among the separators");

// The first byte at or after `at` that is no separator and that the removal of the markers
// keeps, with the removal's left-to-right pass standing at `at`; npos when only separators
// and markers are left. A marker can take a non-separator byte away only when it starts at
// the separator just before that byte: any separator earlier in the run is followed by a
// separator, not by a marker's second byte.
std::size_t firstKeptNonSeparator(BytesView text, std::size_t at)
{
    for (;;) {
        const std::size_t other = FindByteOtherThan(text, kSeparator, at);
        if (other == BytesView::npos || other == at ||
            !StartsWithIgnoringAsciiCase(text.substr(other - 1), kMarker))
            return other;
        at = other - 1 + kMarker.size();
    }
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
        const std::size_t separator = text.find(kSeparator, at);
        const std::size_t end = std::min(separator, text.size());
        piece.append(text.substr(at, end - at));
        if (separator != BytesView::npos &&
            StartsWithIgnoringAsciiCase(text.substr(separator), kMarker)) {
            at = separator + kMarker.size();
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
        const BytesView text = FieldText(fields, i);
        const std::optional<std::int32_t> value = ReadWholeNumber(text);
        if (!value)
            return FailedField{i, Bytes(text)};
        if (*value == 1)
            state.flags[i] = true;
        else if (*value == 0)
            state.flags[i] = false;
    }
    state.freeText = Bytes(FieldText(fields, kFreeTextField));
    const BytesView runningText = FieldText(fields, kRunningStateField);
    if (const std::optional<std::int32_t> running = ReadWholeNumber(runningText))
        return *running;
    return FailedField{kRunningStateField, Bytes(runningText)};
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
