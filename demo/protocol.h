#pragma once

// The texts this service exchanges with the client, kept in one place. They are ASCII, and the
// client sends its markers exactly as written here.

#include <QByteArrayView>

namespace demo::wire {

// From the client.
inline constexpr QByteArrayView passMarker = "#PASS:";
inline constexpr QByteArrayView saveMarker = "#CONFIGSAV:";
inline constexpr QByteArrayView configCommand = "#CMD:CONFIG";
inline constexpr QByteArrayView startCommand = "#CMD:START";
inline constexpr QByteArrayView stopCommand = "#CMD:STOP";

// To the client. It looks for "#CMD:" together with "LOGIN OK" or "LOGIN ERROR", and for
// "#CONFIG:" anywhere in what it reads.
inline constexpr QByteArrayView loginAccepted = "#CMD:LOGIN OK";
inline constexpr QByteArrayView loginRefused = "#CMD:LOGIN ERROR";
inline constexpr QByteArrayView configMarker = "#CONFIG:";

inline constexpr char fieldSeparator = '#';

} // namespace demo::wire
