#include "ctl/metrics.h"

#include "common/failure_texts.h"
#include "common/safe_replace.h"
#include "ctl/fleet_run.h"
#include "ctl/rule_diff.h"

#include <QSet>

#include <utility>

namespace {

struct Metric
{
    const char *name;
    const char *help;
};

constexpr Metric kUp{"gorvath_up",
                     "Whether the service answered: 1 when it took the password and sent a "
                     "configuration that reads, 0 when it was refused, unreachable or timed out, "
                     "or sent one that does not."};
constexpr Metric kRunning{"gorvath_running",
                          "Whether the service runs (1) or is stopped (0), for the services that "
                          "answered."};
constexpr Metric kRulesMatch{"gorvath_rules_match",
                             "Whether the service's rules, flags 0 to 56 and the free text, are "
                             "the desired ones (1) or not (0), for the services that answered."};
constexpr Metric kDuration{"gorvath_run_duration_seconds",
                           "How long the run took, from its first connection to its last "
                           "result."};

void appendHead(QByteArray &out, const Metric &metric)
{
    out.append("# HELP ").append(metric.name).append(' ').append(metric.help).append('\n');
    out.append("# TYPE ").append(metric.name).append(" gauge\n");
}

void appendSeries(QByteArray &out, const Metric &metric, const QByteArray &labels, bool value)
{
    out.append(metric.name).append(labels).append(value ? " 1\n" : " 0\n");
}

} // namespace

QString MetricsLabelValue(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (c == u'\\')
            out.append(QStringLiteral("\\\\"));
        else if (c == u'"')
            out.append(QStringLiteral("\\\""));
        else if (c == u'\n')
            out.append(QStringLiteral("\\n"));
        else if (category == QChar::Other_Control || category == QChar::Other_Format ||
                 category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            out.append(QChar::ReplacementCharacter);
        else
            out.append(c);
    }
    return out;
}

MetricsSample SampleOf(const ServiceTarget &target, const SessionOutcome &outcome,
                       const RuleConfiguration *desired)
{
    MetricsSample sample;
    sample.service = target.label();
    sample.address = target.endpoint();
    sample.up = !outcome.failure && outcome.fetched;
    if (sample.up) {
        sample.running = outcome.fetched->running == 1;
        if (desired)
            sample.rulesMatch = RuleFieldsThatDiffer(*outcome.fetched, *desired).empty();
    }
    return sample;
}

QByteArray MetricsText(const std::vector<MetricsSample> &samples, bool withRules,
                       std::chrono::nanoseconds duration)
{
    // The labels of each sample once, in the order of the samples, twins left out.
    std::vector<std::pair<const MetricsSample *, QByteArray>> series;
    series.reserve(samples.size());
    QSet<QByteArray> seen;
    for (const MetricsSample &sample : samples) {
        QByteArray labels =
            QStringLiteral("{service=\"%1\",address=\"%2\"}")
                .arg(MetricsLabelValue(sample.service), MetricsLabelValue(sample.address))
                .toUtf8();
        if (seen.contains(labels))
            continue;
        seen.insert(labels);
        series.emplace_back(&sample, std::move(labels));
    }

    QByteArray out;
    appendHead(out, kUp);
    for (const auto &[sample, labels] : series)
        appendSeries(out, kUp, labels, sample->up);
    appendHead(out, kRunning);
    for (const auto &[sample, labels] : series) {
        if (sample->up)
            appendSeries(out, kRunning, labels, sample->running);
    }
    if (withRules) {
        appendHead(out, kRulesMatch);
        for (const auto &[sample, labels] : series) {
            if (sample->up && sample->rulesMatch)
                appendSeries(out, kRulesMatch, labels, *sample->rulesMatch);
        }
    }
    appendHead(out, kDuration);
    out.append(kDuration.name)
        .append(' ')
        .append(QByteArray::number(std::chrono::duration<double>(duration).count(), 'f', 3))
        .append('\n');
    out.append("# EOF\n");
    return out;
}

int RunStatusMetrics(const Invocation &invocation, std::vector<FleetMember> services,
                     Console &console, const Fleet::Trace &trace)
{
    std::vector<MetricsSample> samples;
    samples.reserve(services.size());
    const auto started = std::chrono::steady_clock::now();
    const FleetRun run = RunFleet(
        std::move(services), {Command::Status, false}, invocation.pacing, invocation.jobs, console,
        [&](const FleetMember &member, const SessionOutcome &outcome) {
            if (!outcome.ok())
                console.diagnostic(FailureLine(member.target, outcome));
            samples.push_back(
                SampleOf(member.target, outcome, member.rules ? &member.rules->rules : nullptr));
        },
        trace);
    if (run.interrupted != 0) {
        console.diagnostic("gorvath-ctl: interrupted\n");
        return 128 + run.interrupted;
    }
    console.result(
        MetricsText(samples, invocation.desired, std::chrono::steady_clock::now() - started));
    if (!console.outputWritten()) {
        console.diagnostic("gorvath-ctl: standard output could not be written\n");
        return 1;
    }
    return run.failed == 0 ? 0 : 1;
}

QString ReplaceFileWhole(const QString &path, const QByteArray &content)
{
    const ReplaceResult result = ReplaceFileSafely(
        path, BytesView(content.constData(), static_cast<std::size_t>(content.size())));
    return result.replaced() ? QString() : ReplaceFailureText(result);
}
