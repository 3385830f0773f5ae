#pragma once

#include "service_state.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>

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
    static constexpr int maxSessions = 64;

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
    // How many connections it holds at once (maxSessions unless told otherwise), so that it
    // can play a fleet of services for a tool that works on many; before listen().
    void setMaxSessions(int count);

signals:
    void logLine(const QByteArray &line);

private:
    friend class Session;

    void acceptConnections();
    // Returns the reply to send, or an empty array when the message needs none.
    QByteArray handleMessage(Session &session, const QByteArray &message);

    QByteArray m_password;
    ServiceState m_state = ServiceState::initial();
    QTcpServer *m_server = nullptr;
    int m_sessionCount = 0;
    int m_maxSessions = maxSessions;
};

} // namespace demo
