#pragma once

#include "common/bytes.h"

// The failure texts of the connection, in the system's language and in Windows-1252: what the
// error box shows when the socket or its name lookup fails.
namespace connection_failure {

// The names of the socket operations that a socket failure text gives.
inline constexpr char kLookupApi[] = "ASync Lookup";
inline constexpr char kSendApi[] = "send";
inline constexpr char kRecvApi[] = "recv";

inline constexpr char kActiveChangeRefusedText[] =
    "Modification de valeur impossible lorsque le socket est actif";
// "\351" is "é" in the code page; a hexadecimal escape would swallow the letters after it.
inline constexpr char kNoAddressText[] = "Aucune adresse sp\351cifi\351e";
// Shown for a login refusal when the language text is too short to hold the refusal entry.
inline constexpr char kRefusalFallbackText[] = "Identification refus\351e par le service";

} // namespace connection_failure

// "Erreur socket Windows : <description> (<number>), avec l'API '<api>'".
Bytes SocketApiErrorText(BytesView description, int number, BytesView api);

// "Erreur socket asynchrone <number>": a connection that could not be made or that ended
// with an error.
Bytes AsyncSocketErrorText(int number);

// A port that is a whole number but not one a connection can go to.
Bytes PortOutOfRangeText(long long port);

// The operating system's description of an errno value, in Windows-1252.
Bytes SystemErrorDescription(int number);
