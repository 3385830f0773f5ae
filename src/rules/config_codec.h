#pragma once

#include "common/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

// The rule configuration as the window holds it, without the window: the 57 rule flags
// (CheckBox2 to CheckBox58, field i to CheckBox i + 2) and the free text of Edit6. The running
// state is not part of it; it only shows in which of Start and Stop is enabled.
inline constexpr std::size_t kRuleFlagCount = 57;
inline constexpr std::size_t kSavedFlagCount = 17; // only CheckBox2 to CheckBox18 go back
inline constexpr std::size_t kFreeTextField = 57;
inline constexpr std::size_t kRunningStateField = 58;
inline constexpr std::size_t kConfigFieldCount = 59;

struct RuleState
{
    std::array<bool, kRuleFlagCount> flags{};
    Bytes freeText;

    friend bool operator==(const RuleState &, const RuleState &) = default;
};

// Cuts a configuration message into its field texts. Every "#CONFIG:" is removed, in any
// letter case, in one left-to-right pass (what its removal joins is not searched again); the
// rest is cut at "#". Empty pieces before the first non-empty piece and after the last one are
// dropped, so a leading or trailing "#" adds no field, but an empty piece between two others is
// a field: an empty free text comes back from the service as "...#0##1" and must not move the
// running state into the free text. At most 59 fields are returned.
std::vector<Bytes> DecodeConfiguration(BytesView message);

// Field `index` of a decoded message; a field past the end reads as empty text.
BytesView FieldText(const std::vector<Bytes> &fields, std::size_t index);

// The field that refused to read as a whole number.
struct FailedField
{
    std::size_t index;
    Bytes text;

    friend bool operator==(const FailedField &, const FailedField &) = default;
};

// Either the running state (field 58) or the field that ended the apply.
using ApplyOutcome = std::variant<std::int32_t, FailedField>;

// Applies fields 0 to 57 to `state` in field order: a flag of 1 sets, 0 clears, any other
// number leaves the flag; field 57 becomes the free text exactly. Then reads field 58. The
// first field that is no whole number ends it: the fields before it stay applied, it and the
// later ones are left as they were.
[[nodiscard]] ApplyOutcome ApplyFields(const std::vector<Bytes> &fields, RuleState &state);

// True when the apply reached the free text, i.e. nothing failed before field 58.
bool FreeTextApplied(const ApplyOutcome &outcome);

// The 59 fields as the service sent them, with no window to apply them to: each rule flag and
// the running state as the whole number it reads as (0, 1, or any other number the service
// wrote), the free text exactly.
struct RuleConfiguration
{
    std::array<std::int32_t, kRuleFlagCount> flags{};
    Bytes freeText;
    std::int32_t running = 0;

    friend bool operator==(const RuleConfiguration &, const RuleConfiguration &) = default;
};

// Reads the fields of a decoded message in field order, as ApplyFields does; the first flag or
// running state that is no whole number is the failure.
[[nodiscard]] std::variant<RuleConfiguration, FailedField>
ReadConfiguration(const std::vector<Bytes> &fields);

// Whether a free text comes back from the service as it was sent. The wire form has no escape:
// a "#" splits the text into two fields, and a text that begins with "CONFIG:" in any letter
// case forms "#CONFIG:" with the separator before it, which decoding removes. Either moves the
// running state out of its place.
bool FreeTextSurvivesTheWire(BytesView text);

// "#CONFIGSAV:", then "1#" or "0#" for each of the first 17 flags, then the free text with
// nothing after it.
Bytes BuildSaveMessage(const RuleState &state);
