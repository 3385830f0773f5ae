// The scrape target's reading of a request (ctl/http_request.h): bounded, total, and answering
// 200 only to GET or HEAD of /metrics, whatever the bytes and wherever a read cuts them.
#include "ctl/http_request.h"
#include "fuzz_check.h"

#include <cstdint>
#include <string_view>

namespace {

using Text = std::string_view;

bool isKnownStatus(int status)
{
    for (const int known : {200, 400, 404, 405, 413, 421, 431, 505}) {
        if (status == known)
            return true;
    }
    return false;
}

// Plainly: the request line's method and path, the path without its query, and without the
// scheme and authority of the absolute form.
bool asksForTheMetrics(Text bytes)
{
    const Text line = bytes.substr(0, bytes.find_first_of("\r\n"));
    const std::size_t first = line.find(' ');
    if (first == Text::npos)
        return false;
    const Text method = line.substr(0, first);
    Text target = line.substr(first + 1);
    target = target.substr(0, target.find(' '));
    if (method != "GET" && method != "HEAD")
        return false;
    if (target.size() >= 7) {
        std::string scheme(target.substr(0, 7));
        for (char &c : scheme)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        if (scheme == "http://") {
            target.remove_prefix(7);
            const std::size_t path = target.find_first_of("/?");
            target = path == Text::npos ? Text("/") : target.substr(path);
        }
    }
    return target.substr(0, target.find('?')) == "/metrics";
}

bool same(const HttpRequest &a, const HttpRequest &b)
{
    return a.complete == b.complete && a.status == b.status && a.headOnly == b.headOnly &&
           a.format == b.format;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const Text text(reinterpret_cast<const char *>(data), size);
    const HttpRequestRules rules{size % 2 == 0};
    const HttpRequest request = ReadHttpRequest(bytes, rules);

    // Bounded: more bytes are asked for only while the head may still fit.
    FUZZ_CHECK(request.complete || bytes.size() <= kHttpHeadCapacity);
    FUZZ_CHECK(!request.complete || isKnownStatus(request.status));
    FUZZ_CHECK(request.status != 200 || asksForTheMetrics(text));
    FUZZ_CHECK(!request.headOnly || text.starts_with("HEAD "));
    FUZZ_CHECK(request.format == MetricsFormat::Text || request.status == 200);

    // A read that cut the bytes short: what it could read then, it reads the same now.
    const qsizetype cut = size == 0 ? 0 : data[size - 1] % (bytes.size() + 1);
    const HttpRequest early = ReadHttpRequest(bytes.first(cut), rules);
    FUZZ_CHECK(!early.complete || same(early, request));

    // The answer says the status it was given, and its length is its body's.
    const MetricsTexts metrics{"up 1\n# EOF\n", "up 1\n# EOF\n"};
    const HttpAnswer answer = AnswerHttpRequest(request, &metrics, 0);
    const int status = request.complete ? request.status : 400;
    FUZZ_CHECK(answer.head.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '));
    FUZZ_CHECK(answer.head.endsWith("\r\n\r\n"));
    FUZZ_CHECK(request.headOnly == answer.body.isEmpty());
    FUZZ_CHECK(status == 200 || !answer.body.contains("up 1"));
    return 0;
}
