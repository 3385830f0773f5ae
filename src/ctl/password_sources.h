#pragma once

#include "ctl/keyring.h"
#include "ctl/secret.h"
#include "ctl/services.h"

#include <QString>

#include <functional>
#include <vector>

// Where each service's password comes from, the first of:
//   --password-file FILE or --password-stdin, for every service;
//   the service's own password-file= of its services file line;
//   GORVATH_PASSWORD;
//   its entry in the keyring;
//   a prompt, once, for every service still without one.
// Every source is read before the first connection is made. One Secret is made for each
// distinct password, whatever the number of services that share it.
struct PasswordChoice
{
    QString passwordFile; // --password-file
    bool fromStandardInput = false;
};

// The password of each of `targets`, in their order. Before the prompt, or the error that
// there is none, `note` is given the one line that says why the keyring could not be used,
// when it could not. Throws UsageError for a source that cannot be read, a password outside
// Windows-1252, and when some services are left without one and standard input is no terminal.
std::vector<SharedSecret> PasswordsFor(const std::vector<ServiceTarget> &targets,
                                       const PasswordChoice &choice,
                                       const std::function<void(const QString &line)> &note);

// The keyring's key of a service: its address in small letters, and its port.
KeyringKey KeyringKeyOf(const ServiceTarget &target);
