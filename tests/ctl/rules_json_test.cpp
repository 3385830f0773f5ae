#include "ctl/rules_json.h"
#include "ctl/usage_error.h"

#include "row_name.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>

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

const ServiceTarget kTarget{"web1", "10.0.0.5", 1300};

TEST(ConfigurationJson, IsOneLineWithTheKeysInOrder)
{
    RuleConfiguration configuration;
    configuration.flags[3] = 1;
    configuration.freeText = "abc";
    const QByteArray line = ConfigurationJson(kTarget, configuration);

    QByteArray flags;
    for (int i = 0; i < 57; ++i)
        flags += QByteArray(i == 0 ? "" : ", ") + (i == 3 ? "1" : "0");
    EXPECT_EQ(line.toStdString(),
              "{\"service\": \"web1\", \"address\": \"10.0.0.5\", \"port\": 1300, \"flags\": [" +
                  flags.toStdString() + "], \"freeText\": \"abc\", \"running\": 0}\n");
}

TEST(ConfigurationJson, IsUtf8JsonThatReadsBackTheSame)
{
    const QByteArray line = ConfigurationJson(kTarget, Sample());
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
    const QByteArray line = ConfigurationJson({"", "h", 1}, configuration);
    EXPECT_NE(line.indexOf("\"a\\u0081z\\u009d\\u007f\""), -1) << line.constData();
    EXPECT_EQ(line.indexOf('\x81'), -1);
    // A NAME falls back to ADDRESS:PORT.
    EXPECT_TRUE(line.startsWith("{\"service\": \"h:1\""));
}

TEST(StatusJson, NamesTheServiceAndItsRunningState)
{
    EXPECT_EQ(StatusJson(kTarget, 1).toStdString(),
              "{\"service\": \"web1\", \"address\": \"10.0.0.5\", \"port\": 1300, \"running\": "
              "1}\n");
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
        RulesFileRefusedCase{"twoLines", WithFlag(0, "1") + "\n" + WithFlag(0, "0"),
                             "more than one"},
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
                             "\"running\""}),
    RowName());

TEST(ReadRulesJson, TakesNumbersBeyondOneWhereTheyAreNotSentAndIgnoresOtherKeys)
{
    const RulesFile file = ReadRulesJson(
        WithFlag(17, "7").replace("{", "{\"comment\": [1], \"port\": \"x\", "), "rules.json");
    EXPECT_EQ(file.rules.flags[17], 7);
    EXPECT_EQ(file.rules.freeText, "t");
    EXPECT_FALSE(file.runningGiven);
}

} // namespace
