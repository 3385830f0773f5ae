#include "rules/config_codec.h"

#include "common/text_helpers.h"
#include "connection/protocol.h"
#include "rules/rule_texts.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithMarker(BytesView text, std::size_t at, BytesView marker)
{
    if (text.size() - at < marker.size())
        return false;
    for (std::size_t k = 0; k < marker.size(); ++k) {
        if (asciiLower(text[at + k]) != asciiLower(marker[k]))
            return false;
    }
    return true;
}

Bytes withoutConfigMarkers(BytesView message)
{
    const BytesView marker = wire::kConfigMarker;
    Bytes out;
    out.reserve(message.size());
    std::size_t at = 0;
    while (at < message.size()) {
        if (startsWithMarker(message, at, marker)) {
            at += marker.size();
            continue;
        }
        out.push_back(message[at]);
        ++at;
    }
    return out;
}

} // namespace

std::vector<Bytes> DecodeConfiguration(BytesView message)
{
    const Bytes stripped = withoutConfigMarkers(message);
    BytesView text = stripped;
    if (const auto nul = text.find('\0'); nul != BytesView::npos)
        text = text.substr(0, nul);

    // Only 59 fields are ever read, so the text is cut piece by piece up to there instead of
    // split whole: a flood of separators then costs no more than its own bytes.
    const BytesView separator = kFieldSeparator;
    std::vector<Bytes> fields;
    std::size_t at = 0;
    while (fields.size() < kConfigFieldCount && at <= text.size()) {
        const std::size_t end = std::min(text.find(separator, at), text.size());
        const BytesView piece = text.substr(at, end - at);
        if (!fields.empty() || !piece.empty())
            fields.emplace_back(piece);
        at = end + separator.size();
    }
    // Empty pieces at the end are fields only when something non-empty follows them.
    const bool moreFollows =
        at < text.size() && text.find_first_not_of(separator, at) != BytesView::npos;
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
    const BytesView marker = wire::kConfigMarker;
    return text.find(kFieldSeparator) == BytesView::npos &&
           !startsWithMarker(text, 0, marker.substr(1));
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
