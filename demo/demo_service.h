#pragma once

#include "password_budget.h"
#include "peer_table.h"
#include "service_state.h"

#include "common/deadlines.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <list>
#include <unordered_map>
#include <unordered_set>

class QTcpServer;

namespace demo {

class Session;

// Plays the remote service on a local port: logs clients in, hands out the configuration, takes
// saves, start and stop. The state is shared by every connection and lasts as long as the object.
// Everything it sees and says is reported through logLine(), one line at a time.
class DemoService : public QObject
{
    Q_OBJECT

public:
    // The protocol has no framing and the client's messages lie seconds apart, so the bytes that
    // arrive in one burst are one message. A burst ends after this much silence; it bridges a
    // message that the network delivers in pieces.
    static constexpr std::chrono::milliseconds messageGap{30};
    // More than this in one burst is not something the client sends; the connection is dropped.
    static constexpr qsizetype maxMessageBytes = qsizetype{1024} * 1024;
    // When a newcomer finds every place taken, or every place of its peer's, the oldest
    // connection that has not logged in (of its peer's, or of all) is closed for it; one that
    // has logged in is never closed for a newcomer, which is turned away when no other is left.
    static constexpr int maxSessions = 64;
    // What one peer (PeerTable::keyOf) may hold of them, whatever other peers do.
    static constexpr int maxSessionsPerPeer = 16;
    // What one peer may hold. A connection that has not logged in this long after it opened is
    // closed, so that connections left idle cannot take every place for good.
    static constexpr std::chrono::milliseconds defaultLoginTimeout{10000};
    // A logged-in connection that sends nothing for this long is closed.
    static constexpr std::chrono::milliseconds defaultIdleTimeout = std::chrono::minutes(10);
    // The connection is closed once the refusal of this many wrong passwords is sent. Wrong
    // passwords also count for the peer, across its connections: its next login waits
    // (PeerTable::loginDelayAfter). Past the service's budget for a minute (WrongPasswordBudget),
    // one wrong password closes its connection.
    static constexpr int maxWrongPasswords = 3;
    // Replies that the client does not read wait here; a reply that would take them past this is
    // not queued, and the connection is closed. Room for a few of the longest configuration
    // messages (a free text of up to maxMessageBytes).
    static constexpr qint64 maxUnsentBytes = qint64{4} * 1024 * 1024;

    // `password` is the exact byte string the client must send after "#PASS:".
    explicit DemoService(QByteArray password, QObject *parent = nullptr);
    ~DemoService() override;

    DemoService(const DemoService &) = delete;
    DemoService &operator=(const DemoService &) = delete;

    [[nodiscard]] bool listen(const QHostAddress &address, quint16 port);
    [[nodiscard]] QString errorString() const;
    [[nodiscard]] QHostAddress serverAddress() const;
    [[nodiscard]] quint16 serverPort() const;

    [[nodiscard]] const ServiceState &state() const { return m_state; }
    [[nodiscard]] int sessionCount() const { return m_sessionCount; }
    // Both apply to the connections accepted from then on.
    void setLoginTimeout(std::chrono::milliseconds timeout) { m_loginTimeout = timeout; }
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    // How many connections it holds at once (maxSessions unless told otherwise), so that it
    // can play a fleet of services for a tool that works on many; before listen().
    void setMaxSessions(int count);
    // How many of them one peer may hold (maxSessionsPerPeer unless told otherwise): a fleet
    // on this machine is one peer.
    void setMaxSessionsPerPeer(int count) { m_maxSessionsPerPeer = count; }
    // How many wrong passwords the whole service takes in a minute before each one more closes
    // its connection (WrongPasswordBudget::defaultPerMinute unless told otherwise).
    void setWrongPasswordsPerMinute(int count)
    {
        m_wrongPasswordBudget = WrongPasswordBudget(count);
    }
    [[nodiscard]] const PeerTable &peers() const { return m_peers; }

signals:
    void logLine(const QByteArray &line);

private:
    friend class Session;

    void acceptConnections();
    // Closes the oldest connection that has not logged in, of `peer` (a key of PeerTable's), or
    // of all when it is null, saying `why` in its log line; false when there is none.
    bool closeOldestNotLoggedIn(const QHostAddress *peer, const QByteArray &why);
    void listNotLoggedIn(Session &session);
    void unlistNotLoggedIn(Session &session);
    // Returns the reply to send, or an empty array when the message needs none (or not yet: a
    // login that must wait is answered by checkLogin() later).
    QByteArray handleMessage(Session &session, const QByteArray &message);
    // The reply to a login whose wait, if any, is over.
    QByteArray checkLogin(Session &session, QByteArrayView password);

    QByteArray m_password;
    ServiceState m_state = ServiceState::initial();
    // Every session's timers; it outlives them.
    Deadlines m_deadlines;
    // The sessions, which it owns. Not its children: Qt keeps a parent's children in one list,
    // which each of thousands of sessions would walk as it goes.
    std::unordered_set<Session *> m_sessions;
    QTcpServer *m_server = nullptr;
    int m_sessionCount = 0;
    std::chrono::milliseconds m_loginTimeout = defaultLoginTimeout;
    std::chrono::milliseconds m_idleTimeout = defaultIdleTimeout;
    int m_maxSessions = maxSessions;
    int m_maxSessionsPerPeer = maxSessionsPerPeer;
    PeerTable m_peers;
    WrongPasswordBudget m_wrongPasswordBudget;
    // The connections that have not logged in, oldest first: all of them, and each peer's.
    struct AddressHash
    {
        std::size_t operator()(const QHostAddress &address) const { return qHash(address); }
    };
    std::list<Session *> m_notLoggedIn;
    std::unordered_map<QHostAddress, std::list<Session *>, AddressHash> m_peerNotLoggedIn;
};

} // namespace demo
