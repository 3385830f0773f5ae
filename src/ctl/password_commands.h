#pragma once

#include "ctl/command_line.h"

// `password store SERVICE` and `password forget SERVICE`: a service's password kept in the
// desktop's keyring, or removed from it. Each finds out first whether the keyring can be used,
// and says in one line what is missing before asking for any password. The exit status: 0 when
// done, 1 when the keyring could not do it; UsageError for a SERVICE that is not one service or
// a password that cannot be read.
int StorePasswordCommand(const Invocation &invocation);
int ForgetPasswordCommand(const Invocation &invocation);

// `password set SERVICE`: keeps the password where the tool reads it first. A service whose
// line names a password-file= has that file written; else the keyring keeps it, when it is
// ready; else a file of mode 0600 is written in a folder of mode 0700 (OwnPasswordFilePath) and
// the service's line in its services file is given the word password-file= that names it. The
// password is read as `password store` reads it (--password-stdin for a program). Says where it
// went: readable, or with --json {"service": ..., "kept": "file"|"keyring", "passwordFile":
// ...}. Exit status 0 when kept, 1 when the keyring failed; UsageError for what cannot be read
// or written.
int SetPasswordCommand(const Invocation &invocation);
