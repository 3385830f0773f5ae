#include "ctl/comparison.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

ServiceTarget Web1()
{
    ServiceTarget target;
    target.name = "web1";
    target.address = "10.0.0.5";
    return target;
}

TEST(RuleDifferences, EveryFlagAndTheFreeTextButNotTheRunningState)
{
    RuleConfiguration service;
    RuleConfiguration desired;
    desired.running = 1;
    EXPECT_TRUE(RuleDifferences(service, desired).empty());
    desired.flags[0] = 1;
    desired.flags[16] = 1;
    desired.flags[17] = 1; // not sent by apply, but a rule all the same
    desired.flags[56] = -3;
    desired.freeText = "x";
    EXPECT_EQ(RuleDifferences(service, desired),
              (std::vector<std::size_t>{0, 16, 17, 56, kFreeTextField}));
}

TEST(DifferenceLines, GiveEachFieldItsNumberEnglishCaptionAndBothValues)
{
    RuleConfiguration service;
    service.freeText = "old \"one\"";
    RuleConfiguration desired = service;
    EXPECT_EQ(DifferenceLines(Web1(), service, desired, RowCaptions()), "web1: no difference\n");
    desired.flags[3] = 1;
    desired.flags[40] = 1;
    desired.freeText = "new";
    EXPECT_EQ(DifferenceLines(Web1(), service, desired, RowCaptions()),
              "web1: field 3 (Guests: Shouting (capital letters)): service 0, file 1\n"
              "web1: field 40 (Operators: Shouting (capital letters)): service 0, file 1\n"
              "web1: field 57 (Other rules: Kick message): service \"old \\\"one\\\"\", file "
              "\"new\"\n");
}

TEST(DifferencesJson, ListsEachDifferenceWithTheFreeTextByName)
{
    SessionOutcome outcome;
    outcome.fetched = RuleConfiguration{};
    outcome.fetched->freeText = "caf\xE9";
    outcome.fetched->running = 1;
    RuleConfiguration desired = *outcome.fetched;
    desired.flags[20] = 1;
    desired.freeText = "bar";

    const QByteArray line = DifferencesJson(Web1(), outcome, desired, RowCaptions());
    EXPECT_EQ(line.count('\n'), 1);
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(object.value("ok"), QJsonValue(true));
    EXPECT_EQ(object.value("running"), QJsonValue(true));
    const QJsonArray differences = object.value("differences").toArray();
    ASSERT_EQ(differences.size(), 2);
    EXPECT_EQ(differences[0].toObject(),
              (QJsonObject{{"field", 20},
                           {"caption", "Members: Shouting (capital letters)"},
                           {"service", 0},
                           {"file", 1}}));
    EXPECT_EQ(differences[1].toObject(), (QJsonObject{{"field", "freeText"},
                                                      {"caption", "Other rules: Kick message"},
                                                      {"service", QStringLiteral(u"café")},
                                                      {"file", "bar"}}));
    EXPECT_TRUE(line.contains("\"differences\": [{\"field\": 20, \"caption\": "));

    const QJsonObject same =
        QJsonDocument::fromJson(DifferencesJson(Web1(), outcome, *outcome.fetched, RowCaptions()))
            .object();
    EXPECT_EQ(same.value("differences").toArray(), QJsonArray());
}

} // namespace
