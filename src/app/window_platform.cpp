#include "app/window_platform.h"

#include <cstdlib>

namespace {

std::string_view environmentText(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

// Whether the arguments name a platform the way Qt reads them: "-platform" or "--platform",
// followed by the platform's name.
bool argumentsChoosePlatform(std::span<const char *const> arguments)
{
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == nullptr)
            break;
        const std::string_view argument(arguments[i]);
        if (argument == "-platform" || argument == "--platform")
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string_view> DisplayArgument(std::span<const char *const> arguments)
{
    std::optional<std::string_view> display;
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == nullptr || arguments[i + 1] == nullptr)
            break;
        const std::string_view argument(arguments[i]);
        if (argument == "-display" || argument == "--display") {
            // An empty name names no display: the one in the environment is taken.
            if (const std::string_view name(arguments[++i]); !name.empty())
                display = name;
        }
    }
    return display;
}

DesktopSession CurrentDesktopSession()
{
    return {environmentText("QT_QPA_PLATFORM"), environmentText("XDG_SESSION_TYPE"),
            environmentText("WAYLAND_DISPLAY"), environmentText("DISPLAY")};
}

std::optional<std::string_view> ChooseWindowPlatform(const DesktopSession &session,
                                                     std::span<const char *const> arguments)
{
    if (!session.qpaPlatform.empty() || argumentsChoosePlatform(arguments))
        return std::nullopt;
    // Qt goes to Wayland when the session type says so; a Wayland display is where its
    // Wayland plugin goes when told to.
    const bool wayland = session.sessionType == "wayland" || !session.waylandDisplay.empty();
    if (wayland && !session.x11Display.empty())
        return "xcb";
    return std::nullopt;
}
