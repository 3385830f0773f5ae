// Any received text decoded as a configuration message and applied to a plain rule state,
// then built back into the save message.
#include "common/text_helpers.h"
#include "fuzz_check.h"
#include "rules/config_codec.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// One left-to-right pass that drops "#CONFIG:" in any letter case; what a removal joins is
// not searched again.
Bytes withoutMarkers(BytesView message)
{
    Bytes low(message);
    std::transform(low.begin(), low.end(), low.begin(), lower);
    Bytes out;
    std::size_t from = 0;
    for (std::size_t at = low.find("#config:"); at != Bytes::npos;
         at = low.find("#config:", from)) {
        out.append(message.substr(from, at - from));
        from = at + 8;
    }
    out.append(message.substr(from));
    return out;
}

// Markers out first and the NUL cut after, as the rule reads; then every "#" cuts, the empty
// pieces at both ends go and 59 fields stay.
std::vector<Bytes> referenceDecode(BytesView message)
{
    const Bytes stripped = withoutMarkers(message);
    std::vector<Bytes> pieces(1);
    for (const char c : stripped.substr(0, stripped.find('\0'))) {
        if (c == '#')
            pieces.emplace_back();
        else
            pieces.back().push_back(c);
    }
    while (!pieces.empty() && pieces.front().empty())
        pieces.erase(pieces.begin());
    while (!pieces.empty() && pieces.back().empty())
        pieces.pop_back();
    if (pieces.size() > kConfigFieldCount)
        pieces.resize(kConfigFieldCount);
    return pieces;
}

ApplyOutcome referenceApply(const std::vector<Bytes> &fields, RuleState &state)
{
    auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : Bytes(); };
    for (std::size_t i = 0; i < kRuleFlagCount; ++i) {
        const auto value = ReadWholeNumber(field(i));
        if (!value)
            return FailedField{i, field(i)};
        if (*value == 0 || *value == 1)
            state.flags[i] = *value == 1;
    }
    state.freeText = field(kFreeTextField);
    if (const auto running = ReadWholeNumber(field(kRunningStateField)))
        return *running;
    return FailedField{kRunningStateField, field(kRunningStateField)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Layout: 8 bytes of initial flags, one length byte and that many bytes of initial free
    // text, then the received text; seeds stay readable that way.
    if (size < 9)
        return 0;
    RuleState before;
    for (std::size_t i = 0; i < kRuleFlagCount; ++i)
        before.flags[i] = ((data[i / 8] >> (i % 8)) & 1u) != 0;
    const std::size_t textLength = std::min<std::size_t>(data[8] % 16, size - 9);
    before.freeText.assign(reinterpret_cast<const char *>(data + 9), textLength);
    const BytesView message(reinterpret_cast<const char *>(data + 9 + textLength),
                            size - 9 - textLength);

    const std::vector<Bytes> fields = DecodeConfiguration(message);
    FUZZ_CHECK(fields == referenceDecode(message));
    for (const Bytes &field : fields)
        FUZZ_CHECK(field.find('#') == Bytes::npos && field.find('\0') == Bytes::npos);

    RuleState applied = before;
    RuleState expected = before;
    const ApplyOutcome outcome = ApplyFields(fields, applied);
    FUZZ_CHECK(outcome == referenceApply(fields, expected));
    FUZZ_CHECK(applied == expected);
    FUZZ_CHECK(FreeTextApplied(outcome) ==
               (std::holds_alternative<std::int32_t>(outcome) ||
                std::get<FailedField>(outcome).index == kRunningStateField));

    // The save message carries the first 17 flags and the free text of the applied state.
    const Bytes save = BuildSaveMessage(applied);
    FUZZ_CHECK(save.starts_with("#CONFIGSAV:"));
    FUZZ_CHECK(save.size() == 11 + 2 * kSavedFlagCount + applied.freeText.size());
    for (std::size_t i = 0; i < kSavedFlagCount; ++i) {
        FUZZ_CHECK(save[11 + 2 * i] == (applied.flags[i] ? '1' : '0'));
        FUZZ_CHECK(save[12 + 2 * i] == '#');
    }
    FUZZ_CHECK(save.ends_with(applied.freeText));
    return 0;
}
