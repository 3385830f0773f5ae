#include "ctl/command_line.h"

#include "ctl/usage_error.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLongestTimeoutSeconds = 86400;

struct Options
{
    QCommandLineOption service{{"s", "service"},
                               "A service to work on, repeatable; a NAME of the services file, "
                               "or [NAME=]ADDRESS[:PORT] (port 1200 by default).",
                               "SERVICE"};
    QCommandLineOption services{{"f", "services"},
                                "A services file: one [NAME=]ADDRESS[:PORT] a line, blank lines "
                                "and # comments ignored. Without -s, every service in it. By "
                                "default $XDG_CONFIG_HOME/gorvath-client/services.",
                                "FILE"};
    QCommandLineOption passwordFile{"password-file",
                                    "Read the password from FILE (its first line, as its exact "
                                    "bytes); FILE must not be readable by group or others. Else "
                                    "GORVATH_PASSWORD, else the keyring, else a prompt.",
                                    "FILE"};
    QCommandLineOption json{"json", "status, get: one JSON object a service, one a line."};
    QCommandLineOption lang{"lang",
                            "get, apply --dry-run: caption the rows from the language FILE, as "
                            "the window does.",
                            "FILE"};
    QCommandLineOption dryRun{"dry-run",
                              "apply: log in, fetch and print what would change; send nothing "
                              "more."};
    QCommandLineOption timeout{"timeout",
                               "Give up a service after waiting SECONDS (default 30) for a name "
                               "lookup, a connection or an answer.",
                               "SECONDS", "30"};
    QCommandLineOption jobs{
        {"j", "jobs"}, "Work on at most N services at a time (default 256).", "N", "256"};
    QCommandLineOption help{{"h", "help"}, "Show this help and exit."};
    QCommandLineOption version{"version", "Show the version and exit."};
    // The protocol's delays, shortened by the tests; one of them keeps the real ones.
    QCommandLineOption testDelays{"test-delays", "", "LOGIN_MS,COMMAND_MS"};

    Options() { testDelays.setFlags(QCommandLineOption::HiddenFromHelp); }

    void addTo(QCommandLineParser &parser) const
    {
        parser.addOptions({service, services, passwordFile, json, lang, dryRun, timeout, jobs, help,
                           version, testDelays});
    }
};

constexpr char kDescription[] =
    "Controls auto-kick & stats services from scripts, many at once, over the protocol of "
    "gorvath-client.\n"
    "\n"
    "Commands:\n"
    "  status             Log in, fetch the configuration, print whether the service runs.\n"
    "  get                Print the configuration (readable, or --json).\n"
    "  apply FILE         Send the rules of FILE, a line of get --json (- for standard input),\n"
    "                     and check that they came back.\n"
    "  start, stop        Start or stop the service, and check that it did.\n"
    "  password store SERVICE   Keep a service's password in the desktop keyring.\n"
    "  password forget SERVICE  Remove it from the keyring.\n"
    "\n"
    "Exit status: 0 when every service succeeded, 1 when one or more failed, 2 for a usage or\n"
    "input error (nothing is sent), 130 after Ctrl+C.";

std::chrono::milliseconds readTimeout(const QString &text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > kLongestTimeoutSeconds)
        throw UsageError(QStringLiteral("--timeout needs a number of seconds above 0 and at most "
                                        "%1, not \"%2\"")
                             .arg(kLongestTimeoutSeconds)
                             .arg(text));
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

int readJobs(const QString &text)
{
    bool ok = false;
    const int jobs = text.toInt(&ok);
    if (!ok || jobs < 1 || jobs > kMostJobs)
        throw UsageError(QStringLiteral("--jobs needs a whole number from 1 to %1, not \"%2\"")
                             .arg(kMostJobs)
                             .arg(text));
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
    throw UsageError(QStringLiteral("unknown command \"%1\"; the commands are status, get, apply, "
                                    "start, stop and password")
                         .arg(name));
}

void expectArguments(const QStringList &positional, qsizetype count, const QString &usage)
{
    if (positional.size() < count)
        throw UsageError(QStringLiteral("missing argument: %1").arg(usage));
    if (positional.size() > count)
        throw UsageError(
            QStringLiteral("unexpected argument \"%1\": %2").arg(positional.at(count), usage));
}

} // namespace

Invocation ParseCommandLine(const QStringList &arguments)
{
    const Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    if (!parser.parse(arguments))
        throw UsageError(parser.errorText());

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
        throw UsageError(QStringLiteral("no command given: status, get, apply FILE, start, stop "
                                        "or password store|forget SERVICE"));
    const QString &verb = positional.constFirst();
    if (verb == u"password") {
        const QString usage = QStringLiteral("password store|forget SERVICE");
        expectArguments(positional, 3, usage);
        if (positional[1] == u"store")
            invocation.action = Invocation::Action::StorePassword;
        else if (positional[1] == u"forget")
            invocation.action = Invocation::Action::ForgetPassword;
        else
            throw UsageError(
                QStringLiteral("unknown password command \"%1\": %2").arg(positional[1], usage));
        invocation.passwordService = positional[2];
    } else {
        invocation.command = readCommand(verb);
        if (invocation.command == Command::Apply) {
            expectArguments(positional, 2, QStringLiteral("apply FILE (- for standard input)"));
            invocation.applyFile = positional[1];
        } else {
            expectArguments(positional, 1, verb);
        }
    }

    invocation.services = parser.values(options.service);
    invocation.serviceFiles = parser.values(options.services);
    invocation.passwordFile = parser.value(options.passwordFile);
    invocation.languageFile = parser.value(options.lang);
    invocation.json = parser.isSet(options.json);
    invocation.dryRun = parser.isSet(options.dryRun);
    invocation.pacing.timeout = readTimeout(parser.value(options.timeout));
    invocation.jobs = readJobs(parser.value(options.jobs));
    if (parser.isSet(options.testDelays))
        readTestDelays(parser.value(options.testDelays), invocation.pacing);

    const bool working = invocation.action == Invocation::Action::Work;
    const Command command = invocation.command;
    if (invocation.json && (!working || (command != Command::Status && command != Command::Get)))
        throw UsageError(QStringLiteral("--json goes with status and get"));
    if (invocation.dryRun && (!working || command != Command::Apply))
        throw UsageError(QStringLiteral("--dry-run goes with apply"));
    if (parser.isSet(options.lang)) {
        const bool readable =
            working && !invocation.json &&
            (command == Command::Get || (command == Command::Apply && invocation.dryRun));
        if (!readable)
            throw UsageError(QStringLiteral("--lang captions the readable form of get and of "
                                            "apply --dry-run"));
    }
    return invocation;
}

QString HelpText()
{
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    options.addTo(parser);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("status, get, apply FILE, start, stop, or "
                                                "password store|forget SERVICE"),
                                 QStringLiteral("status|get|apply FILE|start|stop"));
    // Qt names the program by the path it was started with; the usage shows its name.
    QString text = parser.helpText();
    text.replace(0, text.indexOf(u'\n'),
                 QStringLiteral("Usage: gorvath-ctl [options] status|get|apply FILE|start|stop\n"
                                "       gorvath-ctl [options] password store|forget SERVICE"));
    return text;
}
