#include "ctl/inventory.h"
#include "ctl/services_file_edit.h"
#include "ctl/usage_error.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <QDir>

#include <string>

namespace {

struct WordCase
{
    std::string name;
    QByteArray content;
    int line;
    QByteArray wanted;
};

class WordOnLineTest : public ::testing::TestWithParam<WordCase>
{
};

TEST_P(WordOnLineTest, AddsTheWordBeforeTheCommentAndKeepsEveryOtherByte)
{
    const WordCase &c = GetParam();
    EXPECT_EQ(WithWordOnLine(c.content, c.line, "password-file=~/p"), c.wanted);
}

INSTANTIATE_TEST_SUITE_P(
    ServicesFileEdit, WordOnLineTest,
    ::testing::Values(
        WordCase{"plainLine", "eu1=10.0.0.1\n", 1, "eu1=10.0.0.1 password-file=~/p\n"},
        WordCase{"lastLineWithoutEnd", "# a\neu1=10.0.0.1", 2,
                 "# a\neu1=10.0.0.1 password-file=~/p"},
        WordCase{"beforeTheComment", "eu1=10.0.0.1 group=eu   # first\n", 1,
                 "eu1=10.0.0.1 group=eu password-file=~/p   # first\n"},
        WordCase{"commentWithoutABlank", "eu1=10.0.0.1#c\n", 1,
                 "eu1=10.0.0.1 password-file=~/p#c\n"},
        WordCase{"trailingBlanks", "eu1=10.0.0.1 \t\n", 1, "eu1=10.0.0.1 password-file=~/p \t\n"},
        WordCase{"windowsLineEnd", "eu1=10.0.0.1\r\nus1=10.0.0.2\r\n", 2,
                 "eu1=10.0.0.1\r\nus1=10.0.0.2 password-file=~/p\r\n"},
        WordCase{"otherLinesUntouched", "# fleet\n\neu1=a.example\n  us1 = b.example # two\n", 4,
                 "# fleet\n\neu1=a.example\n  us1 = b.example password-file=~/p # two\n"}),
    RowName());

TEST(ServicesFileEdit, RefusesALineTheFileLacks)
{
    EXPECT_THROW(WithWordOnLine("eu1=10.0.0.1\n", 3, "x"), UsageError);
    EXPECT_THROW(WithWordOnLine("eu1=10.0.0.1\n", 0, "x"), UsageError);
}

TEST(ServicesFileEdit, NamesAPasswordFileAsALineCanHoldIt)
{
    EXPECT_EQ(PasswordFileWord("/etc/gorvath/eu1"), "/etc/gorvath/eu1");
    EXPECT_EQ(PasswordFileWord(QDir::homePath() + "/.config/gorvath-client/passwords/eu1"),
              "~/.config/gorvath-client/passwords/eu1");
    // A word of a line ends at a blank, and a comment begins at "#".
    EXPECT_THROW(PasswordFileWord("/home/a b/eu1"), UsageError);
    EXPECT_THROW(PasswordFileWord("/srv/x#1"), UsageError);
    // A label of ADDRESS:PORT is a file name without its ":".
    EXPECT_TRUE(
        OwnPasswordFilePath("10.0.0.1:1200").endsWith("/gorvath-client/passwords/10.0.0.1_1200"));
}

TEST(ServicesFileEdit, EveryServiceKeepsTheLineThatGivesIt)
{
    const std::vector<ListedService> listed =
        ParseServicesFileLines("# fleet\neu1=10.0.0.1\n\n  10.0.0.2 group=b # x\n", "f");
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].target.name, "eu1");
    EXPECT_EQ(listed[0].line, 2);
    EXPECT_EQ(listed[1].target.address, "10.0.0.2");
    EXPECT_EQ(listed[1].line, 4);
}

} // namespace
