#include "connection/protocol.h"

#include "common/text_helpers.h"

Reactions RecogniseReply(BytesView text)
{
    Reactions reactions;
    if (ContainsMarker(text, wire::kCommandMarker)) {
        reactions.loginRefused = ContainsMarker(text, wire::kLoginRefusedMarker);
        reactions.loginAccepted = ContainsMarker(text, wire::kLoginAcceptedMarker);
    }
    reactions.configuration = ContainsMarker(text, wire::kConfigMarker);
    return reactions;
}

Bytes LoginMessage(BytesView password)
{
    Bytes message = wire::kPassMarker;
    message.append(password);
    return message;
}
