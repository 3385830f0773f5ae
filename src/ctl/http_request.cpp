#include "ctl/http_request.h"

#include "common/ascii.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

// The grammar is RFC 9110 and 9112's, read strictly where leniency lets two readers of one
// request disagree (a blank before a field's colon, a folded line, a bare CR, two Hosts, two
// lengths): such a request is refused, not guessed at.

namespace {

using Text = std::string_view;

constexpr Text kMetricsPath = "/metrics";

Text view(QByteArrayView bytes)
{
    return {bytes.data(), static_cast<std::size_t>(bytes.size())};
}

// The characters of a token: a method or a field's name.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return Text("!#$%&'*+-.^_`|~").find(c) != Text::npos;
}

bool isToken(Text text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

bool isDigits(Text text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A field's value: visible characters, blanks and tabs, and bytes from 0x80 up (obs-text).
bool isFieldValue(Text text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte == 0x7f))
            return false;
    }
    return true;
}

// A request target: visible ASCII characters only.
bool isTarget(Text text)
{
    for (const char c : text) {
        if (c <= 0x20 || c >= 0x7f)
            return false;
    }
    return !text.empty();
}

Text trimmed(Text text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == Text::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The parts of `text` between `separator`s, each trimmed of blanks.
std::vector<Text> split(Text text, char separator)
{
    std::vector<Text> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(trimmed(text.substr(from, at == Text::npos ? Text::npos : at - from)));
        if (at == Text::npos)
            return parts;
        from = at + 1;
    }
}

// The characters that an authority, a Host field's value, may hold (RFC 3986's reg-name,
// IP-literal and port).
bool isAuthority(Text text)
{
    for (const char c : text) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && Text("-._~%!$&'()*+,;=:[]").find(c) == Text::npos)
            return false;
    }
    return true;
}

// Whether the host of an authority ("127.0.0.1:9184", "[::1]", "localhost:80") is one that no
// name lookup gave: an IP address, or localhost, which resolvers keep to this machine.
bool isLoopbackSafeHost(Text authority)
{
    Text host = authority;
    Text port;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == Text::npos)
            return false;
        const Text address = host.substr(1, close - 1);
        const Text rest = host.substr(close + 1);
        if (address.empty() || address.find_first_not_of("0123456789abcdefABCDEF:.") != Text::npos)
            return false;
        if (!rest.empty() && rest.front() != ':')
            return false;
        port = rest.empty() ? Text() : rest.substr(1);
    } else {
        const std::size_t colon = host.rfind(':');
        if (colon != Text::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        const bool address = host.find_first_not_of("0123456789.") == Text::npos;
        if (!address && !EqualsIgnoringAsciiCase(host, "localhost"))
            return false;
    }
    return port.empty() || isDigits(port);
}

// A quality value, "0" to "1" with up to three decimals; nothing for another text.
std::optional<double> qualityOf(Text text)
{
    if (text.empty() || text.size() > 5 || (text[0] != '0' && text[0] != '1'))
        return std::nullopt;
    if (text.size() == 1)
        return text[0] == '1' ? 1.0 : 0.0;
    if (text[1] != '.' || (text.size() > 2 && !isDigits(text.substr(2))))
        return std::nullopt;
    if (text[0] == '1')
        return text.substr(2).find_first_not_of('0') == Text::npos ? std::optional(1.0)
                                                                   : std::nullopt;
    double value = 0;
    double scale = 0.1;
    for (const char c : text.substr(2)) {
        value += (c - '0') * scale;
        scale /= 10;
    }
    return value;
}

// Which format the Accept fields' media ranges prefer: OpenMetrics when
// application/openmetrics-text (of version 1.0.0, or none given) is asked for at a quality at
// least that of the text format (text/plain of version 0.0.4 or none, text/*, */*). Without
// an Accept, the text format.
MetricsFormat negotiate(Text accept)
{
    double openMetrics = 0;
    double text = 0;
    for (const Text range : split(accept, ',')) {
        const std::vector<Text> parts = split(range, ';');
        const Text type = parts.front();
        double quality = 1;
        Text version;
        bool readable = true;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const std::size_t equals = parts[i].find('=');
            if (equals == Text::npos) {
                readable = false;
                break;
            }
            const Text name = trimmed(parts[i].substr(0, equals));
            Text value = trimmed(parts[i].substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (EqualsIgnoringAsciiCase(name, "q")) {
                const std::optional<double> q = qualityOf(value);
                readable = readable && q.has_value();
                quality = q.value_or(0);
            } else if (EqualsIgnoringAsciiCase(name, "version")) {
                version = value;
            }
        }
        if (!readable)
            continue;
        if (EqualsIgnoringAsciiCase(type, "application/openmetrics-text")) {
            if (version.empty() || version == "1.0.0")
                openMetrics = std::max(openMetrics, quality);
        } else if (EqualsIgnoringAsciiCase(type, "text/plain")) {
            if (version.empty() || version == "0.0.4")
                text = std::max(text, quality);
        } else if (EqualsIgnoringAsciiCase(type, "text/*") || type == "*/*") {
            text = std::max(text, quality);
        }
    }
    return openMetrics > 0 && openMetrics >= text ? MetricsFormat::OpenMetrics
                                                  : MetricsFormat::Text;
}

HttpRequest refused(int status, bool headOnly = false)
{
    HttpRequest request;
    request.complete = true;
    request.status = status;
    request.headOnly = headOnly;
    return request;
}

// The head's lines, each without its line end (CR LF, or LF alone, which RFC 9112 lets a
// server take as one), up to the empty line that ends the head; nothing while that line has
// not come.
std::optional<std::vector<Text>> headLines(Text received, bool &tooLarge)
{
    std::vector<Text> lines;
    std::size_t from = 0;
    tooLarge = false;
    while (true) {
        // No line end yet (npos), or none within the capacity.
        const std::size_t end = received.find('\n', from);
        if (end >= static_cast<std::size_t>(kHttpHeadCapacity)) {
            tooLarge = received.size() > static_cast<std::size_t>(kHttpHeadCapacity);
            return std::nullopt;
        }
        Text line = received.substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            return lines;
        lines.push_back(line);
        from = end + 1;
    }
}

} // namespace

HttpRequest ReadHttpRequest(QByteArrayView received, const HttpRequestRules &rules)
{
    bool tooLarge = false;
    const std::optional<std::vector<Text>> lines = headLines(view(received), tooLarge);
    if (!lines)
        return tooLarge ? refused(431) : HttpRequest{};
    if (lines->empty())
        return refused(400);
    // A CR anywhere but before a line's LF, and every other control character but the tab in
    // a field's value, is refused.
    for (const Text line : *lines) {
        if (line.find('\r') != Text::npos)
            return refused(400);
    }

    // The request line: METHOD SP TARGET SP VERSION, one blank each.
    const std::vector<Text> words = [&] {
        std::vector<Text> parts;
        Text line = lines->front();
        std::size_t at = 0;
        while ((at = line.find(' ')) != Text::npos && parts.size() < 3) {
            parts.push_back(line.substr(0, at));
            line.remove_prefix(at + 1);
        }
        parts.push_back(line);
        return parts;
    }();
    if (words.size() != 3 || !isToken(words[0]) || !isTarget(words[1]))
        return refused(400);
    const Text method = words[0];
    const Text target = words[1];
    const Text version = words[2];
    const bool headOnly = method == "HEAD";
    const bool http11 = version == "HTTP/1.1";
    if (!http11 && version != "HTTP/1.0") {
        const bool httpVersion = version.size() == 8 && version.substr(0, 5) == "HTTP/" &&
                                 isDigits(version.substr(5, 1)) && version[6] == '.' &&
                                 isDigits(version.substr(7, 1));
        return refused(httpVersion ? 505 : 400);
    }

    // The fields that matter here; every one is held to the grammar.
    int hosts = 0;
    Text host;
    bool transferEncoding = false;
    std::optional<Text> contentLength;
    std::string accept;
    for (std::size_t i = 1; i < lines->size(); ++i) {
        const Text line = (*lines)[i];
        const std::size_t colon = line.find(':');
        // A line that begins with a blank continues the one before it (obs-fold): refused,
        // as is a name with a blank before its colon.
        if (colon == Text::npos || !isToken(line.substr(0, colon)))
            return refused(400);
        const Text name = line.substr(0, colon);
        const Text value = trimmed(line.substr(colon + 1));
        if (!isFieldValue(value))
            return refused(400);
        if (EqualsIgnoringAsciiCase(name, "Host")) {
            ++hosts;
            host = value;
        } else if (EqualsIgnoringAsciiCase(name, "Transfer-Encoding")) {
            transferEncoding = true;
        } else if (EqualsIgnoringAsciiCase(name, "Content-Length")) {
            // "5, 5" is one length said twice; two different ones make the body's end
            // unknowable.
            for (const Text length : split(value, ',')) {
                if (!isDigits(length) || (contentLength && *contentLength != length))
                    return refused(400);
                contentLength = length;
            }
        } else if (EqualsIgnoringAsciiCase(name, "Accept")) {
            if (!accept.empty())
                accept += ',';
            accept += value;
        }
    }
    if (hosts > 1 || (http11 && hosts == 0) || !isAuthority(host))
        return refused(400);

    // The target: a path with an optional query, or the absolute form that a client sends to
    // a proxy, whose authority then stands for the Host field.
    Text path = target;
    if (StartsWithIgnoringAsciiCase(target, "http://")) {
        const Text rest = target.substr(7);
        const std::size_t pathStart = rest.find_first_of("/?");
        host = rest.substr(0, pathStart);
        path = pathStart == Text::npos ? Text("/") : rest.substr(pathStart);
        if (host.empty() || !isAuthority(host))
            return refused(400, headOnly);
    } else if (target.front() != '/') {
        return refused(400, headOnly);
    }
    path = path.substr(0, path.find('?'));
    if (path.empty())
        path = "/";

    if (rules.loopbackHostsOnly && !isLoopbackSafeHost(host))
        return refused(421, headOnly);
    if (transferEncoding || (contentLength && contentLength->find_first_not_of('0') != Text::npos))
        return refused(413, headOnly);
    if (path != kMetricsPath)
        return refused(404, headOnly);
    if (method != "GET" && !headOnly)
        return refused(405);

    HttpRequest request;
    request.complete = true;
    request.status = 200;
    request.headOnly = headOnly;
    request.format = negotiate(accept);
    return request;
}

namespace {

struct Status
{
    int code;
    const char *reason;
    const char *text; // the body of a refusal
};

constexpr std::array kStatuses{
    Status{200, "OK", ""},
    Status{400, "Bad Request", "The request does not follow HTTP/1.1's grammar.\n"},
    Status{404, "Not Found", "Only /metrics is served here.\n"},
    Status{405, "Method Not Allowed", "/metrics answers GET and HEAD only.\n"},
    Status{408, "Request Timeout", "The request did not come in time.\n"},
    Status{413, "Content Too Large", "No request here takes a body.\n"},
    Status{421, "Misdirected Request",
           "This address serves requests for an IP address or localhost only.\n"},
    Status{431, "Request Header Fields Too Large", "The request's head is over 8 KiB.\n"},
    Status{503, "Service Unavailable", "The first round of the watch has not ended yet.\n"},
    Status{505, "HTTP Version Not Supported", "Only HTTP/1.0 and HTTP/1.1 are spoken here.\n"},
};

const Status &statusOf(int code)
{
    for (const Status &status : kStatuses) {
        if (status.code == code)
            return status;
    }
    return kStatuses[1];
}

// The Date field's form, IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
QByteArray httpDate(std::int64_t unixMilliseconds)
{
    using namespace std::chrono;
    constexpr std::array<const char *, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    constexpr std::array<const char *, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const sys_seconds time = floor<seconds>(sys_time<milliseconds>(milliseconds(unixMilliseconds)));
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss<seconds> clock(time - day);
    std::array<char, 40> text{};
    std::snprintf(text.data(), text.size(), "%s, %02u %s %04d %02ld:%02ld:%02ld GMT",
                  kDays[weekday(day).c_encoding()], static_cast<unsigned>(date.day()),
                  kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                  static_cast<long>(clock.hours().count()),
                  static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()));
    return QByteArray(text.data());
}

} // namespace

HttpAnswer AnswerHttpRequest(const HttpRequest &request, const MetricsTexts *metrics,
                             std::int64_t unixMilliseconds)
{
    const int asked = request.complete ? request.status : 400;
    const bool serving = asked == 200 && metrics != nullptr;
    const Status &status = statusOf(asked == 200 && !serving ? 503 : asked);
    HttpAnswer answer;
    QByteArray type = "text/plain; charset=utf-8";
    if (serving) {
        const bool openMetrics = request.format == MetricsFormat::OpenMetrics;
        answer.body = openMetrics ? metrics->openMetrics : metrics->text;
        type = openMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                           : "text/plain; version=0.0.4; charset=utf-8";
    } else {
        answer.body = QByteArray(status.text);
    }
    QByteArray &head = answer.head;
    head.append("HTTP/1.1 ")
        .append(QByteArray::number(status.code))
        .append(' ')
        .append(status.reason)
        .append("\r\n");
    head.append("Date: ").append(httpDate(unixMilliseconds)).append("\r\n");
    head.append("Content-Type: ").append(type).append("\r\n");
    head.append("Content-Length: ").append(QByteArray::number(answer.body.size())).append("\r\n");
    if (status.code == 405)
        head.append("Allow: GET, HEAD\r\n");
    if (status.code == 200)
        head.append("Vary: Accept\r\n");
    // Each round's answer is new; and text is never taken for a page of another type.
    head.append("Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n");
    head.append("Connection: close\r\n\r\n");
    if (request.headOnly)
        answer.body.clear();
    return answer;
}
