#include "connection/client_socket.h"

#include "common/ascii.h"
#include "common/failure.h"
#include "common/wipe.h"
#include "connection/failure_texts.h"
#include "connection/protocol.h"

#include <QSocketNotifier>

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

Bytes sendFailureText(int error)
{
    return SocketApiErrorText(SystemErrorDescription(error), error, connection_failure::kSendApi);
}

} // namespace

// Where lookup threads hand their results to the socket. The socket lets go of it when it is
// destroyed; a lookup that comes back later finds nobody and delivers nothing.
struct ClientSocket::LookupHandoff
{
    std::mutex mutex;
    ClientSocket *socket = nullptr;
};

ClientSocket::ClientSocket(QObject *parent)
    : QObject(parent), m_handoff(std::make_shared<LookupHandoff>())
{
    m_handoff->socket = this;
}

ClientSocket::~ClientSocket()
{
    {
        const std::lock_guard lock(m_handoff->mutex);
        m_handoff->socket = nullptr;
    }
    // The window that listens is being destroyed: nothing may reach its handlers any more.
    blockSignals(true);
    drop();
}

void ClientSocket::setAddress(const Bytes &address)
{
    if (EqualsIgnoringAsciiCase(address, m_address))
        return;
    if (isActive())
        throw Failure(connection_failure::kActiveChangeRefusedText);
    m_address = address;
}

void ClientSocket::setHost(const Bytes &host)
{
    if (EqualsIgnoringAsciiCase(host, m_host))
        return;
    if (isActive())
        throw Failure(connection_failure::kActiveChangeRefusedText);
    m_host = host;
}

void ClientSocket::setPort(std::int64_t port)
{
    if (port < 1 || port > 65535)
        throw Failure(PortOutOfRangeText(port));
    if (port == m_port)
        return;
    if (isActive())
        throw Failure(connection_failure::kActiveChangeRefusedText);
    m_port = static_cast<int>(port);
}

void ClientSocket::open()
{
    if (m_state == State::Connected)
        return;
    drop();
    m_lastError = 0;

    const Bytes name = m_host.empty() ? m_address : m_host;
    if (name.empty()) {
        emit disconnected();
        throw Failure(connection_failure::kNoAddressText);
    }

    m_state = State::Resolving;
    const std::uint64_t attempt = m_attempt;
    if (const std::optional<std::uint32_t> ipv4 = NumericIPv4(name)) {
        // A dotted address needs no lookup; the attempt still goes on from the event loop, as
        // every attempt does, once the handler that opened has returned.
        ResolveResult result;
        result.ipv4 = ipv4;
        resolvedLater(attempt, result);
        return;
    }
    startLookup(name);
}

void ClientSocket::startLookup(const Bytes &name)
{
    // The system's resolver blocks, for as long as a silent name server makes it wait, and
    // cannot be called off. So each lookup has a thread of its own that nobody waits for: an
    // abandoned lookup holds up neither a later one nor the end of the program, and only its
    // result comes back to the window thread, where an earlier attempt's result is dropped.
    const std::uint64_t attempt = m_attempt;
    try {
        std::thread([handoff = m_handoff, resolve = m_resolver, name, attempt] {
            const ResolveResult result = resolve(name);
            const std::lock_guard lock(handoff->mutex);
            if (ClientSocket *socket = handoff->socket)
                socket->resolvedLater(attempt, result);
        }).detach();
    } catch (const std::system_error &error) {
        // No thread to look the name up on: the attempt fails as a lookup that failed.
        ResolveResult result;
        result.error = error.code().value();
        result.description = SystemErrorDescription(result.error);
        resolvedLater(attempt, result);
    }
}

void ClientSocket::resolvedLater(std::uint64_t attempt, const ResolveResult &result)
{
    QMetaObject::invokeMethod(
        this, [this, attempt, result] { onResolved(attempt, result); }, Qt::QueuedConnection);
}

void ClientSocket::onResolved(std::uint64_t attempt, const ResolveResult &result)
{
    if (attempt != m_attempt || m_state != State::Resolving)
        return;
    if (!result.ipv4) {
        m_state = State::Closed;
        m_lastError = result.error;
        emit disconnected();
        emit failed(
            SocketApiErrorText(result.description, result.error, connection_failure::kLookupApi));
        return;
    }
    startConnecting(*result.ipv4);
}

void ClientSocket::startConnecting(std::uint32_t ipv4)
{
    int error = 0;
    m_fd = m_platform->open(error);
    if (m_fd < 0) {
        m_state = State::Closed;
        m_lastError = error;
        emit failed(AsyncSocketErrorText(error));
        return;
    }
    m_state = State::Connecting;
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ClientSocket::onReadable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ClientSocket::onWritable);
    watch(false, true);

    error = m_platform->connect(m_fd, ipv4, static_cast<std::uint16_t>(m_port));
    if (error == 0)
        return; // the outcome arrives as the socket turning writable
    m_lastError = error;
    drop();
    emit failed(AsyncSocketErrorText(error));
}

void ClientSocket::onWritable()
{
    if (m_state == State::Connecting) {
        const int error = m_platform->connectResult(m_fd);
        if (error != 0) {
            m_lastError = error;
            drop();
            emit failed(AsyncSocketErrorText(error));
            return;
        }
        m_state = State::Connected;
        watch(true, false);
        emit connected();
        return;
    }
    if (m_state != State::Connected)
        return;
    int error = 0;
    if (!flushOutgoing(error)) {
        m_lastError = error;
        drop();
        emit disconnected();
        emit failed(sendFailureText(error));
        return;
    }
    watch(true, !m_outgoing.empty());
}

void ClientSocket::onReadable()
{
    if (m_state != State::Connected)
        return;
    // Looking without taking tells data from the end of the connection; the data itself is
    // for the receiver to read.
    const SocketPlatform::Transfer peeked = m_platform->peek(m_fd);
    if (peeked.bytes > 0) {
        emit dataArrived();
        return;
    }
    if (peeked.wouldBlock)
        return;
    m_lastError = peeked.error;
    drop();
    emit disconnected();
    if (peeked.error != 0)
        emit failed(AsyncSocketErrorText(peeked.error));
}

void ClientSocket::close()
{
    if (m_state != State::Connected) {
        drop();
        return;
    }
    drop();
    emit disconnected();
}

void ClientSocket::sendText(BytesView text)
{
    if (m_state != State::Connected || text.empty())
        return;
    AppendWiping(m_outgoing, text);
    int error = 0;
    if (!flushOutgoing(error)) {
        m_lastError = error;
        drop();
        emit disconnected();
        throw Failure(sendFailureText(error));
    }
    watch(true, !m_outgoing.empty());
}

bool ClientSocket::flushOutgoing(int &error)
{
    while (!m_outgoing.empty()) {
        const SocketPlatform::Transfer sent =
            m_platform->send(m_fd, m_outgoing.data(), m_outgoing.size());
        if (sent.bytes > 0) {
            m_outgoing.erase(0, sent.bytes);
            continue;
        }
        if (sent.wouldBlock)
            return true; // the rest goes when the socket turns writable
        error = sent.error != 0 ? sent.error : EIO;
        return false;
    }
    // What went out may have held the password: no copy of it stays behind in the buffer.
    WipeBytes(m_outgoing);
    return true;
}

Bytes ClientSocket::receiveText()
{
    if (m_state != State::Connected)
        return {};
    std::size_t available = 0;
    int error = m_platform->available(m_fd, available);
    Bytes text;
    if (error == 0) {
        // Only what has arrived is taken, so that an error behind the data stays for the
        // next notification, which reports it as the end of the connection.
        text.resize(available);
        std::size_t taken = 0;
        while (taken < text.size()) {
            const SocketPlatform::Transfer got =
                m_platform->receive(m_fd, text.data() + taken, text.size() - taken);
            if (got.bytes > 0) {
                taken += got.bytes;
                continue;
            }
            error = got.error;
            break;
        }
        text.resize(taken);
    }
    if (error != 0) {
        m_lastError = error;
        drop();
        emit disconnected();
        throw Failure(
            SocketApiErrorText(SystemErrorDescription(error), error, connection_failure::kRecvApi));
    }
    return text;
}

void ClientSocket::watch(bool read, bool write)
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(read);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(write);
}

void ClientSocket::drop()
{
    // A lookup still running cannot be called off; its result is simply never looked at.
    ++m_attempt;
    // A notifier may be the one whose signal is running further up the stack, so it is
    // silenced now and deleted later.
    for (QSocketNotifier **notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->disconnect(this);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (m_fd >= 0) {
        // The protocol has no framing: a message cut short and followed by an orderly close
        // would look whole to the service, which would store it. With part of a message still
        // waiting here, the connection ends with a reset instead, and the service sees an
        // abort. What the system has already taken goes out before an orderly close as usual.
        m_platform->close(m_fd, !m_outgoing.empty());
        m_fd = -1;
    }
    WipeBytes(m_outgoing);
    m_state = State::Closed;
}
