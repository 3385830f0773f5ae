#include "common/text_helpers.h"
#include "rules/config_codec.h"

#include "row_name.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <optional>
#include <variant>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Fields = std::vector<Bytes>;

// "#CONFIG:" and the 59 fields as the service writes them: 57 flags, the free text and the
// running state, each but the last followed by "#".
Bytes ServiceMessage(const Fields &flags, const Bytes &freeText, const Bytes &running)
{
    Bytes message = "#CONFIG:";
    for (const Bytes &flag : flags)
        message += flag + "#";
    return message + freeText + "#" + running;
}

Fields Flags(const Bytes &each, std::size_t count = kRuleFlagCount)
{
    return Fields(count, each);
}

Fields WithFlag(Fields flags, std::size_t index, const Bytes &text)
{
    flags.at(index) = text;
    return flags;
}

Fields Joined(Fields head, const Fields &tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Bytes Repeated(BytesView unit, std::size_t times)
{
    Bytes out;
    for (std::size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// --- Decoding -----------------------------------------------------------------------------

struct DecodeCase
{
    const char *name;
    Bytes message;
    Fields expected;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodeTest, GivesTheFields)
{
    EXPECT_EQ(DecodeConfiguration(GetParam().message), GetParam().expected);
}

const Fields kZeros = Flags("0");

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(
        DecodeCase{"plainMessage", ServiceMessage(kZeros, "abc", "1"),
                   Joined(kZeros, {"abc", "1"})},
        DecodeCase{"emptyFreeTextKeepsItsPlace", ServiceMessage(kZeros, "", "1"),
                   Joined(kZeros, {"", "1"})},
        DecodeCase{"markerInLowerCase", "#config:" + ServiceMessage(kZeros, "abc", "0").substr(8),
                   Joined(kZeros, {"abc", "0"})},
        DecodeCase{"markerInsideFreeText", ServiceMessage(kZeros, "a#cOnFiG:b#CONFIG:c", "0"),
                   Joined(kZeros, {"abc", "0"})},
        DecodeCase{"freeTextThatIsOnlyTheMarker", ServiceMessage(kZeros, "#CONFIG:", "1"),
                   Joined(kZeros, {"", "1"})},
        DecodeCase{"trailingSeparator", ServiceMessage(kZeros, "abc", "1") + "#",
                   Joined(kZeros, {"abc", "1"})},
        DecodeCase{"trailingSeparators", ServiceMessage(kZeros, "abc", "1") + "###",
                   Joined(kZeros, {"abc", "1"})},
        DecodeCase{"fieldsAfterTheRunningState", ServiceMessage(kZeros, "abc", "1") + "#7#8",
                   Joined(kZeros, {"abc", "1"})},
        DecodeCase{"leadingSeparator", "#CONFIG:#" + ServiceMessage(kZeros, "abc", "1").substr(8),
                   Joined(kZeros, {"abc", "1"})},
        DecodeCase{"markerAlone", "#CONFIG:", {}},
        DecodeCase{"markerAndSeparatorsOnly", "#CONFIG:###", {}},
        DecodeCase{"emptyFlagBetweenOthersIsAField", "#CONFIG:1##0", {"1", "", "0"}},
        DecodeCase{"textBeforeMarkerJoinsFieldZero", "x#CONFIG:1#0", {"x1", "0"}},
        DecodeCase{"separatorBeforeMarkerMakesFields", "a#b#CONFIG:1#0", {"a", "b1", "0"}},
        DecodeCase{"removalIsOnePass", "#CON#CONFIG:FIG:1#0", {"CONFIG:1", "0"}},
        DecodeCase{"markerAnywhereInAField", "#CONFIG:1#CONFIG:#0", {"1", "0"}},
        DecodeCase{"nulEndsTheText", Bytes("#CONFIG:1#0\0#1", 14), {"1", "0"}},
        DecodeCase{"saveMarkerIsNotRemoved", "#CONFIGSAV:1#0", {"CONFIGSAV:1", "0"}},
        DecodeCase{"separatorsOnly", "#CONFIG:" + Bytes(100, '#'), {}},
        DecodeCase{
            "separatorsBeforeTheFirstField", "#CONFIG:" + Bytes(100, '#') + "1#0", {"1", "0"}},
        DecodeCase{"separatorsBeforeTheMarker", Bytes(40, '#') + "#CONFIG:1#0", {"1", "0"}},
        DecodeCase{"markersOnly", Repeated("#CONFIG:#cOnFiG:", 20), {}},
        DecodeCase{"markersBeforeTheFirstField", Repeated("#CONFIG:", 20) + "1#0", {"1", "0"}},
        DecodeCase{
            "markersInsideAField", "#CONFIG:1" + Repeated("#config:", 20) + "2#0", {"12", "0"}},
        DecodeCase{"markerCutByNul", Bytes("#CONFIG:1#CONF\0IG:2", 19), {"1", "CONF"}},
        // "\003" and "\032" differ from "#" and ":" as "C" does from "c": only letters fold.
        DecodeCase{"onlyLettersFoldAtTheStart", "\003CONFIG:1#0", {"\003CONFIG:1", "0"}},
        DecodeCase{"onlyLettersFoldAtTheEnd", "#CONFIG:1#CONFIG\032#0", {"1", "CONFIG\032", "0"}}),
    RowName());

// Decoding keeps 59 fields and no more, but whether the 59th, when empty, is a field depends on
// what follows it: empty pieces at the end are fields only when something non-empty follows
// them once the markers are taken out.
struct TailCase
{
    const char *name;
    Bytes tail;
    bool emptyLastFieldKept;
};

void PrintTo(const TailCase &c, std::ostream *out)
{
    *out << c.name;
}

class AfterTheLastFieldTest : public ::testing::TestWithParam<TailCase>
{
};

TEST_P(AfterTheLastFieldTest, KeepsAnEmptyLastFieldOnlyBeforeText)
{
    // 57 flags and a free text, then an empty running state that the tail ends.
    const Bytes message = ServiceMessage(kZeros, "t", "") + GetParam().tail;
    const Fields trimmed = Joined(kZeros, {"t"});
    EXPECT_EQ(DecodeConfiguration(message),
              GetParam().emptyLastFieldKept ? Joined(trimmed, {""}) : trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AfterTheLastFieldTest,
    ::testing::Values(TailCase{"nothing", "", false}, TailCase{"separators", "###", false},
                      TailCase{"manySeparators", Bytes(100, '#'), false},
                      TailCase{"markers", "##CONFIG:#cOnFiG:", false},
                      TailCase{"separatorsBetweenMarkers", "###config:##CONFIG:#", false},
                      TailCase{"manyMarkers", "#" + Repeated("#CONFIG:", 20), false},
                      TailCase{"textAfterMarkers", "##CONFIG:#cOnFiG:x", true},
                      TailCase{"textAfterSeparators", Bytes(100, '#') + "x", true},
                      TailCase{"nearMiss", "##CONFIG", true},
                      TailCase{"markerAfterText", "#x#CONFIG:", true},
                      TailCase{"textAfterNul", Bytes("##\0x", 4), false}),
    RowName());

TEST(FieldText, PastTheEndIsEmpty)
{
    const Fields fields{"1", "abc"};
    EXPECT_EQ(FieldText(fields, 1), "abc");
    EXPECT_EQ(FieldText(fields, 2), "");
    EXPECT_EQ(FieldText({}, 0), "");
}

// --- Applying -----------------------------------------------------------------------------

// A state that no applied field leaves alone by chance: flags alternate, the free text is set.
RuleState Before()
{
    RuleState state;
    for (std::size_t i = 0; i < kRuleFlagCount; ++i)
        state.flags[i] = i % 2 == 0;
    state.freeText = "before";
    return state;
}

struct ApplyCase
{
    const char *name;
    Bytes message;
    // Applied to Before() to give the expected state.
    void (*expectedChange)(RuleState &);
    ApplyOutcome expected;
};

class ApplyTest : public ::testing::TestWithParam<ApplyCase>
{
};

TEST_P(ApplyTest, ChangesTheStateUpToTheFailingField)
{
    const ApplyCase &c = GetParam();
    RuleState state = Before();
    RuleState expected = Before();
    c.expectedChange(expected);

    const ApplyOutcome outcome = ApplyFields(DecodeConfiguration(c.message), state);

    EXPECT_EQ(outcome, c.expected);
    EXPECT_EQ(state.flags, expected.flags);
    EXPECT_EQ(state.freeText, expected.freeText);

    // Read without a window, the message fails at the same field or gives the same running
    // state and free text.
    const auto read = ReadConfiguration(DecodeConfiguration(c.message));
    if (const auto *failed = std::get_if<FailedField>(&c.expected)) {
        EXPECT_EQ(read, (std::variant<RuleConfiguration, FailedField>(*failed)));
    } else {
        ASSERT_TRUE(std::holds_alternative<RuleConfiguration>(read));
        EXPECT_EQ(std::get<RuleConfiguration>(read).running, std::get<std::int32_t>(c.expected));
        EXPECT_EQ(std::get<RuleConfiguration>(read).freeText, expected.freeText);
    }
}

void AllTicked(RuleState &s, const Bytes &text)
{
    s.flags.fill(true);
    s.freeText = text;
}

// The flags before the one that failed were ticked; the rest, and the free text, are untouched.
void TickedBefore(RuleState &s, std::size_t failed)
{
    for (std::size_t i = 0; i < failed; ++i)
        s.flags[i] = true;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyTest,
    ::testing::Values(
        ApplyCase{"allTicked", ServiceMessage(Flags("1"), "abc", "0"),
                  [](RuleState &s) { AllTicked(s, "abc"); }, std::int32_t{0}},
        ApplyCase{"allCleared", ServiceMessage(Flags("0"), "", "1"),
                  [](RuleState &s) {
                      s.flags.fill(false);
                      s.freeText.clear();
                  },
                  std::int32_t{1}},
        ApplyCase{"otherNumbersLeaveTheFlag",
                  ServiceMessage(WithFlag(WithFlag(Flags("1"), 0, "2"), 2, "-1"), "t", "1"),
                  [](RuleState &s) {
                      AllTicked(s, "t");
                      s.flags[0] = true; // Before() had it ticked already
                      s.flags[2] = true;
                  },
                  std::int32_t{1}},
        ApplyCase{"otherNumbersLeaveClearedFlags",
                  ServiceMessage(WithFlag(WithFlag(Flags("1"), 1, "2"), 3, "-1"), "t", "1"),
                  [](RuleState &s) {
                      AllTicked(s, "t");
                      s.flags[1] = false;
                      s.flags[3] = false;
                  },
                  std::int32_t{1}},
        ApplyCase{"numberForms",
                  ServiceMessage(Joined({" 1", "$1", "+1", "01", "x1", "0X1"}, Flags("-0", 51)),
                                 "t", " 0"),
                  [](RuleState &s) {
                      s.flags.fill(false);
                      for (std::size_t i = 0; i < 6; ++i)
                          s.flags[i] = true;
                      s.freeText = "t";
                  },
                  std::int32_t{0}},
        ApplyCase{"freeTextThatReadsLikeANumber", ServiceMessage(Flags("1"), "1", "1"),
                  [](RuleState &s) { AllTicked(s, "1"); }, std::int32_t{1}},
        ApplyCase{"freeTextKeptExactly", ServiceMessage(Flags("1"), " a\xE9 b ", "1"),
                  [](RuleState &s) { AllTicked(s, " a\xE9 b "); }, std::int32_t{1}},
        ApplyCase{"runningStateOther", ServiceMessage(Flags("1"), "abc", "2"),
                  [](RuleState &s) { AllTicked(s, "abc"); }, std::int32_t{2}},
        ApplyCase{"markerAloneFailsAtFieldZero", "#CONFIG:", [](RuleState &) {},
                  FailedField{0, ""}},
        ApplyCase{"trailingBlankFailsPartWay",
                  ServiceMessage(WithFlag(Flags("1"), 20, "1 "), "abc", "0"),
                  [](RuleState &s) { TickedBefore(s, 20); }, FailedField{20, "1 "}},
        ApplyCase{"lastFlagFails", ServiceMessage(WithFlag(Flags("1"), 56, "$"), "abc", "0"),
                  [](RuleState &s) { TickedBefore(s, 56); }, FailedField{56, "$"}},
        ApplyCase{"runningStateFails", ServiceMessage(Flags("1"), "abc", "1 "),
                  [](RuleState &s) { AllTicked(s, "abc"); }, FailedField{58, "1 "}},
        ApplyCase{"textBeforeMarker", "y" + ServiceMessage(Flags("1"), "abc", "0"),
                  [](RuleState &) {}, FailedField{0, "y1"}},
        // "x" introduces a hexadecimal number, so this held text reads as a tick.
        ApplyCase{"hexLookingTextBeforeMarker", "x" + ServiceMessage(Flags("1"), "abc", "0"),
                  [](RuleState &s) { AllTicked(s, "abc"); }, std::int32_t{0}}),
    RowName());

// Short messages: the field just past the last one reads as empty text.
struct ShortCase
{
    const char *name;
    std::size_t fieldCount;
    ApplyOutcome expected;
    bool freeTextEmptied;
};

class ShortMessageTest : public ::testing::TestWithParam<ShortCase>
{
};

TEST_P(ShortMessageTest, FailsJustPastTheEnd)
{
    const ShortCase &c = GetParam();
    Fields fields = Joined(Flags("1"), {"abc", "1", "extra"});
    fields.resize(c.fieldCount);
    Bytes message = "#CONFIG:";
    for (const Bytes &field : fields)
        message += field + "#";

    RuleState state = Before();
    EXPECT_EQ(ApplyFields(DecodeConfiguration(message), state), c.expected);
    EXPECT_EQ(state.freeText, c.freeTextEmptied ? "" : c.fieldCount > 57 ? "abc" : "before");
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortMessageTest,
                         ::testing::Values(ShortCase{"fields56", 56, FailedField{56, ""}, false},
                                           ShortCase{"fields57", 57, FailedField{58, ""}, true},
                                           ShortCase{"fields58", 58, FailedField{58, ""}, false},
                                           ShortCase{"fields59", 59, std::int32_t{1}, false},
                                           ShortCase{"fields60", 60, std::int32_t{1}, false}),
                         RowName());

// Read without a window, every flag keeps the number the service wrote, not only 0 and 1, and an
// empty free text stays in its place.
TEST(ReadConfiguration, KeepsEveryNumberAsWritten)
{
    const Fields flags = WithFlag(WithFlag(WithFlag(Flags("0"), 0, "1"), 17, "2"), 56, "-7");
    const auto read = ReadConfiguration(DecodeConfiguration(ServiceMessage(flags, "", "1")));

    ASSERT_TRUE(std::holds_alternative<RuleConfiguration>(read));
    RuleConfiguration expected;
    expected.flags[0] = 1;
    expected.flags[17] = 2;
    expected.flags[56] = -7;
    expected.running = 1;
    EXPECT_EQ(std::get<RuleConfiguration>(read), expected);
}

TEST(FreeTextApplied, OnlyWhenNoFlagFailed)
{
    EXPECT_TRUE(FreeTextApplied(std::int32_t{7}));
    EXPECT_TRUE(FreeTextApplied(FailedField{58, ""}));
    EXPECT_FALSE(FreeTextApplied(FailedField{56, ""}));
    EXPECT_FALSE(FreeTextApplied(FailedField{0, "x"}));
}

// --- Building -----------------------------------------------------------------------------

TEST(BuildSaveMessage, AllClearAndEmptyEndsWithTheLastFlagsSeparator)
{
    EXPECT_EQ(BuildSaveMessage(RuleState{}), "#CONFIGSAV:0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#");
}

TEST(BuildSaveMessage, CarriesTheFirstSeventeenFlagsAndTheFreeText)
{
    RuleState state;
    state.flags[0] = true; // CheckBox2
    state.flags[3] = true; // CheckBox5
    state.freeText = "abc";
    EXPECT_EQ(BuildSaveMessage(state), "#CONFIGSAV:1#0#0#1#0#0#0#0#0#0#0#0#0#0#0#0#0#abc");

    state.flags[16] = true; // CheckBox18, the last one sent
    EXPECT_EQ(BuildSaveMessage(state), "#CONFIGSAV:1#0#0#1#0#0#0#0#0#0#0#0#0#0#0#0#1#abc");
}

TEST(BuildSaveMessage, TabPagesTwoToFiveAreNeverSent)
{
    RuleState state;
    state.freeText = "abc";
    const Bytes before = BuildSaveMessage(state);
    for (std::size_t i = kSavedFlagCount; i < kRuleFlagCount; ++i)
        state.flags[i] = true;
    EXPECT_EQ(BuildSaveMessage(state), before);
}

// What the save message carries comes back in the service's next configuration message: the
// service puts the 40 flags it was not sent after the 17 it was, then its running state.
TEST(RoundTrip, SavedFlagsAndFreeTextComeBack)
{
    for (const Bytes freeText : {"", "abc", " ", "1", "xCONFIG:", "a CONFIG:b"}) {
        SCOPED_TRACE(freeText);
        RuleState sent;
        for (std::size_t i = 0; i < kSavedFlagCount; i += 3)
            sent.flags[i] = true;
        sent.freeText = freeText;

        const Bytes payload = BuildSaveMessage(sent).substr(Bytes("#CONFIGSAV:").size());
        const std::size_t flagsLength = 2 * kSavedFlagCount;
        Bytes reply = "#CONFIG:" + payload.substr(0, flagsLength);
        for (std::size_t i = kSavedFlagCount; i < kRuleFlagCount; ++i)
            reply += "0#";
        reply += payload.substr(flagsLength) + "#1";

        RuleState received = Before();
        EXPECT_EQ(ApplyFields(DecodeConfiguration(reply), received), ApplyOutcome{std::int32_t{1}});
        EXPECT_EQ(received, sent);
    }
}

// The separator before the free text and a free text that begins with "CONFIG:" make a marker,
// which decoding removes; the running state then lands in the free text's place and the last
// flag takes the free text. Such a text, like one holding "#", must not be sent.
TEST(FreeTextSurvivesTheWire, RefusesWhatWouldMoveTheFields)
{
    Bytes reply = ServiceMessage(Flags("0"), "config: strict", "1");
    RuleState received;
    EXPECT_EQ(ApplyFields(DecodeConfiguration(reply), received),
              ApplyOutcome(FailedField{56, "0 strict"}));

    for (const char *refused : {"config: strict", "CONFIG:", "CoNfIg:x", "#", "a#b", "ab#"})
        EXPECT_FALSE(FreeTextSurvivesTheWire(refused)) << refused;
    for (const char *kept :
         {"", "abc", "CONFIG", "config", "CONFIG;", " CONFIG:x", "xCONFIG:", "a:b", "\xE9t\xE9"})
        EXPECT_TRUE(FreeTextSurvivesTheWire(kept)) << kept;
}

} // namespace
