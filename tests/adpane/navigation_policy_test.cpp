// Where the advertisement page may take the pane: its own origin in the main frame, the user's
// browser for links elsewhere, nothing of any other scheme.
#include "adpane/navigation_policy.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <chrono>

#include <ostream>
#include <string>
#include <vector>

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
constexpr auto kRedirect = NavigationCause::Redirect;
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
        NavigationCase{"redirect on its origin", "http://pub.example.org:8080/moved", kRedirect,
                       true, kLoad},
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
        NavigationCase{"redirect elsewhere", "http://shop.example.org/", kRedirect, true, kRefuse},
        NavigationCase{"redirect up to https", "https://pub.example.org:8080/pub.html", kRedirect,
                       true, kRefuse},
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

struct RedirectCase
{
    const char *name;
    const char *from;
    const char *to;
    bool followed;
};

void PrintTo(const RedirectCase &c, std::ostream *out)
{
    *out << c.name;
}

class RedirectWithinItsSiteTest : public ::testing::TestWithParam<RedirectCase>
{
};

TEST_P(RedirectWithinItsSiteTest, FollowsOnlyTheUpgradeAndTheWwwForm)
{
    const RedirectCase &c = GetParam();
    EXPECT_EQ(
        IsRedirectWithinItsSite(QUrl(QString::fromUtf8(c.from)), QUrl(QString::fromUtf8(c.to))),
        c.followed);
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, RedirectWithinItsSiteTest,
    ::testing::Values(
        // Up to https on the same host.
        RedirectCase{"up to https", "http://pub.example.org/pub.html",
                     "https://pub.example.org/pub.html", true},
        RedirectCase{"up to https, to another path", "http://pub.example.org/pub.html",
                     "https://pub.example.org/", true},
        RedirectCase{"up to https, ports written out", "http://pub.example.org:80/pub.html",
                     "https://pub.example.org:443/pub.html", true},
        RedirectCase{"up to https on another port than its default",
                     "http://pub.example.org/pub.html", "https://pub.example.org:8443/", false},
        RedirectCase{"up to https from another port, on that port",
                     "http://pub.example.org:8080/pub.html", "https://pub.example.org:8080/", true},
        RedirectCase{"up to https from another port, on https's", "http://pub.example.org:8080/",
                     "https://pub.example.org/", false},
        RedirectCase{"up to https on another host", "http://pub.example.org/",
                     "https://shop.example.org/", false},
        RedirectCase{"up to https on an address", "http://127.0.0.1:1280/pub.html",
                     "https://127.0.0.1:1280/pub.html", true},
        // The host and its "www." form.
        RedirectCase{"to the www form", "http://example.org/pub.html",
                     "http://www.example.org/pub.html", true},
        RedirectCase{"from the www form", "https://www.example.org/pub.html",
                     "https://example.org/pub.html", true},
        RedirectCase{"to the www form, in capitals", "http://example.org/pub.html",
                     "http://WWW.Example.ORG/pub.html", true},
        RedirectCase{"to the www form on another port", "http://example.org:8080/",
                     "http://www.example.org/", false},
        RedirectCase{"to the www form of a subdomain", "http://pub.example.org/",
                     "http://www.pub.example.org/", true},
        RedirectCase{"to another subdomain", "http://pub.example.org/", "http://www.example.org/",
                     false},
        RedirectCase{"to a www form twice", "http://example.org/", "http://www.www.example.org/",
                     false},
        RedirectCase{"to a host ending alike", "http://example.org/", "http://wwwexample.org/",
                     false},
        RedirectCase{"to a parent domain", "http://www.pub.example.org/", "http://example.org/",
                     false},
        RedirectCase{"between addresses", "http://1.2.3.4/", "http://www.1.2.3.4/", false},
        // Both at once.
        RedirectCase{"up to https and to the www form", "http://example.org/pub.html",
                     "https://www.example.org/pub.html", true},
        RedirectCase{"up to https and from the www form", "http://www.example.org/pub.html",
                     "https://example.org/pub.html", true},
        // Never down, nor anywhere else.
        RedirectCase{"down to http", "https://pub.example.org/pub.html",
                     "http://pub.example.org/pub.html", false},
        RedirectCase{"down to http and to the www form", "https://example.org/",
                     "http://www.example.org/", false},
        RedirectCase{"down to http on http's port", "https://pub.example.org:443/",
                     "http://pub.example.org:80/", false},
        RedirectCase{"to the same origin", "http://pub.example.org/pub.html",
                     "http://pub.example.org/moved.html", false},
        RedirectCase{"to another site", "http://example.org/", "https://example.net/", false},
        RedirectCase{"to another scheme", "http://example.org/", "ftp://www.example.org/", false},
        RedirectCase{"to a user name on the host", "http://example.org/",
                     "http://www.example.org@evil.example.net/", false}),
    RowName());

// The pane's main frame, navigation after navigation: what loads, and which origin the page
// is held to afterwards.
struct Step
{
    const char *target;
    NavigationCause cause;
    NavigationVerdict verdict;
    const char *site; // the origin held to after the step, as an address on it
};

struct NavigationSequence
{
    const char *name;
    const char *advertisement;
    std::vector<Step> steps;
};

void PrintTo(const NavigationSequence &c, std::ostream *out)
{
    *out << c.name;
}

// An address's origin, its port written out whether the address spells it or not.
std::string originOf(const QUrl &address)
{
    const int port = address.port(address.scheme() == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3")
        .arg(address.scheme(), address.host())
        .arg(port)
        .toStdString();
}

// Judges each step in turn, each a navigation of the main frame, and checks its verdict and
// the site held to after it.
void expectSteps(PageNavigation &navigation, const std::vector<Step> &steps)
{
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i + 1 << ": " << step.target);
        EXPECT_EQ(navigation.judge(QUrl(QString::fromUtf8(step.target)), step.cause, true),
                  step.verdict);
        EXPECT_EQ(originOf(navigation.site()), originOf(QUrl(QString::fromUtf8(step.site))));
    }
}

class PageNavigationTest : public ::testing::TestWithParam<NavigationSequence>
{
};

TEST_P(PageNavigationTest, FollowsTheAdvertisementsOwnRedirectsAlone)
{
    const NavigationSequence &c = GetParam();
    PageNavigation navigation;
    const QUrl advertisement(QString::fromUtf8(c.advertisement));
    navigation.start(advertisement);
    EXPECT_EQ(navigation.judge(advertisement, NavigationCause::Other, true),
              NavigationVerdict::Load);
    expectSteps(navigation, c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PageNavigationTest,
    ::testing::Values(
        NavigationSequence{
            "up to https, then a link of the new origin",
            "http://example.org/pub.html",
            {{"https://example.org/pub.html", kRedirect, kLoad, "https://example.org"},
             {"https://example.org/next.html", kLink, kLoad, "https://example.org"},
             {"http://example.org/next.html", kLink, kBrowser, "https://example.org"}}},
        NavigationSequence{
            "up to https, then to the www form",
            "http://example.org/pub.html",
            {{"https://example.org/pub.html", kRedirect, kLoad, "https://example.org"},
             {"https://www.example.org/pub.html", kRedirect, kLoad, "https://www.example.org"}}},
        NavigationSequence{
            "on its origin first, then up to https",
            "http://example.org/pub.html",
            {{"http://example.org/ads/pub.html", kRedirect, kLoad, "http://example.org"},
             {"https://example.org/ads/pub.html", kRedirect, kLoad, "https://example.org"}}},
        NavigationSequence{
            "to the www form, back, and again",
            "http://example.org/pub.html",
            {{"http://www.example.org/pub.html", kRedirect, kLoad, "http://www.example.org"},
             {"http://example.org/pub.html", kRedirect, kLoad, "http://example.org"},
             {"http://www.example.org/pub.html", kRedirect, kRefuse, "http://example.org"}}},
        NavigationSequence{
            "up to https, then down again",
            "http://example.org/pub.html",
            {{"https://example.org/pub.html", kRedirect, kLoad, "https://example.org"},
             {"http://example.org/pub.html", kRedirect, kRefuse, "https://example.org"}}},
        NavigationSequence{
            "to the www form, then elsewhere",
            "https://example.org/pub.html",
            {{"https://www.example.org/pub.html", kRedirect, kLoad, "https://www.example.org"},
             {"https://shop.example.org/", kRedirect, kRefuse, "https://www.example.org"}}},
        // A redirect of another page of the site is held to the site, as any navigation.
        NavigationSequence{
            "a page of its own elsewhere, up to https",
            "http://example.org/pub.html",
            {{"http://example.org/next.html", kLink, kLoad, "http://example.org"},
             {"https://example.org/next.html", kRedirect, kRefuse, "http://example.org"}}},
        NavigationSequence{
            "a form of its own, to the www form",
            "http://example.org/pub.html",
            {{"http://example.org/form", kOther, kLoad, "http://example.org"},
             {"http://www.example.org/form", kRedirect, kRefuse, "http://example.org"}}},
        // Back to the advertisement's own address, whoever asks: its redirects are its own.
        NavigationSequence{
            "a link back to the advertisement, up to https",
            "http://example.org/pub.html",
            {{"http://example.org/next.html", kLink, kLoad, "http://example.org"},
             {"http://example.org/pub.html", kLink, kLoad, "http://example.org"},
             {"https://example.org/pub.html", kRedirect, kLoad, "https://example.org"}}}),
    RowName());

// The engine writes the address it loads its own way: without the scheme's default port, which
// the advertisement's address, as it was built, may spell out. The steps begin with that load.
class PageNavigationAsLoadedTest : public ::testing::TestWithParam<NavigationSequence>
{
};

TEST_P(PageNavigationAsLoadedTest, KnowsTheAdvertisementWhateverItsPortsSpelling)
{
    const NavigationSequence &c = GetParam();
    PageNavigation navigation;
    navigation.start(QUrl(QString::fromUtf8(c.advertisement)));
    expectSteps(navigation, c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    DefaultPorts, PageNavigationAsLoadedTest,
    ::testing::Values(
        NavigationSequence{
            "https's port written out, to the www form",
            "https://example.org:443/pub.html",
            {{"https://example.org/pub.html", kOther, kLoad, "https://example.org"},
             {"https://www.example.org/pub.html", kRedirect, kLoad, "https://www.example.org"}}},
        NavigationSequence{
            "http's port written out, up to https",
            "http://example.org:80/pub.html",
            {{"http://example.org/pub.html", kOther, kLoad, "http://example.org"},
             {"https://example.org/pub.html", kRedirect, kLoad, "https://example.org"},
             {"https://www.example.org/pub.html", kRedirect, kLoad, "https://www.example.org"}}},
        NavigationSequence{
            "http's port written out, with a fragment",
            "http://example.org:80/pub.html#top",
            {{"http://example.org/pub.html", kOther, kLoad, "http://example.org"},
             {"http://www.example.org/pub.html", kRedirect, kLoad, "http://www.example.org"}}},
        NavigationSequence{
            "loaded with https's port written out",
            "https://example.org/pub.html",
            {{"https://example.org:443/pub.html", kOther, kLoad, "https://example.org"},
             {"https://www.example.org/pub.html", kRedirect, kLoad, "https://www.example.org"}}},
        NavigationSequence{
            "the same address on both, to the www form",
            "https://example.org:443/pub.html",
            {{"https://example.org:443/pub.html", kOther, kLoad, "https://example.org"},
             {"https://www.example.org/pub.html", kRedirect, kLoad, "https://www.example.org"}}},
        // Another port than the scheme's is another site, however it is written.
        NavigationSequence{
            "https's port on http",
            "http://example.org:443/pub.html",
            {{"http://example.org/pub.html", kOther, kRefuse, "http://example.org:443"},
             {"http://www.example.org/pub.html", kRedirect, kRefuse, "http://example.org:443"}}},
        NavigationSequence{
            "another port, loaded without it",
            "https://example.org:8443/pub.html",
            {{"https://example.org/pub.html", kOther, kRefuse, "https://example.org:8443"},
             {"https://www.example.org/pub.html", kRedirect, kRefuse, "https://example.org:8443"}}},
        // Another page of the site with the port written out is still not the advertisement.
        NavigationSequence{
            "another page, https's port written out",
            "https://example.org:443/pub.html",
            {{"https://example.org/next.html", kOther, kLoad, "https://example.org"},
             {"https://www.example.org/next.html", kRedirect, kRefuse, "https://example.org"}}}),
    RowName());

// The client's next load starts afresh from the advertisement's own origin.
TEST(PageNavigation, StartsAfreshAtEveryLoadOfTheClients)
{
    PageNavigation navigation;
    const QUrl advertisement(QStringLiteral("http://example.org/pub.html"));
    navigation.start(advertisement);
    ASSERT_EQ(navigation.judge(advertisement, kOther, true), kLoad);
    ASSERT_EQ(
        navigation.judge(QUrl(QStringLiteral("https://www.example.org/pub.html")), kRedirect, true),
        kLoad);
    navigation.start(advertisement);
    EXPECT_EQ(navigation.site(), advertisement);
    EXPECT_EQ(navigation.judge(advertisement, kOther, true), kLoad);
    EXPECT_EQ(
        navigation.judge(QUrl(QStringLiteral("https://www.example.org/pub.html")), kRedirect, true),
        kLoad);
    EXPECT_EQ(navigation.judge(QUrl(QStringLiteral("https://www.example.org/x")), kLink, true),
              kLoad);
}

// Frames and new windows are judged as before, against the page's origin of the moment.
TEST(PageNavigation, JudgesFramesAndWindowsAsEver)
{
    PageNavigation navigation;
    const QUrl advertisement(QStringLiteral("http://example.org/pub.html"));
    navigation.start(advertisement);
    ASSERT_EQ(navigation.judge(advertisement, kOther, true), kLoad);
    EXPECT_EQ(navigation.judge(QUrl(QStringLiteral("https://ads.example.net/")), kRedirect, false),
              kLoad);
    EXPECT_EQ(navigation.judge(QUrl(QStringLiteral("gvtest:run")), kRedirect, false), kRefuse);
    EXPECT_EQ(navigation.judge(QUrl(QStringLiteral("https://example.org/")), kWindow, true),
              kBrowser);
    // A frame's redirect does not end the main frame's.
    EXPECT_EQ(
        navigation.judge(QUrl(QStringLiteral("https://example.org/pub.html")), kRedirect, true),
        kLoad);
}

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

// What the user's presses let the pane open in the browser, event after event.
struct PressEvent
{
    enum Kind
    {
        Press,
        Release,
        Take,
    } kind;
    int atMs;
    const char *link;    // under the pointer, or to open
    bool opened = false; // for Take
};

struct PressedLinkCase
{
    const char *name;
    std::vector<PressEvent> events;
};

void PrintTo(const PressedLinkCase &c, std::ostream *out)
{
    *out << c.name;
}

class PressedLinkTest : public ::testing::TestWithParam<PressedLinkCase>
{
};

TEST_P(PressedLinkTest, OpensOnlyThePressedLinkOnceWithinASecond)
{
    const PressedLinkCase &c = GetParam();
    PressedLink pressed;
    const PressedLink::Clock::time_point start = PressedLink::Clock::now();
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        const PressEvent &event = c.events[i];
        SCOPED_TRACE(testing::Message()
                     << "event " << i + 1 << " at " << event.atMs << " ms: " << event.link);
        const QUrl link(QString::fromUtf8(event.link));
        const auto at = start + std::chrono::milliseconds(event.atMs);
        switch (event.kind) {
        case PressEvent::Press:
            pressed.press(link, at);
            break;
        case PressEvent::Release:
            pressed.release(link, at);
            break;
        case PressEvent::Take:
            EXPECT_EQ(pressed.take(link, at), event.opened);
            break;
        }
    }
}

constexpr auto kPress = PressEvent::Press;
constexpr auto kRelease = PressEvent::Release;
constexpr auto kTake = PressEvent::Take;
constexpr char kShop[] = "https://shop.example.org/offer.html";
constexpr char kElsewhere[] = "https://evil.example.net/";

INSTANTIATE_TEST_SUITE_P(
    Presses, PressedLinkTest,
    ::testing::Values(
        PressedLinkCase{"the pressed link, as it is clicked",
                        {{kPress, 0, kShop}, {kRelease, 80, kShop}, {kTake, 100, kShop, true}}},
        PressedLinkCase{"the pressed link, just within its second",
                        {{kPress, 0, kShop}, {kTake, 1000, kShop, true}}},
        PressedLinkCase{"the pressed link, once",
                        {{kPress, 0, kShop}, {kTake, 100, kShop, true}, {kTake, 200, kShop}}},
        PressedLinkCase{"the pressed link, once again at the next press",
                        {{kPress, 0, kShop},
                         {kTake, 100, kShop, true},
                         {kPress, 3000, kShop},
                         {kTake, 3100, kShop, true}}},
        PressedLinkCase{"the pressed link, after its second",
                        {{kPress, 0, kShop}, {kRelease, 50, kShop}, {kTake, 1100, kShop}}},
        PressedLinkCase{"the pressed link, late, as a script follows it again",
                        {{kPress, 0, kShop}, {kRelease, 50, kShop}, {kTake, 4000, kShop}}},
        PressedLinkCase{"a slow click: the second starts again as the button comes up",
                        {{kPress, 0, kShop}, {kRelease, 3000, kShop}, {kTake, 3500, kShop, true}}},
        PressedLinkCase{"a slow click released off the link",
                        {{kPress, 0, kShop}, {kRelease, 3000, ""}, {kTake, 3100, kShop}}},
        PressedLinkCase{"a slow click released on another link",
                        {{kPress, 0, kShop}, {kRelease, 3000, kElsewhere}, {kTake, 3100, kShop}}},
        PressedLinkCase{"another address than the pressed link",
                        {{kPress, 0, kShop}, {kTake, 10, kElsewhere}, {kTake, 20, kShop, true}}},
        PressedLinkCase{"the pressed link with a fragment added",
                        {{kPress, 0, kShop}, {kTake, 10, "https://shop.example.org/offer.html#x"}}},
        PressedLinkCase{
            "the pressed link on another port",
            {{kPress, 0, kShop}, {kTake, 10, "https://shop.example.org:8443/offer.html"}}},
        PressedLinkCase{"a press beside the links", {{kPress, 0, ""}, {kTake, 10, kShop}}},
        PressedLinkCase{
            "a press on a link of another scheme",
            {{kPress, 0, "mailto:someone@example.org"}, {kTake, 10, "mailto:someone@example.org"}}},
        PressedLinkCase{"no press at all", {{kTake, 0, kShop}}},
        PressedLinkCase{"a later press elsewhere takes the first one's place",
                        {{kPress, 0, kShop}, {kPress, 100, ""}, {kTake, 200, kShop}}},
        PressedLinkCase{"a later press on another link",
                        {{kPress, 0, kShop},
                         {kPress, 100, kElsewhere},
                         {kTake, 200, kShop},
                         {kTake, 210, kElsewhere, true}}}),
    RowName());

} // namespace
