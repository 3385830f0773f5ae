#include "ctl/tool.h"

#include "ctl/check.h"
#include "ctl/fleet_run.h"
#include "ctl/input_files.h"
#include "ctl/inventory_commands.h"
#include "ctl/metrics.h"
#include "ctl/output.h"
#include "ctl/password_commands.h"
#include "ctl/plan.h"
#include "ctl/report.h"
#include "ctl/rule_rows.h"
#include "ctl/shown_text.h"
#include "ctl/terminal.h"
#include "ctl/usage_error.h"
#include "ctl/watch.h"
#include "i18n/language_files.h"
#include "i18n/language_text.h"

#include <QCoreApplication>

#include <cstdio>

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

int work(const Invocation &invocation)
{
    const RowCaptions captions = readCaptions(invocation.languageFile);
    if (!invocation.textFile.isEmpty())
        CheckTextFile(invocation.textFile);
    std::vector<FleetMember> members = PlanWork(invocation, [](const QString &line) {
        printTo(stderr, QStringLiteral("gorvath-ctl: %1\n").arg(line));
    });

    // A plugin's and a watch's standard error is no place for a progress line.
    const bool monitoring =
        invocation.command == Command::Check || invocation.command == Command::Watch;
    const bool showProgress =
        !monitoring && members.size() > 1 && !invocation.quiet && StandardErrorIsTerminal();
    Console console(stdout, stderr, showProgress, members.size());
    OutcomePrinter printer(
        console, {invocation.command, invocation.dryRun, invocation.json, invocation.quiet},
        captions);
    Fleet::Trace trace;
    if (invocation.verbose) {
        trace = [&console](const ServiceTarget &target, const QString &step) {
            console.diagnostic(QStringLiteral("%1 %2: %3\n")
                                   .arg(IsoTime(SessionOutcome::Clock::now()), target.label(), step)
                                   .toUtf8());
        };
    }
    switch (invocation.command) {
    case Command::Check:
        return RunCheck(invocation, std::move(members), captions, console, trace);
    case Command::Watch:
        return RunWatch(invocation, std::move(members), captions, console, trace);
    case Command::Status:
        if (invocation.openMetrics)
            return RunStatusMetrics(invocation, std::move(members), console, trace);
        break;
    default:
        break;
    }
    const Task task{invocation.command, invocation.dryRun};
    const FleetRun run = RunFleet(
        std::move(members), task, invocation.pacing, invocation.jobs, console,
        [&printer](const FleetMember &member, const SessionOutcome &outcome) {
            printer.print(member, outcome);
        },
        trace);

    if (run.interrupted != 0) {
        console.diagnostic("gorvath-ctl: interrupted\n");
        return 128 + run.interrupted;
    }
    if (!console.outputWritten()) {
        console.diagnostic("gorvath-ctl: standard output could not be written\n");
        return 1;
    }
    if (run.failed != 0)
        return 1;
    return printer.differing() != 0 ? kDifferenceFound : 0;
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
