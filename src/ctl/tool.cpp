#include "ctl/tool.h"

#include "common/cp1252.h"
#include "common/failure.h"
#include "connection/lookup_pool.h"
#include "ctl/deadlines.h"
#include "ctl/fleet.h"
#include "ctl/input_files.h"
#include "ctl/keyring.h"
#include "ctl/passwords.h"
#include "ctl/report.h"
#include "ctl/rule_rows.h"
#include "ctl/rules_json.h"
#include "ctl/services.h"
#include "ctl/terminal.h"
#include "ctl/usage_error.h"
#include "i18n/language_files.h"
#include "i18n/language_text.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include <sys/resource.h>

namespace {

// Lookups run on threads of their own, and a silent name server holds each for long.
constexpr int kConcurrentLookups = 16;
// Descriptors the tool needs besides its connections: standard streams, files, the keyring's
// bus, the event loop's own.
constexpr rlim_t kSpareDescriptors = 64;
// A line of get --json is a few hundred bytes; a file to apply is never this large.
constexpr std::size_t kRulesFileLimit = std::size_t{1024} * 1024;

void printTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// The soft limit on open files raised to the hard one, so that many connections fit; the
// limit now in effect.
rlim_t raiseOpenFileLimit()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return raised.rlim_cur;
    }
    return limit.rlim_cur;
}

KeyringKey keyOf(const ServiceTarget &target)
{
    return {target.address.toLower().toStdString(), target.port};
}

RulesFile readRulesFile(const QString &path)
{
    if (path == u"-")
        return ReadRulesJson(ReadStandardInput(kRulesFileLimit), QStringLiteral("standard input"));
    return ReadRulesJson(ReadInputFile(path, kRulesFileLimit), path);
}

RowCaptions readCaptions(const QString &languageFile)
{
    if (languageFile.isEmpty())
        return RowCaptions();
    try {
        const Bytes text = NormaliseLanguageText(
            ReadLanguageFile(ResolveLanguagePath(languageFile), kLanguageTextCapacity));
        return RowCaptions(text);
    } catch (const Failure &failure) {
        throw UsageError(QStringLiteral("--lang: %1").arg(toQString(failure.description())));
    }
}

QString servicesText(const std::vector<const ServiceTarget *> &targets)
{
    QString first = targets.front()->label();
    if (targets.size() == 1)
        return first;
    return QStringLiteral("%1 and %2 more").arg(first).arg(targets.size() - 1);
}

// The password of each service: the password file, else GORVATH_PASSWORD, else the keyring,
// else one prompt for the services still without one.
std::vector<Bytes> passwordsFor(const std::vector<ServiceTarget> &targets,
                                const QString &passwordFile)
{
    if (!passwordFile.isEmpty())
        return std::vector<Bytes>(targets.size(), ReadPasswordFile(passwordFile));
    if (const QString fromEnvironment = PasswordFromEnvironment(); !fromEnvironment.isEmpty())
        return std::vector<Bytes>(
            targets.size(), PasswordBytes(fromEnvironment, QString::fromLatin1(kPasswordVariable)));

    std::vector<Bytes> passwords(targets.size());
    std::vector<bool> found(targets.size(), false);
    std::string keyringWhy;
    if (const auto stored = StoredPasswords(keyringWhy)) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (const auto entry = stored->find(keyOf(targets[i])); entry != stored->end()) {
                passwords[i] = PasswordBytes(QString::fromStdString(entry->second),
                                             QStringLiteral("the keyring"));
                found[i] = true;
            }
        }
    }
    std::vector<const ServiceTarget *> without;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!found[i])
            without.push_back(&targets[i]);
    }
    if (without.empty())
        return passwords;
    if (!StandardInputIsTerminal()) {
        throw UsageError(
            QStringLiteral("no password for %1: give --password-file FILE, set %2, or keep one "
                           "with 'gorvath-ctl password store SERVICE' (keyring: %3)")
                .arg(servicesText(without), QString::fromLatin1(kPasswordVariable),
                     keyringWhy.empty() ? QStringLiteral("none kept")
                                        : QString::fromStdString(keyringWhy)));
    }
    const std::optional<QString> typed =
        ReadHiddenLine(QStringLiteral("Password for %1: ").arg(servicesText(without)));
    if (!typed)
        throw UsageError(QStringLiteral("no password typed"));
    const Bytes password = PasswordBytes(*typed, QStringLiteral("the prompt"));
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!found[i])
            passwords[i] = password;
    }
    return passwords;
}

// The one service that `password store|forget` names.
ServiceTarget passwordTarget(const Invocation &invocation)
{
    const std::vector<ServiceTarget> targets = SelectServices(
        {invocation.passwordService}, invocation.serviceFiles, DefaultServicesFilePath());
    return targets.front();
}

int storePassword(const Invocation &invocation)
{
    const ServiceTarget target = passwordTarget(invocation);
    QString password;
    if (!invocation.passwordFile.isEmpty()) {
        password = toQString(ReadPasswordFile(invocation.passwordFile));
    } else if (const QString fromEnvironment = PasswordFromEnvironment();
               !fromEnvironment.isEmpty()) {
        PasswordBytes(fromEnvironment, QString::fromLatin1(kPasswordVariable));
        password = fromEnvironment;
    } else if (StandardInputIsTerminal()) {
        const std::optional<QString> typed =
            ReadHiddenLine(QStringLiteral("Password for %1: ").arg(target.label()));
        const std::optional<QString> again =
            typed ? ReadHiddenLine(QStringLiteral("The same again: ")) : std::nullopt;
        if (!typed || !again)
            throw UsageError(QStringLiteral("no password typed"));
        if (*typed != *again)
            throw UsageError(QStringLiteral("the two passwords differ; nothing stored"));
        PasswordBytes(*typed, QStringLiteral("the prompt"));
        password = *typed;
    } else {
        throw UsageError(QStringLiteral("no password to store: give --password-file FILE, set "
                                        "%1, or run on a terminal to type it")
                             .arg(QString::fromLatin1(kPasswordVariable)));
    }
    if (password.contains(QChar()))
        throw UsageError(
            QStringLiteral("a password with a NUL in it cannot be kept in the keyring"));

    std::string why;
    const std::string label =
        QStringLiteral("gorvath-ctl: %1 (%2)").arg(target.label(), target.endpoint()).toStdString();
    if (!StorePassword(keyOf(target), label, password.toStdString(), why)) {
        printTo(stderr, QStringLiteral("gorvath-ctl: %1: not stored in the keyring: %2\n")
                            .arg(target.label(), QString::fromStdString(why)));
        return 1;
    }
    printTo(stdout, QStringLiteral("%1: password kept in the keyring\n").arg(target.label()));
    return 0;
}

int forgetPassword(const Invocation &invocation)
{
    const ServiceTarget target = passwordTarget(invocation);
    std::string why;
    switch (ForgetPassword(keyOf(target), why)) {
    case ForgetOutcome::Forgotten:
        printTo(stdout,
                QStringLiteral("%1: password removed from the keyring\n").arg(target.label()));
        return 0;
    case ForgetOutcome::NothingStored:
        printTo(stdout,
                QStringLiteral("%1: no password was kept in the keyring\n").arg(target.label()));
        return 0;
    case ForgetOutcome::Failed:
        break;
    }
    printTo(stderr, QStringLiteral("gorvath-ctl: %1: keyring: %2\n")
                        .arg(target.label(), QString::fromStdString(why)));
    return 1;
}

// What the command line asked to see of a service's outcome: its result on standard output,
// or its failure on standard error; for apply, where the file differs from the service in what
// cannot be sent.
void printOutcome(Console &console, const Invocation &invocation, const RulesFile &rulesFile,
                  const RowCaptions &captions, const ServiceTarget &target,
                  const SessionOutcome &outcome)
{
    if (outcome.fetched && invocation.command == Command::Apply)
        console.diagnostic(UnsentNote(target, *outcome.fetched, rulesFile));
    if (outcome.failure) {
        console.diagnostic(FailureLine(target, outcome));
        return;
    }
    // A session succeeds only once it holds the configuration it fetched, and for start and stop
    // the one that came after the command.
    if (!outcome.fetched)
        return;
    const RuleConfiguration &fetched = *outcome.fetched;
    switch (invocation.command) {
    case Command::Status:
        console.result(invocation.json ? StatusJson(target, fetched.running)
                                       : StatusLine(target, fetched.running));
        return;
    case Command::Get:
        console.result(invocation.json ? ConfigurationJson(target, fetched)
                                       : ReadableConfiguration(target, fetched, captions));
        return;
    case Command::Apply:
        console.result(invocation.dryRun ? ChangeLines(target, fetched, rulesFile.rules, captions)
                                         : target.label().toUtf8() + ": applied\n");
        return;
    case Command::Start:
    case Command::Stop:
        if (outcome.after)
            console.result(StatusLine(target, outcome.after->running));
        return;
    }
}

int work(const Invocation &invocation)
{
    std::vector<ServiceTarget> targets =
        SelectServices(invocation.services, invocation.serviceFiles, DefaultServicesFilePath());
    Task task;
    task.command = invocation.command;
    task.dryRun = invocation.dryRun;
    RulesFile rulesFile;
    if (invocation.command == Command::Apply) {
        rulesFile = readRulesFile(invocation.applyFile);
        task.rules = rulesFile.rules;
    }
    const RowCaptions captions = readCaptions(invocation.languageFile);
    std::vector<Bytes> passwords = passwordsFor(targets, invocation.passwordFile);

    Console console(stdout, stderr, targets.size() > 1 && StandardErrorIsTerminal(),
                    targets.size());
    // Each connection takes a descriptor.
    const rlim_t openFiles = raiseOpenFileLimit();
    const rlim_t fitting = openFiles > kSpareDescriptors ? openFiles - kSpareDescriptors : 1;
    const rlim_t wanted =
        std::min<rlim_t>(static_cast<rlim_t>(invocation.jobs), std::max<rlim_t>(targets.size(), 1));
    if (wanted > fitting) {
        console.diagnostic(QStringLiteral("gorvath-ctl: at most %1 services at a time: the "
                                          "open-file limit is %2\n")
                               .arg(fitting)
                               .arg(openFiles)
                               .toUtf8());
    }
    const auto atOnce = static_cast<int>(std::min(wanted, fitting));

    std::vector<FleetMember> members;
    members.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
        members.push_back({std::move(targets[i]), std::exchange(passwords[i], {})});
    targets = {};
    passwords = {};

    const auto report = [&](const ServiceTarget &target, const SessionOutcome &outcome) {
        printOutcome(console, invocation, rulesFile, captions, target, outcome);
    };
    LookupPool lookups(kConcurrentLookups);
    Deadlines deadlines;
    const SessionContext context{task, invocation.pacing, lookups, deadlines};
    Fleet fleet(std::move(members), context, atOnce, report,
                [&console](std::size_t succeeded, std::size_t failed) {
                    console.progress(succeeded, failed);
                });

    QEventLoop loop;
    int interrupted = 0;
    QObject::connect(&fleet, &Fleet::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    RouteInterrupts(&loop, [&](int signal) {
        interrupted = signal;
        fleet.stop();
        loop.quit();
    });
    console.progress(0, 0);
    fleet.start();
    loop.exec();
    console.end();

    if (interrupted != 0) {
        console.diagnostic("gorvath-ctl: interrupted\n");
        return 128 + interrupted;
    }
    if (!console.outputWritten()) {
        console.diagnostic("gorvath-ctl: standard output could not be written\n");
        return 1;
    }
    return fleet.failed() == 0 ? 0 : 1;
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
        return storePassword(invocation);
    case Invocation::Action::ForgetPassword:
        return forgetPassword(invocation);
    case Invocation::Action::Work:
        break;
    }
    return work(invocation);
}
