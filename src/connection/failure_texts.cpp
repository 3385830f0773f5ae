#include "connection/failure_texts.h"

#include "common/cp1252.h"

#include <QString>

#include <string>
#include <system_error>

Bytes SocketApiErrorText(BytesView description, int number, BytesView api)
{
    Bytes text = "Erreur socket Windows : ";
    text.append(description);
    text.append(" (");
    text.append(std::to_string(number));
    text.append("), avec l'API '");
    text.append(api);
    text.append("'");
    return text;
}

Bytes AsyncSocketErrorText(int number)
{
    return "Erreur socket asynchrone " + std::to_string(number);
}

Bytes PortOutOfRangeText(long long port)
{
    // Appended piece by piece: GCC 12 sees a false overlap in "'" + std::string&& at -O3.
    Bytes text = "'";
    text += std::to_string(port);
    text += "' n'est pas un num\xE9ro de port correct (1 \xE0 65535)";
    return text;
}

Bytes SystemErrorDescription(int number)
{
    // The system's wording is in the locale's encoding; the window works in the code page.
    return toBytes(QString::fromLocal8Bit(std::generic_category().message(number)));
}
