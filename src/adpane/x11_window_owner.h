#pragma once

#include <QtGlobal>

#include <optional>

struct xcb_connection_t;

// The process that owns an X window: the one whose connection to the X server made it, as the
// server itself knows it (the X Resource extension, version 1.2, which the X servers of
// Debian's desktops offer). Unlike the _NET_WM_PID property, which any program may write on any
// window, this cannot be made to lie by the window's owner.
//
// Nothing when the server cannot say: no such extension, a client that is not on this machine
// (the server knows only the local ones' processes), or no window by that identifier.
std::optional<qint64> X11WindowOwner(xcb_connection_t *connection, quint64 window);
