/*
 * Checks the byte-text helpers that compare and search with only ASCII letters folded, and those
 * that look for a differing byte or cut at a NUL. Most checks are tables: each row becomes one
 * test, whose body calls the helper and compares the result with the row's expectation. Long texts
 * are made by laying a marker over a filler of fixed length, so the expected position is known
 * from where it was laid. A search that finds nothing is expected to give npos.
 */
#include "common/ascii.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::size_t npos = BytesView::npos;

// Bytes that sit next to the letters in the ASCII table, or are letters only in the code
// page: "@" and "`", "[" and "{" differ by the same 0x20 as "A" and "a" but have no case;
// "\xC9" and "\xE9" (E and e acute) are compared exactly.
TEST(AsciiLower, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(AsciiLower('A'), 'a');
    EXPECT_EQ(AsciiLower('Z'), 'z');
    EXPECT_EQ(AsciiLower('q'), 'q');
    // The byte is cast to int for the message, since NUL or 0xC9 would not print legibly as a
    // character. Where char is signed, 0xC9 shows as -55.
    for (const char other : {'@', '[', '`', '{', '#', ':', '\0', '\xC9', '\xE9', '\xFF', '\x80'})
        EXPECT_EQ(AsciiLower(other), other) << static_cast<int>(other);
}

struct CompareCase
{
    const char *name;
    Bytes a;
    Bytes b;
    bool equal;
    bool aStartsWithB;
};

void PrintTo(const CompareCase &c, std::ostream *out)
{
    *out << c.name;
}

class CompareIgnoringAsciiCaseTest : public ::testing::TestWithParam<CompareCase>
{
};

TEST_P(CompareIgnoringAsciiCaseTest, FoldsOnlyAsciiLetters)
{
    const CompareCase &c = GetParam();
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal);
    // Equality must not depend on the order of the arguments. The prefix check does depend on it,
    // so it is asked in one direction only.
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal);
    EXPECT_EQ(StartsWithIgnoringAsciiCase(c.a, c.b), c.aStartsWithB);
}

// The nulCompared row gives its lengths because a plain literal would end at the NUL. Its two
// texts differ only after the NUL, apart from case, so a comparison that stopped there would take
// them for equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareIgnoringAsciiCaseTest,
    ::testing::Values(CompareCase{"same", "host", "host", true, true},
                      CompareCase{"otherCase", "LocalHost", "lOCALhOST", true, true},
                      CompareCase{"bothEmpty", "", "", true, true},
                      CompareCase{"emptyPrefix", "abc", "", false, true},
                      CompareCase{"longerPrefix", "ab", "abc", false, false},
                      CompareCase{"prefixInOtherCase", "#config:1#0", "#CONFIG:", false, true},
                      CompareCase{"oneByteDiffers", "#CONFIG;", "#CONFIG:", false, false},
                      CompareCase{"atAndBacktick", "@", "`", false, false},
                      CompareCase{"bracketAndBrace", "a[", "A{", false, false},
                      CompareCase{"accentedLetters", "\xC9t\xE9", "\xE9T\xC9", false, false},
                      CompareCase{"accentedSame", "\xC9t\xE9", "\xC9T\xE9", true, true},
                      CompareCase{"nulCompared", Bytes("a\0b", 3), Bytes("A\0c", 3), false, false}),
    RowName());

// A text long enough for the wide search, with no "#" and no ":", so that it holds no marker.
Bytes filler(std::size_t size)
{
    // The phrase is 27 bytes long: for a size of 100 it is laid down four times, giving 108 bytes,
    // and the last 8 are cut off again.
    Bytes text;
    while (text.size() < size)
        text += "the quick brown fox jumps; ";
    text.resize(size);
    return text;
}

// Overwrites as many bytes as the piece has, so the length stays the same as long as the piece
// fits at that place. The text is taken by value, so the shared constants passed in keep their
// bytes.
Bytes withAt(Bytes text, std::size_t at, BytesView piece)
{
    text.replace(at, piece.size(), piece);
    return text;
}

struct FindCase
{
    const char *name;
    Bytes text;
    Bytes needle;
    std::size_t from;
    std::size_t expected;
};

void PrintTo(const FindCase &c, std::ostream *out)
{
    *out << c.name;
}

class FindIgnoringAsciiCaseTest : public ::testing::TestWithParam<FindCase>
{
};

TEST_P(FindIgnoringAsciiCaseTest, GivesTheFirstPlace)
{
    const FindCase &c = GetParam();
    EXPECT_EQ(FindIgnoringAsciiCase(c.text, c.needle, c.from), c.expected);
}

// 100 bytes are six blocks of 16 and a tail of 4. An 8-byte marker laid at 92 ends exactly with
// the text.
const Bytes kLong = filler(100);

// An empty needle is found at the start position itself unless that is past the end: in "abc", 3
// gives 3 and 4 gives npos. In longHighBytesAroundLetters, 0xE3 and 0xC3 are "c" and "C" with the
// top bit set; they lie at 60 and 61, so the real "c" is at 62. The search starts at 55 to pass
// the filler's own "c" at 7 and 34. The literal is split there because "\xC3c" would be read as
// one hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindIgnoringAsciiCaseTest,
    ::testing::Values(
        FindCase{"atStart", "#CONFIG:1", "#config:", 0, 0},
        FindCase{"atEnd", "xx#cOnFiG:", "#CONFIG:", 0, 2},
        FindCase{"falseStartJustBefore", "##CMD:", "#CMD:", 0, 1},
        FindCase{"lastByteMissing", "#CMD", "#CMD:", 0, npos},
        FindCase{"longerNeedle", "#CO", "#CONFIG:", 0, npos},
        FindCase{"emptyText", "", "#CMD:", 0, npos}, FindCase{"emptyNeedle", "abc", "", 2, 2},
        FindCase{"emptyNeedleAtEnd", "abc", "", 3, 3},
        FindCase{"emptyNeedlePastEnd", "abc", "", 4, npos},
        FindCase{"fromSkipsEarlier", "#cmd:#CMD:", "#CMD:", 1, 5},
        FindCase{"fromPastEnd", "#CMD:", "#CMD:", 6, npos}, FindCase{"oneLetter", "xyZ", "z", 0, 2},
        FindCase{"nulIsAByte", Bytes("\0#CONFIG:", 9), "#CONFIG:", 0, 1},
        FindCase{"saveMarkerIsNoMarker", "#CONFIGSAV:", "#CONFIG:", 0, npos},
        FindCase{"accentedLetterIsNoE", "LOGIN \xC9RROR", "LOGIN ERROR", 0, npos},
        // The same cases in a text long enough to be searched 16 positions at a time.
        FindCase{"longAtStart", withAt(kLong, 0, "#Cmd:"), "#CMD:", 0, 0},
        FindCase{"longAcrossTheFirstBlock", withAt(kLong, 12, "#config:"), "#CONFIG:", 0, 12},
        FindCase{"longAtTheVeryEnd", withAt(kLong, 92, "#CONFIG:"), "#config:", 0, 92},
        FindCase{"longFirstOfTwo", withAt(withAt(kLong, 70, "LOGIN OK"), 40, "login ok"),
                 "LOGIN OK", 0, 40},
        FindCase{"longFromPastTheFirst", withAt(withAt(kLong, 70, "LOGIN OK"), 40, "login ok"),
                 "LOGIN OK", 41, 70},
        FindCase{"longFirstAndLastOnlyMatch", withAt(kLong, 50, "#CONFIX:"), "#CONFIG:", 0, npos},
        FindCase{"longAtIsNoBacktick", withAt(kLong, 30, "`x@"), "@X`", 0, npos},
        FindCase{"longBacktickIsNoAt", withAt(kLong, 30, "@x["), "`X{", 0, npos},
        FindCase{"longBracketIsNoBrace", withAt(kLong, 30, "{a["), "[A{", 0, npos},
        FindCase{"longAccentedLettersExact", withAt(kLong, 30, "\xC9t\xC9"), "\xE9T\xE9", 0, npos},
        FindCase{"longAccentedLettersFound", withAt(kLong, 30, "\xC9t\xE9"), "\xC9T\xE9", 0, 30},
        FindCase{"longHighBytesAroundLetters",
                 withAt(kLong, 60,
                        "\xE3\xC3"
                        "c"),
                 "C", 55, 62},
        FindCase{"longNoMarker", kLong, "#CMD:", 0, npos}),
    RowName());

// A marker in every place of a text of several blocks, in both cases and with every byte of it
// in turn spoiled: the found place follows it everywhere, the wide part and the narrow tail
// alike.
TEST(FindIgnoringAsciiCase, FindsTheMarkerInEveryPlace)
{
    const BytesView marker = "#CONFIG:";
    const Bytes text = filler(80);
    // Runs from 0 to 72, the last place where 8 bytes still fit into 80.
    for (std::size_t at = 0; at + marker.size() <= text.size(); ++at) {
        // Adds the place to every failure message of this round, which the expectations themselves
        // would not show.
        SCOPED_TRACE(at);
        EXPECT_EQ(FindIgnoringAsciiCase(withAt(text, at, "#cOnFiG:"), marker), at);
        EXPECT_EQ(FindIgnoringAsciiCase(withAt(text, at, "#CONFIG:"), "#config:"), at);
        for (std::size_t spoiled = 0; spoiled < marker.size(); ++spoiled) {
            Bytes nearMiss(marker);
            // Neither the marker nor the filler holds "_", so one such byte rules out a match
            // anywhere in the text. Spoiling each byte in turn catches a search that compares only
            // some of them, such as the first and the last.
            nearMiss[spoiled] = '_';
            EXPECT_EQ(FindIgnoringAsciiCase(withAt(text, at, nearMiss), marker), npos)
                << "spoiled byte " << spoiled;
        }
    }
}

struct OtherByteCase
{
    const char *name;
    Bytes text;
    std::size_t from;
    std::size_t expected;
};

void PrintTo(const OtherByteCase &c, std::ostream *out)
{
    *out << c.name;
}

class FindByteOtherThanTest : public ::testing::TestWithParam<OtherByteCase>
{
};

TEST_P(FindByteOtherThanTest, GivesTheFirstOtherByte)
{
    const OtherByteCase &c = GetParam();
    EXPECT_EQ(FindByteOtherThan(c.text, '#', c.from), c.expected);
}

const Bytes kHashes(100, '#');

// With blocks of 16 counted from 0, place 15 ends the first block, 16 opens the second and 99 lies
// in the tail. The last row has "a" at 3 and "b" at 40: starting from 4 leaves the "a" behind, so
// 40 is due.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindByteOtherThanTest,
    ::testing::Values(
        OtherByteCase{"empty", "", 0, npos}, OtherByteCase{"fromPastEnd", "#a", 3, npos},
        OtherByteCase{"onlyTheByte", "###", 0, npos}, OtherByteCase{"otherFirst", "a##", 0, 0},
        OtherByteCase{"otherBeforeFrom", "a##b", 1, 3},
        OtherByteCase{"longOnlyTheByte", kHashes, 0, npos},
        OtherByteCase{"longOtherInFirstBlock", withAt(kHashes, 15, "a"), 0, 15},
        OtherByteCase{"longOtherInSecondBlock", withAt(kHashes, 16, BytesView("\0", 1)), 0, 16},
        OtherByteCase{"longOtherLast", withAt(kHashes, 99, "\xA3"), 0, 99},
        OtherByteCase{"longFromInsideABlock", withAt(withAt(kHashes, 3, "a"), 40, "b"), 4, 40}),
    RowName());

TEST(CutAtNul, EndsWhereACStringWould)
{
    EXPECT_EQ(CutAtNul("abc"), "abc");
    EXPECT_EQ(CutAtNul(""), "");
    // The length is given so that the view really holds both NULs; the cut must fall at the first.
    EXPECT_EQ(CutAtNul(BytesView("a\0b\0", 4)), "a");
    EXPECT_EQ(CutAtNul(BytesView("\0a", 2)), "");
    // Bytes from 0x80 up are negative where char is signed, and must not be taken for the end.
    EXPECT_EQ(CutAtNul(BytesView("\xFF\x80\0", 3)), "\xFF\x80");
}

} // namespace
