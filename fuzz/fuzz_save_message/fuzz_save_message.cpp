// A rule state sent by the service in a configuration message, decoded, applied, and built
// into the save message: the 17 saved flags and the free text come back as they were sent
// exactly when FreeTextSurvivesTheWire says the free text can travel.
#include "fuzz_check.h"
#include "rules/config_codec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The ways the service may write a flag; each reads as the value beside it.
struct Spelling
{
    const char *text;
    int value;
};
constexpr Spelling kSpellings[] = {
    {"0", 0},  {"1", 1},   {" 1", 1}, {"01", 1}, {"+1", 1},
    {"$1", 1}, {"0x0", 0}, {"-0", 0}, {"2", 2},  {"-1", -1},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);

    RuleState before;
    RuleState sent;
    Bytes message = input.ConsumeBool() ? "#CONFIG:" : "#config:";
    for (std::size_t i = 0; i < kRuleFlagCount; ++i) {
        before.flags[i] = input.ConsumeBool();
        const Spelling &spelling = input.PickValueInArray(kSpellings);
        message += spelling.text;
        message += '#';
        sent.flags[i] =
            spelling.value == 0 || spelling.value == 1 ? spelling.value == 1 : before.flags[i];
    }
    const std::int32_t running = input.ConsumeIntegral<std::int32_t>();
    Bytes freeText = input.ConsumeRemainingBytesAsString();
    // A NUL ends every received text, so none can stand inside a free text from the wire.
    freeText.erase(std::remove(freeText.begin(), freeText.end(), '\0'), freeText.end());
    sent.freeText = freeText;
    message += freeText + "#" + std::to_string(running);
    // Whatever was there before differs from what was sent, so a lost free text shows.
    before.freeText = freeText + "~";

    RuleState applied = before;
    const ApplyOutcome outcome = ApplyFields(DecodeConfiguration(message), applied);
    const bool intact = outcome == ApplyOutcome(running) && applied == sent;
    FUZZ_CHECK(intact == FreeTextSurvivesTheWire(freeText));

    if (intact) {
        Bytes expectedSave = "#CONFIGSAV:";
        for (std::size_t i = 0; i < kSavedFlagCount; ++i)
            expectedSave += sent.flags[i] ? "1#" : "0#";
        expectedSave += freeText;
        FUZZ_CHECK(BuildSaveMessage(applied) == expectedSave);
    }
    return 0;
}
