// The scrape target's reading of requests and its answers, on plain bytes, and the addresses
// that --listen takes.
#include "ctl/http_request.h"
#include "ctl/metrics_http.h"
#include "ctl/usage_error.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <QList>

#include <string>

namespace {

struct RequestCase
{
    std::string name;
    QByteArray bytes;
    int status; // 0: incomplete, more bytes wanted
    bool headOnly = false;
    MetricsFormat format = MetricsFormat::Text;
    bool loopbackHostsOnly = true;
};

class RequestTest : public ::testing::TestWithParam<RequestCase>
{
};

TEST_P(RequestTest, IsAnsweredAsHttpSays)
{
    const RequestCase &c = GetParam();
    const HttpRequest request = ReadHttpRequest(c.bytes, HttpRequestRules{c.loopbackHostsOnly});
    EXPECT_EQ(request.complete, c.status != 0);
    EXPECT_EQ(request.status, c.status);
    EXPECT_EQ(request.headOnly, c.headOnly);
    EXPECT_EQ(request.format, c.format);
}

constexpr MetricsFormat kText = MetricsFormat::Text;
constexpr MetricsFormat kOpenMetrics = MetricsFormat::OpenMetrics;
const QByteArray kHost = "Host: 127.0.0.1:9184\r\n";
const QByteArray kGet = "GET /metrics HTTP/1.1\r\n" + kHost;

QByteArray WithAccept(const QByteArray &accept)
{
    return kGet + "Accept: " + accept + "\r\n\r\n";
}

// A head of exactly `size` bytes, its end included.
QByteArray HeadOfSize(qsizetype size)
{
    const QByteArray start = kGet + "X-Padding: ";
    return start + QByteArray(size - start.size() - 4, 'x') + "\r\n\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTest,
    ::testing::Values(
        // What scrapers send.
        RequestCase{"get", kGet + "\r\n", 200},
        RequestCase{"head", "HEAD /metrics HTTP/1.1\r\n" + kHost + "\r\n", 200, true},
        RequestCase{"query", "GET /metrics?name[]=up&x=%20 HTTP/1.1\r\n" + kHost + "\r\n", 200},
        RequestCase{"lineFeedsAlone", "GET /metrics HTTP/1.1\nHost: 127.0.0.1\n\n", 200},
        RequestCase{"http10WithoutHost", "GET /metrics HTTP/1.0\r\n\r\n", 200},
        RequestCase{"absoluteForm", "GET http://127.0.0.1:9184/metrics HTTP/1.1\r\nHost: x\r\n\r\n",
                    200},
        RequestCase{"fieldsWithBlanksAndCase",
                    "GET /metrics HTTP/1.1\r\nhOsT:\t 127.0.0.1 \r\nUser-Agent: a\xe9 b\r\n\r\n",
                    200},
        RequestCase{"bytesAfterTheHeadUnread", kGet + "\r\nGARBAGE \x01\r\n\r\n", 200},
        RequestCase{"emptyBody", kGet + "Content-Length: 0\r\n\r\n", 200},
        RequestCase{"headOfTheLargestSize", HeadOfSize(kHttpHeadCapacity), 200},
        // Which format: OpenMetrics only when asked for at least as much as the text format.
        RequestCase{"prometheusAccept",
                    WithAccept("application/openmetrics-text;version=1.0.0,application/"
                               "openmetrics-text;version=0.0.1;q=0.75,text/plain;version=0.0.4;"
                               "q=0.5,*/*;q=0.1"),
                    200, false, kOpenMetrics},
        RequestCase{"anything", WithAccept("*/*"), 200},
        RequestCase{"textAsked", WithAccept("text/plain; version=0.0.4"), 200},
        RequestCase{"openMetricsOfNoVersion", WithAccept("application/openmetrics-text"), 200,
                    false, kOpenMetrics},
        RequestCase{"openMetricsInOtherCaseQuoted",
                    WithAccept("Application/OpenMetrics-Text; version=\"1.0.0\""), 200, false,
                    kOpenMetrics},
        RequestCase{"openMetricsOfAnotherVersion",
                    WithAccept("application/openmetrics-text;version=0.0.1"), 200},
        RequestCase{"openMetricsLessWanted",
                    WithAccept("application/openmetrics-text;q=0.4, text/plain;q=0.5"), 200},
        RequestCase{"openMetricsRefused", WithAccept("application/openmetrics-text;q=0"), 200},
        RequestCase{"openMetricsAsMuchAsAnything", WithAccept("*/*, application/openmetrics-text"),
                    200, false, kOpenMetrics},
        RequestCase{"qualityUnreadableIgnored",
                    WithAccept("text/plain;q=0.5, application/openmetrics-text;q=2"), 200},
        RequestCase{"acceptFieldsJoined",
                    kGet +
                        "Accept: text/plain;q=0.1\r\nAccept: application/openmetrics-text\r\n\r\n",
                    200, false, kOpenMetrics},
        // Not yet whole.
        RequestCase{"nothing", "", 0},
        RequestCase{"requestLineOnly", "GET /metrics HTTP/1.1\r\n", 0},
        RequestCase{"endCutShort", kGet + "\r", 0},
        // Too large: the head's end is not within 8 KiB.
        RequestCase{"headOneByteTooLarge", HeadOfSize(kHttpHeadCapacity + 1), 431},
        RequestCase{"noLineEnd", QByteArray(kHttpHeadCapacity + 1, 'G'), 431},
        // Other resources and methods.
        RequestCase{"root", "GET / HTTP/1.1\r\n" + kHost + "\r\n", 404},
        RequestCase{"trailingSlash", "GET /metrics/ HTTP/1.1\r\n" + kHost + "\r\n", 404},
        RequestCase{"longerName", "GET /metricsx HTTP/1.1\r\n" + kHost + "\r\n", 404},
        RequestCase{"otherCase", "GET /METRICS HTTP/1.1\r\n" + kHost + "\r\n", 404},
        RequestCase{"inTheQuery", "GET /x?/metrics HTTP/1.1\r\n" + kHost + "\r\n", 404},
        RequestCase{"headOfAnother", "HEAD /x HTTP/1.1\r\n" + kHost + "\r\n", 404, true},
        RequestCase{"post", "POST /metrics HTTP/1.1\r\n" + kHost + "\r\n", 405},
        RequestCase{"postElsewhere", "POST /x HTTP/1.1\r\n" + kHost + "\r\n", 404},
        RequestCase{"methodInLowerCase", "get /metrics HTTP/1.1\r\n" + kHost + "\r\n", 405},
        RequestCase{"options", "OPTIONS /metrics HTTP/1.1\r\n" + kHost + "\r\n", 405},
        RequestCase{"body", kGet + "Content-Length: 5\r\n\r\nhello", 413},
        RequestCase{"chunkedBody", kGet + "Transfer-Encoding: chunked\r\n\r\n", 413},
        RequestCase{"http2", "GET /metrics HTTP/2.0\r\n" + kHost + "\r\n", 505},
        RequestCase{"http09", "GET /metrics HTTP/0.9\r\n\r\n", 505},
        // What two readers could read differently, and what the grammar lacks.
        RequestCase{"noHost", "GET /metrics HTTP/1.1\r\n\r\n", 400},
        RequestCase{"twoHosts", kGet + kHost + "\r\n", 400},
        RequestCase{"blankBeforeColon", "GET /metrics HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n", 400},
        RequestCase{"foldedLine", kGet + "X-A: 1\r\n  continued\r\n\r\n", 400},
        RequestCase{"bareCarriageReturn", kGet + "X-A: 1\r2\r\n\r\n", 400},
        RequestCase{"controlInValue", kGet + "X-A: 1\x1b[2J\r\n\r\n", 400},
        RequestCase{"nulInTarget", QByteArray("GET /metrics\0 HTTP/1.1\r\n", 24) + kHost + "\r\n",
                    400},
        RequestCase{"twoBlanks", "GET  /metrics HTTP/1.1\r\n" + kHost + "\r\n", 400},
        RequestCase{"noVersion", "GET /metrics\r\n" + kHost + "\r\n", 400},
        RequestCase{"fourWords", "GET /metrics HTTP/1.1 x\r\n" + kHost + "\r\n", 400},
        RequestCase{"emptyLineFirst", "\r\n" + kGet + "\r\n", 400},
        RequestCase{"notAVersion", "GET /metrics HTTPS/1.1\r\n" + kHost + "\r\n", 400},
        RequestCase{"relativeTarget", "GET metrics HTTP/1.1\r\n" + kHost + "\r\n", 400},
        RequestCase{"asterisk", "OPTIONS * HTTP/1.1\r\n" + kHost + "\r\n", 400},
        RequestCase{"twoLengths", kGet + "Content-Length: 5, 6\r\n\r\n", 400},
        RequestCase{"lengthOfNoNumber", kGet + "Content-Length: -1\r\n\r\n", 400},
        RequestCase{"hostWithBlank", "GET /metrics HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
        RequestCase{"userInAuthority",
                    "GET http://u@127.0.0.1/metrics HTTP/1.1\r\n" + kHost + "\r\n", 400},
        // On loopback, a host that a name lookup gave: a rebound name, as a browser sends it.
        RequestCase{"reboundName", "GET /metrics HTTP/1.1\r\nHost: rebound.example.org\r\n\r\n",
                    421},
        RequestCase{"nameLikeAnAddress",
                    "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1.example.org:9184\r\n\r\n", 421},
        RequestCase{"reboundHead", "HEAD /metrics HTTP/1.1\r\nHost: rebound.example.org\r\n\r\n",
                    421, true},
        RequestCase{"reboundAbsolute",
                    "GET http://rebound.example.org/metrics HTTP/1.1\r\n" + kHost + "\r\n", 421},
        RequestCase{"localhost", "GET /metrics HTTP/1.1\r\nHost: LocalHost:9184\r\n\r\n", 200},
        RequestCase{"ipv6", "GET /metrics HTTP/1.1\r\nHost: [::1]:9184\r\n\r\n", 200},
        RequestCase{"ipv6Unclosed", "GET /metrics HTTP/1.1\r\nHost: [::1:9184\r\n\r\n", 421},
        RequestCase{"portOfLetters", "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:http\r\n\r\n", 421},
        RequestCase{"nameOffLoopback",
                    "GET /metrics HTTP/1.1\r\nHost: kick-eu1.example.org:9184\r\n\r\n", 200, false,
                    kText, false}),
    RowName());

TEST(Request, IsIncompleteUntilItsLastByte)
{
    const QByteArray whole = WithAccept("application/openmetrics-text");
    for (qsizetype size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(ReadHttpRequest(whole.first(size), {}).complete) << size;
    EXPECT_EQ(ReadHttpRequest(whole, {}).status, 200);
}

// The lines of an answer's head, without the status line.
QList<QByteArray> FieldsOf(const HttpAnswer &answer)
{
    QList<QByteArray> lines = answer.head.split('\n');
    for (QByteArray &line : lines)
        line.chop(1); // the CR
    EXPECT_TRUE(answer.head.endsWith("\r\n\r\n"));
    lines.removeFirst();
    lines.removeLast();
    lines.removeLast();
    return lines;
}

QByteArray FieldOf(const HttpAnswer &answer, const QByteArray &name)
{
    for (const QByteArray &line : FieldsOf(answer)) {
        if (line.startsWith(name + ": "))
            return line.sliced(name.size() + 2);
    }
    return {};
}

HttpRequest Asking(int status, bool headOnly = false, MetricsFormat format = MetricsFormat::Text)
{
    return HttpRequest{true, status, headOnly, format};
}

const MetricsTexts kMetrics{"gorvath_up{service=\"a\"} 1\n# EOF\n",
                            "gorvath_up{service=\"a\"} 1\n# EOF\n# (OpenMetrics)\n"};
// RFC 9110's own example of a date.
constexpr std::int64_t kExampleTime = 784111777000;

TEST(Answer, CarriesTheMetricsInTheFormatAsked)
{
    const HttpAnswer text = AnswerHttpRequest(Asking(200), &kMetrics, kExampleTime);
    EXPECT_TRUE(text.head.startsWith("HTTP/1.1 200 OK\r\n")) << text.head.constData();
    EXPECT_EQ(text.body, kMetrics.text);
    // Every client's answer shares the round's bytes.
    EXPECT_EQ(text.body.constData(), kMetrics.text.constData());
    EXPECT_EQ(FieldOf(text, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(FieldOf(text, "Content-Length"), QByteArray::number(kMetrics.text.size()));
    EXPECT_EQ(FieldOf(text, "Date"), "Sun, 06 Nov 1994 08:49:37 GMT");
    // No field that says what serves it, or anything of the machine.
    QList<QByteArray> names;
    for (const QByteArray &line : FieldsOf(text))
        names.append(line.first(line.indexOf(':')));
    EXPECT_EQ(names, (QList<QByteArray>{"Date", "Content-Type", "Content-Length", "Vary",
                                        "Cache-Control", "X-Content-Type-Options", "Connection"}));
    EXPECT_EQ(FieldOf(text, "Connection"), "close");

    const HttpAnswer openMetrics =
        AnswerHttpRequest(Asking(200, false, MetricsFormat::OpenMetrics), &kMetrics, 0);
    EXPECT_EQ(openMetrics.body, kMetrics.openMetrics);
    EXPECT_EQ(FieldOf(openMetrics, "Content-Type"),
              "application/openmetrics-text; version=1.0.0; charset=utf-8");
    EXPECT_EQ(FieldOf(openMetrics, "Date"), "Thu, 01 Jan 1970 00:00:00 GMT");

    // HEAD: the same head, no body.
    const HttpAnswer head = AnswerHttpRequest(Asking(200, true), &kMetrics, kExampleTime);
    EXPECT_EQ(head.head, text.head);
    EXPECT_TRUE(head.body.isEmpty());
}

TEST(Answer, RefusesWithAShortTextOfItsOwn)
{
    struct Case
    {
        int status;
        const char *statusLine;
        const char *text;
    };
    for (const Case &c :
         {Case{400, "400 Bad Request", "grammar"}, Case{404, "404 Not Found", "Only /metrics"},
          Case{405, "405 Method Not Allowed", "GET and HEAD"},
          Case{408, "408 Request Timeout", "in time"}, Case{413, "413 Content Too Large", "body"},
          Case{421, "421 Misdirected Request", "localhost"},
          Case{431, "431 Request Header Fields Too Large", "8 KiB"},
          Case{505, "505 HTTP Version Not Supported", "HTTP/1.1"}}) {
        const HttpAnswer answer = AnswerHttpRequest(Asking(c.status), &kMetrics, kExampleTime);
        EXPECT_TRUE(answer.head.startsWith(QByteArray("HTTP/1.1 ") + c.statusLine + "\r\n"))
            << answer.head.constData();
        EXPECT_TRUE(answer.body.contains(c.text)) << answer.body.constData();
        EXPECT_FALSE(answer.body.contains("gorvath_up"));
        EXPECT_EQ(FieldOf(answer, "Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(FieldOf(answer, "Content-Length"), QByteArray::number(answer.body.size()));
        EXPECT_EQ(FieldOf(answer, "Allow"), c.status == 405 ? "GET, HEAD" : "");
    }
    // Before the first round has ended there is nothing to serve.
    const HttpAnswer early = AnswerHttpRequest(Asking(200), nullptr, kExampleTime);
    EXPECT_TRUE(early.head.startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    EXPECT_TRUE(early.body.contains("first round"));
    const HttpAnswer earlyHead = AnswerHttpRequest(Asking(200, true), nullptr, kExampleTime);
    EXPECT_TRUE(earlyHead.head.startsWith("HTTP/1.1 503 "));
    EXPECT_TRUE(earlyHead.body.isEmpty());
}

struct ListenCase
{
    std::string name;
    QString text;
    QString address; // as written back; empty: refused, with the complaint
    const char *complaint = "";
};

class ListenTest : public ::testing::TestWithParam<ListenCase>
{
};

TEST_P(ListenTest, TakesAnAddressAndAPortOnly)
{
    const ListenCase &c = GetParam();
    try {
        const QString address = ListenAddressText(ReadListenAddress(c.text));
        EXPECT_EQ(address, c.address);
    } catch (const UsageError &error) {
        EXPECT_TRUE(c.address.isEmpty()) << error.what();
        EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.complaint))) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenTest,
    ::testing::Values(ListenCase{"portAlone", "9184", "127.0.0.1:9184"},
                      ListenCase{"colonPort", ":9184", "127.0.0.1:9184"},
                      ListenCase{"loopback", "127.0.0.1:9184", "127.0.0.1:9184"},
                      ListenCase{"everyIpv4Address", "0.0.0.0:80", "0.0.0.0:80"},
                      ListenCase{"anotherAddress", "10.1.2.3:65535", "10.1.2.3:65535"},
                      ListenCase{"ipv6Loopback", "[::1]:9184", "[::1]:9184"},
                      ListenCase{"everyIpv6Address", "[::]:0", "[::]:0"},
                      ListenCase{"systemPicks", ":0", "127.0.0.1:0"},
                      ListenCase{"hostName", "localhost:9184", "", "four numbers"},
                      ListenCase{"shortIpv4", "127.1:9184", "", "four numbers"},
                      ListenCase{"ipv6WithoutBrackets", "::1:9184", "", "in brackets"},
                      ListenCase{"ipv4InBrackets", "[127.0.0.1]:9184", "", "\"[127.0.0.1]:9184\""},
                      ListenCase{"bracketsWithoutColon", "[::1]9184", "", "[::1]9184"},
                      ListenCase{"portTooLarge", "127.0.0.1:65536", "", "0 to 65535"},
                      ListenCase{"noPort", "127.0.0.1:", "", "0 to 65535"},
                      ListenCase{"signedPort", ":+80", "", "0 to 65535"},
                      ListenCase{"empty", "", "", "ADDRESS:PORT"},
                      ListenCase{"escaped", "\x1b[2J:80", "", "\\x1b[2J:80"}),
    RowName());

} // namespace
