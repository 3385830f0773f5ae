#include "i18n/captions.h"
#include "i18n/language_text.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace {

struct BreakCase
{
    const char *name;
    Bytes file;
    Bytes text;
};

void PrintTo(const BreakCase &c, std::ostream *out)
{
    *out << c.name;
}

class NormaliseLanguageTextTest : public ::testing::TestWithParam<BreakCase>
{
};

TEST_P(NormaliseLanguageTextTest, WritesEveryBreakAsCrLf)
{
    EXPECT_EQ(NormaliseLanguageText(GetParam().file), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, NormaliseLanguageTextTest,
                         ::testing::Values(BreakCase{"crlfStays", "a\r\nb", "a\r\nb"},
                                           BreakCase{"loneLf", "a\nb\n", "a\r\nb\r\n"},
                                           BreakCase{"loneCr", "a\rb\r", "a\r\nb\r\n"},
                                           BreakCase{"lfCrIsTwoBreaks", "a\n\rb", "a\r\n\r\nb"},
                                           BreakCase{"crCrLf", "\r\r\n", "\r\n\r\n"},
                                           BreakCase{"nothingAddedAtTheEnd", "a;b", "a;b"},
                                           BreakCase{"nulEndsTheText", Bytes("a\nb\0c\nd", 7),
                                                     "a\r\nb"},
                                           BreakCase{"bomKept",
                                                     "\xEF\xBB\xBF"
                                                     "Fichier;",
                                                     "\xEF\xBB\xBF"
                                                     "Fichier;"},
                                           BreakCase{"empty", "", ""}),
                         RowName());

TEST(LanguageTable, EmptyPiecesTakeNoNumberAndEntriesKeepTheirBytes)
{
    const auto table = LanguageTable(";File;;Quit ;\r\nOptions;\r\n");
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0], "File");
    EXPECT_EQ(table[1], "Quit ");
    EXPECT_EQ(table[2], "\r\nOptions");
    EXPECT_EQ(table[3], "\r\n"); // a line break alone is an entry
}

TEST(LanguageEncodingOf, OnlyTheMarkAtTheVeryStartMakesATextUtf8)
{
    const std::pair<Bytes, LanguageEncoding> cases[] = {
        {"\xEF\xBB\xBF&Plik;", LanguageEncoding::Utf8},
        {"\xEF\xBB\xBF", LanguageEncoding::Utf8},
        // Valid UTF-8 without the mark is read as it always was.
        {"&Fichier;\xC3\xA9", LanguageEncoding::Windows1252},
        {"\xEF\xBB", LanguageEncoding::Windows1252},
        {" \xEF\xBB\xBF", LanguageEncoding::Windows1252},
        {"\r\n\xEF\xBB\xBF", LanguageEncoding::Windows1252},
        {"", LanguageEncoding::Windows1252},
    };
    for (const auto &[text, encoding] : cases)
        EXPECT_EQ(LanguageEncodingOf(text), encoding) << ::testing::PrintToString(text);
}

struct MarkCase
{
    const char *name;
    Bytes text;
    LanguageEncoding encoding;
    std::vector<Bytes> entries;
};

void PrintTo(const MarkCase &c, std::ostream *out)
{
    *out << c.name;
}

class ByteOrderMarkTest : public ::testing::TestWithParam<MarkCase>
{
};

// The mark decides how the entries are read, never how they are numbered: its bytes open
// entry 0 like any others, so that each entry has the number it has in an unmarked file.
TEST_P(ByteOrderMarkTest, OpensEntryZeroAndMovesNoEntry)
{
    EXPECT_EQ(LanguageEncodingOf(GetParam().text), GetParam().encoding);
    EXPECT_EQ(LanguageTable(GetParam().text), GetParam().entries);
}

const Bytes kMark = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteOrderMarkTest,
    ::testing::Values(
        MarkCase{"markedBeforeTheFirstEntrysText",
                 kMark + "&Plik;\r\n&Zako\xC5\x84\x63z",
                 LanguageEncoding::Utf8,
                 {kMark + "&Plik", "\r\n&Zako\xC5\x84\x63z"}},
        MarkCase{"unmarkedSameEntries",
                 "&Plik;\r\n&Zako\xC5\x84\x63z",
                 LanguageEncoding::Windows1252,
                 {"&Plik", "\r\n&Zako\xC5\x84\x63z"}},
        // The mark alone before the first ";" is entry 0 all the same: "a" stays entry 1.
        MarkCase{"markedMarkAloneBeforeTheFirstSeparator",
                 kMark + ";a;b",
                 LanguageEncoding::Utf8,
                 {kMark, "a", "b"}},
        MarkCase{"unmarkedTextAloneBeforeTheFirstSeparator",
                 "x;a;b",
                 LanguageEncoding::Windows1252,
                 {"x", "a", "b"}},
        MarkCase{"markedMarkAndALineBreakBeforeTheFirstSeparator",
                 kMark + "\r\n;a",
                 LanguageEncoding::Utf8,
                 {kMark + "\r\n", "a"}},
        MarkCase{"markedMarkAloneInTheFile", kMark, LanguageEncoding::Utf8, {kMark}},
        // Two marks are two characters of entry 0.
        MarkCase{"markedTwice",
                 kMark + kMark + "x;y",
                 LanguageEncoding::Utf8,
                 {kMark + kMark + "x", "y"}},
        // Anywhere but at the very start the mark's bytes are Windows-1252 text like any other.
        MarkCase{"unmarkedMarkAfterABlank",
                 " " + kMark + ";a",
                 LanguageEncoding::Windows1252,
                 {" " + kMark, "a"}},
        MarkCase{
            "unmarkedMarkInALaterEntry", "a;" + kMark, LanguageEncoding::Windows1252, {"a", kMark}},
        MarkCase{
            "unmarkedMarkCutShort", "\xEF\xBB;a", LanguageEncoding::Windows1252, {"\xEF\xBB", "a"}},
        // An empty piece takes no number, with the mark before it or not.
        MarkCase{"markedEmptyPieceAfterTheMarkedEntry",
                 kMark + "x;;a",
                 LanguageEncoding::Utf8,
                 {kMark + "x", "a"}}),
    RowName());

TEST(ByteOrderMark, AMarkedFileShowsItsScriptsWithTheMarkInvisibleAtTheStart)
{
    // "&Файл;Выход;文件(&F);\r\n接続", the last entry on a line of its own.
    const Bytes text = kMark + "&\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB;"
                               "\xD0\x92\xD1\x8B\xD1\x85\xD0\xBE\xD0\xB4;"
                               "\xE6\x96\x87\xE4\xBB\xB6(&F);"
                               "\r\n\xE6\x8E\xA5\xE7\xB6\x9A";
    const auto table = LanguageTable(text);
    const LanguageEncoding encoding = LanguageEncodingOf(text);
    QStringList shown;
    for (const Bytes &entry : table)
        shown << CaptionText(entry, encoding);
    EXPECT_EQ(shown, (QStringList{QStringLiteral(u"\uFEFF&Файл"), QStringLiteral(u"Выход"),
                                  QStringLiteral(u"文件(&F)"), QStringLiteral(u"接続")}));
}

TEST(CaptionText, HidesBreaksAtTheEndsAndShowsInnerOnesAsBlanks)
{
    for (const LanguageEncoding encoding :
         {LanguageEncoding::Windows1252, LanguageEncoding::Utf8}) {
        EXPECT_EQ(CaptionText("\r\nQuit\r\n", encoding), QStringLiteral("Quit"));
        EXPECT_EQ(CaptionText("Two\r\nlines", encoding), QStringLiteral("Two lines"));
        EXPECT_EQ(CaptionText("\r\n", encoding), QString());
    }
    EXPECT_EQ(CaptionText("Entr\xE9"
                          "e ",
                          LanguageEncoding::Windows1252),
              QStringLiteral(u"Entrée "));
}

TEST(CaptionText, ReadsTheSameBytesInTheEncodingOfTheirText)
{
    const Bytes connect = "Po\xC5\x82\xC4\x85\x63z"; // "Połącz" in UTF-8
    EXPECT_EQ(CaptionText(connect, LanguageEncoding::Utf8), QStringLiteral(u"Połącz"));
    EXPECT_EQ(CaptionText(connect, LanguageEncoding::Windows1252), QStringLiteral(u"PoÅ‚Ä…cz"));
    EXPECT_EQ(CaptionText("\xE6\x8E\xA5\xE7\xB6\x9A\r\n(&C)", LanguageEncoding::Utf8),
              QStringLiteral(u"接続 (&C)"));
    // Outside the Basic Multilingual Plane: one character, two UTF-16 units.
    EXPECT_EQ(CaptionText("\xF0\x9F\x94\x92 Admins", LanguageEncoding::Utf8),
              QStringLiteral(u"\U0001F512 Admins"));
    // A mark that opens an entry is a character of it (zero width, but kept), and the line
    // breaks after it are still those at the start of what shows.
    EXPECT_EQ(CaptionText("\xEF\xBB\xBFx", LanguageEncoding::Utf8), QStringLiteral(u"\uFEFFx"));
    EXPECT_EQ(CaptionText("\xEF\xBB\xBF\r\n&Plik\r\n", LanguageEncoding::Utf8),
              QStringLiteral(u"\uFEFF&Plik"));
    EXPECT_EQ(CaptionText("\xEF\xBB\xBF\r\n", LanguageEncoding::Utf8), QStringLiteral(u"\uFEFF"));
    EXPECT_EQ(CaptionText("\xEF\xBB\xBF", LanguageEncoding::Utf8), QStringLiteral(u"\uFEFF"));
    // Only one mark is peeled off for that: a second one is a character after the first.
    EXPECT_EQ(CaptionText("\xEF\xBB\xBF\xEF\xBB\xBF\r\nx", LanguageEncoding::Utf8),
              QStringLiteral(u"\uFEFF\uFEFF x"));
    // In Windows-1252 the same bytes are three letters, and a line break after them shows.
    EXPECT_EQ(CaptionText("\xEF\xBB\xBF\r\nx", LanguageEncoding::Windows1252),
              QStringLiteral(u"ï»¿ x"));
}

struct BrokenCase
{
    const char *name;
    Bytes entry;
    std::u16string shown;
};

void PrintTo(const BrokenCase &c, std::ostream *out)
{
    *out << c.name;
}

class BrokenUtf8Test : public ::testing::TestWithParam<BrokenCase>
{
};

// Each byte of a sequence that is not UTF-8 shows as U+FFFD; the characters around it stay, and
// no byte of it is ever read as the ASCII character it would spell in a lax decoder.
TEST_P(BrokenUtf8Test, ShowsTheReplacementCharacterAndKeepsTheRest)
{
    EXPECT_EQ(CaptionText(GetParam().entry, LanguageEncoding::Utf8),
              QString::fromStdU16String(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenUtf8Test,
    ::testing::Values(BrokenCase{"loneContinuation", "a\x80z", u"a\uFFFDz"},
                      BrokenCase{"cutShortAtTheEnd", "Po\xC5", u"Po\uFFFD"},
                      BrokenCase{"cutShortBeforeALineBreak", "\xE6\x8E\r\nz", u"\uFFFD\uFFFD z"},
                      BrokenCase{"overlongSlash", "\xC0\xAF", u"\uFFFD\uFFFD"},
                      BrokenCase{"overlongAmpersand", "\xC0\xA6x", u"\uFFFD\uFFFDx"},
                      BrokenCase{"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                      BrokenCase{"pastU10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      BrokenCase{"byteFF", "\xFF", u"\uFFFD"},
                      BrokenCase{"windows1252InAUtf8File",
                                 "Entr\xE9"
                                 "e",
                                 u"Entr\uFFFDe"}),
    RowName());

TEST(BrokenUtf8, NeverTakesTheSeparatorOrTheNextEntryWithIt)
{
    // A lead byte asks for continuation bytes; what follows it is still read as it stands.
    const auto table = LanguageTable("\xEF\xBB\xBF"
                                     "a\xE6;\xF0\r\nb;c\xC3");
    ASSERT_EQ(table.size(), 3u);
    QStringList shown;
    for (const Bytes &entry : table)
        shown << CaptionText(entry, LanguageEncoding::Utf8);
    EXPECT_EQ(shown, (QStringList{QStringLiteral(u"\uFEFFa\uFFFD"), QStringLiteral(u"\uFFFD b"),
                                  QStringLiteral(u"c\uFFFD")}));
}

TEST(WithoutAccessKey, DropsTheMarksAndTheBracketedKeyButKeepsADoubledMark)
{
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"&Guests", u"Guests"},
        {u"Admi&ns", u"Admins"},
        {u"Op&\u00E9rateurs", u"Op\u00E9rateurs"},
        {u"\u30B2\u30B9\u30C8(&G)", u"\u30B2\u30B9\u30C8"},
        {u"Guests (&G)", u"Guests"},
        {u"\u8A00\u8A9E(&L)...", u"\u8A00\u8A9E..."},
        {u"Fish && chips", u"Fish && chips"},
        {u"&&(&G)", u"&&"},
        {u"(&G)", u""},
        // Brackets that hold no key, or more than one character, stay.
        {u"Guests (all)", u"Guests (all)"},
        {u"Guests (&All)", u"Guests (All)"},
        {u"End&", u"End&"},
        {u"", u""},
    };
    for (const auto &[caption, shown] : cases) {
        EXPECT_EQ(WithoutAccessKey(QString::fromUtf16(caption)), QString::fromUtf16(shown))
            << QString::fromUtf16(caption).toStdString();
    }
}

TEST(SpokenCaption, DropsShortcutMarksAsTheMenuBarDoes)
{
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"&File", u"File"},
        {u"Ex&it", u"Exit"},
        {u"Fish && chips", u"Fish & chips"},
        {u"&&&A", u"&A"},
        {u"End&", u"End&"},
        {u"&", u"&"},
        {u"&\u00C0 propos", u"\u00C0 propos"},
        {u"", u""},
    };
    for (const auto &[caption, spoken] : cases) {
        EXPECT_EQ(SpokenCaption(QString::fromUtf16(caption)), QString::fromUtf16(spoken))
            << QString::fromUtf16(caption).toStdString();
    }
}

} // namespace
