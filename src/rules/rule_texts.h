#pragma once

// The markers and commands are the wire catalogue's (connection/protocol.h); what only the two
// configuration forms use is here.
inline constexpr char kFieldSeparator[] = "#";
