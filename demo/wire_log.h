#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QTcpSocket;

namespace demo {

inline constexpr qsizetype logCutLength = 200;

// Makes bytes safe for one log line: bytes outside printable ASCII become \xNN and a backslash
// becomes "\\", so that a line is always one line and the original bytes can be told apart.
// Past `limit` bytes the rest is left out and "... (N bytes)" says how long the whole was.
[[nodiscard]] QByteArray printable(QByteArrayView bytes, qsizetype limit = logCutLength);

// Whatever follows a login marker, in any letter case and wherever it stands, becomes "******".
// The length is not kept either: it would tell how long the password is.
[[nodiscard]] QByteArray maskPassword(QByteArrayView message);

// How the log names a client: "a.b.c.d:port", or "[v6]:port".
[[nodiscard]] QByteArray describePeer(const QTcpSocket &socket);

// What the log shows of a message from a client: masked, then made printable.
[[nodiscard]] QByteArray describeReceived(QByteArrayView message);

} // namespace demo
