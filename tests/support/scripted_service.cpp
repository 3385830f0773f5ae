#include "scripted_service.h"

#include "app/tform1.h"
#include "test_support.h"

#include <QTcpSocket>
#include <QTest>

#include <sys/ioctl.h>

int UnreadByClient(const TForm1 &form)
{
    const int fd = form.ClientSocket1.descriptor();
    int unread = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &unread) != 0)
        return 0;
    return unread;
}

namespace {

// What the service has handed to its system and the client has not acknowledged yet: during
// a flood the client's window fills and the rest waits on the service's side.
int UnsentByService(const QTcpSocket *peer)
{
    int unsent = 0;
    if (peer == nullptr ||
        ::ioctl(static_cast<int>(peer->socketDescriptor()), TIOCOUTQ, &unsent) != 0)
        return 0;
    return unsent;
}

} // namespace

ScriptedService::ScriptedService()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_peer = socket;
            ++connections;
            connectTimes.append(clock.elapsed());
            peerClosed = false;
            received.clear();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                const QByteArray bytes = socket->readAll();
                reads.append(bytes);
                readTimes.append(clock.elapsed());
                receivedBytes += bytes.size();
                if (socket == m_peer)
                    received += bytes;
                if (onRead)
                    onRead(socket, bytes);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, [this, socket] {
                ++closedByClient;
                socket->deleteLater();
                if (socket == m_peer) {
                    peerClosed = true;
                    m_peer = nullptr;
                }
            });
            QObject::connect(socket, &QTcpSocket::bytesWritten, [this] { feedStream(); });
            if (onConnection)
                onConnection(socket);
        }
    });
    QObject::connect(&m_seriesTimer, &QTimer::timeout, [this] {
        if (m_peer == nullptr || m_seriesSent == m_seriesCount) {
            m_seriesTimer.stop();
            return;
        }
        m_peer->write(m_messageAt(m_seriesSent++));
        m_peer->flush();
    });
    m_seriesTimer.setTimerType(Qt::PreciseTimer);
    clock.start();
    m_listening = m_server.listen(QHostAddress::LocalHost, 0);
}

void ScriptedService::send(const QByteArray &bytes)
{
    QVERIFY(m_peer != nullptr);
    QCOMPARE(m_peer->write(bytes), bytes.size());
    m_peer->flush();
}

void ScriptedService::sendAsOneRead(const TForm1 &form, const QByteArray &bytes)
{
    send(bytes);
    QTRY_VERIFY(m_peer && m_peer->bytesToWrite() == 0 && UnsentByService(m_peer) == 0 &&
                UnreadByClient(form) == 0);
}

void ScriptedService::close()
{
    QVERIFY(m_peer != nullptr);
    m_peer->disconnectFromHost();
}

void ScriptedService::reset()
{
    QVERIFY(m_peer != nullptr);
    QVERIFY(ResetConnection(m_peer));
}

void ScriptedService::stream(qint64 total, std::function<QByteArray(qint64)> chunkAt)
{
    m_streamTotal = total;
    m_streamed = 0;
    m_chunkAt = std::move(chunkAt);
    feedStream();
}

bool ScriptedService::streamDone() const
{
    return m_streamed == m_streamTotal &&
           (m_peer == nullptr || (m_peer->bytesToWrite() == 0 && UnsentByService(m_peer) == 0));
}

void ScriptedService::sendSeries(int count, int intervalMs,
                                 std::function<QByteArray(int)> messageAt)
{
    m_seriesCount = count;
    m_seriesSent = 0;
    m_messageAt = std::move(messageAt);
    m_seriesTimer.start(intervalMs);
}

bool ScriptedService::seriesDone() const
{
    return m_seriesSent == m_seriesCount &&
           (m_peer == nullptr || (m_peer->bytesToWrite() == 0 && UnsentByService(m_peer) == 0));
}

void ScriptedService::feedStream()
{
    while (m_peer && m_chunkAt && m_streamed < m_streamTotal &&
           m_peer->bytesToWrite() < (4 << 20)) {
        QByteArray chunk = m_chunkAt(m_streamed);
        chunk.truncate(static_cast<qsizetype>(m_streamTotal - m_streamed));
        m_streamed += chunk.size();
        m_peer->write(chunk);
    }
}

QByteArray ConfigMessage(QByteArray flags, const QByteArray &freeText, const QByteArray &running)
{
    constexpr int kFlagCount = 57;
    flags = flags.leftJustified(kFlagCount, '0');
    QByteArray message = "#CONFIG:";
    for (const char flag : flags)
        message += QByteArray(1, flag) + '#';
    return message + freeText + '#' + running;
}
