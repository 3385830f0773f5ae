#include "ctl/tool.h"

#include "ctl/change_log.h"
#include "ctl/check.h"
#include "ctl/comparison.h"
#include "ctl/fleet_run.h"
#include "ctl/input_files.h"
#include "ctl/inventory_commands.h"
#include "ctl/metrics.h"
#include "ctl/output.h"
#include "ctl/password_commands.h"
#include "ctl/plan.h"
#include "ctl/report.h"
#include "ctl/rule_diff.h"
#include "ctl/rule_rows.h"
#include "ctl/shown_text.h"
#include "ctl/terminal.h"
#include "ctl/usage_error.h"
#include "ctl/watch.h"
#include "i18n/language_files.h"
#include "i18n/language_text.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <memory>

// The dispatcher: each command's own work lives beside this file (plan.h, output.h,
// comparison.h, password_commands.h, ...); here they are put together in the order the
// command line asks for.

namespace {

constexpr int kDifferenceFound = 3;

void printTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// English by default; another language's captions from --lang, its file read as the window
// reads one (a name found in another letter case, the text up to its first NUL).
RowCaptions readCaptions(const QString &languageFile)
{
    if (languageFile.isEmpty())
        return RowCaptions();
    try {
        return RowCaptions(NormaliseLanguageText(
            ReadInputFile(ResolveLanguagePath(languageFile), kLanguageTextCapacity, true)
                .toStdString()));
    } catch (const UsageError &error) {
        throw UsageError(QStringLiteral("--lang: %1").arg(error.text()));
    }
}

// diff: the service answered, and its rules differ from the file's; apply --dry-run: the
// apply would send it something. Either makes the exit status 3, as diff(1)'s 1.
bool differsFromFile(const Invocation &invocation, const FleetMember &member,
                     const SessionOutcome &outcome)
{
    if (!outcome.ok() || !outcome.fetched || !member.rules)
        return false;
    if (invocation.command == Command::Diff)
        return !RuleDifferences(*outcome.fetched, member.rules->rules).empty();
    if (invocation.command == Command::Apply && invocation.dryRun)
        return !SentFieldsThatDiffer(*outcome.fetched, member.rules->rules).empty();
    return false;
}

// The run's one output form, from the command line.
std::unique_ptr<OutputWriter> chooseWriter(const Invocation &invocation, Console &console,
                                           const RowCaptions &captions, const CheckRun &check)
{
    if (invocation.openMetrics)
        return MetricsWriter(console, {WatchLabel(invocation), invocation.desired,
                                       invocation.command == Command::Status});
    if (invocation.command == Command::Check)
        return PluginWriter(console, check);
    const OutputForm form{invocation.command, invocation.dryRun, invocation.quiet};
    if (invocation.json)
        return JsonLinesWriter(console, form, captions);
    return ReadableWriter(console, form, captions);
}

int work(const Invocation &invocation)
{
    const RowCaptions captions = readCaptions(invocation.languageFile);
    if (!invocation.textFile.isEmpty())
        CheckTextFile(invocation.textFile);
    std::vector<FleetMember> members = PlanWork(invocation, [](const QString &line) {
        printTo(stderr, QStringLiteral("gorvath-ctl: %1\n").arg(line));
    });

    // A plugin's and a watch's standard error is no place for a progress line.
    const bool checking = invocation.command == Command::Check;
    const bool monitoring = checking || invocation.command == Command::Watch;
    const bool showProgress =
        !monitoring && members.size() > 1 && !invocation.quiet && StandardErrorIsTerminal();
    Console console(stdout, stderr, showProgress, members.size());
    Fleet::Trace trace;
    if (invocation.verbose) {
        trace = [&console](const ServiceTarget &target, const QString &step) {
            console.diagnostic(QStringLiteral("%1 %2: %3\n")
                                   .arg(IsoTime(SessionOutcome::Clock::now()), target.label(), step)
                                   .toUtf8());
        };
    }
    if (invocation.command == Command::Watch)
        return RunWatch(invocation, std::move(members), captions, console, trace);

    CheckRun check(invocation.expectRunning, invocation.desired, captions);
    const std::unique_ptr<OutputWriter> writer = chooseWriter(invocation, console, captions, check);
    std::size_t differing = 0;
    const Task task{invocation.command, invocation.dryRun};
    const QString user = ChangeOf(task.command) != Change::None ? CurrentUserName() : QString();
    const auto started = std::chrono::steady_clock::now();
    const FleetRun run = RunFleet(
        std::move(members), task, invocation.pacing, invocation.jobs, console,
        [&](const FleetMember &member, const SessionOutcome &outcome) {
            if (checking)
                check.add(member.target, outcome, member.rules ? &member.rules->rules : nullptr);
            if (differsFromFile(invocation, member, outcome))
                ++differing;
            if (IsLoggedChange(task, outcome))
                LogChange(ChangeLogLine(user, member, task.command, outcome), !outcome.ok());
            writer->outcome(member, outcome);
        },
        trace, invocation.deadline);
    const RunEnd end{std::chrono::steady_clock::now() - started, SessionOutcome::Clock::now()};

    if (run.interrupted != 0) {
        if (checking) {
            console.result(PluginUnknownText(QStringLiteral("interrupted")));
            return static_cast<int>(PluginState::Unknown);
        }
        console.diagnostic("gorvath-ctl: interrupted\n");
        return 128 + run.interrupted;
    }
    writer->end(end);
    if (!console.outputWritten()) {
        console.diagnostic("gorvath-ctl: standard output could not be written\n");
        return checking ? static_cast<int>(PluginState::Unknown) : 1;
    }
    if (checking)
        return check.exitStatus();
    if (run.failed != 0)
        return 1;
    return differing != 0 ? kDifferenceFound : 0;
}

} // namespace

int RunTool(const Invocation &invocation)
{
    switch (invocation.action) {
    case Invocation::Action::Help:
        printTo(stdout, HelpText());
        return 0;
    case Invocation::Action::Version:
        printTo(stdout,
                QStringLiteral("gorvath-ctl %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    case Invocation::Action::StorePassword:
        return StorePasswordCommand(invocation);
    case Invocation::Action::ForgetPassword:
        return ForgetPasswordCommand(invocation);
    case Invocation::Action::SetPassword:
        return SetPasswordCommand(invocation);
    case Invocation::Action::Inventory:
        return InventoryCommand(invocation);
    case Invocation::Action::CheckInventory:
        return CheckInventoryCommand(invocation);
    case Invocation::Action::InitInventory:
        return InitInventoryCommand(invocation);
    case Invocation::Action::Work:
        break;
    }
    return work(invocation);
}
