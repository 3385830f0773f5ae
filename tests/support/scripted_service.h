#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTcpServer>
#include <QTimer>

#include <functional>

class QTcpSocket;
class TForm1;

// The service end of the connection on loopback, scripted by the test: a real QTcpServer on a
// port the system picks. It records what the client sends and does only what it is told:
// answer, close, reset, stream a flood.
class ScriptedService
{
public:
    ScriptedService();

    bool listening() const { return m_listening; }
    quint16 port() const { return m_server.serverPort(); }
    // The latest connection's socket; null once the client has closed it.
    QTcpSocket *peer() const { return m_peer; }

    void send(const QByteArray &bytes);
    // Sends, then waits until the window has read it all: the bytes made one read.
    void sendAsOneRead(const TForm1 &form, const QByteArray &bytes);
    // An orderly end of the connection.
    void close();
    // An abortive end, as a service that is killed makes.
    void reset();
    // Sends `total` bytes made by `chunkAt` (given the offset, it returns the next chunk), a
    // few MiB at a time as the client takes them, so that the service holds little of it.
    void stream(qint64 total, std::function<QByteArray(qint64)> chunkAt);
    bool streamDone() const;
    // Sends `count` messages, one every `intervalMs`, as a service that floods the client with
    // replies does; `messageAt` gives message i, from 0. The series ends with the connection.
    void sendSeries(int count, int intervalMs, std::function<QByteArray(int)> messageAt);
    // True once every message of the series has been sent and taken by the client's system.
    bool seriesDone() const;
    int seriesSent() const { return m_seriesSent; }

    // What the client sent on the latest connection; a test may clear it.
    QByteArray received;
    // Every read of what the client sent, on any connection, and when it came (on `clock`).
    QList<QByteArray> reads;
    QList<qint64> readTimes;
    qint64 receivedBytes = 0;
    QElapsedTimer clock;
    int connections = 0;
    int closedByClient = 0;
    // True once the client has closed the latest connection.
    bool peerClosed = false;
    // When each connection was accepted, on `clock`.
    QList<qint64> connectTimes;
    // Runs for each new connection, with its socket.
    std::function<void(QTcpSocket *)> onConnection;
    // Runs for each read, once it is recorded, with its socket: a test's scripted answers.
    std::function<void(QTcpSocket *, const QByteArray &)> onRead;

private:
    void feedStream();

    QTcpServer m_server;
    QTcpSocket *m_peer = nullptr;
    bool m_listening = false;
    qint64 m_streamTotal = 0;
    qint64 m_streamed = 0;
    std::function<QByteArray(qint64)> m_chunkAt;
    QTimer m_seriesTimer;
    int m_seriesCount = 0;
    int m_seriesSent = 0;
    std::function<QByteArray(int)> m_messageAt;
};

// What the client has received and not read yet. Zero once the window has handled a read.
int UnreadByClient(const TForm1 &form);

// A configuration message as the service writes it: "#CONFIG:", the 57 flags each followed by
// "#", the free text, "#" and the running state. `flags` holds one byte a flag, in field
// order; a shorter text is padded with "0".
QByteArray ConfigMessage(QByteArray flags = {}, const QByteArray &freeText = "free text",
                         const QByteArray &running = "0");
