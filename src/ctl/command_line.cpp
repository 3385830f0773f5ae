#include "ctl/command_line.h"

#include "ctl/metrics_http.h"
#include "ctl/shown_text.h"
#include "ctl/usage_error.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLongestTimeoutSeconds = 86400;
constexpr double kLongestIntervalSeconds = 86400;
constexpr qsizetype kLongestWatchName = 200;

struct Options
{
    QCommandLineOption service{{"s", "service"},
                               "A service to work on, repeatable: a NAME of the services file, a "
                               "shell pattern over NAMEs ('eu*'), NAME=ADDRESS[:PORT], "
                               "ADDRESS:PORT, or an IPv4 address (port 1200 by default).",
                               "SERVICE"};
    QCommandLineOption group{
        {"g", "group"}, "Every service of the services file in group G, repeatable.", "G"};
    QCommandLineOption services{
        {"f", "services"},
        "A services file: one [NAME=]ADDRESS[:PORT] [group=G[,G...]] "
        "[password-file=PATH] [expect=running|stopped] a line, blank lines and # comments "
        "ignored; password-file= only in a file that you or root own and that its group and "
        "others cannot write. Without -s and -g, every service in it. By default "
        "$XDG_CONFIG_HOME/gorvath-client/services.",
        "FILE"};
    QCommandLineOption passwordFile{"password-file",
                                    "Read the password of every service from FILE (its first "
                                    "line, as its exact bytes); FILE must not be readable by "
                                    "group or others. Else a service's own password-file=, else "
                                    "GORVATH_PASSWORD, else the keyring, else a prompt.",
                                    "FILE"};
    QCommandLineOption passwordStdin{"password-stdin",
                                     "Read the password of every service from the first line of "
                                     "standard input (on a terminal, asked for without echo)."};
    QCommandLineOption json{"json",
                            "One JSON object a service, one a line, failures included; also with "
                            "inventory and password set."};
    QCommandLineOption lang{"lang",
                            "get, diff, apply --dry-run: caption the fields from the language "
                            "FILE, as the window does, in place of English.",
                            "FILE"};
    QCommandLineOption dryRun{"dry-run",
                              "apply: log in, fetch and print what would change; send nothing "
                              "more."};
    QCommandLineOption quiet{{"q", "quiet"}, "Print failures only."};
    QCommandLineOption verbose{{"v", "verbose"},
                               "Print each step of the protocol with its time on standard error "
                               "(never the password)."};
    QCommandLineOption timeout{"timeout",
                               "Give up a service after waiting SECONDS (default 30) for a name "
                               "lookup, a connection or an answer: each wait, where --deadline "
                               "bounds the whole run.",
                               "SECONDS", "30"};
    QCommandLineOption deadline{{"t", "deadline"},
                                "Bound the whole run to SECONDS from its first connection: each "
                                "service not done by then fails, timed out, and the run ends "
                                "(check -t, as plugins take it). Not with watch.",
                                "SECONDS"};
    QCommandLineOption jobs{
        {"j", "jobs"}, "Work on at most N services at a time (default 256).", "N", "256"};
    QCommandLineOption expect{"expect",
                              "check: the running state a service should be in, running (the "
                              "default) or stopped, where its services file line has no "
                              "expect= (which wins); another is a WARNING.",
                              "STATE", "running"};
    QCommandLineOption desired{"desired",
                               "check, watch, --format openmetrics: compare each service's rules "
                               "(flags 0 to 56 and the free text) with FILE, lines of get --json "
                               "(- for standard input).",
                               "FILE"};
    QCommandLineOption format{"format",
                              "status, check: openmetrics prints Prometheus metrics in place of "
                              "the text.",
                              "FORMAT"};
    QCommandLineOption interval{"interval",
                                "watch: start a round every SECONDS (default 60, at least 10).",
                                "SECONDS", "60"};
    QCommandLineOption textFile{"textfile",
                                "watch: after every round, replace FILE with the metrics of "
                                "--format openmetrics (for node_exporter's textfile collector).",
                                "FILE"};
    QCommandLineOption watchName{"watch-name",
                                 "watch, --format openmetrics: the watch label of every series, "
                                 "so that several watches' metrics never collide. By default "
                                 "the --textfile's name without .prom, else gorvath-ctl.",
                                 "NAME"};
    QCommandLineOption listen{"listen",
                              "watch: serve the metrics of the latest round over HTTP at "
                              "http://ADDRESS:PORT/metrics, for Prometheus to scrape; :PORT "
                              "listens on 127.0.0.1 only.",
                              "ADDRESS:PORT"};
    QCommandLineOption help{{"h", "help"}, "Show this help and exit."};
    QCommandLineOption version{"version", "Show the version and exit."};
    // The protocol's delays, shortened by the tests; one of them keeps the real ones.
    QCommandLineOption testDelays{"test-delays", "", "LOGIN_MS,COMMAND_MS"};

    Options() { testDelays.setFlags(QCommandLineOption::HiddenFromHelp); }

    void addTo(QCommandLineParser &parser) const
    {
        parser.addOptions({service, group,     services, passwordFile, passwordStdin, json,
                           lang,    dryRun,    quiet,    verbose,      timeout,       deadline,
                           jobs,    expect,    desired,  format,       interval,      textFile,
                           listen,  watchName, help,     version,      testDelays});
    }
};

constexpr char kDescription[] =
    "Controls auto-kick & stats services from scripts, many at once, over the protocol of "
    "gorvath-client.\n"
    "\n"
    "Commands:\n"
    "  status             Log in, fetch the configuration, print whether the service runs.\n"
    "  get                Print the configuration (readable, or --json).\n"
    "  apply FILE         Send the rules of FILE (- for standard input), lines of get --json,\n"
    "                     and check that they came back; a service that has them already is\n"
    "                     sent nothing more.\n"
    "  diff FILE          Compare each service's rules with FILE; send nothing more.\n"
    "  start, stop        Start or stop the service, and check that it did; one that already\n"
    "                     runs (is stopped) is sent nothing more.\n"
    "  check              A monitoring plugin: one line of OK, WARNING, CRITICAL or UNKNOWN for\n"
    "                     the services, with performance data, and exit status 0 to 3.\n"
    "  watch              Fetch every --interval, and print what changed; until Ctrl+C.\n"
    "  password store SERVICE   Keep a service's password in the desktop keyring.\n"
    "  password forget SERVICE  Remove it from the keyring.\n"
    "  password set SERVICE     Keep a service's password where the tool reads it: the file its\n"
    "                     line names with password-file=, else the keyring when one is ready,\n"
    "                     else a new file of mode 0600 under the configuration folder's\n"
    "                     gorvath-client/passwords/, which the service's line then names.\n"
    "  inventory          List the services of the services files; nothing is sent.\n"
    "  inventory check [FILE|-]  Check a services file (by default the ones -f names, or the\n"
    "                     default one) as the tool reads it; nothing is sent.\n"
    "  inventory init     Make the services file (-f's, or the default one) when there is\n"
    "                     none: of mode 0600, in a folder of mode 0700, listing no service.\n"
    "\n"
    "Exit status: 0 when every service succeeded (diff: and matches FILE), 1 when one or more\n"
    "failed, 2 for a usage or input error (nothing is sent), 3 when diff found a difference\n"
    "or apply --dry-run would change something, and nothing failed, 130 after Ctrl+C. check: 0 OK, "
    "1 WARNING, 2 CRITICAL, 3 UNKNOWN (a\n"
    "usage error too). watch: 0 once ended by Ctrl+C or SIGTERM.";

std::chrono::milliseconds readTimeout(const QString &text, const char *option = "--timeout")
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > kLongestTimeoutSeconds)
        throw UsageError(QStringLiteral("%1 needs a number of seconds above 0 and at most "
                                        "%2, not %3")
                             .arg(QLatin1String(option))
                             .arg(kLongestTimeoutSeconds)
                             .arg(Quoted(text)));
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

std::chrono::milliseconds readInterval(const QString &text, const CommandLineLimits &limits)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    const double shortest = static_cast<double>(limits.shortestInterval.count()) / 1000.0;
    if (!ok || !std::isfinite(seconds) || seconds < shortest || seconds > kLongestIntervalSeconds)
        throw UsageError(QStringLiteral("--interval needs a number of seconds from %1 to %2, not "
                                        "%3")
                             .arg(shortest)
                             .arg(kLongestIntervalSeconds)
                             .arg(Quoted(text)));
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

bool readExpectRunning(const QString &text)
{
    if (text == u"running")
        return true;
    if (text == u"stopped")
        return false;
    throw UsageError(QStringLiteral("--expect needs running or stopped, not %1").arg(Quoted(text)));
}

int readJobs(const QString &text)
{
    bool ok = false;
    const int jobs = text.toInt(&ok);
    if (!ok || jobs < 1 || jobs > kMostJobs)
        throw UsageError(QStringLiteral("--jobs needs a whole number from 1 to %1, not %2")
                             .arg(kMostJobs)
                             .arg(Quoted(text)));
    return jobs;
}

void readTestDelays(const QString &text, Pacing &pacing)
{
    const QStringList parts = text.split(u',');
    bool loginOk = false;
    bool commandOk = false;
    const int login = parts.value(0).toInt(&loginOk);
    const int command = parts.value(1).toInt(&commandOk);
    if (parts.size() != 2 || !loginOk || !commandOk || login < 0 || command < 0)
        throw UsageError(QStringLiteral("--test-delays needs LOGIN_MS,COMMAND_MS"));
    pacing.login = std::chrono::milliseconds(login);
    pacing.command = std::chrono::milliseconds(command);
}

Command readCommand(const QString &name)
{
    if (name == u"status")
        return Command::Status;
    if (name == u"get")
        return Command::Get;
    if (name == u"apply")
        return Command::Apply;
    if (name == u"start")
        return Command::Start;
    if (name == u"stop")
        return Command::Stop;
    if (name == u"diff")
        return Command::Diff;
    if (name == u"check")
        return Command::Check;
    if (name == u"watch")
        return Command::Watch;
    throw UsageError(QStringLiteral("unknown command %1; the commands are status, get, apply, "
                                    "diff, start, stop, check, watch, inventory and password")
                         .arg(Quoted(name)));
}

void expectArguments(const QStringList &positional, qsizetype count, const QString &usage)
{
    if (positional.size() < count)
        throw UsageError(QStringLiteral("missing argument: %1").arg(usage));
    if (positional.size() > count)
        throw UsageError(
            QStringLiteral("unexpected argument %1: %2").arg(Quoted(positional.at(count)), usage));
}

// -s and -g in the order the command line gives them, whichever comes first: Qt keeps each
// option's values in order, and the names of the options as they came.
std::vector<SelectionWord> selectionWords(const QCommandLineParser &parser, const Options &options)
{
    const QStringList services = parser.values(options.service);
    const QStringList groups = parser.values(options.group);
    std::vector<SelectionWord> words;
    qsizetype nextService = 0;
    qsizetype nextGroup = 0;
    for (const QString &name : parser.optionNames()) {
        if ((name == u"s" || name == u"service") && nextService < services.size())
            words.push_back({SelectionWord::Kind::Service, services[nextService++]});
        else if ((name == u"g" || name == u"group") && nextGroup < groups.size())
            words.push_back({SelectionWord::Kind::Group, groups[nextGroup++]});
    }
    return words;
}

// The monitoring options, and which commands they go with.
void readMonitoring(const QCommandLineParser &parser, const Options &options,
                    const CommandLineLimits &limits, Invocation &invocation)
{
    const bool working = invocation.action == Invocation::Action::Work;
    const Command command = invocation.command;
    if (parser.isSet(options.format)) {
        if (!working || (command != Command::Status && command != Command::Check))
            throw UsageError(QStringLiteral("--format goes with status and check"));
        if (parser.value(options.format) != u"openmetrics")
            throw UsageError(QStringLiteral("--format needs openmetrics, not %1")
                                 .arg(Quoted(parser.value(options.format))));
        if (invocation.json)
            throw UsageError(QStringLiteral("--json and --format openmetrics do not go together"));
        invocation.openMetrics = true;
    }
    if (command == Command::Check && invocation.json)
        throw UsageError(QStringLiteral("--json does not go with check: a plugin's output is its "
                                        "text, or --format openmetrics"));
    if (parser.isSet(options.expect)) {
        if (!working || command != Command::Check)
            throw UsageError(QStringLiteral("--expect goes with check"));
        invocation.expectRunning = readExpectRunning(parser.value(options.expect));
    }
    if (parser.isSet(options.desired)) {
        const bool compares = working && (command == Command::Check || command == Command::Watch ||
                                          (command == Command::Status && invocation.openMetrics));
        if (!compares)
            throw UsageError(
                QStringLiteral("--desired goes with check, watch and --format openmetrics"));
        invocation.rulesFile = parser.value(options.desired);
        if (invocation.rulesFile.isEmpty())
            throw UsageError(QStringLiteral("--desired needs a FILE (- for standard input)"));
        invocation.desired = true;
    }
    if (parser.isSet(options.interval) || parser.isSet(options.textFile) ||
        parser.isSet(options.listen)) {
        if (!working || command != Command::Watch)
            throw UsageError(QStringLiteral("--interval, --textfile and --listen go with watch"));
        invocation.textFile = parser.value(options.textFile);
        if (parser.isSet(options.textFile) && invocation.textFile.isEmpty())
            throw UsageError(QStringLiteral("--textfile needs a FILE"));
        if (parser.isSet(options.listen))
            invocation.listen = ListenAddressText(ReadListenAddress(parser.value(options.listen)));
    }
    invocation.interval = readInterval(parser.value(options.interval), limits);
    if (parser.isSet(options.watchName)) {
        if (!working || (command != Command::Watch && !invocation.openMetrics))
            throw UsageError(QStringLiteral("--watch-name goes with watch and --format "
                                            "openmetrics"));
        invocation.watchName = parser.value(options.watchName);
        if (invocation.watchName.isEmpty() || invocation.watchName.size() > kLongestWatchName)
            throw UsageError(QStringLiteral("--watch-name needs a NAME of 1 to %1 characters")
                                 .arg(kLongestWatchName));
    }
}

// inventory, and inventory check [FILE|-].
void readInventoryCommand(const QStringList &positional, Invocation &invocation)
{
    if (positional.size() == 1) {
        invocation.action = Invocation::Action::Inventory;
        return;
    }
    const QString usage = QStringLiteral("inventory [check [FILE|-]|init]");
    if (positional[1] == u"init") {
        expectArguments(positional, 2, usage);
        invocation.action = Invocation::Action::InitInventory;
        return;
    }
    if (positional[1] != u"check")
        throw UsageError(
            QStringLiteral("unknown inventory command %1: %2").arg(Quoted(positional[1]), usage));
    if (positional.size() > 3)
        throw UsageError(
            QStringLiteral("unexpected argument %1: %2").arg(Quoted(positional[3]), usage));
    invocation.action = Invocation::Action::CheckInventory;
    invocation.inventoryFile = positional.value(2);
}

// What the commands that work on no service take: -f and --json for inventory, and for
// password set --json too.
void checkOtherCommands(const Invocation &invocation)
{
    using Action = Invocation::Action;
    const Action action = invocation.action;
    const bool inventory = action == Action::Inventory || action == Action::CheckInventory ||
                           action == Action::InitInventory;
    if (invocation.json && !inventory && action != Action::SetPassword)
        throw UsageError(QStringLiteral("--json goes with the commands on services, inventory "
                                        "and password set, not with password store|forget"));
    if ((action == Action::CheckInventory || action == Action::InitInventory) &&
        !invocation.select.empty())
        throw UsageError(QStringLiteral("inventory check and init take a whole file; -s and -g "
                                        "do not go with them"));
    if (action == Action::InitInventory && invocation.serviceFiles.size() > 1)
        throw UsageError(QStringLiteral("inventory init makes one services file: give -f once"));
    if (!inventory && !invocation.select.empty())
        throw UsageError(QStringLiteral("password store|forget|set names its SERVICE itself; -s "
                                        "and -g do not go with it"));
    if (inventory && (!invocation.passwordFile.isEmpty() || invocation.passwordStdin))
        throw UsageError(QStringLiteral("inventory reads no password"));
}

} // namespace

Invocation ParseCommandLine(const QStringList &arguments, const CommandLineLimits &limits)
{
    const Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    if (!parser.parse(arguments))
        throw UsageError(Shown(parser.errorText()));

    Invocation invocation;
    if (parser.isSet(options.help)) {
        invocation.action = Invocation::Action::Help;
        return invocation;
    }
    if (parser.isSet(options.version)) {
        invocation.action = Invocation::Action::Version;
        return invocation;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        throw UsageError(QStringLiteral("no command given: status, get, apply FILE, diff FILE, "
                                        "start, stop, check, watch, inventory or password "
                                        "store|forget|set SERVICE"));
    const QString &verb = positional.constFirst();
    if (verb == u"inventory") {
        readInventoryCommand(positional, invocation);
    } else if (verb == u"password") {
        const QString usage = QStringLiteral("password store|forget|set SERVICE");
        expectArguments(positional, 3, usage);
        if (positional[1] == u"store")
            invocation.action = Invocation::Action::StorePassword;
        else if (positional[1] == u"forget")
            invocation.action = Invocation::Action::ForgetPassword;
        else if (positional[1] == u"set")
            invocation.action = Invocation::Action::SetPassword;
        else
            throw UsageError(QStringLiteral("unknown password command %1: %2")
                                 .arg(Quoted(positional[1]), usage));
        invocation.passwordService = positional[2];
    } else {
        invocation.command = readCommand(verb);
        if (invocation.readsRules()) {
            expectArguments(
                positional, 2,
                QStringLiteral("%1 FILE (- for standard input)").arg(positional.constFirst()));
            invocation.rulesFile = positional[1];
        } else {
            expectArguments(positional, 1, verb);
        }
    }

    invocation.select = selectionWords(parser, options);
    invocation.serviceFiles = parser.values(options.services);
    invocation.passwordFile = parser.value(options.passwordFile);
    invocation.passwordStdin = parser.isSet(options.passwordStdin);
    invocation.languageFile = parser.value(options.lang);
    invocation.json = parser.isSet(options.json);
    invocation.dryRun = parser.isSet(options.dryRun);
    invocation.quiet = parser.isSet(options.quiet);
    invocation.verbose = parser.isSet(options.verbose);
    invocation.pacing.timeout = readTimeout(parser.value(options.timeout));
    invocation.jobs = readJobs(parser.value(options.jobs));
    if (parser.isSet(options.deadline)) {
        if (invocation.action != Invocation::Action::Work || invocation.command == Command::Watch)
            throw UsageError(QStringLiteral("--deadline goes with the commands on services that "
                                            "end: not with watch (--timeout bounds each wait of "
                                            "its rounds), nor with password"));
        invocation.deadline = readTimeout(parser.value(options.deadline), "--deadline");
    }
    if (parser.isSet(options.testDelays))
        readTestDelays(parser.value(options.testDelays), invocation.pacing);
    readMonitoring(parser, options, limits, invocation);

    const bool working = invocation.action == Invocation::Action::Work;
    const Command command = invocation.command;
    if (!working)
        checkOtherCommands(invocation);
    if (invocation.dryRun && (!working || command != Command::Apply))
        throw UsageError(QStringLiteral("--dry-run goes with apply"));
    if (invocation.quiet && invocation.verbose)
        throw UsageError(QStringLiteral("-q and -v ask for less and for more: give one"));
    if (invocation.passwordStdin && !invocation.passwordFile.isEmpty())
        throw UsageError(QStringLiteral("--password-file and --password-stdin: give one"));
    if (invocation.passwordStdin && working && invocation.readsRules() &&
        invocation.rulesFile == u"-")
        throw UsageError(QStringLiteral("--password-stdin reads standard input, and so does "
                                        "%1 -: give the file by its name, or the password "
                                        "another way")
                             .arg(invocation.desired          ? QStringLiteral("--desired")
                                  : command == Command::Apply ? QStringLiteral("apply")
                                                              : QStringLiteral("diff")));
    if (parser.isSet(options.lang)) {
        const bool readable = working && !invocation.json &&
                              (command == Command::Get || command == Command::Diff ||
                               (command == Command::Apply && invocation.dryRun));
        if (!readable)
            throw UsageError(QStringLiteral("--lang captions the readable form of get, diff and "
                                            "apply --dry-run"));
    }
    return invocation;
}

bool Invocation::readsRules() const
{
    return action == Action::Work &&
           (command == Command::Apply || command == Command::Diff || desired);
}

QString HelpText()
{
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    options.addTo(parser);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("status, get, apply FILE, diff FILE, start, stop, "
                                                "check, watch, inventory [check [FILE|-]|init], or "
                                                "password store|forget|set SERVICE"),
                                 QStringLiteral("status|get|apply FILE|diff FILE|start|stop|"
                                                "check|watch"));
    // Qt names the program by the path it was started with; the usage shows its name.
    QString text = parser.helpText();
    text.replace(0, text.indexOf(u'\n'),
                 QStringLiteral("Usage: gorvath-ctl [options] "
                                "status|get|apply FILE|diff FILE|start|stop\n"
                                "       gorvath-ctl [options] check|watch\n"
                                "       gorvath-ctl [options] inventory [check [FILE|-]|init]\n"
                                "       gorvath-ctl [options] password store|forget|set "
                                "SERVICE"));
    return text;
}

bool NamesCheck(const QStringList &arguments)
{
    const Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    // What the parser took before it met an error is enough to see the command by.
    parser.parse(arguments);
    const QStringList positional = parser.positionalArguments();
    return !positional.isEmpty() && positional.constFirst() == u"check";
}
