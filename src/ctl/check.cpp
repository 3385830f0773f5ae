/*
 * Turns session outcomes into the output and state of a monitoring plugin. CheckRun::add settles
 * whether the service should run, JudgeService makes a verdict of the outcome, and PluginReport
 * counts that verdict and, unless it is OK, keeps a line for it. The plugin's writer prints
 * nothing until the run ends, then asks the report for its text. The text is built from what was
 * added by then, so each outcome has to reach the CheckRun before the end does.
 */
#include "ctl/check.h"

#include "ctl/fleet.h"
#include "ctl/report.h"
#include "ctl/rule_diff.h"
#include "ctl/shown_text.h"

#include <algorithm>

namespace {

// The first line is what a notification shows: it names this many services, then a count.
constexpr qsizetype kNamesInSummary = 5;

const char *stateWord(PluginState state)
{
    // There is no default label, so a compiler that warns of unhandled enumerators points here
    // when one is added. The return after the switch serves a value outside the enumeration.
    switch (state) {
    case PluginState::Ok:
        return "OK";
    case PluginState::Warning:
        return "WARNING";
    case PluginState::Critical:
        return "CRITICAL";
    case PluginState::Unknown:
        return "UNKNOWN";
    }
    return "UNKNOWN";
}

QString differencesText(const RuleConfiguration &service, const RuleConfiguration &desired,
                        const std::vector<std::size_t> &fields, const RowCaptions &captions)
{
    QStringList parts;
    for (const std::size_t field : fields) {
        // The number goes in first and alone; the second arg call then fills the other three
        // places in one pass. A "%4" inside a caption or a free text is therefore not taken for a
        // placeholder.
        parts.append(QStringLiteral("field %1 (%2): %3, desired %4")
                         .arg(field)
                         .arg(captions[field], FieldValueText(service, field),
                              FieldValueText(desired, field)));
    }
    return QStringLiteral("rules differ from the desired ones: ") +
           parts.join(QStringLiteral("; "));
}

// A performance datum, 'label'=value[UOM];warn;crit;min;max, empty fields at the end left out.
QString perfDatum(const char *label, const QString &value, const QString &warn = {},
                  const QString &crit = {}, const QString &min = QStringLiteral("0"),
                  const QString &max = {})
{
    QStringList fields{QStringLiteral("'%1'=%2").arg(QLatin1String(label), value), warn, crit, min,
                       max};
    // Only the empty fields at the end go; one in the middle keeps its semicolon, because a
    // field's position gives its meaning. A value of 3 with warn 0, no crit, min 0 and max 20
    // gives 'warning'=3;0;;0;20.
    while (fields.size() > 1 && fields.constLast().isEmpty())
        fields.removeLast();
    return fields.join(u';');
}

} // namespace

QString PluginEscaped(QStringView text)
{
    // The bar is replaced after Shown has run, so the backslash of its escape does not pass
    // through Shown.
    return Shown(text).replace(u'|', QStringLiteral("\\x7c"));
}

ServiceVerdict JudgeService(const SessionOutcome &outcome, bool expectRunning,
                            const RuleConfiguration *desired, const RowCaptions &captions)
{
    ServiceVerdict verdict;
    if (outcome.failure || !outcome.fetched) {
        // A check sends no command, so its sessions fail only where the service could not be
        // asked or answered what cannot be read; whatever kind, the service is not serving.
        const FailureKind kind = outcome.failure.value_or(FailureKind::Unreachable);
        // `running` stays unset on this path, which tells a service that gave no usable answer
        // from one known to be stopped.
        verdict.state = PluginState::Critical;
        verdict.brief = FailureKindText(kind);
        verdict.detail = FailureKindText(kind) + QStringLiteral(": ") + outcome.reason;
        return verdict;
    }
    const RuleConfiguration &fetched = *outcome.fetched;
    // Exactly 1 means running; whatever else the field holds counts as stopped.
    const bool running = fetched.running == 1;
    QStringList briefs;
    QStringList details;
    // The two comparisons are independent and both may add their words: a service that is stopped
    // against expectation and has other rules gets the brief "stopped, rules differ".
    if (running != expectRunning) {
        briefs.append(RunningText(running));
        details.append(QStringLiteral("%1, expected %2")
                           .arg(RunningText(running), RunningText(expectRunning)));
    }
    if (desired) {
        if (const std::vector<std::size_t> fields = RuleFieldsThatDiffer(fetched, *desired);
            !fields.empty()) {
            briefs.append(QStringLiteral("rules differ"));
            details.append(differencesText(fetched, *desired, fields, captions));
        }
    }
    verdict.running = running;
    // No detail means nothing was amiss: the state keeps its default, Ok, and the brief still says
    // whether the service runs, which may rightly be "stopped".
    if (details.isEmpty()) {
        verdict.brief = RunningText(running);
        return verdict;
    }
    verdict.state = PluginState::Warning;
    verdict.brief = briefs.join(QStringLiteral(", "));
    verdict.detail = details.join(QStringLiteral("; "));
    return verdict;
}

PluginReport::PluginReport(bool withDesired) : m_withDesired(withDesired) {}

void PluginReport::add(const ServiceTarget &target, const ServiceVerdict &verdict)
{
    const std::size_t total = m_counts[0] + m_counts[1] + m_counts[2];
    // The total is taken before this service is counted, so the first one leaves its label here
    // and the second clears it.
    m_onlyLabel = total == 0 ? target.label() : QString();
    if (verdict.state == PluginState::Ok) {
        ++m_counts[0];
        m_okRunning += verdict.running.value_or(false) ? 1 : 0;
        return;
    }
    // Whatever is neither Ok nor Critical is counted as a warning, so the three counts add up to
    // the number of services added.
    const bool critical = verdict.state == PluginState::Critical;
    ++m_counts[critical ? 2 : 1];
    const QString label = PluginEscaped(target.label());
    QStringList &names = critical ? m_criticalNames : m_warningNames;
    // The cap holds for each list by itself and touches the summary alone; the counts and the
    // services' own lines stay complete.
    if (names.size() < kNamesInSummary)
        names.append(label + u' ' + verdict.brief);
    m_lines.append(
        QStringLiteral("%1: %2: %3\n")
            .arg(label, QLatin1String(stateWord(verdict.state)), PluginEscaped(verdict.detail))
            .toUtf8());
}

PluginState PluginReport::state() const
{
    // The order makes the worst state win: one critical service outweighs any number of warnings.
    // A report with nothing added is Ok.
    if (m_counts[2] != 0)
        return PluginState::Critical;
    if (m_counts[1] != 0)
        return PluginState::Warning;
    return PluginState::Ok;
}

QByteArray PluginReport::text(std::chrono::nanoseconds duration) const
{
    const std::size_t total = m_counts[0] + m_counts[1] + m_counts[2];
    const bool one = total == 1;
    QString summary;
    if (state() == PluginState::Ok) {
        // Each as expected: all running, all stopped, or some of each as their lines say.
        const std::size_t stopped = total - m_okRunning;
        // Of 7 services that are all as expected, 4 of them running, `stopped` is 3 and the last
        // form is used; with 7 or 0 running, the shorter one. With no services at all, both counts
        // are 0 and the shorter form is used too.
        if (one)
            summary = PluginEscaped(m_onlyLabel) + u' ' + RunningText(m_okRunning == 1);
        else if (m_okRunning == 0 || stopped == 0)
            summary = QStringLiteral("%1 services %2").arg(total).arg(RunningText(stopped == 0));
        else
            summary = QStringLiteral("%1 services as expected: %2 running, %3 stopped")
                          .arg(total)
                          .arg(m_okRunning)
                          .arg(stopped);
        // Rules that differ make a service's verdict a Warning, so this branch is reached only
        // when no comparison found a difference.
        if (m_withDesired)
            summary += QStringLiteral(", rules as desired");
    } else {
        QStringList counts;
        if (m_counts[2] != 0)
            counts.append(QStringLiteral("%1 critical").arg(m_counts[2]));
        if (m_counts[1] != 0)
            counts.append(QStringLiteral("%1 warning").arg(m_counts[1]));
        // Critical names come first, so the cut drops warnings before them. With 4 critical and 3
        // warning services, the 4 and one warning are named, followed by " and 2 more". That
        // number comes from the counts, since the name lists are themselves capped.
        QStringList names = m_criticalNames + m_warningNames;
        const std::size_t notOk = m_counts[1] + m_counts[2];
        names = names.mid(0, kNamesInSummary);
        QString named = names.join(QStringLiteral(", "));
        if (notOk > static_cast<std::size_t>(names.size()))
            named +=
                QStringLiteral(" and %1 more").arg(notOk - static_cast<std::size_t>(names.size()));
        // A single service needs no counts, as its label and brief say it all. Otherwise it reads
        // like "4 critical, 3 warning of 20 services: " and the names. The names are filled in
        // last, so a "%1" in a label is not replaced.
        summary = one ? named
                      : QStringLiteral("%1 of %2 services: %3")
                            .arg(counts.join(QStringLiteral(", ")))
                            .arg(total)
                            .arg(named);
    }

    const QString all = QString::number(total);
    const double seconds = std::chrono::duration<double>(duration).count();
    // The 0 given to "warning" as its warn threshold and to "critical" as its crit threshold means
    // that a single such service already passes it. The number of services is the maximum of the
    // three state counts.
    const QStringList perfData{
        perfDatum("services", all),
        perfDatum("ok", QString::number(m_counts[0]), {}, {}, QStringLiteral("0"), all),
        perfDatum("warning", QString::number(m_counts[1]), QStringLiteral("0"), {},
                  QStringLiteral("0"), all),
        perfDatum("critical", QString::number(m_counts[2]), {}, QStringLiteral("0"),
                  QStringLiteral("0"), all),
        perfDatum("time", QString::number(seconds, 'f', 6) + u's'),
    };
    // The summary may carry labels from outside, so all three places are filled by one arg call,
    // in a single pass.
    QByteArray out = QStringLiteral("GORVATH %1 - %2 | %3\n")
                         .arg(QLatin1String(stateWord(state())), summary, perfData.join(u' '))
                         .toUtf8();
    for (const QByteArray &line : m_lines)
        out += line;
    return out;
}

// The captions are kept by reference and must outlive the check.
CheckRun::CheckRun(bool expectRunning, bool withDesired, const RowCaptions &captions)
    : m_expectRunning(expectRunning), m_captions(captions), m_report(withDesired)
{
}

// A null `desired` skips the comparison of rules for this service. The lines in the output follow
// the order of these calls.
void CheckRun::add(const ServiceTarget &target, const SessionOutcome &outcome,
                   const RuleConfiguration *desired)
{
    // The services file's expect= is the service's own word, and wins over --expect.
    m_report.add(target, JudgeService(outcome, target.expectRunning.value_or(m_expectRunning),
                                      desired, m_captions));
}

namespace {

class Plugin final : public OutputWriter
{
public:
    Plugin(Console &console, const CheckRun &check) : m_console(console), m_check(check) {}

    // Nothing to do here: the writer reads the finished report in end(), not the single outcomes.
    void outcome(const FleetMember &, const SessionOutcome &) override {}
    void end(const RunEnd &end) override { m_console.result(m_check.report().text(end.duration)); }

private:
    // Both are references, so the console has to outlive the writer as well.
    Console &m_console;
    const CheckRun &m_check;
};

} // namespace

std::unique_ptr<OutputWriter> PluginWriter(Console &console, const CheckRun &check)
{
    return std::make_unique<Plugin>(console, check);
}

QByteArray PluginUnknownText(const QString &why)
{
    // The state's word is written out here because PluginReport::state() never gives Unknown. A
    // reason "a|b" appears as "a\x7cb", and the line carries no performance data.
    return QStringLiteral("GORVATH UNKNOWN - %1\n").arg(PluginEscaped(why)).toUtf8();
}
