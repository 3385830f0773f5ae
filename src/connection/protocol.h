#pragma once

#include "common/bytes.h"

// The texts this client exchanges with the service, in one place, all ASCII. The failure texts
// of the connection are in failure_texts.h.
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
