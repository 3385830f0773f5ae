#pragma once

#include <QByteArray>
#include <QUrl>
#include <QtGlobal>

#include <optional>

// The advertisement pane runs in a process of its own, gorvath-advert-pane, so that the web
// engine neither delays the client's window nor takes the client down when it cannot start.
// The two speak in lines of ASCII ended by "\n":
//   client to pane, on the pane's standard input:   "navigate <address>\n"
//   pane to client, on the pane's standard output:  "window <native window id, decimal>\n"
// The pane reports its window only where the client can embed it (X11). It ends when its
// standard input closes, that is when the client is gone.

// Longer lines are not the other side's: they are dropped unread.
inline constexpr qsizetype kPaneMaxLine = 8192;

QByteArray PaneNavigateLine(const QUrl &address);
// The address of a navigate line; nothing for any other line or an address that is not a
// valid absolute one.
std::optional<QUrl> ReadPaneNavigateLine(const QByteArray &line);

QByteArray PaneWindowLine(quint64 window);
// The window of a window line; nothing for any other line or for the null window.
std::optional<quint64> ReadPaneWindowLine(const QByteArray &line);
