#pragma once

#include "ctl/fleet.h"
#include "ctl/outcome.h"
#include "ctl/report.h"
#include "ctl/rule_rows.h"
#include "ctl/session.h"

#include <cstddef>

// What each service's outcome prints, as the command line asks: its result on standard output
// (readable, or a JSON line), its failure on standard error (and, with --json, as a line of its
// own on standard output too, so that every service selected has one), and for apply where
// the file differs from the service in what cannot be sent. -q leaves out all but failures.
struct OutputForm
{
    Command command = Command::Status;
    bool dryRun = false;
    bool json = false;
    bool quiet = false;
};

class OutcomePrinter
{
public:
    // `console` and `captions` outlive the printer.
    OutcomePrinter(Console &console, const OutputForm &form, const RowCaptions &captions);

    void print(const FleetMember &member, const SessionOutcome &outcome);

    // diff: the services that answered and whose rules differ from the file's.
    std::size_t differing() const { return m_differing; }

private:
    void printResult(const FleetMember &member, const SessionOutcome &outcome);

    Console &m_console;
    OutputForm m_form;
    const RowCaptions &m_captions;
    std::size_t m_differing = 0;
};
