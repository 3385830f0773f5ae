// gorvath-ctl's metrics, whatever the services are called and whatever became of them: any
// NAME and address (beyond what a services file takes, halves of surrogate pairs too), any
// failure with any message, any configuration and desired rules, any run's length. The text is
// the Prometheus text exposition format and OpenMetrics' at once, by each one's grammar (the
// checkers beside this file, which the start checks on texts of known verdicts first).
#include "ctl/metrics.h"
#include "ctl/outcome.h"
#include "ctl/services.h"
#include "exposition_formats.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kMostServices = 8;
constexpr std::size_t kLongestText = 64;

// A text from outside: UTF-8 as a services file holds it, or UTF-16 units as they come, which
// may hold a half of a surrogate pair.
QString textOf(FuzzedDataProvider &input)
{
    const std::string bytes = input.ConsumeRandomLengthString(kLongestText);
    if (input.ConsumeBool())
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                                 static_cast<unsigned char>(bytes[i + 1]))));
    return units;
}

RuleConfiguration configurationOf(FuzzedDataProvider &input)
{
    RuleConfiguration configuration;
    for (std::int32_t &flag : configuration.flags)
        flag = input.ConsumeIntegralInRange<std::int32_t>(-1, 2);
    configuration.freeText = input.ConsumeRandomLengthString(16);
    configuration.running = input.ConsumeIntegralInRange<std::int32_t>(-1, 2);
    return configuration;
}

void mustPass(std::string_view text)
{
    if (const exposition::Fault fault = exposition::PrometheusTextFault(text)) {
        std::fprintf(stderr, "Prometheus text format: %s in\n%.*s", fault->c_str(),
                     static_cast<int>(text.size()), text.data());
        FUZZ_CHECK(!"the metrics break the Prometheus text format");
    }
    if (const exposition::Fault fault = exposition::OpenMetricsFault(text)) {
        std::fprintf(stderr, "OpenMetrics: %s in\n%.*s", fault->c_str(),
                     static_cast<int>(text.size()), text.data());
        FUZZ_CHECK(!"the metrics break OpenMetrics");
    }
}

// The checkers themselves, on texts whose verdicts are known: each fault is found by the format
// that has it, and only by it.
void checkTheCheckers()
{
    const std::string good = "# HELP a_b What a is, \\\\ and \\n.\n"
                             "# TYPE a_b gauge\n"
                             "a_b{x=\"1\",y=\"q\\\"\\n\\\\ \xc3\xa9\"} 1\n"
                             "a_b 0.5\n"
                             "# TYPE c counter\n"
                             "c_total 3e2\n"
                             "# EOF\n";
    mustPass(good);
    struct Case
    {
        std::string text;
        bool prometheus; // the Prometheus text format takes it
        bool openMetrics;
    };
    const auto eof = [](const std::string &text) { return text + "# EOF\n"; };
    const std::vector<Case> cases{
        {"# TYPE a gauge\na 1\n", true, false},                               // no "# EOF"
        {eof("# TYPE a gauge\na 1\n\n"), true, false},                        // a blank line
        {eof("# HELP a say \"so\"\n# TYPE a gauge\na 1\n"), true, false},     // a raw quote in HELP
        {eof("# HELP a say \\\"so\\\"\n# TYPE a gauge\na 1\n"), false, true}, // \" in HELP
        {eof("# a comment\na 1\n"), true, false},            // a comment of no kind
        {eof("a{x=\"a\nb\"} 1\n"), false, false},            // a raw line feed
        {eof("a{x=\"a\\tb\"} 1\n"), false, false},           // an escape of neither
        {eof("a{x=\"\xff\"} 1\n"), false, false},            // not UTF-8
        {eof("a{x=\"\xed\xa0\x80\"} 1\n"), false, false},    // a surrogate half
        {eof("a{x=\"1\"} 1\na{x=\"1\"} 2\n"), false, false}, // a series twice
        {eof("a{x=\"1\",x=\"2\"} 1\n"), false, false},       // a label twice
        {eof("# TYPE a gauge\na 1\n# TYPE b gauge\nb 1\na 2\n"), false, false}, // interleaved
        {eof("a 1\n# TYPE a gauge\n"), false, false},                 // TYPE after a sample
        {eof("# TYPE a gauge\n# TYPE a gauge\na 1\n"), false, false}, // TYPE twice
        {eof("# TYPE a meter\na 1\n"), false, false},                 // no such type
        {eof("a{1x=\"1\"} 1\n"), false, false},                       // a label name of none
        {eof("a{__x=\"1\"} 1\n"), false, false},                      // a reserved label name
        {eof("1a 1\n"), false, false},                                // a metric name of none
        {eof("a one\n"), false, false},                               // a value of none
        {eof("a  1\n"), true, false},                                 // two spaces
        {eof("a{x=\"1\",} 1\n"), true, false},                        // a comma before "}"
        {eof("# TYPE a gauge\na_total 1\n# TYPE a_total gauge\n"), false, false},
        {"a 1", false, false}, // no last line feed
    };
    for (const Case &c : cases) {
        const bool prometheus = !exposition::PrometheusTextFault(c.text);
        const bool openMetrics = !exposition::OpenMetricsFault(c.text);
        if (prometheus != c.prometheus || openMetrics != c.openMetrics) {
            std::fprintf(stderr, "the checkers judge this wrongly (%d %d):\n%s\n", prometheus,
                         openMetrics, c.text.c_str());
            FUZZ_CHECK(!"a checker judges a text of known verdict wrongly");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    checkTheCheckers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool withRules = input.ConsumeBool();
    const auto duration = std::chrono::nanoseconds(
        input.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t{1} << 56));
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, kMostServices);
    std::vector<MetricsSample> samples;
    for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        ServiceTarget target;
        target.name = textOf(input);
        target.address = textOf(input);
        target.port = input.ConsumeIntegral<std::uint16_t>();
        SessionOutcome outcome;
        if (input.ConsumeBool()) {
            outcome.failure = input.PickValueInArray(
                {FailureKind::Refused, FailureKind::Unreachable, FailureKind::TimedOut,
                 FailureKind::NotVerified, FailureKind::BadConfiguration});
            outcome.reason = textOf(input);
        }
        if (input.ConsumeBool())
            outcome.fetched = configurationOf(input);
        if (input.ConsumeBool())
            outcome.after = configurationOf(input);
        std::optional<RuleConfiguration> desired;
        if (input.ConsumeBool())
            desired = configurationOf(input);
        samples.push_back(SampleOf(target, outcome, desired ? &*desired : nullptr));
    }
    const QByteArray text = MetricsText(samples, withRules, duration);
    mustPass(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    return 0;
}
