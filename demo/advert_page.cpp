/*
 * Answers browsers over a small HTTP server with one built-in page, or with a short plain-text
 * error. The server accepts connections up to a limit and hands each to its own request object,
 * which collects bytes until the head is complete, too long or overdue. The request line is then
 * turned into a status, the status into the full response bytes, and the connection is closed
 * after that single answer. Both classes share the count of open connections: the server raises it
 * on accepting, and a request lowers it once when it ends.
 */
#include "advert_page.h"

#include "wire_log.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace demo {

namespace {

// Drawn for the pane's 633 x 169 and self-contained: the pane may have no way out of this
// machine, and a demo must not reach for one.
constexpr QByteArrayView pageHtml = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Gorvath Varnholt - demo</title>
<style>
html, body { margin: 0; height: 100%; overflow: hidden; }
body {
  display: flex; align-items: center; box-sizing: border-box; padding: 0 24px;
  font-family: "DejaVu Sans", sans-serif; color: #fff;
  background: linear-gradient(120deg, #14365a 0%, #1d6a8a 55%, #2f9a83 100%);
}
.badge {
  flex: none; width: 104px; height: 104px; margin-right: 24px; border-radius: 50%;
  background: #f4b63f; color: #14365a; text-align: center;
  font: bold 42px/104px "DejaVu Sans", sans-serif;
  box-shadow: 0 4px 10px rgba(0, 0, 0, 0.35);
}
h1 { margin: 0 0 8px; font-size: 23px; line-height: 1.15; }
p { margin: 0 0 6px; font-size: 14px; line-height: 1.3; }
.note { margin: 0; font-size: 11px; opacity: 0.75; }
</style>
</head>
<body>
<div class="badge">GV</div>
<div>
<h1>Gorvath Varnholt: auto-kick &amp; stats, under control</h1>
<p>Five groups, ten rules each, one click to apply. Start and stop the service from anywhere.</p>
<p class="note">Demo advertisement, served by gorvath-demo-service on this machine.</p>
</div>
</body>
</html>
)";

// The status is a view that owns no bytes, so it has to point at text that outlives the answer, as
// the literals below do.
struct Answer
{
    QByteArrayView status; // code and reason, "404 Not Found"
    bool isPage = false;
};

constexpr Answer pageAnswer{"200 OK", true};
constexpr Answer badRequest{"400 Bad Request"};
constexpr Answer notFound{"404 Not Found"};
constexpr Answer methodNotAllowed{"405 Method Not Allowed"};
constexpr Answer tooLarge{"431 Request Header Fields Too Large"};

// Checks form first, then method, then path, so a POST to an unknown path gets 405 and not 404.
// headOnly is written once the method is accepted; before that the caller's value stands.
Answer answerFor(QByteArrayView requestLine, bool &headOnly)
{
    // Each single blank splits, so two blanks in a row give four parts and a 400, as does a bare
    // "GET /" with two.
    const QByteArrayList parts = requestLine.toByteArray().split(' ');
    if (parts.size() != 3 || !parts[1].startsWith('/') || !parts[2].startsWith("HTTP/")) {
        return badRequest;
    }
    const QByteArray &method = parts[0];
    if (method != "GET" && method != "HEAD") {
        return methodNotAllowed;
    }
    headOnly = method == "HEAD";
    QByteArrayView path = parts[1];
    // The query plays no part in the match: "/a?b=1" is compared as "/a".
    if (const qsizetype query = path.indexOf('?'); query >= 0) {
        path.truncate(query);
    }
    return path == AdvertPageServer::pagePath ? pageAnswer : notFound;
}

// Content-Length is the body's size even for HEAD, where the body itself is left out. A 404
// carries its status and a line feed, 13 + 1 = 14 bytes.
QByteArray response(const Answer &answer, bool headOnly)
{
    const QByteArray body =
        answer.isPage ? AdvertPageServer::page() : answer.status.toByteArray() + '\n';
    QByteArray bytes = "HTTP/1.0 " + answer.status.toByteArray() + "\r\n";
    bytes += answer.isPage ? "Content-Type: text/html; charset=utf-8\r\n"
                           : "Content-Type: text/plain; charset=utf-8\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // 405 has to name the methods that are allowed; keep this list in step with the check in
    // answerFor().
    if (answer.status == methodNotAllowed.status) {
        bytes += "Allow: GET, HEAD\r\n";
    }
    // The page loads nothing else, and a browser is held to that.
    bytes += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n"
             "X-Content-Type-Options: nosniff\r\n"
             "Cache-Control: no-store\r\n"
             "Connection: close\r\n"
             "\r\n";
    if (!headOnly) {
        bytes += body;
    }
    return bytes;
}

// Where the request's head ends, counting its blank line; -1 while it has not ended. Some
// hand-typed requests end their lines with a bare line feed.
qsizetype headLength(const QByteArray &received)
{
    const qsizetype crlf = received.indexOf("\r\n\r\n");
    const qsizetype lf = received.indexOf("\n\n");
    // The earlier ending wins, so a blank line of the other kind later in the data can't stretch
    // the head. "GET / HTTP/1.0" is 14 bytes: followed by two bare line feeds the result is 16, by
    // two CRLF pairs 18.
    if (lf >= 0 && (crlf < 0 || lf < crlf)) {
        return lf + 2;
    }
    return crlf >= 0 ? crlf + 4 : -1;
}

} // namespace

// One connection: gathers the request's head, answers once, closes.
class PageRequest : public QObject
{
public:
    PageRequest(AdvertPageServer &server, QTcpSocket *socket)
        : QObject(&server), m_server(server), m_socket(socket), m_peer(describePeer(*socket))
    {
        // The socket now goes when this object is deleted, and this object goes with the server at
        // the latest.
        m_socket->setParent(this);
        // Bounds what the socket holds between two reads; the limit on the head itself is checked
        // in readArrived().
        m_socket->setReadBufferSize(qint64{64} * 1024);
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(server.m_timeout);
        connect(&m_deadline, &QTimer::timeout, this, &PageRequest::deadlinePassed);
        connect(m_socket, &QTcpSocket::readyRead, this, &PageRequest::readArrived);
        connect(m_socket, &QTcpSocket::disconnected, this, &PageRequest::closed);
        // Started once and not restarted by arriving bytes, so a client that sends slowly gains no
        // extra time.
        m_deadline.start();
        // Bytes may have come with the connection itself.
        readArrived();
    }

private:
    void note(QByteArrayView text) { m_server.logLine(m_peer + " http " + text.toByteArray()); }

    void readArrived()
    {
        if (m_answered) {
            // One request per connection: whatever follows is not read.
            m_socket->skip(m_socket->bytesAvailable());
            return;
        }
        m_received.append(m_socket->readAll());
        // The whole head is searched again after each read, because its ending may be split
        // between two arrivals.
        const qsizetype length = headLength(m_received);
        if (length > AdvertPageServer::maxRequestBytes ||
            (length < 0 && m_received.size() > AdvertPageServer::maxRequestBytes)) {
            note("-- request longer than " + QByteArray::number(AdvertPageServer::maxRequestBytes) +
                 " bytes -> " + tooLarge.status.toByteArray());
            answer(tooLarge, false);
            return;
        }
        if (length < 0) {
            return;
        }
        // A complete head contains a line feed, so indexOf() can't return -1 here. The view points
        // into m_received and is dead once answer() clears it.
        QByteArrayView requestLine(m_received.constData(), m_received.indexOf('\n'));
        if (requestLine.endsWith('\r')) {
            requestLine.chop(1);
        }
        bool headOnly = false;
        const Answer reply = answerFor(requestLine, headOnly);
        note(printable(requestLine) + " -> " + reply.status.toByteArray());
        answer(reply, headOnly);
    }

    void answer(const Answer &reply, bool headOnly)
    {
        // Set before the socket is touched, so that a later readArrived() discards its bytes and
        // deadlinePassed() logs no missing request.
        m_answered = true;
        m_received.clear();
        m_socket->write(response(reply, headOnly));
        // Closes once the answer is written; the deadline still runs for a client that never
        // reads it.
        m_socket->disconnectFromHost();
    }

    void deadlinePassed()
    {
        if (!m_answered) {
            note("-- no complete request within " + QByteArray::number(m_deadline.interval()) +
                 " ms, closing");
        }
        m_socket->abort();
        // A socket that was gone before it was handed over never reports its end.
        closed();
    }

    // Can run twice for one connection, since abort() may emit disconnected and deadlinePassed()
    // then calls it directly. m_done keeps the shared count from dropping twice.
    void closed()
    {
        if (m_done) {
            return;
        }
        m_done = true;
        m_deadline.stop();
        --m_server.m_connectionCount;
        deleteLater();
    }

    AdvertPageServer &m_server;
    QTcpSocket *m_socket;
    QByteArray m_peer;
    QTimer m_deadline;
    QByteArray m_received;
    bool m_answered = false;
    bool m_done = false;
};

AdvertPageServer::AdvertPageServer(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &AdvertPageServer::acceptConnections);
}

AdvertPageServer::~AdvertPageServer() = default;

bool AdvertPageServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

QString AdvertPageServer::errorString() const
{
    return m_server->errorString();
}

QHostAddress AdvertPageServer::serverAddress() const
{
    return m_server->serverAddress();
}

// After listen() with port 0 this gives the port the system picked.
quint16 AdvertPageServer::serverPort() const
{
    return m_server->serverPort();
}

QByteArray AdvertPageServer::page()
{
    return pageHtml.toByteArray();
}

void AdvertPageServer::acceptConnections()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_connectionCount >= maxConnections) {
            logLine(describePeer(*socket) + " http -- too many connections, closing this one");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Counted before the request is built, because its constructor may already read and
        // answer, and closed() relies on the connection having been counted.
        ++m_connectionCount;
        new PageRequest(*this, socket);
    }
}

} // namespace demo
