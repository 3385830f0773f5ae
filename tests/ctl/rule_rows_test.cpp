#include "ctl/rule_rows.h"

#include "common/plain_file.h"
#include "i18n/language_text.h"
#include "test_paths.h"

#include <QStringList>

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

// Built into the tool from the shipped English file, without reading it at run time.
TEST(RowCaptions, ByDefaultAreTheShippedEnglishOnes)
{
    const RowCaptions builtIn;
    const RowCaptions shipped(ShippedLanguage("EN.TXT"));
    for (std::size_t field = 0; field < kRowCount; ++field)
        EXPECT_EQ(builtIn[field], shipped[field]) << field;
    EXPECT_EQ(builtIn[0], "Guests: Bad language");
    EXPECT_EQ(builtIn[57], "Other rules: Kick message");
}

TEST(WindowPlace, SaysWhereTheWindowShowsEachFieldInEnglish)
{
    EXPECT_EQ(WindowPlace(0), "tab Guests, row 1");
    EXPECT_EQ(WindowPlace(9), "tab Guests, row 10");
    EXPECT_EQ(WindowPlace(10), "Other rules, row 3");
    EXPECT_EQ(WindowPlace(11), "Rules apply to, row 1");
    EXPECT_EQ(WindowPlace(15), "Rules apply to, row 5");
    EXPECT_EQ(WindowPlace(16), "Other rules, row 4");
    EXPECT_EQ(WindowPlace(17), "tab Members, row 1");
    EXPECT_EQ(WindowPlace(56), "tab Admins, row 10");
    EXPECT_EQ(WindowPlace(57), "Other rules, row 2");
    EXPECT_TRUE(SentByApply(0));
    EXPECT_TRUE(SentByApply(16));
    EXPECT_FALSE(SentByApply(17));
    EXPECT_FALSE(SentByApply(56));
    EXPECT_TRUE(SentByApply(57));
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

TEST(RowCaptions, AShortLanguageKeepsTheEnglishCaptionsOfWhatItLacks)
{
    const RowCaptions rows(TextOf(NumberedTable(50)));
    EXPECT_EQ(rows[0], "e48: e16");
    EXPECT_EQ(rows[10], "e14: e27");
    EXPECT_EQ(rows[11], "Rules apply to: Guests");      // GroupBox4 is entry 55
    EXPECT_EQ(rows[16], "Other rules: Log every kick"); // CheckBox18 is entry 56
    EXPECT_EQ(rows[56], "Admins: Clone connections");   // TabSheet5 is entry 52
}

// A text that begins with the UTF-8 byte order mark is read as UTF-8, as the window reads it.
TEST(RowCaptions, AMarkedTextIsUtf8)
{
    std::vector<Bytes> table = NumberedTable();
    table[48] = "G\xC3\xA4ste";
    table[16] = "\xE6\x9A\xB4\xE8\xA8\x80";
    EXPECT_EQ(RowCaptions(TextOf(table, "\xEF\xBB\xBF"))[0], QStringLiteral(u"Gäste: 暴言"));
    EXPECT_EQ(RowCaptions(TextOf(table))[0], QStringLiteral(u"GÃ¤ste: æš´è¨€"));
    // The mark alone before the first ";" is entry 0, as in the window: no entry moves.
    table.erase(table.begin());
    EXPECT_EQ(RowCaptions(TextOf(table, "\xEF\xBB\xBF;"))[0], QStringLiteral(u"Gäste: 暴言"));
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

namespace {

// The table of FIELDS in the manual page: each row's number, caption, place and "yes" or "no".
struct ManualRow
{
    QString number, caption, place, sent;
};

std::vector<ManualRow> ManualFields()
{
    const QString path = QString::fromUtf8(kSourceFolder) + "/docs/man/gorvath-ctl.1.scd";
    const PlainFile page = ReadPlainFile(path, 1 << 20, false);
    EXPECT_EQ(page.state, PlainFileState::Read);
    const QStringList lines = QString::fromUtf8(page.content).split(u'\n');
    const qsizetype header = lines.indexOf(QStringLiteral("|[ *Field*"));
    EXPECT_GE(header, 0);
    std::vector<ManualRow> rows;
    for (qsizetype i = header + 4; i + 3 < lines.size() && lines[i].startsWith(u'|'); i += 4) {
        const auto cell = [&](qsizetype at) { return lines[at].sliced(1).trimmed(); };
        rows.push_back({cell(i), cell(i + 1), cell(i + 2), cell(i + 3)});
    }
    return rows;
}

} // namespace

// The manual lists every field as the tool captions it, where the window shows it, and whether
// apply sends it.
TEST(ManualPage, ListsEveryFieldAsTheToolCaptionsIt)
{
    const std::vector<ManualRow> rows = ManualFields();
    ASSERT_EQ(rows.size(), kRowCount);
    const RowCaptions captions;
    for (std::size_t field = 0; field < kRowCount; ++field) {
        const ManualRow &row = rows[field];
        EXPECT_EQ(row.number, QString::number(field));
        EXPECT_EQ(row.caption, captions[field]) << field;
        EXPECT_EQ(row.place, WindowPlace(field)) << field;
        EXPECT_EQ(row.sent, SentByApply(field) ? "yes" : "no") << field;
    }
}
