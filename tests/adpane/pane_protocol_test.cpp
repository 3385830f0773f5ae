// The lines between the client and its advertisement pane process.
#include "adpane/pane_protocol.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

TEST(PaneNavigateLine, CarriesTheAddressWhole)
{
    const QUrl addresses[] = {
        QUrl(QStringLiteral("http://127.0.0.1:18431/pub.html")),
        QUrl(QStringLiteral("https://gorvath-varnholt.example.org/pub.html?a=1&b=x y#top")),
        QUrl(QStringLiteral("http://[::1]:80/pub.html")),
        QUrl(QStringLiteral("http://exemple.fr/caf\u00e9/pub.html")),
    };
    for (const QUrl &address : addresses) {
        const QByteArray line = PaneNavigateLine(address);
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);
        EXPECT_EQ(ReadPaneNavigateLine(line), std::optional<QUrl>(address));
    }
}

TEST(PaneToken, IsFreshAndReadBack)
{
    const QByteArray token = NewPaneToken();
    EXPECT_EQ(token.size(), 32);
    EXPECT_EQ(ReadPaneTokenLine(PaneTokenLine(token)), std::optional<QByteArray>(token));
    // 128 random bits: two alike would say the source is not random at all.
    EXPECT_NE(NewPaneToken(), token);
}

struct RefusedLine
{
    const char *name;
    QByteArray line;
};

void PrintTo(const RefusedLine &c, std::ostream *out)
{
    *out << c.name;
}

class RefusedNavigateLine : public ::testing::TestWithParam<RefusedLine>
{
};

TEST_P(RefusedNavigateLine, GivesNoAddress)
{
    EXPECT_EQ(ReadPaneNavigateLine(GetParam().line), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedNavigateLine,
    ::testing::Values(RefusedLine{"no line break", "navigate http://127.0.0.1/pub.html"},
                      RefusedLine{"carriage return", "navigate http://127.0.0.1/pub.html\r\n"},
                      RefusedLine{"no address", "navigate \n"},
                      RefusedLine{"relative address", "navigate pub.html\n"},
                      RefusedLine{"not an address", "navigate http://exa mple.org/pub.html\n"},
                      RefusedLine{"another command", "window 12\n"},
                      RefusedLine{"command in capitals", "NAVIGATE http://127.0.0.1/pub.html\n"},
                      RefusedLine{"too long", "navigate http://127.0.0.1/" +
                                                  QByteArray(kPaneMaxLine, 'a') + "\n"}),
    RowName());

class RefusedTokenLine : public ::testing::TestWithParam<RefusedLine>
{
};

TEST_P(RefusedTokenLine, GivesNoToken)
{
    EXPECT_EQ(ReadPaneTokenLine(GetParam().line), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedTokenLine,
    ::testing::Values(RefusedLine{"no line break", "token 0123456789abcdef0123456789abcdef"},
                      RefusedLine{"one digit short", "token 0123456789abcdef0123456789abcde\n"},
                      RefusedLine{"one digit more", "token 0123456789abcdef0123456789abcdef0\n"},
                      RefusedLine{"capital digits", "token 0123456789ABCDEF0123456789abcdef\n"},
                      RefusedLine{"not hexadecimal", "token 0123456789abcdefg123456789abcdef\n"},
                      RefusedLine{"blank inside", "token 0123456789abcdef 123456789abcdef\n"},
                      RefusedLine{"no token", "token \n"},
                      RefusedLine{"another command", "navigate http://127.0.0.1/pub.html\n"}),
    RowName());

struct WindowCase
{
    const char *name;
    QByteArray line;
    std::optional<quint64> window;
};

void PrintTo(const WindowCase &c, std::ostream *out)
{
    *out << c.name;
}

class WindowLineTest : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(WindowLineTest, ReadsOnlyAWholeWindowNumber)
{
    EXPECT_EQ(ReadPaneWindowLine(GetParam().line), GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WindowLineTest,
    ::testing::Values(
        WindowCase{"as written", PaneWindowLine(0x2a00007), 0x2a00007},
        WindowCase{"largest", "window 18446744073709551615\n", 18446744073709551615ULL},
        WindowCase{"beyond 64 bits", "window 18446744073709551616\n", std::nullopt},
        WindowCase{"null window", "window 0\n", std::nullopt},
        WindowCase{"sign", "window +12\n", std::nullopt},
        WindowCase{"negative", "window -12\n", std::nullopt},
        WindowCase{"hexadecimal", "window 0x12\n", std::nullopt},
        WindowCase{"trailing blank", "window 12 \n", std::nullopt},
        WindowCase{"no number", "window \n", std::nullopt},
        WindowCase{"no line break", "window 12", std::nullopt},
        WindowCase{"engine chatter", "[1234:5678:ERROR:gpu_init.cc(1)] window 12\n", std::nullopt}),
    RowName());

struct UnavailableCase
{
    const char *name;
    QByteArray line;
    std::optional<QByteArray> reason;
};

void PrintTo(const UnavailableCase &c, std::ostream *out)
{
    *out << c.name;
}

class UnavailableLineTest : public ::testing::TestWithParam<UnavailableCase>
{
};

TEST_P(UnavailableLineTest, ReadsOnlyAPrintableReason)
{
    EXPECT_EQ(ReadPaneUnavailableLine(GetParam().line), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UnavailableLineTest,
    ::testing::Values(
        UnavailableCase{"as written",
                        PaneUnavailableLine("the web engine refuses to run as root with its "
                                            "sandbox on"),
                        QByteArray("the web engine refuses to run as root with its sandbox on")},
        UnavailableCase{"punctuation and blanks", "unavailable  !~ a:b (c) [d] 100% \"e\"\n",
                        QByteArray(" !~ a:b (c) [d] 100% \"e\"")},
        UnavailableCase{"no reason", "unavailable \n", std::nullopt},
        UnavailableCase{"no blank", "unavailable\n", std::nullopt},
        UnavailableCase{"no line break", "unavailable root", std::nullopt},
        UnavailableCase{"carriage return", "unavailable root\r\n", std::nullopt},
        UnavailableCase{"terminal escape", "unavailable \x1b]0;owned\x07root\n", std::nullopt},
        UnavailableCase{"tab", "unavailable as\troot\n", std::nullopt},
        UnavailableCase{"delete", "unavailable root\x7f\n", std::nullopt},
        UnavailableCase{"byte above ASCII", "unavailable r\xc3\xa9seau\n", std::nullopt},
        UnavailableCase{"NUL", QByteArray("unavailable ro") + '\0' + "ot\n", std::nullopt},
        UnavailableCase{"another command", "window 12\n", std::nullopt},
        UnavailableCase{"command in capitals", "UNAVAILABLE root\n", std::nullopt},
        UnavailableCase{"engine chatter",
                        "[1:2:ERROR:zygote_host_impl_linux.cc(90)] unavailable root\n",
                        std::nullopt},
        UnavailableCase{"too long", "unavailable " + QByteArray(kPaneMaxLine, 'a') + "\n",
                        std::nullopt}),
    RowName());

// A line of the pane is one thing only: a window line is no unavailable line, and back.
TEST(PaneLines, AreNotTakenForOneAnother)
{
    EXPECT_EQ(ReadPaneWindowLine(PaneUnavailableLine("12")), std::nullopt);
    EXPECT_EQ(ReadPaneUnavailableLine(PaneWindowLine(12)), std::nullopt);
    EXPECT_EQ(ReadPaneNavigateLine(PaneUnavailableLine("http://127.0.0.1/pub.html")), std::nullopt);
    const QByteArray token = NewPaneToken();
    EXPECT_EQ(ReadPaneNavigateLine(PaneTokenLine(token)), std::nullopt);
    EXPECT_EQ(ReadPaneTokenLine(PaneUnavailableLine(token)), std::nullopt);
}

struct LineArgumentCase
{
    const char *name;
    QStringList arguments; // after the program's name
    std::optional<int> descriptor;
};

void PrintTo(const LineArgumentCase &c, std::ostream *out)
{
    *out << c.name;
}

class LineArgumentTest : public ::testing::TestWithParam<LineArgumentCase>
{
};

TEST_P(LineArgumentTest, NamesOnlyADescriptorAboveTheStandardOnes)
{
    EXPECT_EQ(ReadPaneLineArgument(QStringList{"gorvath-advert-pane"} + GetParam().arguments),
              GetParam().descriptor);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, LineArgumentTest,
    ::testing::Values(
        LineArgumentCase{"as written", {PaneLineArgument(7)}, 7},
        LineArgumentCase{"among others", {"-display", ":1", "--line-fd=12", "--webEngineArgs"}, 12},
        LineArgumentCase{"the last of two", {"--line-fd=5", "--line-fd=9"}, 9},
        LineArgumentCase{"none", {}, std::nullopt},
        LineArgumentCase{"standard output", {"--line-fd=1"}, std::nullopt},
        LineArgumentCase{"standard error", {"--line-fd=2"}, std::nullopt},
        LineArgumentCase{"no number", {"--line-fd="}, std::nullopt},
        LineArgumentCase{"negative", {"--line-fd=-3"}, std::nullopt},
        LineArgumentCase{"sign", {"--line-fd=+3"}, std::nullopt},
        LineArgumentCase{"trailing blank", {"--line-fd=3 "}, std::nullopt},
        LineArgumentCase{"hexadecimal", {"--line-fd=0x10"}, std::nullopt},
        LineArgumentCase{"beyond an int", {"--line-fd=4294967299"}, std::nullopt},
        LineArgumentCase{"a bad last one", {"--line-fd=5", "--line-fd=x"}, std::nullopt},
        LineArgumentCase{"separate value", {"--line-fd", "5"}, std::nullopt}),
    RowName());

// The program's own name is never read as an argument.
TEST(ReadPaneLineArgument, SkipsTheProgramsName)
{
    EXPECT_EQ(ReadPaneLineArgument({"--line-fd=5"}), std::nullopt);
}

} // namespace
