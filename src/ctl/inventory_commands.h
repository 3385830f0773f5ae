#pragma once

#include "ctl/command_line.h"

// `inventory`: the services of the services files (those -f names, else the default one), one
// a line, in the files' order; -s and -g pick some as for any command. With --json one object a
// line: "service", "address", "port", "groups" (a list), "passwordFile" when the line names
// one, then "file" and "line", where the service is written. Nothing is sent, and no
// services file at all is no error: there is nothing to list. Exit status 0; UsageError for a
// file that cannot be read.
int InventoryCommand(const Invocation &invocation);

// `inventory check [FILE|-]`: reads FILE (standard input for "-"; without one, the services
// files) as every command reads a services file, and says how many services it lists: readable,
// or with --json {"file": ..., "exists": true|false, "services": N}, one line a file. Without
// FILE and without a services file, the default one is said not to exist. Exit status 0;
// UsageError (exit status 2) naming the line that the tool would refuse.
int CheckInventoryCommand(const Invocation &invocation);

// `inventory init`: makes the services file (the one -f names, else the default one) when there
// is none, of mode 0600 and holding only a comment that gives a line's form, in its folder,
// which is made of mode 0700 when missing; a file that is there is left as it is. Says which:
// readable, or with --json {"file": ..., "exists": true, "services": N, "made": true|false}.
// Exit status 0; UsageError when it cannot be made.
int InitInventoryCommand(const Invocation &invocation);
