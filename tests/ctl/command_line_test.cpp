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
        RefusedCase{"unknownOption", {"status", "--loud"}, "loud"}),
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
                             "password store|forget SERVICE",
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
                             "3 when diff"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(word))) << word;
    // The delays are for the tests; the help does not offer them.
    EXPECT_FALSE(help.contains("test-delays"));
    EXPECT_TRUE(help.startsWith("Usage: gorvath-ctl [options]"));
}

} // namespace
