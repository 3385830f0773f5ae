#include "connection/resolver.h"

#include "common/cp1252.h"
#include "connection/protocol.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

ResolveResult ResolveFirstIPv4(const Bytes &name)
{
    ResolveResult result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // A name is a C string: whatever follows a NUL byte in the box is not part of it.
    const int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (status == 0) {
        for (const addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
            if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
                const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(entry->ai_addr);
                result.ipv4 = ntohl(ipv4->sin_addr.s_addr);
                break;
            }
        }
        ::freeaddrinfo(found);
        if (!result.ipv4) {
            result.error = EAI_NONAME;
            result.description = toBytes(QString::fromLocal8Bit(::gai_strerror(EAI_NONAME)));
        }
        return result;
    }
    if (status == EAI_SYSTEM) {
        result.error = errno;
        result.description = SystemErrorDescription(result.error);
    } else {
        result.error = status;
        result.description = toBytes(QString::fromLocal8Bit(::gai_strerror(status)));
    }
    return result;
}

std::optional<std::uint32_t> NumericIPv4(const Bytes &name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return std::nullopt;
    std::optional<std::uint32_t> ipv4;
    if (found != nullptr && found->ai_family == AF_INET && found->ai_addr != nullptr)
        ipv4 = ntohl(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return ipv4;
}

Bytes HostNameToLookUp(QStringView typed)
{
    const bool ascii =
        std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        const QByteArray international = QUrl::toAce(typed.toString());
        if (!international.isEmpty())
            return international.toStdString();
    }
    return toBytes(typed);
}
