#pragma once

#include "ctl/fleet.h"
#include "ctl/outcome.h"
#include "ctl/report.h"
#include "ctl/rule_rows.h"
#include "ctl/session.h"

#include <chrono>
#include <memory>

// The forms a run's results take: readable text, JSON lines, a monitoring plugin's verdict,
// metrics. Each form is one writer, chosen once for the run from the command line; what a
// command has to say of a service is the writer's alone to put in its form.

// How a run ended, for what a form writes last.
struct RunEnd
{
    std::chrono::nanoseconds duration{0}; // from the first connection to the last result
    SessionOutcome::Clock::time_point time;
};

class OutputWriter
{
public:
    OutputWriter() = default;
    virtual ~OutputWriter() = default;
    OutputWriter(const OutputWriter &) = delete;
    OutputWriter &operator=(const OutputWriter &) = delete;

    // One service's outcome, in the order of the services.
    virtual void outcome(const FleetMember &member, const SessionOutcome &outcome) = 0;
    // Every outcome is in: what the form writes at the end of the run.
    virtual void end(const RunEnd &end) = 0;
};

// What the lines of each service say: the command, and -q (failures only).
struct OutputForm
{
    Command command = Command::Status;
    bool dryRun = false;
    bool quiet = false;
};

// A line or a few for each service, results on standard output and failures on standard
// error; where apply's file differs from the service in what cannot be sent, a note on
// standard error too. -q leaves out all but the failures.
std::unique_ptr<OutputWriter> ReadableWriter(Console &console, const OutputForm &form,
                                             const RowCaptions &captions);
// As ReadableWriter, but each service's result is one JSON line (rules_json.h), a failure's
// too (which standard error says as well), so that every service selected has one.
std::unique_ptr<OutputWriter> JsonLinesWriter(Console &console, const OutputForm &form,
                                              const RowCaptions &captions);
