#include "ctl/command_line.h"
#include "ctl/usage_error.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Invocation Parse(QStringList arguments)
{
    arguments.prepend("gorvath-ctl");
    return ParseCommandLine(arguments);
}

TEST(CommandLine, TakesEveryCommandAndItsOptions)
{
    const Invocation get =
        Parse({"-s", "web1", "-g", "eu", "--service", "10.0.0.5:1300", "-f", "fleet", "get",
               "--json", "--timeout", "2.5", "-j", "8", "--group=us", "-s", "eu*", "-q"});
    EXPECT_EQ(get.action, Invocation::Action::Work);
    EXPECT_EQ(get.command, Command::Get);
    // -s and -g keep the order in which they were given, whichever comes first.
    using Kind = SelectionWord::Kind;
    EXPECT_EQ(get.select, (std::vector<SelectionWord>{{Kind::Service, "web1"},
                                                      {Kind::Group, "eu"},
                                                      {Kind::Service, "10.0.0.5:1300"},
                                                      {Kind::Group, "us"},
                                                      {Kind::Service, "eu*"}}));
    EXPECT_TRUE(get.quiet);
    EXPECT_FALSE(get.verbose);
    EXPECT_EQ(get.serviceFiles, QStringList{"fleet"});
    EXPECT_TRUE(get.json);
    EXPECT_EQ(get.pacing.timeout, std::chrono::milliseconds(2500));
    EXPECT_EQ(get.jobs, 8);
    // The protocol's own delays stay the window's.
    EXPECT_EQ(get.pacing.login, std::chrono::milliseconds(2000));
    EXPECT_EQ(get.pacing.command, std::chrono::milliseconds(5000));

    const Invocation apply = Parse({"apply", "-", "--dry-run", "--lang", "FR.txt", "-v"});
    EXPECT_EQ(apply.command, Command::Apply);
    EXPECT_EQ(apply.rulesFile, "-");
    EXPECT_TRUE(apply.verbose);
    EXPECT_TRUE(apply.dryRun);
    EXPECT_EQ(apply.languageFile, "FR.txt");
    EXPECT_EQ(apply.jobs, 256);
    EXPECT_EQ(apply.pacing.timeout, std::chrono::seconds(30));

    const Invocation store = Parse({"password", "store", "web1", "--password-file", "pw"});
    EXPECT_EQ(store.action, Invocation::Action::StorePassword);
    EXPECT_EQ(store.passwordService, "web1");
    EXPECT_EQ(store.passwordFile, "pw");
    EXPECT_EQ(Parse({"password", "forget", "web1"}).action, Invocation::Action::ForgetPassword);
    EXPECT_TRUE(Parse({"password", "store", "web1", "--password-stdin"}).passwordStdin);

    const Invocation diff = Parse({"diff", "backup.json", "--json", "--password-stdin"});
    EXPECT_EQ(diff.command, Command::Diff);
    EXPECT_EQ(diff.rulesFile, "backup.json");
    EXPECT_TRUE(diff.passwordStdin);
    EXPECT_TRUE(diff.readsRules());
    EXPECT_TRUE(Parse({"diff", "-", "--lang", "FR.txt"}).readsRules());
    // --json goes with every command on services.
    for (const char *command : {"status", "get", "start", "stop"})
        EXPECT_TRUE(Parse({command, "--json"}).json) << command;
    EXPECT_TRUE(Parse({"apply", "f", "--json", "--dry-run"}).json);
    EXPECT_EQ(Parse({"stop", "--help"}).action, Invocation::Action::Help);
}

TEST(CommandLine, TakesTheInventoryAndPasswordSet)
{
    const Invocation list = Parse({"-f", "fleet", "inventory", "--json", "-g", "eu"});
    EXPECT_EQ(list.action, Invocation::Action::Inventory);
    EXPECT_TRUE(list.json);
    EXPECT_EQ(list.serviceFiles, QStringList{"fleet"});
    EXPECT_EQ(list.select.size(), 1U);

    const Invocation checkOwn = Parse({"inventory", "check"});
    EXPECT_EQ(checkOwn.action, Invocation::Action::CheckInventory);
    EXPECT_TRUE(checkOwn.inventoryFile.isEmpty());
    EXPECT_EQ(Parse({"inventory", "check", "-", "--json"}).inventoryFile, "-");
    EXPECT_EQ(Parse({"inventory", "check", "new-fleet"}).inventoryFile, "new-fleet");
    EXPECT_EQ(Parse({"-f", "new-fleet", "inventory", "init", "--json"}).action,
              Invocation::Action::InitInventory);

    const Invocation set = Parse({"password", "set", "eu1", "--password-stdin", "--json"});
    EXPECT_EQ(set.action, Invocation::Action::SetPassword);
    EXPECT_EQ(set.passwordService, "eu1");
    EXPECT_TRUE(set.passwordStdin);
    EXPECT_TRUE(set.json);
}

TEST(CommandLine, TakesTheMonitoringCommandsAndTheirOptions)
{
    const Invocation check = Parse(
        {"check", "--expect", "stopped", "--desired", "backup.json", "--format", "openmetrics"});
    EXPECT_EQ(check.command, Command::Check);
    EXPECT_FALSE(check.expectRunning);
    EXPECT_TRUE(check.desired);
    EXPECT_EQ(check.rulesFile, "backup.json");
    // The desired rules are routed to the services as those of diff are.
    EXPECT_TRUE(check.readsRules());
    EXPECT_TRUE(check.openMetrics);
    EXPECT_TRUE(Parse({"check"}).expectRunning);
    EXPECT_FALSE(Parse({"check"}).openMetrics);
    EXPECT_FALSE(Parse({"check"}).readsRules());
    EXPECT_TRUE(Parse({"status", "--format", "openmetrics", "--desired", "-"}).openMetrics);

    const Invocation watch =
        Parse({"watch", "--interval", "12.5", "--textfile", "/var/lib/x/gorvath.prom", "--json"});
    EXPECT_EQ(watch.command, Command::Watch);
    EXPECT_EQ(watch.interval, std::chrono::milliseconds(12500));
    EXPECT_EQ(watch.textFile, "/var/lib/x/gorvath.prom");
    EXPECT_TRUE(watch.json);
    EXPECT_EQ(Parse({"watch"}).interval, std::chrono::seconds(60));
    EXPECT_EQ(Parse({"watch", "--interval", "10"}).interval, std::chrono::seconds(10));
    // --listen as written back: a port alone is loopback's.
    EXPECT_EQ(Parse({"watch", "--listen", ":9184"}).listen, "127.0.0.1:9184");
    EXPECT_EQ(Parse({"watch", "--listen", "[::1]:9184", "--textfile", "m.prom"}).listen,
              "[::1]:9184");
    EXPECT_EQ(Parse({"watch"}).listen, "");

    // The tests' own build lowers the shortest interval; the installed tool's is 10 s.
    const Invocation fast = ParseCommandLine({"gorvath-ctl", "watch", "--interval", "0.2"},
                                             {std::chrono::milliseconds(100)});
    EXPECT_EQ(fast.interval, std::chrono::milliseconds(200));
}

TEST(CommandLine, SeesCheckInALineItCannotTake)
{
    // A plugin's usage error is UNKNOWN: the command is known before the error is.
    EXPECT_TRUE(NamesCheck({"gorvath-ctl", "--bogus", "check", "-s", "web1"}));
    EXPECT_TRUE(NamesCheck({"gorvath-ctl", "-s", "check", "check", "--expect"}));
    EXPECT_FALSE(NamesCheck({"gorvath-ctl", "-s", "check", "status"}));
    EXPECT_FALSE(NamesCheck({"gorvath-ctl", "status", "check"}));
    EXPECT_FALSE(NamesCheck({"gorvath-ctl"}));
}

struct RefusedCase
{
    std::string name;
    QStringList arguments;
    const char *complaint;
};

class CommandLineRefusedTest : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(CommandLineRefusedTest, IsAUsageError)
{
    const RefusedCase &c = GetParam();
    try {
        Parse(c.arguments);
        FAIL() << "took " << c.arguments.join(' ').toStdString();
    } catch (const UsageError &error) {
        EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.complaint))) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRefusedTest,
    ::testing::Values(
        RefusedCase{"noCommand", {"-s", "web1"}, "no command"},
        RefusedCase{"unknownCommand", {"restart"}, "unknown command"},
        // Argv is public on the machine: there is no option that takes a password.
        RefusedCase{"passwordOption", {"--password", "pw", "status"}, "password"},
        RefusedCase{"applyWithoutFile", {"apply"}, "missing argument"},
        RefusedCase{"extraArgument", {"status", "web1"}, "unexpected argument \"web1\""},
        RefusedCase{"passwordWithoutService", {"password", "store"}, "missing argument"},
        RefusedCase{"unknownPasswordCommand", {"password", "show", "web1"}, "show"},
        RefusedCase{"jsonWithPassword", {"password", "store", "web1", "--json"}, "--json"},
        RefusedCase{"diffWithoutFile", {"diff"}, "missing argument: diff FILE"},
        RefusedCase{"quietAndVerbose", {"status", "-q", "-v"}, "-q and -v"},
        RefusedCase{"passwordStdinWithApplyStdin",
                    {"apply", "-", "--password-stdin"},
                    "--password-stdin reads standard input, and so does apply -"},
        RefusedCase{
            "passwordStdinWithDiffStdin", {"diff", "-", "--password-stdin"}, "so does diff -"},
        RefusedCase{"passwordStdinAndFile",
                    {"status", "--password-stdin", "--password-file", "f"},
                    "give one"},
        RefusedCase{
            "selectionWithPassword", {"password", "store", "web1", "-s", "web2"}, "-s and -g"},
        RefusedCase{"jsonWithPasswordStore", {"password", "store", "web1", "--json"}, "--json"},
        RefusedCase{
            "selectionWithPasswordSet", {"password", "set", "web1", "-g", "eu"}, "-s and -g"},
        RefusedCase{
            "selectionWithInventoryCheck", {"inventory", "check", "-s", "eu1"}, "-s and -g"},
        RefusedCase{"passwordWithInventory", {"inventory", "--password-stdin"}, "no password"},
        RefusedCase{"unknownInventoryCommand", {"inventory", "show"}, "unknown inventory command"},
        RefusedCase{
            "inventoryCheckOfTwoFiles", {"inventory", "check", "a", "b"}, "unexpected argument"},
        RefusedCase{"dryRunWithInventory", {"inventory", "--dry-run"}, "--dry-run"},
        RefusedCase{"inventoryInitOfAFile", {"inventory", "init", "f"}, "unexpected argument"},
        RefusedCase{"inventoryInitOfTwo", {"-f", "a", "-f", "b", "inventory", "init"}, "-f once"},
        RefusedCase{"selectionWithInventoryInit", {"inventory", "init", "-g", "eu"}, "-s and -g"},
        RefusedCase{"escapedCommand", {"st\x1b[2Jop"}, "\"st\\x1b[2Jop\""},
        RefusedCase{"dryRunWithGet", {"get", "--dry-run"}, "--dry-run"},
        RefusedCase{"langWithStatus", {"status", "--lang", "EN.TXT"}, "--lang"},
        RefusedCase{"langWithJson", {"get", "--json", "--lang", "EN.TXT"}, "--lang"},
        RefusedCase{"langWithApply", {"apply", "f", "--lang", "EN.TXT"}, "--lang"},
        RefusedCase{"langWithDiffJson", {"diff", "f", "--json", "--lang", "EN.TXT"}, "--lang"},
        RefusedCase{"timeoutZero", {"status", "--timeout", "0"}, "--timeout"},
        RefusedCase{"timeoutText", {"status", "--timeout", "soon"}, "--timeout"},
        RefusedCase{"timeoutNaN", {"status", "--timeout", "nan"}, "--timeout"},
        RefusedCase{"jobsZero", {"status", "-j", "0"}, "--jobs"},
        RefusedCase{"jobsTooMany", {"status", "--jobs", "100001"}, "--jobs"},
        RefusedCase{"unknownOption", {"status", "--loud"}, "loud"},
        RefusedCase{"checkWithJson", {"check", "--json"}, "--json"},
        RefusedCase{"expectWithStatus", {"status", "--expect", "running"}, "--expect"},
        RefusedCase{"expectOfAnotherState", {"check", "--expect", "up"}, "running or stopped"},
        RefusedCase{"formatWithGet", {"get", "--format", "openmetrics"}, "--format"},
        RefusedCase{"formatWithWatch", {"watch", "--format", "openmetrics"}, "--format"},
        RefusedCase{"formatOfAnotherKind", {"status", "--format", "json"}, "openmetrics"},
        RefusedCase{"formatWithJson", {"status", "--format", "openmetrics", "--json"}, "--json"},
        RefusedCase{"desiredWithReadableStatus", {"status", "--desired", "f"}, "--desired"},
        RefusedCase{"desiredWithApply", {"apply", "f", "--desired", "g"}, "--desired"},
        RefusedCase{"desiredEmpty", {"check", "--desired", ""}, "--desired needs a FILE"},
        RefusedCase{"desiredFromStandardInputWithThePassword",
                    {"check", "--desired", "-", "--password-stdin"},
                    "--desired -"},
        RefusedCase{"intervalWithStatus", {"status", "--interval", "60"}, "--interval"},
        RefusedCase{"textfileWithCheck", {"check", "--textfile", "m.prom"}, "--textfile"},
        RefusedCase{"listenWithStatus", {"status", "--listen", ":9184"}, "--listen go with watch"},
        RefusedCase{"listenOnAName", {"watch", "--listen", "localhost:9184"}, "--listen needs"},
        RefusedCase{"intervalUnderTen", {"watch", "--interval", "9.999"}, "from 10 to 86400"},
        RefusedCase{"intervalOverADay", {"watch", "--interval", "86401"}, "from 10 to 86400"},
        RefusedCase{"intervalText", {"watch", "--interval", "soon"}, "--interval"},
        RefusedCase{"intervalInfinite", {"watch", "--interval", "inf"}, "--interval"},
        RefusedCase{"watchWithArgument", {"watch", "web1"}, "unexpected argument"}),
    RowName());

TEST(HelpText, NamesEveryCommandAndOption)
{
    const QString help = HelpText();
    for (const char *word : {"status",
                             "get",
                             "apply FILE",
                             "diff FILE",
                             "start",
                             "stop",
                             "password store|forget|set SERVICE",
                             "inventory [check [FILE|-]|init]",
                             "--service",
                             "--group",
                             "--services",
                             "--password-file",
                             "--password-stdin",
                             "--json",
                             "--lang",
                             "--dry-run",
                             "--quiet",
                             "--verbose",
                             "--timeout",
                             "--jobs",
                             "--help",
                             "--version",
                             "GORVATH_PASSWORD",
                             "3 when diff",
                             "check",
                             "watch",
                             "--expect",
                             "--desired",
                             "--format",
                             "--interval",
                             "--textfile"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(word))) << word;
    // The delays are for the tests; the help does not offer them.
    EXPECT_FALSE(help.contains("test-delays"));
    EXPECT_TRUE(help.startsWith("Usage: gorvath-ctl [options]"));
}

} // namespace
