// What a password file's bytes give as the password, for the tool and the demo service alike.
#include "common/password_file.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct PasswordCase
{
    const char *name;
    Bytes content;
    Bytes password;
};

void PrintTo(const PasswordCase &c, std::ostream *out)
{
    *out << c.name;
}

class PasswordInFileTest : public ::testing::TestWithParam<PasswordCase>
{
};

TEST_P(PasswordInFileTest, IsTheFirstLine)
{
    const PasswordCase &c = GetParam();
    EXPECT_EQ(PasswordInFile(c.content), c.password);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordInFileTest,
    ::testing::Values(
        PasswordCase{"lineFeed", "s\xE9same\n", "s\xE9same"},
        PasswordCase{"crLf", "s\xE9same\r\n", "s\xE9same"},
        PasswordCase{"loneCr", "s\xE9same\r", "s\xE9same"},
        PasswordCase{"noLineEnd", "s\xE9same", "s\xE9same"},
        // One rule for every file: not "one line end dropped", nor "all trailing ones".
        PasswordCase{"moreLineEnds", "pw\r\r\n\n", "pw"},
        PasswordCase{"moreLines", "pw\nnot the password\n", "pw"},
        PasswordCase{"crInsideEndsTheLine", "pw\rrest", "pw"},
        PasswordCase{"blanksAreThePasswords", " p w \t\n", " p w \t"},
        PasswordCase{"protocolCharactersKept", "a#b;c:\n", "a#b;c:"},
        PasswordCase{"nulKept", Bytes("a\0b\n", 4), Bytes("a\0b", 3)},
        PasswordCase{"emptyFirstLine", "\nsecond\n", ""}, PasswordCase{"emptyFile", "", ""}),
    RowName());

} // namespace
