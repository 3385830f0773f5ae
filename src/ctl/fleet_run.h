#pragma once

#include "ctl/fleet.h"
#include "ctl/report.h"
#include "ctl/session.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

// Lookups run on threads of their own, and a silent name server holds each for long.
inline constexpr int kConcurrentLookups = 16;

struct FleetRun
{
    std::size_t failed = 0;
    int interrupted = 0; // the signal that ended the run (Ctrl+C, SIGTERM), or 0
};

// How many services a run works on at once: `jobs`, at most `count`, lowered to what the
// open-file limit allows (raised first as far as it goes), which is then said on the console.
int ServicesAtOnce(int jobs, std::size_t count, Console &console);

// Works on every member at once, at most `jobs` at a time (lowered to what the open-file limit
// allows, which is raised first, and said on the console), on this thread's event loop, until
// every outcome is reported or a signal ends the run. Each outcome goes to `report` in the
// members' order; each step to `trace`, when it is not empty. A progress line shows on the
// console while it works. With a `deadline`, the run ends when it has passed (Fleet::setDeadline).
FleetRun RunFleet(std::vector<FleetMember> members, const Task &task, const Pacing &pacing,
                  int jobs, Console &console, const Fleet::Report &report,
                  const Fleet::Trace &trace,
                  std::optional<std::chrono::milliseconds> deadline = std::nullopt);
