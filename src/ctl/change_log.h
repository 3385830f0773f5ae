#pragma once

#include "ctl/fleet.h"
#include "ctl/outcome.h"
#include "ctl/session.h"

#include <QByteArray>
#include <QString>

// The system log's line for each change the tool makes on a service (start, stop, apply; never
// a dry run nor a read), as sudo logs each command it runs: who, on which service, what, and
// how it ended. Through syslog(3), ident "gorvath-ctl", facility LOG_AUTHPRIV: the log of who
// did what, which Debian keeps in /var/log/auth.log (or the journal) for administrators only,
// as sudo's. Never a password; everything from outside escaped (Shown), on one line.

// Whether the outcome is one to log: a command that changes a service went out, whether it was
// verified after or not.
bool IsLoggedChange(const Task &task, const SessionOutcome &outcome);

// "alice : SERVICE=eu1 ; ADDRESS=10.0.0.5:1200 ; COMMAND=apply ; FIELDS=2,freeText ;
// RESULT=applied", FIELDS for apply alone: the fields sent that differed from the service's.
// RESULT is "applied", "started" or "stopped", else the failure's kind and reason.
QByteArray ChangeLogLine(const QString &user, const FleetMember &member, Command command,
                         const SessionOutcome &outcome);

// The user the tool runs as, by the real user id: the name, else "uid=N".
QString CurrentUserName();

// Sends the line to the system log: at LOG_NOTICE, or LOG_WARNING for a failure.
void LogChange(const QByteArray &line, bool failed);
