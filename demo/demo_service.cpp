#include "demo_service.h"

#include "password.h"
#include "protocol.h"
#include "wire_log.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <optional>
#include <utility>

namespace demo {

namespace {

// People trying the service with a terminal send a line end after each command.
QByteArrayView withoutLineEnd(QByteArrayView message)
{
    while (!message.isEmpty() && (message.back() == '\n' || message.back() == '\r')) {
        message.chop(1);
    }
    return message;
}

// "10 s" for whole seconds, "300 ms" otherwise.
QByteArray describeDuration(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0) {
        return QByteArray::number(qint64(duration.count() / 1000)) + " s";
    }
    return QByteArray::number(qint64(duration.count())) + " ms";
}

} // namespace

// One client connection: gathers the bytes of each message and answers it through the service.
// It also bounds what the peer can hold: the time to log in, the wrong passwords, the replies it
// leaves unread and the time it may stay silent once logged in. A login that must wait for the
// wrong passwords of its peer waits here, and the connection takes no other message meanwhile.
class Session : public QObject
{
    friend class DemoService;

public:
    Session(DemoService &service, QTcpSocket *socket, const QHostAddress &address)
        : m_service(service), m_socket(socket), m_peer(describePeer(*socket)), m_address(address)
    {
        m_service.m_sessions.insert(this);
        m_socket->setParent(this);
        // Bounds what Qt holds between two reads; readArrived() caps the message itself.
        m_socket->setReadBufferSize(qint64{64} * 1024);
        connect(m_socket, &QTcpSocket::readyRead, this, &Session::readArrived);
        connect(m_socket, &QTcpSocket::disconnected, this, &Session::closed);
        note("connected");
        startDeadline(m_service.m_loginTimeout);
        m_service.listNotLoggedIn(*this);
    }
    ~Session() override
    {
        stopGap();
        stopDeadline();
        stopLoginWait();
        m_service.unlistNotLoggedIn(*this);
        m_service.m_sessions.erase(this);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    [[nodiscard]] bool loggedIn() const { return m_loggedIn; }
    [[nodiscard]] const QHostAddress &address() const { return m_address; }
    [[nodiscard]] bool loginWaiting() const { return m_loginWait.has_value(); }

    // The time to log in stops while the login waits its turn.
    void holdLogin(QByteArrayView password, std::chrono::milliseconds wait)
    {
        m_heldPassword = password.toByteArray();
        if (!m_idleDeadline && m_deadline) {
            m_loginTimeLeft = std::max(std::chrono::ceil<std::chrono::milliseconds>(
                                           m_deadlineEnd - std::chrono::steady_clock::now()),
                                       std::chrono::milliseconds::zero());
            stopDeadline();
        }
        startLoginWait(wait);
    }

    // From the first login on, the connection is held to the idle time-out instead, and is no
    // longer closed for a newcomer.
    void loginAnswered(bool accepted)
    {
        m_loggedIn = accepted;
        if (accepted && !m_idleDeadline) {
            m_idleDeadline = true;
            startDeadline(m_service.m_idleTimeout);
        }
        if (accepted) {
            m_service.unlistNotLoggedIn(*this);
        } else {
            ++m_wrongPasswords;
        }
    }

    // The next reply is the last: the connection closes once it is sent, saying `why`.
    void closeAfterNextReply(QByteArrayView why) { m_lastReplyWhy = why.toByteArray(); }

    // Makes room for a newcomer.
    void closeForNewcomer(const QByteArray &why)
    {
        note("-- " + why);
        closeNow();
    }

    void note(QByteArrayView text)
    {
        QByteArray line = m_peer;
        line.append(' ').append(text);
        m_service.logLine(line);
    }

private:
    // The session's timers, on the service's one timer for all sessions (Qt's own timers slow
    // down with every one more of them that runs): the silence that ends a message, the
    // time-out that closes the connection, and the wait of a login after wrong passwords. None
    // is ever early, so that a time-out the log names is never cut short.
    void startGap()
    {
        stopGap();
        m_gap = m_service.m_deadlines.start(DemoService::messageGap, [this] {
            m_gap.reset();
            finishMessage();
        });
    }
    void stopGap()
    {
        if (const std::optional<Deadlines::Ticket> gap = std::exchange(m_gap, std::nullopt))
            m_service.m_deadlines.stop(*gap);
    }
    void startDeadline(std::chrono::milliseconds length)
    {
        stopDeadline();
        m_deadlineLength = length;
        m_deadlineEnd = std::chrono::steady_clock::now() + length;
        m_deadline = m_service.m_deadlines.start(length, [this] {
            m_deadline.reset();
            deadlinePassed();
        });
    }
    void stopDeadline()
    {
        if (const std::optional<Deadlines::Ticket> deadline =
                std::exchange(m_deadline, std::nullopt))
            m_service.m_deadlines.stop(*deadline);
    }
    void startLoginWait(std::chrono::milliseconds length)
    {
        stopLoginWait();
        m_loginWait = m_service.m_deadlines.start(length, [this] {
            m_loginWait.reset();
            loginWaitOver();
        });
    }
    void stopLoginWait()
    {
        if (const std::optional<Deadlines::Ticket> wait = std::exchange(m_loginWait, std::nullopt))
            m_service.m_deadlines.stop(*wait);
    }

    void readArrived()
    {
        if (m_dropped) {
            // Read and forgotten: bytes left unread would turn the close into a reset, which
            // may take the last reply with it.
            m_socket->skip(m_socket->bytesAvailable());
            return;
        }
        const QByteArray data = m_socket->readAll();
        if (m_pending.size() + data.size() > DemoService::maxMessageBytes) {
            note("-- message longer than " + QByteArray::number(DemoService::maxMessageBytes) +
                 " bytes, dropping the connection");
            closeNow();
            return;
        }
        if (m_idleDeadline) {
            startDeadline(m_deadlineLength);
        }
        m_pending.append(data);
        startGap();
    }

    void finishMessage()
    {
        const QByteArray message = std::exchange(m_pending, {});
        if (message.isEmpty()) {
            return;
        }
        sendReply(m_service.handleMessage(*this, message));
    }

    void loginWaitOver()
    {
        // Another connection's wrong password may have come first and put the turn off again.
        const std::chrono::milliseconds wait =
            m_service.m_peers.loginWait(m_address, PeerTable::Clock::now());
        if (wait > std::chrono::milliseconds::zero()) {
            note("-- login waits " + describeDuration(wait) +
                 " more, after a wrong password on another connection");
            startLoginWait(wait);
            return;
        }
        if (!m_idleDeadline) {
            startDeadline(m_loginTimeLeft);
        }
        sendReply(m_service.checkLogin(*this, std::exchange(m_heldPassword, {})));
    }

    void sendReply(const QByteArray &reply)
    {
        if (reply.isEmpty()) {
            return;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            note("-- gone before the reply");
            return;
        }
        if (m_socket->bytesToWrite() + reply.size() > DemoService::maxUnsentBytes) {
            note("-- more than " + QByteArray::number(DemoService::maxUnsentBytes) +
                 " bytes of replies not read, closing");
            closeNow();
            return;
        }
        // One write, so that the reply reaches the client in one read.
        m_socket->write(reply);
        note("-> " + printable(reply));
        if (m_wrongPasswords >= DemoService::maxWrongPasswords) {
            note("-- " + QByteArray::number(DemoService::maxWrongPasswords) +
                 " wrong passwords, closing");
            closeAfterReply();
        } else if (!m_lastReplyWhy.isEmpty()) {
            note("-- " + m_lastReplyWhy + ", closing");
            closeAfterReply();
        }
    }

    void deadlinePassed()
    {
        // A connection that is already closing was only given this long to take its last reply.
        if (!m_dropped) {
            note(m_idleDeadline
                     ? "-- idle for " + describeDuration(m_service.m_idleTimeout) + ", closing"
                     : "-- no login within " + describeDuration(m_service.m_loginTimeout) +
                           ", closing");
        }
        closeNow();
    }

    void stopReading()
    {
        m_dropped = true;
        m_pending.clear();
        stopGap();
        stopLoginWait();
        m_heldPassword.clear();
    }

    void closeNow()
    {
        stopReading();
        stopDeadline();
        m_socket->abort();
        // A socket that was gone before it was handed over never reports its end.
        closed();
    }

    // Lets the reply go out first. A peer that never reads it gets as long as it had to log in.
    void closeAfterReply()
    {
        stopReading();
        startDeadline(m_service.m_loginTimeout);
        m_socket->disconnectFromHost();
    }

    void closed()
    {
        if (m_done) {
            return;
        }
        m_done = true;
        if (!m_dropped) {
            // A client may send its last message and close at once; what it sent still counts.
            m_pending.append(m_socket->readAll());
            stopGap();
            finishMessage();
        }
        stopDeadline();
        stopLoginWait();
        m_service.unlistNotLoggedIn(*this);
        note("disconnected");
        --m_service.m_sessionCount;
        m_service.m_peers.disconnect(m_address, PeerTable::Clock::now());
        deleteLater();
    }

    DemoService &m_service;
    QTcpSocket *m_socket;
    QByteArray m_peer;
    QHostAddress m_address;
    std::optional<Deadlines::Ticket> m_gap;
    std::optional<Deadlines::Ticket> m_deadline;
    std::chrono::milliseconds m_deadlineLength{0};
    std::chrono::steady_clock::time_point m_deadlineEnd;
    std::optional<Deadlines::Ticket> m_loginWait;
    std::chrono::milliseconds m_loginTimeLeft{0};
    QByteArray m_heldPassword;
    QByteArray m_pending;
    QByteArray m_lastReplyWhy;
    // Its places in the service's lists of connections that have not logged in, while it is in
    // them.
    std::list<Session *>::iterator m_inNotLoggedIn;
    std::list<Session *>::iterator m_inPeerNotLoggedIn;
    bool m_listed = false;
    int m_wrongPasswords = 0;
    bool m_loggedIn = false;
    bool m_idleDeadline = false;
    bool m_dropped = false;
    bool m_done = false;
};

DemoService::DemoService(QByteArray password, QObject *parent)
    : QObject(parent), m_password(std::move(password)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &DemoService::acceptConnections);
}

DemoService::~DemoService()
{
    // The sessions stop their timers as they go, before the timer they share goes.
    while (!m_sessions.empty())
        delete *m_sessions.begin();
}

void DemoService::setMaxSessions(int count)
{
    m_maxSessions = count;
    // A fleet connects all at once: the connections waiting to be accepted must fit the queue.
    m_server->setListenBacklogSize(std::max(m_server->listenBacklogSize(), count));
}

bool DemoService::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

QString DemoService::errorString() const
{
    return m_server->errorString();
}

QHostAddress DemoService::serverAddress() const
{
    return m_server->serverAddress();
}

quint16 DemoService::serverPort() const
{
    return m_server->serverPort();
}

void DemoService::listNotLoggedIn(Session &session)
{
    std::list<Session *> &ofPeer = m_peerNotLoggedIn[session.address()];
    session.m_inNotLoggedIn = m_notLoggedIn.insert(m_notLoggedIn.end(), &session);
    session.m_inPeerNotLoggedIn = ofPeer.insert(ofPeer.end(), &session);
    session.m_listed = true;
}

void DemoService::unlistNotLoggedIn(Session &session)
{
    if (!std::exchange(session.m_listed, false)) {
        return;
    }
    m_notLoggedIn.erase(session.m_inNotLoggedIn);
    const auto ofPeer = m_peerNotLoggedIn.find(session.address());
    ofPeer->second.erase(session.m_inPeerNotLoggedIn);
    if (ofPeer->second.empty()) {
        m_peerNotLoggedIn.erase(ofPeer);
    }
}

bool DemoService::closeOldestNotLoggedIn(const QHostAddress *peer, const QByteArray &why)
{
    Session *oldest = nullptr;
    if (peer == nullptr) {
        oldest = m_notLoggedIn.empty() ? nullptr : m_notLoggedIn.front();
    } else if (const auto ofPeer = m_peerNotLoggedIn.find(*peer);
               ofPeer != m_peerNotLoggedIn.end()) {
        oldest = ofPeer->second.front();
    }
    if (oldest == nullptr) {
        return false;
    }
    // Its place is free once this returns: the close counts it out at once.
    oldest->closeForNewcomer(why);
    return true;
}

void DemoService::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        const QHostAddress address = PeerTable::keyOf(socket->peerAddress());
        // Written only when a cap is reached: a fleet connects thousands of times at once.
        const auto ofPeer = [&] {
            return "too many connections from " + PeerTable::describe(address) + " (" +
                   QByteArray::number(m_maxSessionsPerPeer) + ')';
        };
        const auto ofAll = [&] {
            return "too many connections (" + QByteArray::number(m_maxSessions) + ')';
        };
        const char *const closedForIt = ": the oldest not logged in, closed for a newer one";
        QByteArray refusal;
        const bool peerStaysFull = m_peers.connections(address) >= m_maxSessionsPerPeer &&
                                   !closeOldestNotLoggedIn(&address, ofPeer() + closedForIt);
        if (!peerStaysFull && m_sessionCount >= m_maxSessions &&
            !closeOldestNotLoggedIn(nullptr, ofAll() + closedForIt)) {
            refusal = ofAll();
        } else if (peerStaysFull || !m_peers.connect(address, m_maxSessionsPerPeer)) {
            refusal = ofPeer();
        }
        if (!refusal.isEmpty()) {
            logLine(describePeer(*socket) + " -- " + refusal +
                    ", every one logged in: closing this one");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_sessionCount;
        new Session(*this, socket, address);
    }
}

QByteArray DemoService::handleMessage(Session &session, const QByteArray &message)
{
    session.note("<- " + describeReceived(message));
    if (session.loginWaiting()) {
        session.note("-- ignored: its login waits");
        return {};
    }
    const QByteArrayView text = withoutLineEnd(message);

    if (text.startsWith(wire::passMarker)) {
        const QByteArrayView password = text.sliced(wire::passMarker.size());
        const std::chrono::milliseconds wait =
            m_peers.loginWait(session.address(), PeerTable::Clock::now());
        if (wait > std::chrono::milliseconds::zero()) {
            session.note("-- login waits " + describeDuration(wait) + ", after the wrong " +
                         "passwords from " + PeerTable::describe(session.address()));
            session.holdLogin(password, wait);
            return {};
        }
        return checkLogin(session, password);
    }
    if (!session.loggedIn()) {
        session.note("-- ignored: not logged in");
        return {};
    }
    if (text == wire::configCommand) {
        return m_state.configMessage();
    }
    if (text == wire::startCommand || text == wire::stopCommand) {
        const bool running = text == wire::startCommand;
        session.note(m_state.running == running ? "-- running state unchanged"
                                                : (running ? "-- running" : "-- stopped"));
        m_state.running = running;
        return {};
    }
    if (text.startsWith(wire::saveMarker)) {
        QByteArray why;
        const std::optional<SavePayload> payload =
            parseSavePayload(text.sliced(wire::saveMarker.size()), why);
        if (!payload) {
            session.note("-- save refused: " + why);
            return {};
        }
        payload->applyTo(m_state);
        session.note("-- configuration saved");
        if (payload->freeText.contains(wire::fieldSeparator)) {
            // Kept as sent: the protocol has no escape. The client will read the text as more
            // than one field, though, and the fields after it move.
            session.note(
                "-- note: the free text holds \"#\", which shifts the fields that follow it "
                "in the configuration message");
        }
        return {};
    }
    session.note("-- ignored: unknown message");
    return {};
}

QByteArray DemoService::checkLogin(Session &session, QByteArrayView password)
{
    const bool accepted = constantTimeEquals(password, m_password);
    session.loginAnswered(accepted);
    if (accepted) {
        m_peers.loggedIn(session.address());
        return wire::loginAccepted.toByteArray();
    }
    const PeerTable::Clock::time_point now = PeerTable::Clock::now();
    const int count = m_peers.wrongPassword(session.address(), now);
    session.note("-- wrong password (" + QByteArray::number(count) + " from " +
                 PeerTable::describe(session.address()) + " so far): its next login waits " +
                 describeDuration(PeerTable::loginDelayAfter(count)));
    if (!m_wrongPasswordBudget.spend(now)) {
        session.closeAfterNextReply("beyond the whole service's budget of wrong passwords (" +
                                    QByteArray::number(m_wrongPasswordBudget.perMinute()) +
                                    " a minute)");
    }
    return wire::loginRefused.toByteArray();
}

} // namespace demo
