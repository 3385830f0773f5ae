/*
 * Decides whether a session's outcome belongs in the system log, words the line for it and hands
 * that line to syslog. IsLoggedChange is the gate, ChangeLogLine builds the text from the user,
 * the fleet member and the outcome, and LogChange sends it. The words for a command and for its
 * success both hang on ChangeOf, so a command that changes nothing has neither.
 */
#include "ctl/change_log.h"

#include "ctl/rule_diff.h"
#include "ctl/shown_text.h"
#include "rules/config_codec.h"

#include <QStringList>

#include <array>

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

namespace {

QString commandName(Command command)
{
    switch (ChangeOf(command)) {
    case Change::Save:
        return QStringLiteral("apply");
    case Change::Start:
        return QStringLiteral("start");
    case Change::Stop:
        return QStringLiteral("stop");
    case Change::None:
        break;
    }
    return {};
}

QString doneText(Command command)
{
    switch (ChangeOf(command)) {
    case Change::Save:
        return QStringLiteral("applied");
    case Change::Start:
        return QStringLiteral("started");
    case Change::Stop:
        return QStringLiteral("stopped");
    case Change::None:
        break;
    }
    return {};
}

} // namespace

bool IsLoggedChange(const Task &task, const SessionOutcome &outcome)
{
    // It asks whether the command went out, not whether it worked: a session that fails after
    // sending is still logged, one that fails before is not.
    return ChangeOf(task.command) != Change::None && !task.dryRun && outcome.commandSent;
}

QByteArray ChangeLogLine(const QString &user, const FleetMember &member, Command command,
                         const SessionOutcome &outcome)
{
    const ServiceTarget &target = member.target;
    // One arg call fills both places in a single pass, so a "%2" inside the user's name stays
    // text.
    QStringList parts{QStringLiteral("%1 : SERVICE=%2").arg(Shown(user), Shown(target.label())),
                      QStringLiteral("ADDRESS=%1").arg(Shown(target.endpoint())),
                      QStringLiteral("COMMAND=%1").arg(commandName(command))};
    // Without the service's own configuration or the member's rules there is nothing to compare,
    // and FIELDS is left out. When both are there and agree, the part stands as "FIELDS=" with
    // nothing after it.
    if (ChangeOf(command) == Change::Save && outcome.fetched && member.rules) {
        QStringList fields;
        for (const std::size_t field : SentFieldsThatDiffer(*outcome.fetched, member.rules->rules))
            fields.append(field == kFreeTextField ? QStringLiteral("freeText")
                                                  : QString::number(field));
        parts.append(QStringLiteral("FIELDS=%1").arg(fields.join(u',')));
    }
    parts.append(QStringLiteral("RESULT=%1")
                     .arg(outcome.failure ? FailureKindName(*outcome.failure) +
                                                QStringLiteral(": ") + Shown(outcome.reason)
                                          : doneText(command)));
    return parts.join(QStringLiteral(" ; ")).toUtf8();
}

QString CurrentUserName()
{
    // The entry's strings lie in the local buffer, so the name is copied into a QString before
    // returning. A call can succeed and still leave `found` null, when the id has no entry; that,
    // or an error, gives "uid=1000" for id 1000.
    const uid_t uid = ::getuid();
    struct passwd entry = {};
    struct passwd *found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("uid=%1").arg(uid);
}

void LogChange(const QByteArray &line, bool failed)
{
    // The static's initialiser runs once, before the first line is sent. openlog may keep the
    // pointer to its name, which a string literal allows. The line itself goes through "%s", so
    // percent signs in it are not read as conversions.
    static const bool opened = [] {
        ::openlog("gorvath-ctl", LOG_PID, LOG_AUTHPRIV);
        return true;
    }();
    (void)opened;
    ::syslog(LOG_AUTHPRIV | (failed ? LOG_WARNING : LOG_NOTICE), "%s", line.constData());
}
