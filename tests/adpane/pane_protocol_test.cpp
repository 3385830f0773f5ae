// The lines between the client and its advertisement pane process.
#include "adpane/pane_protocol.h"

#include <gtest/gtest.h>

#include <cctype>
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
    ::testing::Values(
        RefusedLine{"no line break", "navigate http://127.0.0.1/pub.html"},
        RefusedLine{"carriage return", "navigate http://127.0.0.1/pub.html\r\n"},
        RefusedLine{"no address", "navigate \n"},
        RefusedLine{"relative address", "navigate pub.html\n"},
        RefusedLine{"not an address", "navigate http://exa mple.org/pub.html\n"},
        RefusedLine{"another command", "window 12\n"},
        RefusedLine{"command in capitals", "NAVIGATE http://127.0.0.1/pub.html\n"},
        RefusedLine{"too long", "navigate http://127.0.0.1/" + QByteArray(kPaneMaxLine, 'a') +
                                    "\n"}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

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
        WindowCase{"engine chatter", "[1234:5678:ERROR:gpu_init.cc(1)] window 12\n",
                   std::nullopt}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

} // namespace
