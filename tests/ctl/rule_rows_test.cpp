#include "ctl/rule_rows.h"

#include "common/plain_file.h"
#include "i18n/language_text.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::vector<Bytes> NumberedTable(int entries = 67)
{
    std::vector<Bytes> table;
    for (int i = 0; i < entries; ++i)
        table.push_back("e" + std::to_string(i));
    return table;
}

// A language text of the table's entries, in the file's form.
Bytes TextOf(const std::vector<Bytes> &table, BytesView start = {})
{
    Bytes text(start);
    for (const Bytes &entry : table)
        text += entry + ';';
    return text;
}

Bytes ShippedLanguage(const char *name)
{
    const PlainFile file = ReadPlainFile(QString::fromUtf8(kSourceFolder) +
                                             QStringLiteral("/lang/") + QLatin1String(name),
                                         1 << 20, true);
    EXPECT_EQ(file.state, PlainFileState::Read) << name;
    return NormaliseLanguageText(file.content);
}

TEST(RowCaptions, ByDefaultSayWhereTheWindowShowsEachField)
{
    const RowCaptions rows;
    EXPECT_EQ(rows[0], "tab page 1, row 1");
    EXPECT_EQ(rows[9], "tab page 1, row 10");
    EXPECT_EQ(rows[10], "GroupBox3, row 3");
    EXPECT_EQ(rows[11], "GroupBox4, row 1");
    EXPECT_EQ(rows[15], "GroupBox4, row 5");
    EXPECT_EQ(rows[16], "GroupBox3, row 4");
    EXPECT_EQ(rows[17], "tab page 2, row 1");
    EXPECT_EQ(rows[56], "tab page 5, row 10");
    EXPECT_EQ(rows[57], "GroupBox3, row 2, free text");
}

// The entries the window gives each control and its page or group, fields 0 to 57.
TEST(RowCaptions, FromALanguageTakeTheEntriesOfTheControlAndItsContainer)
{
    const RowCaptions rows(TextOf(NumberedTable()));
    EXPECT_EQ(rows[0], "e48: e16");  // TabSheet1: CheckBox2
    EXPECT_EQ(rows[9], "e48: e25");  // TabSheet1: CheckBox11
    EXPECT_EQ(rows[10], "e14: e27"); // GroupBox3: CheckBox12
    EXPECT_EQ(rows[11], "e55: e48"); // GroupBox4: CheckBox13, captioned like tab page 1
    EXPECT_EQ(rows[16], "e14: e56"); // GroupBox3: CheckBox18
    EXPECT_EQ(rows[17], "e49: e16"); // TabSheet2: CheckBox19
    EXPECT_EQ(rows[56], "e52: e25"); // TabSheet5: CheckBox58
    EXPECT_EQ(rows[57], "e14: e26"); // GroupBox3: Label8, the free text's label
}

TEST(RowCaptions, ShowCaptionsAsTheWindowDoes)
{
    std::vector<Bytes> table = NumberedTable();
    table[48] = "\r\n&Guests";      // a line break at an end is not shown, nor the shortcut mark
    table[16] = "Bad && worse";     // "&&" shows one "&"
    table[14] = "Autres r\xE8gles"; // Windows-1252
    table[26] = "\r\nMessage d'expulsion :\r\n"; // a label's colon is left out
    const RowCaptions rows(TextOf(table));
    EXPECT_EQ(rows[0], "Guests: Bad & worse");
    EXPECT_EQ(rows[57], QStringLiteral(u"Autres règles: Message d'expulsion"));
}

TEST(RowCaptions, AShortLanguageKeepsThePlacesOfWhatItLacks)
{
    const RowCaptions rows(TextOf(NumberedTable(50)));
    EXPECT_EQ(rows[0], "e48: e16");
    EXPECT_EQ(rows[10], "e14: e27");
    EXPECT_EQ(rows[11], "GroupBox4, row 1");   // GroupBox4 is entry 55
    EXPECT_EQ(rows[16], "GroupBox3, row 4");   // CheckBox18 is entry 56
    EXPECT_EQ(rows[56], "tab page 5, row 10"); // TabSheet5 is entry 52
}

// A text that begins with the UTF-8 byte order mark is read as UTF-8, as the window reads it.
TEST(RowCaptions, AMarkedTextIsUtf8)
{
    std::vector<Bytes> table = NumberedTable();
    table[48] = "G\xC3\xA4ste";
    table[16] = "\xE6\x9A\xB4\xE8\xA8\x80";
    EXPECT_EQ(RowCaptions(TextOf(table, "\xEF\xBB\xBF"))[0], QStringLiteral(u"Gäste: 暴言"));
    EXPECT_EQ(RowCaptions(TextOf(table))[0], QStringLiteral(u"GÃ¤ste: æš´è¨€"));
}

TEST(RowCaptions, TheShippedFiles)
{
    const RowCaptions english(ShippedLanguage("EN.TXT"));
    EXPECT_EQ(english[0], "Guests: Bad language");
    EXPECT_EQ(english[10], "Other rules: Keep statistics");
    EXPECT_EQ(english[12], "Rules apply to: Members");
    EXPECT_EQ(english[47], "Admins: Bad language");
    EXPECT_EQ(english[57], "Other rules: Kick message");
    const RowCaptions japanese(ShippedLanguage("JA.txt"));
    EXPECT_TRUE(japanese[0].startsWith(QStringLiteral(u"ゲスト: "))) << japanese[0].toStdString();
}

} // namespace
