#pragma once

#include "ctl/command_line.h"

// Carries out what the command line asks and returns the exit status: 0 when every service
// did what was asked, 1 when one or more failed, 3 when diff found a difference and nothing
// failed, 128 + the signal's number when interrupted. Everything is read and checked before
// the first connection is made: the services files, the file to apply or compare with, the
// language file, every password. What is wrong there throws UsageError (exit status 2), and
// nothing has been sent to any service.
int RunTool(const Invocation &invocation);
