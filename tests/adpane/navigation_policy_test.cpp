// Where the advertisement page may take the pane: its own origin in the main frame, the user's
// browser for links elsewhere, nothing of any other scheme.
#include "adpane/navigation_policy.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

const QUrl kAdvertisement(QStringLiteral("http://pub.example.org:8080/pub.html"));

struct NavigationCase
{
    const char *name;
    const char *target;
    NavigationCause cause;
    bool mainFrame;
    NavigationVerdict verdict;
};

void PrintTo(const NavigationCase &c, std::ostream *out)
{
    *out << c.name;
}

class JudgeNavigationTest : public ::testing::TestWithParam<NavigationCase>
{
};

TEST_P(JudgeNavigationTest, KeepsThePageOnItsOrigin)
{
    const NavigationCase &c = GetParam();
    EXPECT_EQ(
        JudgeNavigation(kAdvertisement, QUrl(QString::fromUtf8(c.target)), c.cause, c.mainFrame),
        c.verdict);
}

constexpr auto kLink = NavigationCause::LinkClicked;
constexpr auto kWindow = NavigationCause::NewWindow;
constexpr auto kOther = NavigationCause::Other;
constexpr auto kLoad = NavigationVerdict::Load;
constexpr auto kBrowser = NavigationVerdict::OpenInBrowser;
constexpr auto kRefuse = NavigationVerdict::Refuse;

INSTANTIATE_TEST_SUITE_P(
    MainFrame, JudgeNavigationTest,
    ::testing::Values(
        // Its own origin, however it is reached.
        NavigationCase{"the advertisement itself", "http://pub.example.org:8080/pub.html", kOther,
                       true, kLoad},
        NavigationCase{"link on its origin", "http://pub.example.org:8080/next.html?a=1#b", kLink,
                       true, kLoad},
        NavigationCase{"redirect on its origin", "http://pub.example.org:8080/moved", kOther, true,
                       kLoad},
        NavigationCase{"host in capitals", "http://PUB.Example.ORG:8080/next.html", kLink, true,
                       kLoad},
        NavigationCase{"with a user name", "http://someone@pub.example.org:8080/", kOther, true,
                       kLoad},
        // A link elsewhere goes to the browser; nothing else leaves the origin.
        NavigationCase{"link to another host", "http://shop.example.org:8080/", kLink, true,
                       kBrowser},
        NavigationCase{"link to another port", "http://pub.example.org:8081/pub.html", kLink, true,
                       kBrowser},
        NavigationCase{"link to the default port", "http://pub.example.org/pub.html", kLink, true,
                       kBrowser},
        NavigationCase{"link to https", "https://pub.example.org:8080/pub.html", kLink, true,
                       kBrowser},
        NavigationCase{"link to a subdomain", "http://a.pub.example.org:8080/", kLink, true,
                       kBrowser},
        NavigationCase{"redirect elsewhere", "http://shop.example.org/", kOther, true, kRefuse},
        NavigationCase{"form or script elsewhere", "https://shop.example.org/", kOther, true,
                       kRefuse},
        // Other schemes: never, however asked for.
        NavigationCase{"link of an unknown scheme", "gvtest:run", kLink, true, kRefuse},
        NavigationCase{"mail link", "mailto:someone@example.org", kLink, true, kRefuse},
        NavigationCase{"local file", "file:///etc/passwd", kLink, true, kRefuse},
        NavigationCase{"ftp", "ftp://pub.example.org:8080/pub.html", kLink, true, kRefuse},
        NavigationCase{"data page", "data:text/html,<b>x</b>", kLink, true, kRefuse},
        NavigationCase{"script address", "javascript:alert(1)", kLink, true, kRefuse},
        NavigationCase{"blank page", "about:blank", kOther, true, kRefuse},
        NavigationCase{"web address without a host", "http:///pub.html", kLink, true, kRefuse}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Frames, JudgeNavigationTest,
    ::testing::Values(
        NavigationCase{"frame elsewhere", "https://ads.example.net/frame.html", kOther, false,
                       kLoad},
        NavigationCase{"link in a frame elsewhere", "https://shop.example.org/", kLink, false,
                       kLoad},
        NavigationCase{"blank frame", "about:blank", kOther, false, kLoad},
        NavigationCase{"data frame", "data:text/html,x", kOther, false, kLoad},
        NavigationCase{"frame of an unknown scheme", "gvtest:run", kLink, false, kRefuse},
        NavigationCase{"frame of a local file", "file:///etc/passwd", kOther, false, kRefuse}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    NewWindows, JudgeNavigationTest,
    ::testing::Values(
        NavigationCase{"window elsewhere", "https://shop.example.org/", kWindow, true, kBrowser},
        NavigationCase{"window on its origin", "http://pub.example.org:8080/next.html", kWindow,
                       true, kBrowser},
        NavigationCase{"window of an unknown scheme", "gvtest:run", kWindow, true, kRefuse},
        NavigationCase{"empty window", "", kWindow, true, kRefuse},
        NavigationCase{"blank window", "about:blank", kWindow, true, kRefuse}),
    RowName());

// An advertisement address of no web origin leaves nothing to load.
TEST(JudgeNavigation, OwnsNoOriginWithoutAWebAddress)
{
    for (const char *advertisement : {"", "file:///srv/pub.html", "gvtest:pub"}) {
        SCOPED_TRACE(advertisement);
        EXPECT_EQ(JudgeNavigation(QUrl(QString::fromUtf8(advertisement)),
                                  QUrl(QString::fromUtf8(advertisement)), kOther, true),
                  kRefuse);
    }
}

} // namespace
