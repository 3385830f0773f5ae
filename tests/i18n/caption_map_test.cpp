// The table in CONTRIBUTING.md that maps the window's control names to what the user sees, held
// to the caption table and to the English language file, so that it cannot drift from either.
#include "i18n/caption_table.h"
#include "i18n/captions.h"
#include "i18n/language_text.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadSourceFile(const std::string &path)
{
    std::ifstream file(std::string(kSourceFolder) + "/" + path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One row of the table: its cells without the bars and the blanks around them.
std::vector<std::string> Cells(const std::string &line)
{
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line.substr(1));
    while (std::getline(in, cell, '|')) {
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

// "`CheckBox2` to `CheckBox11`", "`Edit1`, `Edit2`", "`Button1`": the controls a cell names.
std::vector<std::string> Controls(const std::string &cell)
{
    std::vector<std::string> names;
    for (std::size_t open = cell.find('`'); open != std::string::npos;) {
        const std::size_t close = cell.find('`', open + 1);
        names.push_back(cell.substr(open + 1, close - open - 1));
        open = cell.find('`', close + 1);
    }
    if (names.size() != 2 || cell.find("` to `") == std::string::npos)
        return names;
    // A range of controls numbered alike: the same name, numbers from the first to the last.
    const auto digits = [](const std::string &name) { return name.find_first_of("0123456789"); };
    const std::string stem = names[0].substr(0, digits(names[0]));
    const int from = std::stoi(names[0].substr(digits(names[0])));
    const int to = std::stoi(names[1].substr(digits(names[1])));
    std::vector<std::string> range;
    for (int number = from; number <= to; ++number)
        range.push_back(stem + std::to_string(number));
    return range;
}

// "16 to 25" or "60": the entries, first to last; nothing for "-".
std::vector<int> Entries(const std::string &cell)
{
    if (cell == "-")
        return {};
    const std::size_t to = cell.find(" to ");
    const int first = std::stoi(cell);
    const int last = to == std::string::npos ? first : std::stoi(cell.substr(to + 4));
    std::vector<int> entries;
    for (int entry = first; entry <= last; ++entry)
        entries.push_back(entry);
    return entries;
}

TEST(CaptionMap, NamesEveryCaptionedControlWithItsEntryAndEnglishCaption)
{
    std::map<std::string, int, std::less<>> table;
    for (const CaptionSource &source : kCaptionTable)
        table.emplace(source.control, source.entry);

    const Bytes text = NormaliseLanguageText(ReadSourceFile("lang/EN.TXT"));
    const std::vector<Bytes> english = LanguageTable(text);
    ASSERT_GT(english.size(), std::size_t(kLastCaptionEntry));
    const auto caption = [&](int entry) {
        return '"' + CaptionText(english.at(entry), LanguageEncodingOf(text)).toStdString() + '"';
    };

    std::istringstream contributing(ReadSourceFile("CONTRIBUTING.md"));
    std::string line;
    bool inSection = false;
    int rows = 0;
    std::set<std::string> named;
    while (std::getline(contributing, line)) {
        if (line.starts_with("## "))
            inSection = line == "## The window's controls and what they show";
        if (!inSection || !line.starts_with("| `"))
            continue;
        ++rows;
        const std::vector<std::string> cells = Cells(line);
        ASSERT_GE(cells.size(), 4u) << line;
        const std::vector<std::string> controls = Controls(cells[0]);
        const std::vector<int> entries = Entries(cells[2]);
        SCOPED_TRACE(line);
        for (std::size_t i = 0; i < controls.size(); ++i) {
            named.insert(controls[i]);
            const auto source = table.find(controls[i]);
            if (entries.empty()) {
                EXPECT_TRUE(source == table.end()) << controls[i] << " takes a caption";
                continue;
            }
            // A range of controls takes a range of entries, one each; a list shares one.
            const int entry = entries.size() == 1 ? entries[0] : entries.at(i);
            ASSERT_NE(source, table.end()) << controls[i] << " takes no caption";
            EXPECT_EQ(source->second, entry) << controls[i];
        }
        if (entries.empty())
            EXPECT_EQ(cells[3], "-");
        else if (entries.size() == 1)
            EXPECT_EQ(cells[3], caption(entries[0]));
        else
            EXPECT_EQ(cells[3], caption(entries.front()) + " to " + caption(entries.back()));
    }
    EXPECT_GT(rows, 0) << "no table of controls in CONTRIBUTING.md";
    for (const auto &[control, entry] : table)
        EXPECT_TRUE(named.contains(control)) << control << " (entry " << entry << ") is missing";
}

} // namespace
