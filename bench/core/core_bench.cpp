// Throughput of the core on what the client really meets: a configuration message of the
// service's size, a language file of the shipped size, and, for the flood a hostile peer or
// file can send, inputs of 1 KiB to 1 MiB. Every series reports bytes per second and its fitted
// complexity, which must stay O(N): the client reads a whole reply and a whole language file
// in one handler, so anything worse than linear stalls the window on a large input.
#include "common/text_helpers.h"
#include "connection/protocol.h"
#include "i18n/language_text.h"
#include "rules/config_codec.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr std::int64_t kSmallest = 1 << 10;
constexpr std::int64_t kLargest = 1 << 20;

Bytes configurationMessage(BytesView freeText)
{
    Bytes message = "#CONFIG:";
    for (std::size_t i = 0; i < kRuleFlagCount; ++i)
        message += (i % 3 == 0) ? "1#" : "0#";
    message.append(freeText);
    message += "#1";
    return message;
}

// The service's usual message: 57 flags, a short free text, the running state.
const Bytes kRealisticConfig = configurationMessage("kick on join: spam, flood");

// Text of `size` bytes made by repeating `unit`.
Bytes repeated(BytesView unit, std::int64_t size)
{
    Bytes out;
    out.reserve(static_cast<std::size_t>(size));
    while (out.size() < static_cast<std::size_t>(size))
        out.append(unit.substr(0, static_cast<std::size_t>(size) - out.size()));
    return out;
}

// A language file the size of the shipped ones: 67 entries, one per line.
Bytes languageFile()
{
    Bytes file;
    for (int i = 0; i < 67; ++i)
        file += "Caption number " + std::to_string(i) + " of the window;\n";
    return file;
}

void setBytes(benchmark::State &state, std::size_t perIteration)
{
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(perIteration));
}

void setLinear(benchmark::State &state, std::size_t perIteration)
{
    setBytes(state, perIteration);
    state.SetComplexityN(static_cast<std::int64_t>(perIteration));
}

// --- Text helpers ---

void SplitFields_RealisticConfig(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitFields(kRealisticConfig, "#", false));
    setBytes(state, kRealisticConfig.size());
}
BENCHMARK(SplitFields_RealisticConfig);

void SplitFields_ManyFields(benchmark::State &state)
{
    const Bytes text = repeated("0#1#", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitFields(text, "#", true));
    setLinear(state, text.size());
}
BENCHMARK(SplitFields_ManyFields)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

void SplitFields_NoDelimiter(benchmark::State &state)
{
    const Bytes text = repeated("abcdefgh", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitFields(text, ";", false));
    setLinear(state, text.size());
}
BENCHMARK(SplitFields_NoDelimiter)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

void ContainsMarker_RealisticReply(benchmark::State &state)
{
    const Bytes reply = "#CMD:LOGIN OK welcome, administrator";
    for (auto _ : state) {
        benchmark::DoNotOptimize(ContainsMarker(reply, "#CMD:"));
        benchmark::DoNotOptimize(ContainsMarker(reply, "LOGIN ERROR"));
        benchmark::DoNotOptimize(ContainsMarker(reply, "LOGIN OK"));
        benchmark::DoNotOptimize(ContainsMarker(reply, "#CONFIG:"));
    }
    setBytes(state, 4 * reply.size());
}
BENCHMARK(ContainsMarker_RealisticReply);

// The worst case for a marker search: every position starts a near match, none completes.
void ContainsMarker_NearMisses(benchmark::State &state)
{
    const Bytes text = repeated("#config", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ContainsMarker(text, "#CONFIG:"));
    setLinear(state, text.size());
}
BENCHMARK(ContainsMarker_NearMisses)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

// The worst case for the search's filter, which looks at a position's first and last bytes
// before the rest: here they match the marker's at every other position, the second byte never.
void ContainsMarker_FilterPasses(benchmark::State &state)
{
    const Bytes text = repeated("#######:::::::", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ContainsMarker(text, "#CONFIG:"));
    setLinear(state, text.size());
}
BENCHMARK(ContainsMarker_FilterPasses)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

void ReadWholeNumber_Fields(benchmark::State &state)
{
    const Bytes texts[] = {"0", "1", " 1", "$1F", "-2147483648", "1200", "0x7FFFFFFF", "1 "};
    std::size_t bytes = 0;
    for (const Bytes &text : texts)
        bytes += text.size();
    for (auto _ : state) {
        for (const Bytes &text : texts)
            benchmark::DoNotOptimize(ReadWholeNumber(text));
    }
    setBytes(state, bytes);
}
BENCHMARK(ReadWholeNumber_Fields);

// A port box pasted full of blanks or digits is still read in one pass.
void ReadWholeNumber_LongText(benchmark::State &state)
{
    const Bytes text = repeated(" ", state.range(0) - 1) + "7";
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadWholeNumber(text));
    setLinear(state, text.size());
}
BENCHMARK(ReadWholeNumber_LongText)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

// --- Recognition of a received text ---

void RecogniseReply_Realistic(benchmark::State &state)
{
    const Bytes replies[] = {"#CMD:LOGIN OK", "#CMD:LOGIN ERROR bad password", kRealisticConfig};
    std::size_t bytes = 0;
    for (const Bytes &reply : replies)
        bytes += reply.size();
    for (auto _ : state) {
        for (const Bytes &reply : replies)
            benchmark::DoNotOptimize(RecogniseReply(reply));
    }
    setBytes(state, bytes);
}
BENCHMARK(RecogniseReply_Realistic);

// What a hostile service floods the client with: every marker but its last byte.
void RecogniseReply_NearMissFlood(benchmark::State &state)
{
    const Bytes text = repeated("#CMD LOGIN O #CONFIG LOGIN ERRO #cmd\x80\xFF", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(RecogniseReply(text));
    setLinear(state, text.size());
}
BENCHMARK(RecogniseReply_NearMissFlood)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

// A command marker first, so that both login markers are looked for too, in a text where every
// marker's first and last bytes match at many positions.
void RecogniseReply_FilterPasses(benchmark::State &state)
{
    const Bytes text =
        "#CMD:" + repeated("#######:::::::lllllllKKKKKKKLLLLLLLLLLrrrrrrrrrr", state.range(0) - 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(RecogniseReply(text));
    setLinear(state, text.size());
}
BENCHMARK(RecogniseReply_FilterPasses)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

// --- Language text ---

void NormaliseLanguageText_ShippedSize(benchmark::State &state)
{
    const Bytes file = languageFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(NormaliseLanguageText(file));
    setBytes(state, file.size());
}
BENCHMARK(NormaliseLanguageText_ShippedSize);

void NormaliseLanguageText_MixedBreaks(benchmark::State &state)
{
    const Bytes file = repeated("entry;\n\r\r\nentry;", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(NormaliseLanguageText(file));
    setLinear(state, file.size());
}
BENCHMARK(NormaliseLanguageText_MixedBreaks)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

void LanguageTable_ShippedSize(benchmark::State &state)
{
    const Bytes text = NormaliseLanguageText(languageFile());
    for (auto _ : state)
        benchmark::DoNotOptimize(LanguageTable(text));
    setBytes(state, text.size());
}
BENCHMARK(LanguageTable_ShippedSize);

void LanguageTable_Large(benchmark::State &state)
{
    const Bytes text = repeated("Caption;;", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(LanguageTable(text));
    setLinear(state, text.size());
}
BENCHMARK(LanguageTable_Large)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

// --- Configuration codec ---

void DecodeAndApply_Realistic(benchmark::State &state)
{
    RuleState rules;
    for (auto _ : state) {
        const std::vector<Bytes> fields = DecodeConfiguration(kRealisticConfig);
        benchmark::DoNotOptimize(ApplyFields(fields, rules));
    }
    setBytes(state, kRealisticConfig.size());
}
BENCHMARK(DecodeAndApply_Realistic);

// A configuration message whose free text is large: the whole of it is decoded and applied.
void DecodeAndApply_LargeFreeText(benchmark::State &state)
{
    const Bytes message = configurationMessage(repeated("free text ", state.range(0)));
    RuleState rules;
    for (auto _ : state) {
        const std::vector<Bytes> fields = DecodeConfiguration(message);
        benchmark::DoNotOptimize(ApplyFields(fields, rules));
    }
    setLinear(state, message.size());
}
BENCHMARK(DecodeAndApply_LargeFreeText)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

// A flood of separators and markers: decoding stops at the 59th field, which is not empty, so
// only the cut at the first NUL reads the whole text.
void DecodeConfiguration_MarkerFlood(benchmark::State &state)
{
    const Bytes message = repeated("#CONFIG:1##cOnFiG:0#", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeConfiguration(message));
    setLinear(state, message.size());
}
BENCHMARK(DecodeConfiguration_MarkerFlood)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

// Separators only: every byte is an empty piece before the first field. Cut one by one, they
// made the decoder's slowest case; they are skipped as one run.
void DecodeConfiguration_SeparatorFlood(benchmark::State &state)
{
    const Bytes message = "#CONFIG:" + repeated("#", state.range(0) - 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeConfiguration(message));
    setLinear(state, message.size());
}
BENCHMARK(DecodeConfiguration_SeparatorFlood)
    ->Range(kSmallest, kLargest)
    ->Complexity(benchmark::oN);

// Markers and separators only: nothing is left once the markers are removed, and each marker
// is met and removed on its own.
void DecodeConfiguration_MarkersOnly(benchmark::State &state)
{
    const Bytes message = repeated("#CONFIG:#cOnFiG:#", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeConfiguration(message));
    setLinear(state, message.size());
}
BENCHMARK(DecodeConfiguration_MarkersOnly)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

// Markers inside the first field: every removal joins two spans of the same field.
void DecodeConfiguration_MarkersInAField(benchmark::State &state)
{
    const Bytes message = "#CONFIG:1" + repeated("#cOnFiG:x", state.range(0) - 9);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeConfiguration(message));
    setLinear(state, message.size());
}
BENCHMARK(DecodeConfiguration_MarkersInAField)
    ->Range(kSmallest, kLargest)
    ->Complexity(benchmark::oN);

void BuildSaveMessage_Realistic(benchmark::State &state)
{
    RuleState rules;
    rules.freeText = "kick on join: spam, flood";
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildSaveMessage(rules));
    setBytes(state, BuildSaveMessage(rules).size());
}
BENCHMARK(BuildSaveMessage_Realistic);

void BuildSaveMessage_LargeFreeText(benchmark::State &state)
{
    RuleState rules;
    rules.freeText = repeated("free text ", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildSaveMessage(rules));
    setLinear(state, rules.freeText.size());
}
BENCHMARK(BuildSaveMessage_LargeFreeText)->Range(kSmallest, kLargest)->Complexity(benchmark::oN);

} // namespace
