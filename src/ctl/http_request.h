#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

// What the scrape target of `watch --listen` (metrics_http.h) reads of a request, and what it
// answers: pure functions over bytes, so that tests and the fuzzer hold them to their rules
// without a socket.
//
// The target serves one resource, /metrics, to GET and HEAD, one request a connection, which
// is all that a scraper ever asks. Anything else gets the status that says why it is refused,
// with a short text of the target's own: nothing of the request is ever sent back.
//
//   GET /metrics HTTP/1.1          200, the latest round's metrics
//   HEAD /metrics?x=1 HTTP/1.1     200, its head alone
//   GET /other HTTP/1.1            404        POST /metrics HTTP/1.1    405 (Allow: GET, HEAD)
//   a head of over 8 KiB           431        a body announced          413
//   HTTP/2.0, HTTP/0.9             505        a line the grammar lacks  400
//   Host: rebound.example.org      421 when the target listens on a loopback address

// The most bytes of a request's head: its request line, its fields and the empty line that ends
// them. A scraper sends a few hundred.
inline constexpr qsizetype kHttpHeadCapacity = 8192;

enum class MetricsFormat
{
    Text,        // Prometheus's text format, version 0.0.4
    OpenMetrics, // OpenMetrics 1.0.0, when the request's Accept prefers it
};

struct HttpRequestRules
{
    // The target listens on a loopback address. A web page can make a browser of this machine
    // send requests there under a host name of the page's own that it has made resolve to
    // 127.0.0.1 (DNS rebinding), and so read the answers; the browser names that host in the
    // request. Only an IP address or "localhost" is then taken as the host the request is for.
    bool loopbackHostsOnly = true;
};

// What a request's head asks for, once the head has been read.
struct HttpRequest
{
    // The head has ended, or can no longer be read (431, 400): `status` says which. Until then,
    // the target waits for more bytes.
    bool complete = false;
    int status = 0;        // 200 when it asks for the metrics; else the refusal's status
    bool headOnly = false; // HEAD: the answer's head without its body
    MetricsFormat format = MetricsFormat::Text;
};

// Reads the request whose first bytes, all that came so far, are `received`. Bytes after the
// head's end are not looked at: the target takes no body and one request a connection.
HttpRequest ReadHttpRequest(QByteArrayView received, const HttpRequestRules &rules);

// The metrics of the latest round in each format, as watch hands them over.
struct MetricsTexts
{
    QByteArray text;
    QByteArray openMetrics;
};

// An answer: its head, and its body, which for the metrics shares the bytes of the texts given
// (no copy for each client).
struct HttpAnswer
{
    QByteArray head;
    QByteArray body;
};

// The answer to `request`: the metrics for a 200 (or 503 while `metrics` is null, before the
// first round has ended), else the refusal with a short text. `unixMilliseconds` is the time
// for the Date field. A 408, for a head that did not come in time, is the answer to
// HttpRequest{true, 408}.
HttpAnswer AnswerHttpRequest(const HttpRequest &request, const MetricsTexts *metrics,
                             std::int64_t unixMilliseconds);
