#include "ctl/watch.h"

#include "common/cp1252.h"
#include "common/deadlines.h"
#include "common/failure_texts.h"
#include "common/safe_replace.h"
#include "connection/lookup_pool.h"
#include "ctl/comparison.h"
#include "ctl/fleet_run.h"
#include "ctl/metrics.h"
#include "ctl/metrics_http.h"
#include "ctl/rule_diff.h"
#include "ctl/rules_json.h"
#include "ctl/shown_text.h"
#include "ctl/terminal.h"
#include "ctl/usage_error.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// What the service answered this round: nothing when it failed.
const RuleConfiguration *answerOf(const SessionOutcome &outcome)
{
    return !outcome.failure && outcome.fetched ? &*outcome.fetched : nullptr;
}

// What it answered the latest round it answered: nothing before its first answer.
const RuleConfiguration *lastAnswerOf(const WatchState &state)
{
    return state.lastAnswer ? &*state.lastAnswer : nullptr;
}

std::optional<bool> rulesMatch(const RuleConfiguration *rules, const RuleConfiguration *desired)
{
    if (!rules || !desired)
        return std::nullopt;
    return RuleFieldsThatDiffer(*rules, *desired).empty();
}

QString matchText(bool match)
{
    return match ? QStringLiteral("rules as desired")
                 : QStringLiteral("rules differ from the desired ones");
}

QString nowText(const SessionOutcome &now, const RuleConfiguration *desired)
{
    const RuleConfiguration *answer = answerOf(now);
    if (!answer)
        return FailureKindText(now.failure.value_or(FailureKind::Unreachable)) +
               QStringLiteral(": ") + now.reason;
    QString text = RunningText(answer->running == 1);
    if (const std::optional<bool> match = rulesMatch(answer, desired))
        text += QStringLiteral(", ") + matchText(*match);
    return text;
}

// What the service was, in the respects that changed.
QString wasText(const WatchState &before, const WatchChange &change,
                const RuleConfiguration *desired)
{
    QStringList parts;
    const RuleConfiguration *last = lastAnswerOf(before);
    if (change.reachability || change.running) {
        if (before.failure)
            parts.append(QStringLiteral("was ") + FailureKindText(*before.failure));
        else if (last)
            parts.append(QStringLiteral("was ") + RunningText(last->running == 1));
    }
    if (change.rulesMatch) {
        parts.append(rulesMatch(last, desired).value_or(false)
                         ? QStringLiteral("rules were as desired")
                         : QStringLiteral("rules differed from the desired ones"));
    }
    return parts.join(QStringLiteral("; "));
}

QByteArray readableLine(const ServiceTarget &target, const WatchState &before,
                        const SessionOutcome &now, const WatchChange &change,
                        const WatchLineContext &context)
{
    QString line = IsoTime(now.time) + u' ' + target.label() + QStringLiteral(": ") +
                   nowText(now, context.desired);
    if (!change.first) {
        if (const QString was = wasText(before, change, context.desired); !was.isEmpty())
            line += QStringLiteral(" (") + was + u')';
    }
    const RuleConfiguration *last = lastAnswerOf(before);
    const RuleConfiguration *answer = answerOf(now);
    if (!change.rules.empty() && last && answer) {
        QStringList fields;
        for (const std::size_t field : change.rules) {
            fields.append(QStringLiteral("field %1 (%2) %3 -> %4")
                              .arg(field)
                              .arg(context.captions[field], FieldValueText(*last, field),
                                   FieldValueText(*answer, field)));
        }
        line += QStringLiteral("; changed: ") + fields.join(QStringLiteral(", "));
    }
    return (line + u'\n').toUtf8();
}

QByteArray jsonBool(bool value)
{
    return value ? "true" : "false";
}

QByteArray jsonChange(const QByteArray &field, const QByteArray &was, const QByteArray &now)
{
    return "{\"field\": " + field + ", \"was\": " + was + ", \"now\": " + now + '}';
}

QByteArray jsonLine(const ServiceTarget &target, const WatchState &before,
                    const SessionOutcome &now, const WatchChange &change,
                    const WatchLineContext &context)
{
    JsonLine line(target, now);
    const RuleConfiguration *answer = answerOf(now);
    const RuleConfiguration *last = lastAnswerOf(before);
    if (answer) {
        line.boolean("running", answer->running == 1);
        if (const std::optional<bool> match = rulesMatch(answer, context.desired))
            line.boolean("rulesMatch", *match);
    } else {
        line.raw("error", ErrorJson(now));
    }
    if (!change.first) {
        QByteArrayList changes;
        if (change.reachability) {
            if (before.failure && now.failure) {
                QByteArray was;
                QByteArray is;
                AppendJsonString(was, FailureKindName(*before.failure));
                AppendJsonString(is, FailureKindName(*now.failure));
                changes.append(jsonChange("\"error\"", was, is));
            } else {
                changes.append(
                    jsonChange("\"ok\"", jsonBool(!before.failure), jsonBool(answer != nullptr)));
            }
        }
        if (change.running && last && answer)
            changes.append(jsonChange("\"running\"", jsonBool(last->running == 1),
                                      jsonBool(answer->running == 1)));
        if (change.rulesMatch)
            changes.append(jsonChange(
                "\"rulesMatch\"", jsonBool(rulesMatch(last, context.desired).value_or(false)),
                jsonBool(rulesMatch(answer, context.desired).value_or(false))));
        if (last && answer) {
            for (const std::size_t field : change.rules)
                changes.append(
                    FieldDifferenceJson(field, context.captions, "was", *last, "now", *answer));
        }
        line.raw("changes", '[' + changes.join(", ") + ']');
    }
    return line.finish();
}

} // namespace

WatchChange CompareRounds(const WatchState &before, const SessionOutcome &now,
                          const RuleConfiguration *desired)
{
    WatchChange change;
    if (!before.seen) {
        change.first = true;
        return change;
    }
    const RuleConfiguration *answer = answerOf(now);
    const std::optional<FailureKind> failure =
        answer ? std::nullopt : std::optional(now.failure.value_or(FailureKind::Unreachable));
    change.reachability = failure != before.failure;
    const RuleConfiguration *last = lastAnswerOf(before);
    if (!answer || !last)
        return change;
    change.running = !before.failure && last->running != answer->running;
    change.rules = RuleFieldsThatDiffer(*last, *answer);
    change.rulesMatch = rulesMatch(last, desired) != rulesMatch(answer, desired);
    return change;
}

void AdvanceState(WatchState &state, const SessionOutcome &now)
{
    state.seen = true;
    if (answerOf(now)) {
        state.failure.reset();
        state.lastAnswer = now.fetched;
    } else {
        state.failure = now.failure.value_or(FailureKind::Unreachable);
    }
}

QByteArray WatchLine(const ServiceTarget &target, const WatchState &before,
                     const SessionOutcome &now, const WatchChange &change,
                     const WatchLineContext &context)
{
    return context.json ? jsonLine(target, before, now, change, context)
                        : readableLine(target, before, now, change, context);
}

Watch::Watch(std::vector<FleetMember> services, const SessionContext &context, int jobs,
             WatchSettings settings, const RowCaptions &captions, Console &console,
             Fleet::Trace trace, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_context(context), m_jobs(jobs),
      m_settings(std::move(settings)), m_captions(captions), m_console(console),
      m_trace(std::move(trace)), m_states(m_services.size())
{
    m_metrics.watch = m_settings.watchName;
    m_metrics.version = QCoreApplication::applicationVersion();
    m_metrics.withRules = m_settings.desired;
    m_metrics.interval = m_settings.interval;
    if (m_settings.metrics) {
        m_metrics.services.reserve(m_services.size());
        for (const FleetMember &member : m_services)
            m_metrics.services.push_back(MetricsServiceOf(member.target));
    }
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5% early, and a round must never start before it is due.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Watch::onTimer);
}

Watch::~Watch() = default;

void Watch::start()
{
    startRound();
}

void Watch::stop()
{
    m_stopped = true;
    m_timer.stop();
    if (m_fleet)
        m_fleet->stop();
}

const RuleConfiguration *Watch::desiredFor(std::size_t index) const
{
    const std::shared_ptr<const RulesFile> &rules = m_services[index].rules;
    return m_settings.desired && rules ? &rules->rules : nullptr;
}

void Watch::startRound()
{
    m_roundStart = Clock::now();
    m_nextRound = m_roundStart + m_settings.interval;
    m_reported = 0;
    // The fleet lets go of each password once its session has it; the watch keeps them all.
    std::vector<FleetMember> members = m_services;
    m_fleet = std::make_unique<Fleet>(
        std::move(members), m_context, m_jobs,
        [this](const FleetMember &member, const SessionOutcome &outcome) {
            onOutcome(member, outcome);
        },
        [](std::size_t, std::size_t) {}, m_trace);
    // Queued: the fleet is let go of once its signal has returned.
    connect(m_fleet.get(), &Fleet::finished, this, &Watch::onRoundDone, Qt::QueuedConnection);
    m_fleet->start();
}

void Watch::onOutcome(const FleetMember &member, const SessionOutcome &outcome)
{
    if (m_outputLost)
        return;
    const std::size_t index = m_reported++;
    WatchState &state = m_states[index];
    const RuleConfiguration *desired = desiredFor(index);
    if (m_settings.metrics)
        RecordOutcome(m_metrics.services[index], outcome, desired);
    const WatchChange change = CompareRounds(state, outcome, desired);
    if (change.any()) {
        const WatchLineContext context{desired, m_captions, m_settings.json};
        m_console.result(WatchLine(member.target, state, outcome, change, context));
        if (!m_console.outputWritten()) {
            m_outputLost = true;
            emit outputLost();
            return;
        }
    }
    AdvanceState(state, outcome);
}

void Watch::onRoundDone()
{
    if (m_stopped)
        return;
    const Clock::time_point end = Clock::now();
    m_fleet.reset();
    if (m_settings.metrics) {
        m_metrics.duration = end - m_roundStart;
        m_metrics.ended = SessionOutcome::Clock::now();
        m_metricsText = MetricsText(m_metrics);
        emit metricsUpdated();
    }
    if (!m_settings.textFile.isEmpty())
        writeTextFile();
    if (end >= m_nextRound) {
        startRound();
        return;
    }
    m_timer.start(std::chrono::ceil<std::chrono::milliseconds>(m_nextRound - end));
}

void Watch::onTimer()
{
    if (m_stopped)
        return;
    // Rounded up to whole milliseconds, the timer is not due early; should it come early all
    // the same, it waits out the rest.
    if (const Clock::time_point now = Clock::now(); now < m_nextRound) {
        m_timer.start(std::chrono::ceil<std::chrono::milliseconds>(m_nextRound - now));
        return;
    }
    startRound();
}

void Watch::writeTextFile()
{
    const QString why = ReplaceFileWhole(m_settings.textFile, m_metricsText);
    if (why.isEmpty())
        return;
    m_textFileWritten = false;
    m_console.diagnostic(QStringLiteral("gorvath-ctl: %1 not replaced: %2\n")
                             .arg(Shown(m_settings.textFile), why)
                             .toUtf8());
}

void CheckTextFile(const QString &path)
{
    const QFileInfo file(path);
    if (file.isDir())
        throw UsageError(QStringLiteral("--textfile: %1 is a folder").arg(Shown(path)));
    if (!QFileInfo(file.absolutePath()).isDir())
        throw UsageError(
            QStringLiteral("--textfile: there is no folder %1").arg(Shown(file.absolutePath())));
    // A folder every round would refuse is refused before the first.
    if (const ReplaceResult folder = CheckReplaceFolder(path); !folder.replaced())
        throw UsageError(
            QStringLiteral("--textfile: %1: %2").arg(Shown(path), ReplaceFailureText(folder)));
}

int RunWatch(const Invocation &invocation, std::vector<FleetMember> services,
             const RowCaptions &captions, Console &console, const Fleet::Trace &trace)
{
    const int atOnce = ServicesAtOnce(invocation.jobs, services.size(), console);
    LookupPool lookups(kConcurrentLookups);
    Deadlines deadlines;
    const Task task{Command::Watch, false};
    const SessionContext context{task, invocation.pacing, lookups, deadlines};
    WatchSettings settings;
    settings.interval = invocation.interval;
    settings.json = invocation.json;
    settings.textFile = invocation.textFile;
    settings.desired = invocation.desired;
    // Listening before the first round: an address that cannot be had is said at once, with
    // nothing sent.
    std::unique_ptr<MetricsHttpServer> target;
    if (!invocation.listen.isEmpty()) {
        target = std::make_unique<MetricsHttpServer>();
        if (const QString why = target->listen(ReadListenAddress(invocation.listen));
            !why.isEmpty())
            throw UsageError(QStringLiteral("--listen %1: %2").arg(invocation.listen, why));
        if (!invocation.quiet)
            console.diagnostic(QStringLiteral("gorvath-ctl: metrics at http://%1/metrics\n")
                                   .arg(ListenAddressText(target->address()))
                                   .toUtf8());
    }
    // With port 0 the label names the port that was had.
    Invocation labelled = invocation;
    if (target)
        labelled.listen = ListenAddressText(target->address());
    settings.watchName = WatchLabel(labelled);
    settings.metrics = !invocation.textFile.isEmpty() || target;
    Watch watch(std::move(services), context, atOnce, std::move(settings), captions, console,
                trace);
    if (target)
        // One text serves both formats: it ends in "# EOF", which the older format reads as a
        // comment.
        QObject::connect(&watch, &Watch::metricsUpdated, target.get(),
                         [&watch, server = target.get()] {
                             server->publish(watch.metricsText(), watch.metricsText());
                         });
    QEventLoop loop;
    bool outputLost = false;
    // Queued: the fleet that reported the outcome is let go of after its report has returned.
    QObject::connect(
        &watch, &Watch::outputLost, &loop,
        [&] {
            outputLost = true;
            watch.stop();
            loop.quit();
        },
        Qt::QueuedConnection);
    // Ctrl+C and SIGTERM are how a watch is meant to end, by hand or by systemctl stop: a clean
    // end, with exit status 0, as a service manager counts one.
    RouteInterrupts(&loop, [&](int) {
        watch.stop();
        loop.quit();
    });
    watch.start();
    loop.exec();
    console.end();
    if (outputLost) {
        console.diagnostic("gorvath-ctl: standard output could not be written\n");
        return 1;
    }
    return watch.textFileWritten() ? 0 : 1;
}
