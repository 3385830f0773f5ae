#pragma once

#include "ctl/command_line.h"
#include "ctl/fleet.h"
#include "ctl/metrics.h"
#include "ctl/report.h"
#include "ctl/rule_rows.h"
#include "ctl/services.h"
#include "ctl/session.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

// gorvath-ctl watch: a round of status on every service every interval, until Ctrl+C or
// SIGTERM. The first round prints a line for every service; later rounds only for the services
// whose reachability, running state or rules changed, with the change. Between rounds the tool
// waits on one timer set for the next round, and wakes for nothing else.

// What watch remembers of a service from one round to the next.
struct WatchState
{
    bool seen = false;                  // a round has reported it
    std::optional<FailureKind> failure; // in the latest round; nothing when it answered
    // What it sent the latest round it answered: the running state and rules that the next
    // answer is compared with, across rounds where it did not answer.
    std::optional<RuleConfiguration> lastAnswer;
};

// What changed from one round to the next.
struct WatchChange
{
    bool first = false;        // the service's first round: nothing to compare with
    bool reachability = false; // it answered in one round and not the other, or failed otherwise
    bool running = false;      // answered both times, in another running state
    bool rulesMatch = false;   // its rules became, or stopped being, the desired ones
    std::vector<std::size_t> rules; // the rules (0 to 56, 57 the free text) that differ from its
                                    // last answer

    bool any() const { return first || reachability || running || rulesMatch || !rules.empty(); }
};

// `desired`: the rules the service should have, or none.
WatchChange CompareRounds(const WatchState &before, const SessionOutcome &now,
                          const RuleConfiguration *desired);

// The state to keep after this round.
void AdvanceState(WatchState &state, const SessionOutcome &now);

// A service's line of output for a round, readable or one JSON object:
//   2025-06-01T10:00:07Z web1: running
//   2025-06-01T10:00:07Z web1: stopped (was running)
//   2025-06-01T10:01:07Z web1: unreachable: Connection refused (was stopped)
//   2025-06-01T10:02:07Z web1: running, rules differ from the desired ones (were as desired);
//       changed: field 3 (Guests: Spam) 0 -> 1
// and in JSON the status record, with "changes": [{"field": "running", "was": false, "now":
// true}, {"field": 3, "caption": "...", "was": 0, "now": 1}] after the first round.
struct WatchLineContext
{
    const RuleConfiguration *desired = nullptr;
    const RowCaptions &captions;
    bool json = false;
};
QByteArray WatchLine(const ServiceTarget &target, const WatchState &before,
                     const SessionOutcome &now, const WatchChange &change,
                     const WatchLineContext &context);

struct WatchSettings
{
    std::chrono::milliseconds interval{60000};
    bool json = false;
    QString textFile;     // rewritten with the metrics after every round; empty: none
    bool desired = false; // the services' rules are compared with what their members hold
    bool metrics = false; // the metrics are made after every round (--textfile, --listen)
    QString watchName;    // their watch label
};

// The rounds themselves. Each is a fleet of sessions like any other run's; the next begins
// `interval` after the last one began, or at once when that one took longer.
class Watch : public QObject
{
    Q_OBJECT

public:
    // `context`, `captions` and `console` outlive the watch. Each service's password stays
    // with the watch for every round; its rules, when given, are what it should have.
    Watch(std::vector<FleetMember> services, const SessionContext &context, int jobs,
          WatchSettings settings, const RowCaptions &captions, Console &console,
          Fleet::Trace trace = {}, QObject *parent = nullptr);
    ~Watch() override;

    void start();
    // Drops the connections of a round at work, and starts no other.
    void stop();

    // False once the metrics file could not be replaced after some round.
    bool textFileWritten() const { return m_textFileWritten; }
    // The metrics of the last round that ended, the same bytes as the file's; empty before the
    // first, and without WatchSettings::metrics.
    const QByteArray &metricsText() const { return m_metricsText; }

signals:
    // metricsText() holds a new round's.
    void metricsUpdated();
    // Standard output cannot be written any more: watching on is pointless.
    void outputLost();

private:
    void startRound();
    void onOutcome(const FleetMember &member, const SessionOutcome &outcome);
    void onRoundDone();
    void onTimer();
    void writeTextFile();
    const RuleConfiguration *desiredFor(std::size_t index) const;

    std::vector<FleetMember> m_services;
    const SessionContext &m_context;
    int m_jobs;
    WatchSettings m_settings;
    const RowCaptions &m_captions;
    Console &m_console;
    Fleet::Trace m_trace;
    std::vector<WatchState> m_states;
    std::unique_ptr<Fleet> m_fleet;
    std::size_t m_reported = 0;
    QTimer m_timer; // one shot, for the next round
    std::chrono::steady_clock::time_point m_roundStart;
    std::chrono::steady_clock::time_point m_nextRound;
    bool m_stopped = false;
    bool m_outputLost = false;
    bool m_textFileWritten = true;
    MetricsRound m_metrics; // each service's, kept from round to round
    QByteArray m_metricsText;
};

// The metrics file's folder, which must be there, and be one the file may be written in
// (common/safe_replace.h: as root, one that no other user could put a link in): UsageError
// otherwise.
void CheckTextFile(const QString &path);

// Watches the services as the command line asks until SIGINT or SIGTERM, and returns the exit
// status: 0 then, 1 when standard output could not be written (at once) or the metrics file
// could not be replaced after some round.
int RunWatch(const Invocation &invocation, std::vector<FleetMember> services,
             const RowCaptions &captions, Console &console, const Fleet::Trace &trace);
