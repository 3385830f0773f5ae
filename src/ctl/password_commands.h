#pragma once

#include "ctl/command_line.h"

// `password store SERVICE` and `password forget SERVICE`: a service's password kept in the
// desktop's keyring, or removed from it. Each finds out first whether the keyring can be used,
// and says in one line what is missing before asking for any password. The exit status: 0 when
// done, 1 when the keyring could not do it; UsageError for a SERVICE that is not one service or
// a password that cannot be read.
int StorePasswordCommand(const Invocation &invocation);
int ForgetPasswordCommand(const Invocation &invocation);
