/*
 * Checks two text containers: a holder that runs a handler when its text really changes, and a
 * list of lines counted from zero. The holder takes the new text before it calls the handler, so a
 * handler that throws leaves the new text in place. A text over the capacity throws instead, with
 * the old text kept and the handler not run.
 */
#include "common/failure.h"
#include "common/text_holder.h"

#include <gtest/gtest.h>

namespace {

TEST(TextHolder, RunsItsHandlerOnlyOnARealChange)
{
    TextHolder holder("Edit4");
    std::vector<Bytes> seen;
    holder.setChangeHandler([&] { seen.push_back(holder.text()); });

    holder.setText("Edit4"); // the same text: nothing
    holder.setText("");
    holder.setText("");
    holder.setText("#CMD:CONFIG");
    holder.setText("#cmd:config"); // letter case counts
    holder.setText("#cmd:config");

    EXPECT_EQ(seen, (std::vector<Bytes>{"", "#CMD:CONFIG", "#cmd:config"}));
}

TEST(TextHolder, HandlerSeesTheNewTextAndItsFailureReachesTheSetter)
{
    TextHolder holder("a");
    holder.setChangeHandler([&] {
        EXPECT_EQ(holder.text(), "b");
        throw Failure("inner");
    });
    EXPECT_THROW(holder.setText("b"), Failure);
    EXPECT_EQ(holder.text(), "b"); // what was done before the failure stays done
}

TEST(TextHolder, RefusesATextBeyondItsCapacityAndKeepsTheOldOne)
{
    TextHolder holder("old", 4);
    int runs = 0;
    holder.setChangeHandler([&] { ++runs; });
    // Four bytes fill a capacity of 4 exactly, so the limit is inclusive.
    holder.setText("1234");
    EXPECT_THROW(holder.setText("12345"), Failure);
    EXPECT_EQ(holder.text(), "1234");
    EXPECT_EQ(runs, 1);
}

TEST(LineList, AppendsAndCounts)
{
    LineList lines({"Memo3"});
    lines.append("");
    lines.append("EN.TXT");
    EXPECT_EQ(lines.count(), 3u);
    EXPECT_EQ(lines.line(1), "");
    EXPECT_EQ(lines.line(2), "EN.TXT");
}

} // namespace
