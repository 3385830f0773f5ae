#pragma once

#include "ctl/output.h"
#include "ctl/report.h"
#include "ctl/rule_rows.h"
#include "ctl/services.h"
#include "ctl/session.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// gorvath-ctl check: a monitoring plugin as Nagios, Icinga, Naemon and Sensu run one. Its first
// line is "GORVATH STATE - summary | perfdata", each service that is not OK has a line of its
// own after it, and the exit status is the state's number.

enum class PluginState
{
    Ok = 0,
    Warning = 1,
    Critical = 2,
    Unknown = 3,
};

// What one service's outcome says, as a state and in words.
struct ServiceVerdict
{
    PluginState state = PluginState::Ok;
    QString brief;  // a word or two for the summary: "stopped", "unreachable", "rules differ"
    QString detail; // what is wrong, for the service's own line; empty when OK
    std::optional<bool> running; // once it answered: whether it runs
};

// CRITICAL when the service could not be asked (refused, unreachable, timed out) or sent a
// configuration that cannot be read, and for every other failure of its session too; WARNING
// when it answered, but is stopped where `expectRunning` (its expect=, else --expect) says it
// should run or the other way round, or, given `desired`, its rules (flags 0 to 56, the free text)
// differ from those; else OK.
ServiceVerdict JudgeService(const SessionOutcome &outcome, bool expectRunning,
                            const RuleConfiguration *desired, const RowCaptions &captions);

// The verdict on every service of a run, taken in as their outcomes come: the worst of them is
// the whole's. Holds the lines of the services that are not OK, and counts the others.
class PluginReport
{
public:
    explicit PluginReport(bool withDesired = false);

    void add(const ServiceTarget &target, const ServiceVerdict &verdict);

    PluginState state() const;
    // The plugin's output: the first line with the run's performance data (`duration` its
    // time), then the line of each service that is not OK, in the order of the services.
    QByteArray text(std::chrono::nanoseconds duration) const;

private:
    bool m_withDesired;
    std::array<std::size_t, 3> m_counts{}; // OK, WARNING, CRITICAL
    std::size_t m_okRunning = 0;           // of the OK ones, those that run
    QString m_onlyLabel;                   // the service's, while there is one
    QList<QByteArray> m_lines;
    QStringList m_criticalNames; // "web1 unreachable", the first few of each
    QStringList m_warningNames;
};

// A check as it runs: each service judged as its outcome comes. The plugin's output and exit
// status come from it, whichever form the run is printed in.
class CheckRun
{
public:
    // `withDesired`: the services are compared with rules they should have. `expectRunning`
    // (--expect) is for the services whose line has no expect=.
    CheckRun(bool expectRunning, bool withDesired, const RowCaptions &captions);

    // `desired`: the rules this service should have, or none.
    void add(const ServiceTarget &target, const SessionOutcome &outcome,
             const RuleConfiguration *desired);

    const PluginReport &report() const { return m_report; }
    // The plugin's: 0 OK, 1 WARNING, 2 CRITICAL.
    int exitStatus() const { return static_cast<int>(m_report.state()); }

private:
    bool m_expectRunning;
    const RowCaptions &m_captions;
    PluginReport m_report;
};

// The plugin's form: nothing while the services answer, its text (PluginReport::text) at the
// end. `check` outlives the writer and takes in each outcome before the writer does.
std::unique_ptr<OutputWriter> PluginWriter(Console &console, const CheckRun &check);

// What a plugin says when it could not judge the services at all: "GORVATH UNKNOWN - why".
QByteArray PluginUnknownText(const QString &why);

// A text from outside shown in the plugin's output: control and format characters as \x1b or
// \u202e (Shown), and "|", which would begin performance data, as \x7c.
QString PluginEscaped(QStringView text);
