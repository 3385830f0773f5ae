#pragma once

#include <cstddef>
#include <cstdint>

// The system calls of the client socket, the one part of it that is neither standard C++ nor
// Qt: a small interface, implemented for POSIX systems in socket_platform_posix.cpp. Another
// platform's implementation would stand beside that file; tests put in one that fails a call.
// No call blocks; each reports a failure by the system's error number.
class SocketPlatform
{
public:
    // What one transfer did: moved `bytes`, found the connection's orderly end, found nothing
    // to do for now (`wouldBlock`), or failed with `error`.
    struct Transfer
    {
        std::size_t bytes = 0;
        int error = 0;
        bool wouldBlock = false;
        bool ended = false;
    };

    virtual ~SocketPlatform() = default;

    // A new non-blocking TCP socket: its descriptor, or -1 with `error` set.
    virtual int open(int &error) = 0;
    // Starts connecting to an IPv4 address (host byte order): 0 while it is under way or once
    // it is made, otherwise why it failed at once.
    virtual int connect(int socket, std::uint32_t ipv4, std::uint16_t port) = 0;
    // Once the socket has turned writable: 0 when the connection is made, else why not.
    virtual int connectResult(int socket) = 0;
    // Looks at what has arrived without taking it: data (one byte or more), the end, a failure.
    virtual Transfer peek(int socket) = 0;
    // How many bytes have arrived and wait to be read; 0, or the failure.
    virtual int available(int socket, std::size_t &count) = 0;
    virtual Transfer receive(int socket, char *buffer, std::size_t size) = 0;
    virtual Transfer send(int socket, const char *data, std::size_t size) = 0;
    // Closes the socket; with `abort`, the connection ends with a reset, not an orderly close.
    virtual void close(int socket, bool abort) = 0;
};

// This system's implementation, for the whole run.
SocketPlatform &SystemSocketPlatform();
