#pragma once

#include "common/bytes.h"

#include <QStringView>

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

// A dotted IPv4 address as the resolver reads one ("127.0.0.1", also the classic short forms
// such as "127.1"), without asking anything of the name service; nothing for any other name.
std::optional<std::uint32_t> NumericIPv4(const Bytes &name);

// The name that a typed address is looked up by. A name all in ASCII is taken as typed. One in
// letters outside ASCII is looked up in its international (IDNA) form, as browsers do; one
// that has no such form keeps its Windows-1252 bytes, which the resolver does not find.
Bytes HostNameToLookUp(QStringView typed);
