#pragma once

#include "ctl/http_request.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>

// watch --listen: the HTTP scrape target that Prometheus reads the metrics from, beside or in
// place of node_exporter's textfile. It serves the latest round's metrics as they are, and
// never waits for a service: a scrape takes what the last round found (http_request.h says
// what is answered to what). The port faces whoever can reach the address, so each client is
// held to bounds:
//   - at most 16 connections at once; a new one takes the place of the oldest that has not yet
//     sent its whole request (idle connections never keep a scraper out), and is turned away
//     only when all 16 are being answered;
//   - a request's head of at most 8 KiB, no body, and one request a connection;
//   - 10 s for the whole exchange, from the connection to the answer's last byte (Prometheus
//     gives up a scrape after 10 s by default): a client that sends slowly or reads slowly is
//     cut off then;
//   - 64 KiB of the answer waiting in the connection's buffer at a time, the rest kept in the
//     round's one copy of the metrics, which every client's answer shares.

// --listen's address and port.
struct ListenAddress
{
    QHostAddress host;
    quint16 port = 0;
};

// --listen ADDRESS:PORT: an IPv4 address, an IPv6 one in brackets ([::1]:9184), or the port
// alone (":9184", "9184"), which is 127.0.0.1's. Port 0 has the system pick one. UsageError for
// anything else, a host name included: the target listens on the address named and no other.
ListenAddress ReadListenAddress(const QString &text);

// As --listen is written: "127.0.0.1:9184", "[::1]:9184".
QString ListenAddressText(const ListenAddress &address);

struct MetricsHttpLimits
{
    std::size_t connections = 16;
    std::chrono::milliseconds exchange{10000};
    qsizetype unsent = qsizetype{64} * 1024;
};

class MetricsHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit MetricsHttpServer(MetricsHttpLimits limits = {}, QObject *parent = nullptr);
    ~MetricsHttpServer() override;

    // Listens on `address`; empty on success, else why not, in words.
    QString listen(const ListenAddress &address);
    // Where it listens, the port the system picked included.
    ListenAddress address() const;

    // The metrics that every request from now on is answered with; until the first, 503.
    void publish(const QByteArray &text, const QByteArray &openMetrics);

    // The connections held now, and the bytes of their answers waiting in their buffers.
    std::size_t connections() const { return m_connections.size(); }
    qint64 unsentBytes() const;

private:
    struct Connection;
    using Connections = std::list<std::unique_ptr<Connection>>;

    void onNewConnection();
    void admit(QTcpSocket *socket);
    void onReadable(Connection &connection);
    void answer(Connection &connection, const HttpRequest &request);
    void writeMore(Connection &connection);
    void onDeadline(Connection &connection);
    void drop(const Connection &connection);

    MetricsHttpLimits m_limits;
    QTcpServer m_server;
    HttpRequestRules m_rules;
    std::optional<MetricsTexts> m_metrics;
    Connections m_connections; // oldest first
};
