#pragma once

#include "common/bytes.h"
#include "connection/resolver.h"
#include "connection/socket_platform.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class QSocketNotifier;

// The non-blocking TCP client socket of the main window. It works on the window thread: the
// name is resolved off the thread, and every event (connected, data arrived, disconnected, an
// asynchronous failure) arrives as a signal from the window's event loop.
//
// It drives a native socket rather than a QTcpSocket because the connection controller needs
// what QTcpSocket hides: QTcpSocket reports a connection reset by the peer exactly like an
// orderly close, and it sends from its own buffer later, so a failing send could not end the
// handler that sent. Numbers and descriptions in the failure texts are the system's errno and
// its text, and the resolver's own error for a name that does not resolve.
class ClientSocket : public QObject
{
    Q_OBJECT

public:
    explicit ClientSocket(QObject *parent = nullptr);
    // Drops an open connection without a signal and without sending anything more.
    ~ClientSocket() override;

    ClientSocket(const ClientSocket &) = delete;
    ClientSocket &operator=(const ClientSocket &) = delete;

    // While the connection is established, a different value is refused with a Failure; the
    // value held is no change (address and host compared without regard to letter case).
    void setAddress(const Bytes &address);
    void setHost(const Bytes &host);
    // A port outside 1 to 65535 is refused with a Failure as well.
    void setPort(std::int64_t port);
    const Bytes &address() const { return m_address; }
    const Bytes &host() const { return m_host; }
    int port() const { return m_port; }

    // True from the connected signal to the end of the connection.
    bool isActive() const { return m_state == State::Connected; }
    // True while a name is being resolved or a connection being made.
    bool isOpening() const { return m_state == State::Resolving || m_state == State::Connecting; }

    // Resolves the host (or, without one, the address) and connects to its first IPv4
    // address, without blocking. An established connection is left as it is; an attempt still
    // under way is abandoned quietly and a new one begins. With neither host nor address it
    // signals disconnected() and then fails with "Aucune adresse spécifiée".
    void open();
    // Closes an established connection and signals disconnected() before returning; an
    // attempt still under way is abandoned quietly. A connection that still holds part of a
    // message ends with a reset rather than an orderly close (so does the destructor's), so
    // that the service never takes a message cut short for a whole one.
    void close();

    // Hands the whole text to the connection in one send. Nothing happens on a connection
    // that is not established or for an empty text. What the system cannot take at once is
    // sent, in order, as soon as it can; what was sent, or dropped with the connection, is
    // wiped from the socket's memory, since it may have held the password. A failed send closes the
    // connection, signals disconnected() and fails with the "send" failure text.
    void sendText(BytesView text);
    // Everything that has arrived and was not read yet, as one text. A failed read closes the
    // connection, signals disconnected() and fails with the "recv" failure text.
    Bytes receiveText();

    // The native descriptor of the connection, -1 without one.
    int descriptor() const { return m_fd; }
    // The system's error number behind the last failure of this attempt or connection, set
    // before its signals are emitted or its Failure thrown; 0 after an orderly end, and again
    // at every open(). The failure texts carry it too, but as words of the window's language.
    int lastError() const { return m_lastError; }

    // The step that turns a name into an address; it runs off the window thread and may block
    // for as long as the system's resolver takes. ResolveFirstIPv4 unless tests put another.
    using Resolver = std::function<ResolveResult(const Bytes &name)>;
    void setResolver(Resolver resolver) { m_resolver = std::move(resolver); }
    // The system calls the socket makes; SystemSocketPlatform() unless tests put another. It
    // must outlive the socket.
    void setPlatform(SocketPlatform &platform) { m_platform = &platform; }

signals:
    void connected();
    // Data has arrived; the receiver reads it with receiveText(), or the signal comes again.
    void dataArrived();
    void disconnected();
    // A failure that happened outside any handler: a name that does not resolve, a connection
    // that could not be made or ended with an error, a late send that failed.
    void failed(const Bytes &description);

private:
    enum class State
    {
        Closed,
        Resolving,
        Connecting,
        Connected
    };

    struct LookupHandoff;
    void startLookup(const Bytes &name);
    // Hands a result to onResolved from the socket's event loop; safe from any thread while
    // the socket lives (a lookup thread calls it under the hand-off's lock).
    void resolvedLater(std::uint64_t attempt, const ResolveResult &result);
    void onResolved(std::uint64_t attempt, const ResolveResult &result);
    void startConnecting(std::uint32_t ipv4);
    void onWritable();
    void onReadable();
    bool flushOutgoing(int &error);
    void watch(bool read, bool write);
    // Ends the current attempt or connection without any signal.
    void drop();

    State m_state = State::Closed;
    Bytes m_address;
    Bytes m_host;
    int m_port = 0;
    int m_fd = -1;
    int m_lastError = 0;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    std::uint64_t m_attempt = 0;              // a result of an earlier attempt is ignored
    std::shared_ptr<LookupHandoff> m_handoff; // where lookup threads hand their results
    Bytes m_outgoing;                         // what the system could not take yet
    Resolver m_resolver = ResolveFirstIPv4;
    SocketPlatform *m_platform = &SystemSocketPlatform();
};
