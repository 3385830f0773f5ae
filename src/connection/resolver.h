#pragma once

#include "common/bytes.h"

#include <cstdint>
#include <optional>

// What resolving a name gave: its first IPv4 address, or the resolver's error.
struct ResolveResult
{
    std::optional<std::uint32_t> ipv4; // in host byte order
    int error = 0;                     // the resolver's error number when there is no address
    Bytes description;                 // the resolver's text for it, in Windows-1252
};

// Resolves a host name or a dotted IPv4 address (which resolves to itself) to its first IPv4
// address. It blocks for as long as the system's resolver takes, so the window never calls it
// on its own thread (see ClientSocket::open).
ResolveResult ResolveFirstIPv4(const Bytes &name);
