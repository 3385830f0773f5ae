#include "i18n/captions.h"
#include "i18n/language_text.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <utility>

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

TEST(CaptionText, HidesBreaksAtTheEndsAndShowsInnerOnesAsBlanks)
{
    EXPECT_EQ(CaptionText("\r\nQuit\r\n"), QStringLiteral("Quit"));
    EXPECT_EQ(CaptionText("Two\r\nlines"), QStringLiteral("Two lines"));
    EXPECT_EQ(CaptionText("\r\n"), QString());
    EXPECT_EQ(CaptionText("Entr\xE9"
                          "e "),
              QStringLiteral(u"Entrée "));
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
