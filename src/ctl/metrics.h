#pragma once

#include "ctl/command_line.h"
#include "ctl/fleet.h"
#include "ctl/output.h"
#include "ctl/report.h"
#include "ctl/services.h"
#include "ctl/session.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// The metrics of a run in the Prometheus text exposition format, which Prometheus scrapes,
// node_exporter's textfile collector serves and `promtool check metrics` judges: a HELP and a
// TYPE line for each metric, its series after them, and "# EOF" at the end, which makes the
// same bytes OpenMetrics and is a comment to the older format. Every series carries the
// `watch` label, so that the files of several watches in one textfile folder, or the targets
// of several in one Prometheus, never write the same series twice:
//
//   gorvath_up{watch="eu",service="web1"} 1            it answered: logged in, sent a
//                                                      configuration that reads
//   gorvath_running{...} 1                             it runs (services that answered)
//   gorvath_rules_match{...} 1                         its rules are the desired ones
//   gorvath_expected_running{...} 1                    its expect= (services with one)
//   gorvath_failure{...,kind="refused"} 1              its last round failed, so
//   gorvath_service_duration_seconds{...} 7.093        its last round's time
//   gorvath_last_success_timestamp_seconds{...} 1.7e9  its last answer (once it answered)
//   gorvath_service_info{...,address="...",groups="eu,web"} 1   to join on
//   gorvath_last_round_timestamp_seconds{watch="eu"}   the end of the last round
//   gorvath_run_duration_seconds{watch="eu"} 7.1       the run, or the watch's round
//   gorvath_watch_interval_seconds{watch="eu"} 60      watch's --interval
//   gorvath_build_info{watch="eu",version="1.2.0"} 1

// What the metrics say of one service, kept from round to round.
struct MetricsService
{
    QString service; // what the output calls it: its NAME, else ADDRESS:PORT
    QString address; // ADDRESS:PORT
    QStringList groups;
    std::optional<bool> expectRunning; // its expect=
    bool up = false;
    bool running = false;               // once up
    std::optional<bool> rulesMatch;     // once up, and given the desired rules
    std::optional<FailureKind> failure; // its last round's, when it failed
    std::chrono::nanoseconds duration{0};
    // Its last answer in this run; nothing before the first.
    std::optional<SessionOutcome::Clock::time_point> lastSuccess;
};

// A service as the metrics start it: its labels, and no round yet.
MetricsService MetricsServiceOf(const ServiceTarget &target);

// Takes in a round's outcome; `desired` the rules the service should have, or none. What it
// said the last time it answered stays for the timestamp of its last success.
void RecordOutcome(MetricsService &service, const SessionOutcome &outcome,
                   const RuleConfiguration *desired);

// Everything the text is made of: the text is a function of it alone, the same bytes for a
// file, standard output or a scrape.
struct MetricsRound
{
    QString watch;   // the `watch` label
    QString version; // gorvath_build_info's
    std::vector<MetricsService> services;
    bool withRules = false; // gorvath_rules_match
    std::chrono::nanoseconds duration{0};
    SessionOutcome::Clock::time_point ended;           // the round's end
    std::optional<std::chrono::milliseconds> interval; // watch's
};

// The text of the metrics. Two services with the same label would be one series twice, which a
// scrape refuses whole: the later one is left out.
QByteArray MetricsText(const MetricsRound &round);

// The value of the `watch` label: --watch-name, else the textfile's name without ".prom", else
// the --listen address, else "gorvath-ctl".
QString WatchLabel(const Invocation &invocation);

// A label value as the format quotes it: backslash, double quote and line feed escaped. The
// format has no escape for other control characters, which would reach a terminal that shows
// the text raw: each becomes U+FFFD, as do format characters that turn text around (U+202E).
QString MetricsLabelValue(QStringView text);

// The metrics form of status and check --format openmetrics: each service taken in as its
// outcome comes, the text of them all at the end. With `failuresOnStandardError` (status),
// each failure is said on standard error as it comes, as status says it.
struct MetricsForm
{
    QString watch;
    bool withRules = false;
    bool failuresOnStandardError = false;
};
std::unique_ptr<OutputWriter> MetricsWriter(Console &console, const MetricsForm &form);

// Replaces the file at `path` with `content`, whole or not at all, mode 0644, as every file the
// tool writes (common/safe_replace.h): a new file in the same folder, written, flushed to disk
// and renamed over the name, so that a reader such as node_exporter sees the old file or the new
// one, never a part, and a link planted at the name is replaced, never followed. Empty on
// success, else why not, in words (no path in them).
QString ReplaceFileWhole(const QString &path, const QByteArray &content);
