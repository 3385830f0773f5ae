#include "connection/resolver.h"

#include "common/cp1252.h"
#include "connection/protocol.h"

#include <QString>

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
