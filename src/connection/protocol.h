#pragma once

#include "common/bytes.h"

// The texts this client exchanges with the service and the failure texts of its connection,
// in one place. All markers are ASCII; the failure texts are Windows-1252.
namespace wire {

// Sent by the client, exactly as written, with any argument appended directly.
inline constexpr char kPassMarker[] = "#PASS:";
inline constexpr char kConfigCommand[] = "#CMD:CONFIG";
inline constexpr char kStartCommand[] = "#CMD:START";
inline constexpr char kStopCommand[] = "#CMD:STOP";
inline constexpr char kConfigSaveMarker[] = "#CONFIGSAV:";

// Looked for in what the service sends, anywhere and without regard to letter case.
inline constexpr char kCommandMarker[] = "#CMD:";
inline constexpr char kLoginRefusedMarker[] = "LOGIN ERROR";
inline constexpr char kLoginAcceptedMarker[] = "LOGIN OK";
inline constexpr char kConfigMarker[] = "#CONFIG:";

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

} // namespace wire

// What one received text asks of the client. The reactions are carried out in the order of
// the members; a text may ask for several, even for a refusal and an acceptance together.
struct Reactions
{
    bool loginRefused = false;
    bool loginAccepted = false;
    bool configuration = false; // the whole text is the configuration message

    friend bool operator==(const Reactions &, const Reactions &) = default;
};

// "LOGIN ERROR" and "LOGIN OK" count only in a text that also holds "#CMD:"; every marker may
// stand anywhere and in any letter case. A text that asks for nothing is ignored.
Reactions RecogniseReply(BytesView text);

// "#PASS:" followed by the password; an empty password gives the marker alone.
Bytes LoginMessage(BytesView password);

// "Erreur socket Windows : <description> (<number>), avec l'API '<api>'".
Bytes SocketApiErrorText(BytesView description, int number, BytesView api);

// "Erreur socket asynchrone <number>": a connection that could not be made or that ended
// with an error.
Bytes AsyncSocketErrorText(int number);

// A port that is a whole number but not one a connection can go to.
Bytes PortOutOfRangeText(long long port);

// The operating system's description of an errno value, in Windows-1252.
Bytes SystemErrorDescription(int number);
