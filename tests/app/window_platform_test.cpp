// Where the client's window goes: X11 in a Wayland session that offers it too, so that the
// advertisement pane can be embedded, unless the user chose a platform; and the X display
// named by argument, which the pane must share.
#include "app/window_platform.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct PlatformCase
{
    const char *name;
    DesktopSession session;
    std::vector<const char *> arguments; // after the program's name
    // The view points at a string literal, so it stays valid for the whole run. std::nullopt means
    // that no platform is forced.
    std::optional<std::string_view> expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of PlatformCase. Without it a failing row would be shown as a dump of the
// struct's raw bytes.
void PrintTo(const PlatformCase &c, std::ostream *out)
{
    *out << c.name;
}

class ChooseWindowPlatformTest : public testing::TestWithParam<PlatformCase>
{
};

TEST_P(ChooseWindowPlatformTest, GoesToX11OnlyWhereWaylandHidesThePane)
{
    const PlatformCase &c = GetParam();
    // The program's own name comes first, as in main's argv. The row
    // PlatformNameAsTheProgramsOnlyArgument thus becomes {"gorvath-client", "wayland"}: the bare
    // word follows no option, so X11 is still expected.
    std::vector<const char *> argv{"gorvath-client"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Views are compared by their characters, not by address, and an empty optional equals only
    // another empty one.
    EXPECT_EQ(ChooseWindowPlatform(c.session, argv), c.expected);
}

constexpr std::string_view kX11 = "xcb";

// Columns of the session: QT_QPA_PLATFORM, XDG_SESSION_TYPE, WAYLAND_DISPLAY, DISPLAY.
const PlatformCase kPlatformCases[] = {
    {"WaylandSessionWithXWayland", {"", "wayland", "wayland-0", ":0"}, {}, kX11},
    {"WaylandDisplayAndXWaylandWithoutSessionType", {"", "", "wayland-0", ":0"}, {}, kX11},
    {"WaylandSessionTypeWithXWaylandWithoutWaylandDisplay", {"", "wayland", "", ":0"}, {}, kX11},
    // Nowhere else to embed the pane: Qt chooses as it always does.
    {"WaylandSessionWithoutX11", {"", "wayland", "wayland-0", ""}, {}, std::nullopt},
    {"X11Session", {"", "x11", "", ":0"}, {}, std::nullopt},
    {"NoDisplayAtAll", {"", "", "", ""}, {}, std::nullopt},
    {"TextConsoleSession", {"", "tty", "", ""}, {}, std::nullopt},
    // The user's own choice stands, whatever it is.
    {"UserChoseWaylandInTheEnvironment",
     {"wayland", "wayland", "wayland-0", ":0"},
     {},
     std::nullopt},
    {"UserChoseOffscreenInTheEnvironment",
     {"offscreen", "wayland", "wayland-0", ":0"},
     {},
     std::nullopt},
    {"UserChoseWaylandByArgument",
     {"", "wayland", "wayland-0", ":0"},
     {"-platform", "wayland"},
     std::nullopt},
    {"UserChoseWaylandByDoubleDashArgument",
     {"", "wayland", "wayland-0", ":0"},
     {"--platform", "wayland"},
     std::nullopt},
    {"PlatformArgumentAfterOthers",
     {"", "wayland", "wayland-0", ":0"},
     {"-style", "Fusion", "-platform", "wayland"},
     std::nullopt},
    // Qt reads no platform from these: the client still goes to X11.
    {"PlatformArgumentWithoutAName", {"", "wayland", "wayland-0", ":0"}, {"-platform"}, kX11},
    {"PlatformNameAsTheProgramsOnlyArgument",
     {"", "wayland", "wayland-0", ":0"},
     {"wayland"},
     kX11},
    {"OtherArgumentsOnly", {"", "wayland", "wayland-0", ":0"}, {"-style", "Fusion"}, kX11},
    {"SimilarArgument", {"", "wayland", "wayland-0", ":0"}, {"-platformtheme", "gtk3"}, kX11},
};

// The last argument turns a row into the end of its test's name. GoogleTest wants these names
// unique within the suite and made of ASCII letters, digits and underscores, which binds the name
// column of the table.
INSTANTIATE_TEST_SUITE_P(Sessions, ChooseWindowPlatformTest, testing::ValuesIn(kPlatformCases),
                         RowName());

struct DisplayCase
{
    const char *name;
    std::vector<const char *> arguments; // after the program's name
    // std::nullopt means that no display was named; an option followed by an empty name counts as
    // that too.
    std::optional<std::string_view> expected;
};

void PrintTo(const DisplayCase &c, std::ostream *out)
{
    *out << c.name;
}

class DisplayArgumentTest : public testing::TestWithParam<DisplayCase>
{
};

TEST_P(DisplayArgumentTest, ReadsTheDisplayAsQtsX11PlatformDoes)
{
    const DisplayCase &c = GetParam();
    std::vector<const char *> argv{"gorvath-client"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // For {"-display", ":3", "-display", ":4"} the result must be ":4", so a search that stopped
    // at the first option would fail here.
    EXPECT_EQ(DisplayArgument(argv), c.expected);
}

const DisplayCase kDisplayCases[] = {
    {"None", {}, std::nullopt},
    {"SingleDash", {"-display", ":3"}, ":3"},
    {"DoubleDash", {"--display", "otherhost:1.0"}, "otherhost:1.0"},
    {"AfterOtherArguments", {"-style", "Fusion", "-display", ":3"}, ":3"},
    {"TheLastOneCounts", {"-display", ":3", "-display", ":4"}, ":4"},
    {"WithoutAName", {"-display"}, std::nullopt},
    {"EmptyName", {"-display", ""}, std::nullopt},
    {"DisplayAsTheProgramsOnlyArgument", {":3"}, std::nullopt},
    {"SimilarArgument", {"-displayname", ":3"}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Arguments, DisplayArgumentTest, testing::ValuesIn(kDisplayCases),
                         RowName());

// The environment belongs to the whole process, so the old values are saved first and put back at
// the end for the tests that run after this one.
TEST(CurrentDesktopSession, ReadsTheFourVariablesAndUnsetAsEmpty)
{
    const char *const names[] = {"QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY",
                                 "DISPLAY"};
    // An optional keeps "unset" apart from "set to an empty text". The entries stand in the order
    // of names, which the restoring loop relies on.
    std::vector<std::optional<std::string>> saved;
    for (const char *name : names) {
        // The pointer from getenv may go stale at the next setenv or unsetenv, so the text is
        // copied into a std::string at once.
        const char *value = std::getenv(name);
        saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("QT_QPA_PLATFORM", "p", 1);
    ::setenv("XDG_SESSION_TYPE", "s", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", ":7", 1);
    const DesktopSession session = CurrentDesktopSession();
    // EXPECT_EQ goes on after a mismatch, so the restoring loop still runs. An ASSERT_EQ here
    // would leave the test with the changed environment in place.
    EXPECT_EQ(session.qpaPlatform, "p");
    EXPECT_EQ(session.sessionType, "s");
    EXPECT_EQ(session.waylandDisplay, "");
    EXPECT_EQ(session.x11Display, ":7");
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

} // namespace
