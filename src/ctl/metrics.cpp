#include "ctl/metrics.h"

#include "common/failure_texts.h"
#include "common/safe_replace.h"
#include "ctl/rule_diff.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <initializer_list>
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
constexpr Metric kExpectedRunning{"gorvath_expected_running",
                                  "Whether the service should run (1) or be stopped (0), as the "
                                  "expect= of its services file line says."};
constexpr Metric kFailure{"gorvath_failure",
                          "1 for a service whose last round failed, with the kind of failure: "
                          "refused, unreachable, timed-out, not-verified, bad-configuration."};
constexpr Metric kServiceDuration{"gorvath_service_duration_seconds",
                                  "How long the service's last round took, from the lookup to "
                                  "its result."};
constexpr Metric kLastSuccess{"gorvath_last_success_timestamp_seconds",
                              "When the service last answered, in Unix time; absent until it "
                              "has answered once."};
constexpr Metric kServiceInfo{"gorvath_service_info",
                              "1 for each service, with its address and groups, to join on."};
constexpr Metric kLastRound{"gorvath_last_round_timestamp_seconds",
                            "When the last round ended, in Unix time: a file or a target "
                            "whose watch has stopped grows old."};
constexpr Metric kDuration{"gorvath_run_duration_seconds",
                           "How long the run took, or the watch's last round, from its first "
                           "connection to its last result."};
constexpr Metric kInterval{"gorvath_watch_interval_seconds", "How often the watch starts a round."};
constexpr Metric kBuildInfo{"gorvath_build_info", "1, with the version of gorvath-ctl."};

void appendHead(QByteArray &out, const Metric &metric)
{
    out.append("# HELP ").append(metric.name).append(' ').append(metric.help).append('\n');
    out.append("# TYPE ").append(metric.name).append(" gauge\n");
}

void appendSeries(QByteArray &out, const Metric &metric, const QByteArray &labels,
                  const QByteArray &value)
{
    out.append(metric.name).append(labels).append(' ').append(value).append('\n');
}

QByteArray flag(bool value)
{
    return value ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

QByteArray seconds(std::chrono::nanoseconds duration)
{
    return QByteArray::number(std::chrono::duration<double>(duration).count(), 'f', 3);
}

QByteArray unixTime(SessionOutcome::Clock::time_point time)
{
    return seconds(time.time_since_epoch());
}

// `{name="value",...}`, each value escaped.
QByteArray labelSet(std::initializer_list<std::pair<const char *, QString>> labels)
{
    QByteArray out = "{";
    for (const auto &[name, value] : labels) {
        if (out.size() > 1)
            out.append(',');
        out.append(name).append("=\"").append(MetricsLabelValue(value).toUtf8()).append('"');
    }
    return out.append('}');
}

class Metrics final : public OutputWriter
{
public:
    Metrics(Console &console, const MetricsForm &form) : m_console(console), m_form(form)
    {
        m_round.watch = form.watch;
        m_round.version = QCoreApplication::applicationVersion();
        m_round.withRules = form.withRules;
    }

    void outcome(const FleetMember &member, const SessionOutcome &outcome) override
    {
        if (m_form.failuresOnStandardError && !outcome.ok())
            m_console.diagnostic(FailureLine(member.target, outcome));
        m_round.services.push_back(MetricsServiceOf(member.target));
        RecordOutcome(m_round.services.back(), outcome,
                      member.rules ? &member.rules->rules : nullptr);
    }

    void end(const RunEnd &end) override
    {
        m_round.duration = end.duration;
        m_round.ended = end.time;
        m_console.result(MetricsText(m_round));
    }

private:
    Console &m_console;
    const MetricsForm m_form;
    MetricsRound m_round;
};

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

MetricsService MetricsServiceOf(const ServiceTarget &target)
{
    MetricsService service;
    service.service = target.label();
    service.address = target.endpoint();
    service.groups = target.groups;
    service.expectRunning = target.expectRunning;
    return service;
}

void RecordOutcome(MetricsService &service, const SessionOutcome &outcome,
                   const RuleConfiguration *desired)
{
    service.duration = outcome.duration;
    service.up = !outcome.failure && outcome.fetched;
    service.running = false;
    service.rulesMatch.reset();
    service.failure.reset();
    if (!service.up) {
        service.failure = outcome.failure.value_or(FailureKind::Unreachable);
        return;
    }
    service.running = outcome.fetched->running == 1;
    if (desired)
        service.rulesMatch = RuleFieldsThatDiffer(*outcome.fetched, *desired).empty();
    service.lastSuccess = outcome.time;
}

QByteArray MetricsText(const MetricsRound &round)
{
    // The labels of each service once, in the order of the services, twins left out.
    std::vector<std::pair<const MetricsService *, QByteArray>> series;
    series.reserve(round.services.size());
    QSet<QString> seen;
    for (const MetricsService &service : round.services) {
        if (seen.contains(service.service))
            continue;
        seen.insert(service.service);
        series.emplace_back(&service,
                            labelSet({{"watch", round.watch}, {"service", service.service}}));
    }
    // A family only where it has a series, for the ones that some services lack.
    const auto any = [&series](const auto &has) {
        return std::any_of(series.begin(), series.end(),
                           [&has](const auto &entry) { return has(*entry.first); });
    };

    QByteArray out;
    appendHead(out, kUp);
    for (const auto &[service, labels] : series)
        appendSeries(out, kUp, labels, flag(service->up));
    appendHead(out, kRunning);
    for (const auto &[service, labels] : series) {
        if (service->up)
            appendSeries(out, kRunning, labels, flag(service->running));
    }
    if (round.withRules) {
        appendHead(out, kRulesMatch);
        for (const auto &[service, labels] : series) {
            if (service->up && service->rulesMatch)
                appendSeries(out, kRulesMatch, labels, flag(*service->rulesMatch));
        }
    }
    if (any([](const MetricsService &s) { return s.expectRunning.has_value(); })) {
        appendHead(out, kExpectedRunning);
        for (const auto &[service, labels] : series) {
            if (service->expectRunning)
                appendSeries(out, kExpectedRunning, labels, flag(*service->expectRunning));
        }
    }
    if (any([](const MetricsService &s) { return s.failure.has_value(); })) {
        appendHead(out, kFailure);
        for (const auto &[service, labels] : series) {
            if (!service->failure)
                continue;
            appendSeries(out, kFailure,
                         labelSet({{"watch", round.watch},
                                   {"service", service->service},
                                   {"kind", FailureKindName(*service->failure)}}),
                         "1");
        }
    }
    appendHead(out, kServiceDuration);
    for (const auto &[service, labels] : series)
        appendSeries(out, kServiceDuration, labels, seconds(service->duration));
    if (any([](const MetricsService &s) { return s.lastSuccess.has_value(); })) {
        appendHead(out, kLastSuccess);
        for (const auto &[service, labels] : series) {
            if (service->lastSuccess)
                appendSeries(out, kLastSuccess, labels, unixTime(*service->lastSuccess));
        }
    }
    appendHead(out, kServiceInfo);
    for (const auto &[service, labels] : series) {
        appendSeries(out, kServiceInfo,
                     labelSet({{"watch", round.watch},
                               {"service", service->service},
                               {"address", service->address},
                               {"groups", service->groups.join(u',')}}),
                     "1");
    }
    const QByteArray watch = labelSet({{"watch", round.watch}});
    appendHead(out, kLastRound);
    appendSeries(out, kLastRound, watch, unixTime(round.ended));
    appendHead(out, kDuration);
    appendSeries(out, kDuration, watch, seconds(round.duration));
    if (round.interval) {
        appendHead(out, kInterval);
        appendSeries(out, kInterval, watch, seconds(*round.interval));
    }
    appendHead(out, kBuildInfo);
    appendSeries(out, kBuildInfo, labelSet({{"watch", round.watch}, {"version", round.version}}),
                 "1");
    out.append("# EOF\n");
    return out;
}

QString WatchLabel(const Invocation &invocation)
{
    if (!invocation.watchName.isEmpty())
        return invocation.watchName;
    if (!invocation.textFile.isEmpty()) {
        QString name = QFileInfo(invocation.textFile).fileName();
        if (name.endsWith(QStringLiteral(".prom")) && name.size() > 5)
            name.chop(5);
        return name;
    }
    if (!invocation.listen.isEmpty())
        return invocation.listen;
    return QStringLiteral("gorvath-ctl");
}

std::unique_ptr<OutputWriter> MetricsWriter(Console &console, const MetricsForm &form)
{
    return std::make_unique<Metrics>(console, form);
}

QString ReplaceFileWhole(const QString &path, const QByteArray &content)
{
    const ReplaceResult result = ReplaceFileSafely(
        path, BytesView(content.constData(), static_cast<std::size_t>(content.size())));
    return result.replaced() ? QString() : ReplaceFailureText(result);
}
