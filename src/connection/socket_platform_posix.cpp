// The client socket's system calls on a POSIX system (Linux).
#include "connection/socket_platform.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

SocketPlatform::Transfer transferred(ssize_t result)
{
    SocketPlatform::Transfer transfer;
    if (result > 0)
        transfer.bytes = static_cast<std::size_t>(result);
    else if (result == 0)
        transfer.ended = true;
    else if (errno == EAGAIN || errno == EWOULDBLOCK)
        transfer.wouldBlock = true;
    else
        transfer.error = errno;
    return transfer;
}

class PosixSocketPlatform final : public SocketPlatform
{
public:
    int open(int &error) override
    {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        error = socket < 0 ? errno : 0;
        return socket;
    }

    int connect(int socket, std::uint32_t ipv4, std::uint16_t port) override
    {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        peer.sin_addr.s_addr = htonl(ipv4);
        if (::connect(socket, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0 ||
            errno == EINPROGRESS || errno == EINTR)
            return 0; // the outcome arrives as the socket turning writable
        return errno;
    }

    int connectResult(int socket) override
    {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }

    Transfer peek(int socket) override
    {
        char probe = 0;
        ssize_t result = 0;
        do {
            result = ::recv(socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        } while (result < 0 && errno == EINTR);
        return transferred(result);
    }

    int available(int socket, std::size_t &count) override
    {
        int bytes = 0;
        if (::ioctl(socket, FIONREAD, &bytes) != 0)
            return errno;
        count = static_cast<std::size_t>(bytes > 0 ? bytes : 0);
        return 0;
    }

    Transfer receive(int socket, char *buffer, std::size_t size) override
    {
        ssize_t result = 0;
        do {
            result = ::recv(socket, buffer, size, MSG_DONTWAIT);
        } while (result < 0 && errno == EINTR);
        return transferred(result);
    }

    Transfer send(int socket, const char *data, std::size_t size) override
    {
        ssize_t result = 0;
        do {
            result = ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (result < 0 && errno == EINTR);
        Transfer transfer = transferred(result);
        // A stream socket that takes nothing of a text that is not empty has failed.
        if (transfer.ended) {
            transfer.ended = false;
            transfer.error = EIO;
        }
        return transfer;
    }

    void close(int socket, bool abort) override
    {
        if (abort) {
            const linger reset{1, 0};
            ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(socket);
    }
};

} // namespace

SocketPlatform &SystemSocketPlatform()
{
    static PosixSocketPlatform platform;
    return platform;
}
