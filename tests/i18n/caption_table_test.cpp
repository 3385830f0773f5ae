// The caption table against what the window description says of it as a whole.
#include "i18n/caption_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(CaptionTable, Holds85CaptionsFrom36Entries)
{
    std::set<int> entries;
    std::set<std::string_view> controls;
    for (const CaptionSource &source : kCaptionTable) {
        EXPECT_GE(source.entry, 0);
        EXPECT_LE(source.entry, kLastCaptionEntry);
        entries.insert(source.entry);
        EXPECT_TRUE(controls.insert(source.control).second) << source.control;
    }
    EXPECT_EQ(std::size(kCaptionTable), 85u);
    EXPECT_EQ(entries.size(), 36u);
}

TEST(CaptionTable, EveryPageShowsTheSameTenRuleCaptions)
{
    std::map<int, int> uses;
    for (const CaptionSource &source : kCaptionTable)
        ++uses[source.entry];
    for (int entry = 16; entry <= 25; ++entry)
        EXPECT_EQ(uses[entry], 5) << entry;
    EXPECT_EQ(uses[15], 5); // the heading of every page
    // The pages' tabs and the five boxes of GroupBox4.
    for (int entry = 48; entry <= 52; ++entry)
        EXPECT_EQ(uses[entry], 2) << entry;
}

TEST(CaptionTable, OfTwoControlsThatOneEntryCaptionsTheTabTakesTheAccessKey)
{
    // Alt and a key must do one thing: of an entry that two controls show at once, one takes
    // its key. (The ten rules and the heading of each page show one page at a time.)
    std::map<int, std::vector<std::string_view>> taking;
    std::vector<std::string_view> dropping;
    for (const CaptionSource &source : kCaptionTable) {
        if (ShowsWithoutAccessKey(source.control))
            dropping.push_back(source.control);
        else
            taking[source.entry].push_back(source.control);
    }
    for (int entry = 48; entry <= 52; ++entry) {
        ASSERT_EQ(taking[entry].size(), 1u) << entry;
        EXPECT_EQ(std::string(taking[entry][0]), "TabSheet" + std::to_string(entry - 47));
    }
    // Each of the list is a control of the table, once.
    const std::vector<std::string_view> boxes = {"CheckBox13", "CheckBox14", "CheckBox15",
                                                 "CheckBox16", "CheckBox17"};
    EXPECT_EQ(dropping, boxes);
    EXPECT_EQ(std::size(kCaptionsWithoutAccessKey), boxes.size());
}

TEST(CaptionTable, GroupsComeFirstAndTheMenusLast)
{
    std::vector<std::string_view> order;
    for (const CaptionSource &source : kCaptionTable)
        order.push_back(source.control);
    const std::vector<std::string_view> first = {"GroupBox1", "GroupBox3", "TabSheet1", "Label6",
                                                 "CheckBox2"};
    const std::vector<std::string_view> last = {"Fichier", "Quitter", "Option",
                                                "Aide",    "propos",  "Language"};
    EXPECT_EQ(std::vector(order.begin(), order.begin() + 5), first);
    EXPECT_EQ(std::vector(order.end() - 6, order.end()), last);
}

} // namespace
