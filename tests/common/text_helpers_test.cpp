/*
 * Checks how a text is cut into fields, how a marker is found whatever its letter case, and how a
 * whole 32-bit number is read. Splitting and number reading are driven by tables, one test per
 * row. The number reader comes in two forms: ReadWholeNumber answers a bad text with an empty
 * optional, while ReadWholeNumberOrFail throws a Failure that quotes the text.
 */
#include "common/failure.h"
#include "common/text_helpers.h"

#include "row_name.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Pieces = std::vector<Bytes>;

struct SplitCase
{
    const char *name;
    Bytes text;
    Bytes delimiter;
    // For ";a;;b;" false gives "a" and "b", while true gives five fields: "", "a", "", "b" and "".
    bool keepEmpty;
    Pieces expected;
};

void PrintTo(const SplitCase &c, std::ostream *out)
{
    *out << c.name;
}

class SplitFieldsTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitFieldsTest, CutsAsDescribed)
{
    const SplitCase &c = GetParam();
    EXPECT_EQ(SplitFields(c.text, c.delimiter, c.keepEmpty), c.expected);
}

// Matches are taken from the left and the search goes on behind each one, so "a###b" cut at "##"
// gives "a" and "#b". A NUL ends the text before it is cut: of the six bytes "a;b\0;c" only "a"
// and "b" come out. With the NUL in front, the text counts as empty, which gives one empty field
// if those are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitFieldsTest,
    ::testing::Values(
        SplitCase{"plain", "a;b;c", ";", false, {"a", "b", "c"}},
        SplitCase{"dropsEmptyEverywhere", ";a;;b;", ";", false, {"a", "b"}},
        SplitCase{"keepsEmptyEverywhere", ";a;;b;", ";", true, {"", "a", "", "b", ""}},
        SplitCase{"emptyTextDropped", "", ";", false, {}},
        SplitCase{"emptyTextKept", "", ";", true, {""}},
        SplitCase{"onlyDelimiters", ";;;", ";", false, {}},
        SplitCase{"onlyDelimitersKept", ";;", ";", true, {"", "", ""}},
        SplitCase{"noDelimiter", "abc", ";", false, {"abc"}},
        SplitCase{"nulEndsText", Bytes("a;b\0;c", 6), ";", false, {"a", "b"}},
        SplitCase{"nulAtStart", Bytes("\0a;b", 4), ";", true, {""}},
        SplitCase{"multiByteDelimiter", "a#CONFIG:b#CONFIG:", "#CONFIG:", true, {"a", "b", ""}},
        SplitCase{"delimiterCaseSensitive", "aXbxc", "x", false, {"aXb", "c"}},
        SplitCase{"overlappingLeftToRight", "a###b", "##", true, {"a", "#b"}},
        SplitCase{"blanksAndBreaksKept", " a ;\r\nb", ";", false, {" a ", "\r\nb"}}),
    RowName());

TEST(SplitFields, EmptyDelimiterGivesTheWholeText)
{
    EXPECT_THAT(SplitFields("a;b", "", false), ElementsAre("a;b"));
    // The whole text is itself an empty field here, and empty fields are not kept.
    EXPECT_THAT(SplitFields("", "", false), IsEmpty());
}

TEST(ContainsMarker, IgnoresAsciiCaseAndFindsAnywhere)
{
    EXPECT_TRUE(ContainsMarker("xx#cmd:login ok", "#CMD:"));
    EXPECT_TRUE(ContainsMarker("#CmD:", "#cMd:"));
    EXPECT_TRUE(ContainsMarker(Bytes("\0#CONFIG:", 9), "#CONFIG:"));
    EXPECT_TRUE(ContainsMarker("##CMD:", "#CMD:")); // a false start just before the match
    EXPECT_FALSE(ContainsMarker("#CMD", "#CMD:"));
    EXPECT_FALSE(ContainsMarker("#CONFIGSAV:", "#CONFIG:"));
    EXPECT_FALSE(ContainsMarker("#CMD:CONFIG", "#CONFIG:"));
    EXPECT_FALSE(ContainsMarker("", "#CMD:"));
    // Only ASCII letters fold: 0xC9 is not "e" in any case.
    EXPECT_FALSE(ContainsMarker("LOGIN \xC9RROR", "LOGIN ERROR"));
}

struct NumberCase
{
    // A C string cannot carry a NUL as part of the text, so that case has a test of its own
    // further down.
    const char *text;
    std::optional<std::int32_t> expected;
};

// The quotes make blanks at either end visible, as in "1 ".
void PrintTo(const NumberCase &c, std::ostream *out)
{
    *out << '"' << c.text << '"';
}

class ReadWholeNumberTest : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(ReadWholeNumberTest, ReadsOrRefuses)
{
    const NumberCase &c = GetParam();
    EXPECT_EQ(ReadWholeNumber(c.text), c.expected) << "text: '" << c.text << "'";
}

// "$7F" reads as "_24_7F": readable in test listings, and unique.
std::string numberCaseName(const ::testing::TestParamInfo<NumberCase> &info)
{
    // The row's index keeps the names apart where the text does not: "+", "-" and "$" all turn
    // into "_", but at indexes 5, 6 and 7 they become "_5__", "_6__" and "_7__".
    std::string name = "_" + std::to_string(info.index) + "_";
    // isalnum is undefined for negative values, hence the cast to unsigned char.
    for (const char *c = info.param.text; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Hex digits give the 32-bit pattern, not a magnitude: $FFFFFFFF is -1 and $80000000 the smallest
// number. Leading zeros do not count towards overflow, so the 22 digits that end in 1200 are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ReadWholeNumberTest,
    ::testing::Values(NumberCase{"0", 0}, NumberCase{"1", 1}, NumberCase{"01", 1},
                      NumberCase{"+1", 1}, NumberCase{"-0", 0}, NumberCase{" 1", 1},
                      NumberCase{"   -42", -42}, NumberCase{"$1", 1}, NumberCase{"x1F", 31},
                      NumberCase{"X1f", 31}, NumberCase{"0x10", 16}, NumberCase{"0X10", 16},
                      NumberCase{"2147483647", 2147483647}, NumberCase{"-2147483648", INT32_MIN},
                      NumberCase{"$7FFFFFFF", 2147483647}, NumberCase{"$FFFFFFFF", -1},
                      NumberCase{"$80000000", INT32_MIN},
                      NumberCase{"0000000000000000001200", 1200}),
    numberCaseName);

// Spaces are allowed in front but not behind, and a tab not even in front. A sign goes with
// decimal digits only, so "+$1" and "-0x1" are refused. 2147483648 is one too many, and $100000000
// needs a 33rd bit.
INSTANTIATE_TEST_SUITE_P(
    Refused, ReadWholeNumberTest,
    ::testing::Values(NumberCase{"", std::nullopt}, NumberCase{"   ", std::nullopt},
                      NumberCase{"1 ", std::nullopt}, NumberCase{"\t1", std::nullopt},
                      NumberCase{"1\r\n", std::nullopt}, NumberCase{"+", std::nullopt},
                      NumberCase{"-", std::nullopt}, NumberCase{"$", std::nullopt},
                      NumberCase{"0x", std::nullopt}, NumberCase{"+$1", std::nullopt},
                      NumberCase{"-0x1", std::nullopt}, NumberCase{"1.0", std::nullopt},
                      NumberCase{"12a", std::nullopt}, NumberCase{"$G", std::nullopt},
                      NumberCase{"2147483648", std::nullopt},
                      NumberCase{"-2147483649", std::nullopt},
                      NumberCase{"99999999999999999999", std::nullopt},
                      NumberCase{"$100000000", std::nullopt}, NumberCase{"--1", std::nullopt}),
    numberCaseName);

TEST(ReadWholeNumber, NulInsideTheTextIsAnotherCharacter)
{
    // Read as a C string this would be "1" and pass; the given length keeps the NUL in the text.
    EXPECT_EQ(ReadWholeNumber(Bytes("1\0", 2)), std::nullopt);
}

TEST(ReadWholeNumberOrFail, FailsWithTheTextRead)
{
    try {
        (void)ReadWholeNumberOrFail("12 ");
        // Reached only if nothing was thrown; FAIL also leaves the test at once.
        FAIL() << "no failure";
    } catch (const Failure &failure) {
        // The message is in Windows-1252 bytes, where 0xE8 is "è". The quotes show the trailing
        // blank that caused the refusal.
        EXPECT_EQ(failure.description(), "'12 ' n'est pas une valeur enti\xE8re correcte");
    }
    EXPECT_EQ(ReadWholeNumberOrFail("$10"), 16);
}

} // namespace
