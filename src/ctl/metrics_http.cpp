#include "ctl/metrics_http.h"

#include "ctl/shown_text.h"
#include "ctl/usage_error.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

UsageError badListenAddress(const QString &text, const QString &why = {})
{
    QString message = QStringLiteral("--listen needs ADDRESS:PORT, an IPv4 address or an IPv6 one "
                                     "in brackets ([::1]:9184), or :PORT for 127.0.0.1");
    if (!why.isEmpty())
        message += QStringLiteral("; ") + why;
    return UsageError(message + QStringLiteral(", not %1").arg(Quoted(text)));
}

} // namespace

ListenAddress ReadListenAddress(const QString &text)
{
    QString host;
    QString port = text;
    bool bracketed = false;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0 || text.mid(close + 1, 1) != u":")
            throw badListenAddress(text);
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
        bracketed = true;
    } else if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (host.contains(u':'))
            throw badListenAddress(text, QStringLiteral("an IPv6 address goes in brackets"));
    }

    ListenAddress address;
    if (host.isEmpty() && !bracketed) {
        address.host = QHostAddress(QHostAddress::LocalHost);
    } else {
        // Four numbers, dotted: QHostAddress would take "127.1" and "0x7f.1" too, which are
        // no way to write an address that others read.
        static const QRegularExpression dotted(
            QStringLiteral("^[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
        const bool parsed = address.host.setAddress(host);
        const bool ipv6 = address.host.protocol() == QAbstractSocket::IPv6Protocol;
        if (!parsed || bracketed != ipv6 || (!bracketed && !dotted.match(host).hasMatch()))
            throw badListenAddress(text, bracketed ? QString()
                                                   : QStringLiteral("an IPv4 address is four "
                                                                    "numbers, dotted"));
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const uint number = port.toUInt();
    if (!digits.match(port).hasMatch() || number > 65535)
        throw badListenAddress(text, QStringLiteral("a port from 0 to 65535"));
    address.port = static_cast<quint16>(number);
    return address;
}

QString ListenAddressText(const ListenAddress &address)
{
    const QString host = address.host.toString();
    return (address.host.protocol() == QAbstractSocket::IPv6Protocol
                ? QStringLiteral("[%1]").arg(host)
                : host) +
           u':' + QString::number(address.port);
}

// One client's exchange. Its socket is a child of the server's QTcpServer; once the exchange
// is over it is let go of with deleteLater, never within one of its own signals.
struct MetricsHttpServer::Connection
{
    QTcpSocket *socket = nullptr;
    QTimer *deadline = nullptr; // a child of the socket
    QByteArray received;        // the head so far, at most one byte over its capacity
    bool answering = false;     // the head was read: nothing more is
    bool closing = false;       // the whole answer is in the socket's hands
    HttpAnswer answer;
    qsizetype sent = 0; // of the answer's head, then of its body
};

MetricsHttpServer::MetricsHttpServer(MetricsHttpLimits limits, QObject *parent)
    : QObject(parent), m_limits(limits)
{
    connect(&m_server, &QTcpServer::newConnection, this, &MetricsHttpServer::onNewConnection);
}

MetricsHttpServer::~MetricsHttpServer()
{
    // The sockets go with the QTcpServer, after the connections that their signals name.
    for (const std::unique_ptr<Connection> &connection : m_connections) {
        QObject::disconnect(connection->socket, nullptr, this, nullptr);
        QObject::disconnect(connection->deadline, nullptr, this, nullptr);
        connection->socket->abort();
    }
}

QString MetricsHttpServer::listen(const ListenAddress &address)
{
    if (!m_server.listen(address.host, address.port))
        return m_server.errorString();
    m_rules.loopbackHostsOnly = address.host.isLoopback();
    return {};
}

ListenAddress MetricsHttpServer::address() const
{
    return {m_server.serverAddress(), m_server.serverPort()};
}

qint64 MetricsHttpServer::unsentBytes() const
{
    qint64 bytes = 0;
    for (const std::unique_ptr<Connection> &connection : m_connections)
        bytes += connection->socket->bytesToWrite();
    return bytes;
}

void MetricsHttpServer::publish(const QByteArray &text, const QByteArray &openMetrics)
{
    m_metrics = MetricsTexts{text, openMetrics};
}

void MetricsHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        admit(socket);
}

void MetricsHttpServer::admit(QTcpSocket *socket)
{
    if (m_connections.size() >= m_limits.connections) {
        // The oldest connection that has not sent its request makes room: a scraper sends its
        // request at once, and so is never kept out by connections that send nothing.
        const auto idle = std::find_if(m_connections.begin(), m_connections.end(),
                                       [](const auto &held) { return !held->answering; });
        if (idle == m_connections.end()) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        drop(**idle);
    }
    auto connection = std::make_unique<Connection>();
    Connection *held = connection.get();
    held->socket = socket;
    // Qt reads no more than that from the system ahead of the head's reader.
    socket->setReadBufferSize(kHttpHeadCapacity + 1);
    held->deadline = new QTimer(socket);
    held->deadline->setSingleShot(true);
    connect(held->deadline, &QTimer::timeout, this, [this, held] { onDeadline(*held); });
    connect(socket, &QTcpSocket::readyRead, this, [this, held] { onReadable(*held); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, held] {
        if (held->answering)
            writeMore(*held);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, held] { drop(*held); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, held] { drop(*held); });
    m_connections.push_back(std::move(connection));
    held->deadline->start(m_limits.exchange);
    if (socket->bytesAvailable() > 0)
        onReadable(*held);
}

void MetricsHttpServer::onReadable(Connection &connection)
{
    // One request a connection: what follows the head stays unread.
    if (connection.answering)
        return;
    const qsizetype room = kHttpHeadCapacity + 1 - connection.received.size();
    connection.received += connection.socket->read(room);
    const HttpRequest request = ReadHttpRequest(connection.received, m_rules);
    if (request.complete)
        answer(connection, request);
}

void MetricsHttpServer::answer(Connection &connection, const HttpRequest &request)
{
    connection.answering = true;
    connection.answer = AnswerHttpRequest(request, m_metrics ? &*m_metrics : nullptr,
                                          QDateTime::currentMSecsSinceEpoch());
    writeMore(connection);
}

void MetricsHttpServer::writeMore(Connection &connection)
{
    const HttpAnswer &answer = connection.answer;
    const qsizetype total = answer.head.size() + answer.body.size();
    while (connection.sent < total) {
        const qsizetype room = m_limits.unsent - connection.socket->bytesToWrite();
        if (room <= 0)
            return;
        const bool inHead = connection.sent < answer.head.size();
        const QByteArray &part = inHead ? answer.head : answer.body;
        const qsizetype offset = inHead ? connection.sent : connection.sent - answer.head.size();
        const qint64 written = connection.socket->write(part.constData() + offset,
                                                        std::min(room, part.size() - offset));
        if (written <= 0) {
            drop(connection);
            return;
        }
        connection.sent += written;
    }
    if (!connection.closing) {
        connection.closing = true;
        // Closes once the system has taken the rest; the deadline still holds meanwhile.
        connection.socket->disconnectFromHost();
    }
}

void MetricsHttpServer::onDeadline(Connection &connection)
{
    if (!connection.answering) {
        const HttpAnswer late = AnswerHttpRequest(HttpRequest{true, 408, false, {}}, nullptr,
                                                  QDateTime::currentMSecsSinceEpoch());
        connection.socket->write(late.head + late.body);
        connection.socket->flush();
    }
    drop(connection);
}

void MetricsHttpServer::drop(const Connection &connection)
{
    QTcpSocket *socket = connection.socket;
    connection.deadline->stop();
    QObject::disconnect(connection.deadline, nullptr, this, nullptr);
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
    m_connections.remove_if([&](const auto &held) { return held.get() == &connection; });
}
