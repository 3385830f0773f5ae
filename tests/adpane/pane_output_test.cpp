// What of the pane's standard error reaches the client's terminal.
#include "adpane/pane_output.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct OutputCase
{
    const char *name;
    QByteArray received;
    QByteArrayList shown;
};

void PrintTo(const OutputCase &c, std::ostream *out)
{
    *out << c.name;
}

class PaneOutputTest : public ::testing::TestWithParam<OutputCase>
{
};

TEST_P(PaneOutputTest, ShowsWhatTellsTheUserSomethingAndOnlyAsText)
{
    PaneOutput output;
    QByteArrayList shown = output.take(GetParam().received);
    shown += output.finish();
    EXPECT_EQ(shown, GetParam().shown);
}

const QByteArray kFontconfig = "Fontconfig error: Cannot load default config file: No such file: "
                               "(null)\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, PaneOutputTest,
    ::testing::Values(
        OutputCase{"a warning",
                   "qt.webenginecontext: flag ignored\n",
                   {"qt.webenginecontext: flag ignored\n"}},
        OutputCase{"fontconfig's complaint", kFontconfig, {}},
        OutputCase{"fontconfig's warning",
                   "Fontconfig warning: \"/etc/fonts/conf.d/50-user.conf\", line 14: reading "
                   "configurations from ~/.fonts.conf is deprecated.\n",
                   {}},
        OutputCase{
            "between two warnings", "first\n" + kFontconfig + "second\n", {"first\n", "second\n"}},
        OutputCase{"a word of fontconfig's inside a line",
                   "see Fontconfig error: x\n",
                   {"see Fontconfig error: x\n"}},
        OutputCase{"an empty line", "\n", {"\n"}},
        OutputCase{"the last line unfinished", "done", {"done\n"}},
        OutputCase{"terminal controls",
                   "\x1b]0;owned\x07\x1b[2Jtext\r\n",
                   {"\\x1b]0;owned\\x07\\x1b[2Jtext\\x0d\n"}},
        OutputCase{"bytes above ASCII",
                   "r\xc3\xa9seau \x9b"
                   "1m\n",
                   {"r\\xc3\\xa9seau \\x9b1m\n"}},
        OutputCase{"a NUL and a tab", QByteArray("a\0b\tc\n", 6), {"a\\x00b\\x09c\n"}},
        OutputCase{"a line too long",
                   QByteArray(PaneOutput::kMostLineBytes + 10, 'a') + "\nnext\n",
                   {QByteArray(PaneOutput::kMostLineBytes, 'a') + " [...]\n", "next\n"}},
        OutputCase{"a line exactly long enough",
                   QByteArray(PaneOutput::kMostLineBytes - 1, 'a') + "\n",
                   {QByteArray(PaneOutput::kMostLineBytes - 1, 'a') + "\n"}},
        OutputCase{"fontconfig's complaint too long",
                   "Fontconfig error: " + QByteArray(PaneOutput::kMostLineBytes, 'a') + "\nnext\n",
                   {"next\n"}}),
    RowName());

// The output comes in pieces as the pipe hands them over; a line is judged whole.
TEST(PaneOutput, JudgesALineWholeWhateverItsPieces)
{
    PaneOutput output;
    QByteArrayList shown;
    for (const char c : "kept\n" + kFontconfig + "also kept\n")
        shown += output.take(QByteArray(1, c));
    EXPECT_EQ(shown, (QByteArrayList{"kept\n", "also kept\n"}));
    EXPECT_EQ(output.finish(), QByteArrayList());
}

// A line that never ends holds no more than a line's worth, however much comes.
TEST(PaneOutput, HoldsNoMoreThanALine)
{
    PaneOutput output;
    QByteArrayList shown;
    for (int i = 0; i < 64; ++i)
        shown += output.take(QByteArray(PaneOutput::kMostLineBytes, 'a'));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(output.finish(), QByteArrayList());
    EXPECT_EQ(output.take("b\n"), QByteArrayList{"b\n"});
}

} // namespace
