#pragma once

#include "ctl/command_line.h"
#include "ctl/fleet.h"
#include "ctl/report.h"
#include "ctl/services.h"
#include "ctl/session.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// The metrics of a run in the Prometheus text exposition format, which Prometheus scrapes,
// node_exporter's textfile collector serves and `promtool check metrics` judges: a HELP and a
// TYPE line for each metric, its series after them, and "# EOF" at the end, which makes the
// same text OpenMetrics and is a comment to the older format.
//
//   gorvath_up{service="web1",address="10.0.0.5:1200"} 1     it answered: logged in, sent a
//                                                            configuration that reads
//   gorvath_running{...} 1                                   it runs (services that answered)
//   gorvath_rules_match{...} 1                               its rules are the desired ones
//   gorvath_run_duration_seconds 7.093                       the run, or the watch's round

// What the metrics say of one service.
struct MetricsSample
{
    QString service; // what the output calls it
    QString address; // ADDRESS:PORT
    bool up = false;
    bool running = false;           // once up
    std::optional<bool> rulesMatch; // once up, and given the desired rules
};

// The sample of a service's outcome; `desired` the rules it should have, or none.
MetricsSample SampleOf(const ServiceTarget &target, const SessionOutcome &outcome,
                       const RuleConfiguration *desired);

// The text of the metrics; `withRules` adds gorvath_rules_match. Two services with the same
// name and address would be one series twice, which a scrape refuses whole: the later one is
// left out.
QByteArray MetricsText(const std::vector<MetricsSample> &samples, bool withRules,
                       std::chrono::nanoseconds duration);

// A label value as the format quotes it: backslash, double quote and line feed escaped. The
// format has no escape for other control characters, which would reach a terminal that shows
// the text raw: each becomes U+FFFD, as do format characters that turn text around (U+202E).
QString MetricsLabelValue(QStringView text);

// status --format openmetrics: each failure on standard error as it comes, the metrics of the
// run on standard output at its end; the exit status of status.
int RunStatusMetrics(const Invocation &invocation, std::vector<FleetMember> services,
                     Console &console, const Fleet::Trace &trace);

// Replaces the file at `path` with `content`, whole or not at all, mode 0644, as every file the
// tool writes (common/safe_replace.h): a new file in the same folder, written, flushed to disk
// and renamed over the name, so that a reader such as node_exporter sees the old file or the new
// one, never a part, and a link planted at the name is replaced, never followed. Empty on
// success, else why not, in words (no path in them).
QString ReplaceFileWhole(const QString &path, const QByteArray &content);
