#pragma once

#include <optional>
#include <span>
#include <string_view>

// The X display a "-display" (or "--display") argument names, as Qt's X11 platform reads it:
// the last one that is followed by a name. `arguments` are main's, the program's name first.
std::optional<std::string_view> DisplayArgument(std::span<const char *const> arguments);

// What start-up sees of the desktop session, before the application object exists. An unset
// variable reads as empty, as it does for Qt.
struct DesktopSession
{
    std::string_view qpaPlatform;    // QT_QPA_PLATFORM: a platform the user chose
    std::string_view sessionType;    // XDG_SESSION_TYPE
    std::string_view waylandDisplay; // WAYLAND_DISPLAY
    std::string_view x11Display;     // DISPLAY
};

// The desktop session of this process's environment. The texts stay valid until these
// variables are changed.
DesktopSession CurrentDesktopSession();

// The window system platform the client asks Qt for, or nothing to leave Qt's own choice.
//
// The advertisement pane's window can be embedded into the client's window only on X11. In a
// Wayland session that also offers X11 (XWayland), the client runs on X11, so that its pane
// shows; a platform the user chose, in QT_QPA_PLATFORM or with a "-platform" argument, is
// left alone. `arguments` are main's, the program's name first.
std::optional<std::string_view> ChooseWindowPlatform(const DesktopSession &session,
                                                     std::span<const char *const> arguments);
