#include "connection/client_socket.h"

#include "common/failure.h"
#include "connection/protocol.h"
#include "connection/resolver.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QSocketNotifier>
#include <QThreadPool>

#include <cerrno>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameTextIgnoringCase(BytesView a, BytesView b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

Bytes sendFailureText(int error)
{
    return SocketApiErrorText(SystemErrorDescription(error), error, wire::kSendApi);
}

} // namespace

ClientSocket::ClientSocket(QObject *parent) : QObject(parent) {}

ClientSocket::~ClientSocket()
{
    // The window that listens is being destroyed: nothing may reach its handlers any more.
    blockSignals(true);
    drop();
}

void ClientSocket::setAddress(const Bytes &address)
{
    if (sameTextIgnoringCase(address, m_address))
        return;
    if (isActive())
        throw Failure(wire::kActiveChangeRefusedText);
    m_address = address;
}

void ClientSocket::setHost(const Bytes &host)
{
    if (sameTextIgnoringCase(host, m_host))
        return;
    if (isActive())
        throw Failure(wire::kActiveChangeRefusedText);
    m_host = host;
}

void ClientSocket::setPort(std::int64_t port)
{
    if (port < 1 || port > 65535)
        throw Failure(PortOutOfRangeText(port));
    if (port == m_port)
        return;
    if (isActive())
        throw Failure(wire::kActiveChangeRefusedText);
    m_port = static_cast<int>(port);
}

void ClientSocket::open()
{
    if (m_state == State::Connected)
        return;
    drop();

    const Bytes name = m_host.empty() ? m_address : m_host;
    if (name.empty()) {
        emit disconnected();
        throw Failure(wire::kNoAddressText);
    }

    // The system's resolver blocks, so it runs on a pool thread; only its result comes back
    // to the window thread, and only while this attempt is still the current one.
    m_state = State::Resolving;
    const std::uint64_t attempt = m_attempt;
    auto promise = std::make_shared<QPromise<ResolveResult>>();
    auto *watcher = new QFutureWatcher<ResolveResult>(this);
    m_lookup = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, attempt] {
        watcher->deleteLater();
        if (attempt != m_attempt || m_state != State::Resolving)
            return;
        m_lookup = nullptr;
        const ResolveResult result = watcher->future().result();
        if (!result.ipv4) {
            m_state = State::Closed;
            emit disconnected();
            emit failed(SocketApiErrorText(result.description, result.error, wire::kLookupApi));
            return;
        }
        startConnecting(*result.ipv4);
    });
    promise->start();
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, name] {
        promise->addResult(ResolveFirstIPv4(name));
        promise->finish();
    });
}

void ClientSocket::startConnecting(std::uint32_t ipv4)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        const int error = errno;
        m_state = State::Closed;
        emit failed(AsyncSocketErrorText(error));
        return;
    }
    m_state = State::Connecting;
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ClientSocket::onReadable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ClientSocket::onWritable);
    watch(false, true);

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(m_port));
    peer.sin_addr.s_addr = htonl(ipv4);
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0 ||
        errno == EINPROGRESS || errno == EINTR) {
        return; // the outcome arrives as the socket turning writable
    }
    const int error = errno;
    drop();
    emit failed(AsyncSocketErrorText(error));
}

void ClientSocket::onWritable()
{
    if (m_state == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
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
    char probe = 0;
    const ssize_t peeked = ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) {
        emit dataArrived();
        return;
    }
    if (peeked < 0 && (wouldBlock(errno) || errno == EINTR))
        return;
    const int error = peeked < 0 ? errno : 0;
    drop();
    emit disconnected();
    if (error != 0)
        emit failed(AsyncSocketErrorText(error));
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
    m_outgoing.append(text);
    int error = 0;
    if (!flushOutgoing(error)) {
        drop();
        emit disconnected();
        throw Failure(sendFailureText(error));
    }
    watch(true, !m_outgoing.empty());
}

bool ClientSocket::flushOutgoing(int &error)
{
    while (!m_outgoing.empty()) {
        const ssize_t sent =
            ::send(m_fd, m_outgoing.data(), m_outgoing.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            m_outgoing.erase(0, static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && wouldBlock(errno))
            return true; // the rest goes when the socket turns writable
        error = sent < 0 ? errno : EIO;
        return false;
    }
    return true;
}

Bytes ClientSocket::receiveText()
{
    if (m_state != State::Connected)
        return {};
    int error = 0;
    int available = 0;
    Bytes text;
    if (::ioctl(m_fd, FIONREAD, &available) != 0) {
        error = errno;
    } else {
        // Only what has arrived is taken, so that an error behind the data stays for the
        // next notification, which reports it as the end of the connection.
        text.resize(static_cast<std::size_t>(available > 0 ? available : 0));
        std::size_t taken = 0;
        while (taken < text.size()) {
            const ssize_t got =
                ::recv(m_fd, text.data() + taken, text.size() - taken, MSG_DONTWAIT);
            if (got > 0) {
                taken += static_cast<std::size_t>(got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0 || wouldBlock(errno))
                break;
            error = errno;
            break;
        }
        text.resize(taken);
    }
    if (error != 0) {
        drop();
        emit disconnected();
        throw Failure(SocketApiErrorText(SystemErrorDescription(error), error, wire::kRecvApi));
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
    ++m_attempt;
    if (m_lookup) {
        // The lookup itself cannot be called off; its result is simply never looked at.
        m_lookup->disconnect(this);
        m_lookup->deleteLater();
        m_lookup = nullptr;
    }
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
        ::close(m_fd);
        m_fd = -1;
    }
    m_outgoing.clear();
    m_state = State::Closed;
}
