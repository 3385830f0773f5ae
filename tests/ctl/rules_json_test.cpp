#include "ctl/rules_json.h"
#include "ctl/usage_error.h"

#include "row_name.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace {

RuleConfiguration Sample()
{
    RuleConfiguration configuration;
    configuration.flags[0] = 1;
    configuration.flags[16] = 1;
    configuration.flags[20] = 2; // the service wrote a number other than 0 and 1 here
    configuration.flags[56] = -1;
    configuration.freeText = "Bienvenue \xE0 \x80 \"tous\"";
    configuration.running = 1;
    return configuration;
}

ServiceTarget Target(const char *name, const char *address, std::uint16_t port)
{
    ServiceTarget target;
    target.name = QString::fromUtf8(name);
    target.address = QString::fromUtf8(address);
    target.port = port;
    return target;
}

const ServiceTarget kTarget = Target("web1", "10.0.0.5", 1300);

// An outcome known at 2025-06-01T12:00:00.123Z.
SessionOutcome Outcome(std::optional<RuleConfiguration> fetched = RuleConfiguration{})
{
    SessionOutcome outcome;
    outcome.time = SessionOutcome::Clock::time_point(std::chrono::milliseconds(1748779200123));
    outcome.fetched = std::move(fetched);
    return outcome;
}

const std::string kHead = "{\"service\": \"web1\", \"address\": \"10.0.0.5\", \"port\": 1300, ";

TEST(ConfigurationJson, IsOneLineWithTheKeysInOrder)
{
    RuleConfiguration configuration;
    configuration.flags[3] = 1;
    configuration.freeText = "abc";
    const QByteArray line = ConfigurationJson(kTarget, Outcome(configuration));

    QByteArray flags;
    for (int i = 0; i < 57; ++i)
        flags += QByteArray(i == 0 ? "" : ", ") + (i == 3 ? "1" : "0");
    EXPECT_EQ(line.toStdString(),
              kHead + "\"ok\": true, \"time\": \"2025-06-01T12:00:00.123Z\", \"flags\": [" +
                  flags.toStdString() + "], \"freeText\": \"abc\", \"running\": false}\n");
}

// Every kind of line, one a command, each with the same beginning; a failure holds its error
// and nothing else of the service.
TEST(OutcomeJson, EachKindOfLine)
{
    const std::string time = "\"time\": \"2025-06-01T12:00:00.123Z\"";
    RuleConfiguration running;
    running.running = 1;
    SessionOutcome started = Outcome(RuleConfiguration{});
    started.after = running;
    started.changed = true;
    EXPECT_EQ(StatusJson(kTarget, Outcome(running)).toStdString(),
              kHead + "\"ok\": true, " + time + ", \"running\": true}\n");
    EXPECT_EQ(ChangeJson(kTarget, started).toStdString(),
              kHead + "\"ok\": true, " + time + ", \"changed\": true, \"running\": true}\n");
    EXPECT_EQ(ChangeJson(kTarget, Outcome(running)).toStdString(),
              kHead + "\"ok\": true, " + time + ", \"changed\": false, \"running\": true}\n");

    const std::pair<FailureKind, const char *> kinds[] = {
        {FailureKind::Refused, "refused"},
        {FailureKind::Unreachable, "unreachable"},
        {FailureKind::TimedOut, "timed-out"},
        {FailureKind::NotVerified, "not-verified"},
        {FailureKind::BadConfiguration, "bad-configuration"},
    };
    for (const auto &[kind, name] : kinds) {
        SessionOutcome failed = Outcome(RuleConfiguration{});
        failed.failure = kind;
        failed.reason = "field 3 is no whole number: \"\x1b\"";
        EXPECT_EQ(FailureJson(kTarget, failed).toStdString(),
                  kHead + "\"ok\": false, " + time + ", \"error\": {\"kind\": \"" + name +
                      "\", \"message\": \"field 3 is no whole number: \\\"\\u001b\\\"\"}}\n");
        EXPECT_EQ(FailureKindText(kind), QString::fromLatin1(name).replace('-', ' '));
    }
}

TEST(IsoTime, IsUtcToTheMillisecond)
{
    using std::chrono::milliseconds;
    EXPECT_EQ(IsoTime(SessionOutcome::Clock::time_point(milliseconds(0))),
              "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(IsoTime(SessionOutcome::Clock::time_point(milliseconds(951827696007))),
              "2000-02-29T12:34:56.007Z");
}

TEST(ConfigurationJson, IsUtf8JsonThatReadsBackTheSame)
{
    const QByteArray line = ConfigurationJson(kTarget, Outcome(Sample()));
    EXPECT_EQ(line.count('\n'), 1);

    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(object.value("freeText").toString(), QStringLiteral(u"Bienvenue à € \"tous\""));
    EXPECT_EQ(object.value("flags").toArray().size(), 57);

    const RulesFile read = ReadRulesJson(line, "file");
    EXPECT_EQ(read.rules, Sample());
    EXPECT_TRUE(read.runningGiven);
}

TEST(ConfigurationJson, ControlCharactersAreEscapedAndComeBack)
{
    // The code page's five unassigned bytes become C1 controls; a terminal must not take them.
    RuleConfiguration configuration;
    configuration.freeText = "a\x81z\x9D\x7F";
    const QByteArray line = ConfigurationJson(Target("", "h", 1), Outcome(configuration));
    EXPECT_NE(line.indexOf("\"a\\u0081z\\u009d\\u007f\""), -1) << line.constData();
    EXPECT_EQ(line.indexOf('\x81'), -1);
    // A NAME falls back to ADDRESS:PORT.
    EXPECT_TRUE(line.startsWith("{\"service\": \"h:1\""));
}

// What apply refuses: each would send something other than what the file says, or nothing
// sensible at all.
struct RulesFileRefusedCase
{
    std::string name;
    QByteArray json;
    const char *complaint;
};

QByteArray WithFlag(int index, const QByteArray &value, const QByteArray &freeText = "\"t\"")
{
    QByteArray flags;
    for (int i = 0; i < 57; ++i)
        flags += QByteArray(i == 0 ? "" : ",") + (i == index ? value : "0");
    return "{\"flags\": [" + flags + "], \"freeText\": " + freeText + "}";
}

class RulesFileRefusedTest : public ::testing::TestWithParam<RulesFileRefusedCase>
{
};

TEST_P(RulesFileRefusedTest, IsAUsageErrorNamingTheFile)
{
    const RulesFileRefusedCase &c = GetParam();
    try {
        ReadRulesJson(c.json, "rules.json");
        FAIL() << "took " << c.json.constData();
    } catch (const UsageError &error) {
        EXPECT_TRUE(error.text().startsWith("rules.json: ")) << error.what();
        EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.complaint))) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RulesFileRefusedTest,
    ::testing::Values(
        RulesFileRefusedCase{"notJson", "web1: stopped", "not JSON"},
        RulesFileRefusedCase{"twoObjects", WithFlag(0, "1") + "\n" + WithFlag(0, "0"), "not JSON"},
        RulesFileRefusedCase{"anArray", "[1, 2]", "not a JSON object"},
        RulesFileRefusedCase{"noFlags", "{\"freeText\": \"t\"}", "\"flags\""},
        RulesFileRefusedCase{"fewerFlags", "{\"flags\": [0, 1], \"freeText\": \"t\"}", "57"},
        RulesFileRefusedCase{"sentFlagNotZeroOrOne", WithFlag(16, "2"), "flag 16 is 2"},
        RulesFileRefusedCase{"flagNotWhole", WithFlag(30, "0.5"), "flag 30"},
        RulesFileRefusedCase{"flagAText", WithFlag(3, "\"1\""), "flag 3"},
        RulesFileRefusedCase{"flagBeyondInt32", WithFlag(40, "4294967296"), "flag 40"},
        RulesFileRefusedCase{"noFreeText", "{\"flags\": [" + QByteArray("0,").repeated(56) + "0]}",
                             "\"freeText\""},
        RulesFileRefusedCase{"hashInFreeText", WithFlag(0, "1", "\"a#b\""), "\"#\""},
        RulesFileRefusedCase{"configMarkerAtStart", WithFlag(0, "1", "\"config: x\""), "CONFIG:"},
        RulesFileRefusedCase{"lineBreak", WithFlag(0, "1", "\"a\\nb\""), "one line"},
        RulesFileRefusedCase{"nul", WithFlag(0, "1", "\"a\\u0000b\""), "one line"},
        RulesFileRefusedCase{"outsideTheCodePage", WithFlag(0, "1", "\"\\u0100\""), "Windows-1252"},
        RulesFileRefusedCase{"runningNotWhole",
                             WithFlag(0, "1").replace("}", ", \"running\": \"yes\"}"),
                             "\"running\""},
        RulesFileRefusedCase{"runningAFraction",
                             WithFlag(0, "1").replace("}", ", \"running\": 0.5}"), "\"running\""},
        // No service runs in a third state, and a backup written again could not keep one.
        RulesFileRefusedCase{"runningNeitherOneNorZero",
                             WithFlag(0, "1").replace("}", ", \"running\": 2}"),
                             "\"running\" is neither true, false, 1 nor 0"}),
    RowName());

TEST(ReadRulesJson, TakesNumbersBeyondOneWhereTheyAreNotSentAndIgnoresOtherKeys)
{
    const RulesFile file = ReadRulesJson(
        WithFlag(17, "7").replace("{", "{\"comment\": [1], \"port\": \"x\", "), "rules.json");
    EXPECT_EQ(file.rules.flags[17], 7);
    EXPECT_EQ(file.rules.freeText, "t");
    EXPECT_FALSE(file.runningGiven);
}

// Backups written before "running" was a JSON boolean hold it as a number.
TEST(ReadRulesJson, ReadsTheRunningStateAsABooleanOrAsANumber)
{
    const auto running = [](const char *value) {
        const RulesFile file = ReadRulesJson(
            WithFlag(0, "1").replace("}", QByteArray(", \"running\": ") + value + "}"), "f");
        EXPECT_TRUE(file.runningGiven) << value;
        return file.rules.running;
    };
    EXPECT_EQ(running("true"), 1);
    EXPECT_EQ(running("false"), 0);
    EXPECT_EQ(running("1"), 1);
    EXPECT_EQ(running("0"), 0);
}

} // namespace
