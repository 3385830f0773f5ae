#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>

class QTcpServer;

namespace demo {

class PageRequest;

// Serves the client's advertisement pane a page of its own, so that a demo run shows something
// in the pane without the maker's web host. A minimal HTTP/1.0-style responder: one request per
// connection, answered and then closed. GET and HEAD of /pub.html give the page, any other path
// 404. Each request line is reported through logLine(); headers are never shown, since a
// browser may carry cookies or credentials in them.
class AdvertPageServer : public QObject
{
    Q_OBJECT

public:
    static constexpr QByteArrayView pagePath = "/pub.html";
    // A browser's request line and headers for one page are far below this; more is refused.
    static constexpr qsizetype maxRequestBytes = qsizetype{16} * 1024;
    static constexpr int maxConnections = 32;
    // A connection is closed this long after it opened, answered or not, so that a client that
    // never finishes its request, or never reads the answer, holds nothing.
    static constexpr std::chrono::milliseconds defaultConnectionTimeout{10000};

    explicit AdvertPageServer(QObject *parent = nullptr);
    ~AdvertPageServer() override;

    AdvertPageServer(const AdvertPageServer &) = delete;
    AdvertPageServer &operator=(const AdvertPageServer &) = delete;

    [[nodiscard]] bool listen(const QHostAddress &address, quint16 port);
    [[nodiscard]] QString errorString() const;
    [[nodiscard]] QHostAddress serverAddress() const;
    [[nodiscard]] quint16 serverPort() const;

    [[nodiscard]] int connectionCount() const { return m_connectionCount; }
    // Applies to the connections accepted from then on.
    void setConnectionTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // The page: self-contained HTML that fits the pane (633 x 169) and loads nothing else.
    [[nodiscard]] static QByteArray page();

signals:
    void logLine(const QByteArray &line);

private:
    friend class PageRequest;

    void acceptConnections();

    QTcpServer *m_server = nullptr;
    int m_connectionCount = 0;
    std::chrono::milliseconds m_timeout = defaultConnectionTimeout;
};

} // namespace demo
