#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

struct xcb_connection_t;

// The token that marks the advertisement pane's window as the one the client started the pane
// for (pane_protocol.h): a property of the window on the X server, which the pane sets before it
// reports the window and the client reads before it embeds it. It holds on every X display,
// whoever's processes, in whatever PID namespace, the server and the two programs are.

// Puts `token` on `window`; false when the server refused (no such window).
bool SetX11PaneToken(xcb_connection_t *connection, quint64 window, const QByteArray &token);

// The token on `window`; nothing when it carries none, or no such window exists.
std::optional<QByteArray> X11PaneToken(xcb_connection_t *connection, quint64 window);
