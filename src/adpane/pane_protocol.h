#pragma once

#include <QByteArray>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <optional>

// The advertisement pane runs in a process of its own, gorvath-advert-pane, so that the web
// engine neither delays the client's window nor takes the client down when it cannot start.
// The two speak over a connected pair of stream sockets of their own (pane_line.h), in lines of
// ASCII ended by "\n":
//   client to pane:  "token <32 hexadecimal digits>\n"
//                    "navigate <address>\n"
//   pane to client:  "window <native window id, decimal>\n"
//                    "unavailable <reason>\n"
// The client hands the pane its end as an inherited descriptor named by the argument
// "--line-fd=<number>"; the pane keeps it from every process it starts, so that nothing but the
// pane speaks on the line. The pane's standard input and output are the null device.
//
// The client sends a token first, fresh for every start of the pane: the pane puts it on its
// window (x11_pane_token.h) before it reports the window, and the client embeds only a window
// that carries it. The token travels on the line alone, never in the pane's arguments or
// environment, which other users of the machine can read.
//
// The pane reports its window once, and only where the client can embed it (X11). It ends when
// the line closes, that is when the client is gone. A pane that finds at its start that its web
// engine cannot run, for a reason that lasts as long as the client does, says so in an
// unavailable line instead, in printable ASCII, and ends.

// Longer lines are not the other side's: they are dropped unread.
inline constexpr qsizetype kPaneMaxLine = 8192;

// A token for one start of the pane: 128 bits from the system's random source, in lower-case
// hexadecimal digits.
QByteArray NewPaneToken();
QByteArray PaneTokenLine(const QByteArray &token);
// The token of a token line; nothing for any other line or a token of another form than
// NewPaneToken()'s.
std::optional<QByteArray> ReadPaneTokenLine(const QByteArray &line);

QByteArray PaneNavigateLine(const QUrl &address);
// The address of a navigate line; nothing for any other line or an address that is not a
// valid absolute one.
std::optional<QUrl> ReadPaneNavigateLine(const QByteArray &line);

QByteArray PaneWindowLine(quint64 window);
// The window of a window line; nothing for any other line or for the null window.
std::optional<quint64> ReadPaneWindowLine(const QByteArray &line);

QByteArray PaneUnavailableLine(const QByteArray &reason);
// The reason of an unavailable line; nothing for any other line, an empty reason or one with a
// byte outside printable ASCII (it is shown on a terminal).
std::optional<QByteArray> ReadPaneUnavailableLine(const QByteArray &line);

// The argument that names the pane's end of the line.
QString PaneLineArgument(int descriptor);
// The descriptor that the arguments name for the line: the last "--line-fd=" argument, a
// decimal number above the standard descriptors 0 to 2; nothing when there is none or it is not
// such a number. `arguments` are main's, the program's name first.
std::optional<int> ReadPaneLineArgument(const QStringList &arguments);
