#pragma once

#include "ctl/command_line.h"
#include "ctl/fleet.h"

#include <QString>

#include <functional>
#include <vector>

// Everything a command on services needs before the first connection: the services selected
// from the command line and the services files, the rules of the file to apply or compare with
// routed to them, and the password of each. Lines of that file that are skipped, and why the
// keyring cannot be used, go to `note` as they are found (one line each, without its line
// end). Throws UsageError for whatever cannot be read or does not fit; nothing has been sent.
std::vector<FleetMember> PlanWork(const Invocation &invocation,
                                  const std::function<void(const QString &line)> &note);
