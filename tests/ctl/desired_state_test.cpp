#include "ctl/desired_state.h"
#include "ctl/usage_error.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A line of get --json for `service`, its flag 0 set to `flag`.
QByteArray Line(const char *service, int flag = 0, const char *running = "true")
{
    QByteArray flags = QByteArray::number(flag);
    for (int i = 1; i < 57; ++i)
        flags += ", 0";
    return QByteArray("{\"service\": \"") + service +
           "\", \"address\": \"10.0.0.1\", \"port\": 1200, \"ok\": true, \"time\": "
           "\"2025-06-01T12:00:00.000Z\", \"flags\": [" +
           flags + "], \"freeText\": \"t\", \"running\": " + running + "}";
}

QByteArray Failed(const char *service)
{
    return QByteArray("{\"service\": \"") + service +
           "\", \"address\": \"10.0.0.9\", \"port\": 1200, \"ok\": false, \"time\": "
           "\"2025-06-01T12:00:00.000Z\", \"error\": {\"kind\": \"unreachable\", \"message\": "
           "\"Connection refused\"}}";
}

class DesiredStateTest : public ::testing::Test
{
protected:
    DesiredStateTest()
    {
        const QString path = m_dir.filePath("services");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("eu1=10.0.0.1 group=eu\neu2=10.0.0.2 group=eu\nus1=10.0.1.1\n"
                   "10.0.3.1 password-file=db.pw\n");
        file.close();
        m_inventory = ReadInventory({path}, {});
    }

    // service <- its flag 0, as routed.
    std::vector<std::pair<QString, int>> route(const QByteArray &content,
                                               const std::vector<SelectionWord> &words = {})
    {
        const DesiredState state = ReadDesiredState(content, "backup.json");
        std::vector<std::pair<QString, int>> routed;
        for (const DesiredTarget &target :
             RouteDesiredState(state, m_inventory, words, "backup.json").targets)
            routed.emplace_back(target.target.label(), target.rules->rules.flags[0]);
        return routed;
    }

    QTemporaryDir m_dir;
    Inventory m_inventory;
};

using Routed = std::vector<std::pair<QString, int>>;

SelectionWord S(const char *text)
{
    return {SelectionWord::Kind::Service, QString::fromUtf8(text)};
}

SelectionWord G(const char *text)
{
    return {SelectionWord::Kind::Group, QString::fromUtf8(text)};
}

TEST_F(DesiredStateTest, OneObjectAloneGoesToEveryServiceSelected)
{
    EXPECT_EQ(route(Line("eu1", 1), {G("eu"), S("us1")}),
              (Routed{{"eu1", 1}, {"eu2", 1}, {"us1", 1}}));
    // Whatever it names; and spread over several lines, as a JSON tool prints it.
    QByteArray pretty = Line("elsewhere", 1);
    pretty.replace(", ", ",\n  ");
    EXPECT_EQ(route(pretty, {S("us1")}), (Routed{{"us1", 1}}));
    // Without a selection, every service of the services file.
    EXPECT_EQ(route("\n" + Line("x") + "\n\n").size(), 4u);
}

TEST_F(DesiredStateTest, OfSeveralEachGoesToTheServiceItNames)
{
    const QByteArray backup =
        Line("us1", 1) + "\n" + Line("eu1", 0) + "\n\n" + Line("10.0.3.1:1200", 1) + "\n";
    // Without a selection, looked up in the services file, in the file's order; an unnamed
    // line's service keeps its words.
    EXPECT_EQ(route(backup), (Routed{{"us1", 1}, {"eu1", 0}, {"10.0.3.1:1200", 1}}));
    const DesiredState state = ReadDesiredState(backup, "backup.json");
    const std::vector<DesiredTarget> targets =
        RouteDesiredState(state, m_inventory, {}, "backup.json").targets;
    EXPECT_EQ(targets[2].target.passwordFile, m_dir.filePath("db.pw"));
    EXPECT_TRUE(targets[0].rules->runningGiven);
    EXPECT_EQ(targets[0].rules->rules.running, 1);
    // With one, among the services selected, in the selection's order.
    EXPECT_EQ(route(Line("eu2", 1) + "\n" + Line("eu1", 0), {G("eu")}),
              (Routed{{"eu1", 0}, {"eu2", 1}}));
    // A backup of services addressed without a NAME.
    EXPECT_EQ(route(Line("10.9.9.9:1201", 1) + "\n" + Line("eu2", 0)),
              (Routed{{"10.9.9.9:1201", 1}, {"eu2", 0}}));
}

TEST_F(DesiredStateTest, AFailedLineIsSkippedAndSaid)
{
    const QByteArray backup = Line("eu1", 1) + "\n" + Failed("eu2") + "\n" + Line("us1", 0);
    const DesiredState state = ReadDesiredState(backup, "backup.json");
    ASSERT_EQ(state.skippedNotes.size(), 1);
    EXPECT_EQ(state.skippedNotes[0], "backup.json:2: \"eu2\" is skipped: it had failed: "
                                     "unreachable: Connection refused");
    EXPECT_EQ(route(backup), (Routed{{"eu1", 1}, {"us1", 0}}));
    // A service selected whose line failed is left out; the others are worked on.
    EXPECT_EQ(route(backup, {G("eu"), S("us1")}), (Routed{{"eu1", 1}, {"us1", 0}}));
}

TEST_F(DesiredStateTest, AWholeBackupServesAnySelection)
{
    const QByteArray backup = Line("eu1", 1) + "\n" + Line("eu2", 0) + "\n" + Line("us1", 1) +
                              "\n" + Failed("10.0.3.1:1200") + "\n" + Line("10.9.9.9:1201") + "\n" +
                              Failed("eu2-old");
    const DesiredState state = ReadDesiredState(backup, "backup.json");
    const struct
    {
        const char *name;
        std::vector<SelectionWord> words;
        Routed routed;
        std::size_t notSelected;
    } cases[] = {
        {"a group", {G("eu")}, {{"eu1", 1}, {"eu2", 0}}, 4},
        {"one service", {S("us1")}, {{"us1", 1}}, 5},
        {"a pattern and a service", {S("eu*"), S("us1")}, {{"eu1", 1}, {"eu2", 0}, {"us1", 1}}, 3},
    };
    for (const auto &c : cases) {
        const RoutedRules routed = RouteDesiredState(state, m_inventory, c.words, "backup.json");
        Routed labels;
        for (const DesiredTarget &target : routed.targets)
            labels.emplace_back(target.target.label(), target.rules->rules.flags[0]);
        EXPECT_EQ(labels, c.routed) << c.name;
        // The lines left out, failed or not, are counted, and none has a note of its own.
        EXPECT_EQ(routed.notSelected, c.notSelected) << c.name;
        EXPECT_TRUE(routed.skippedNotes.isEmpty()) << c.name;
    }
    // A failed line of a service selected still has its note; without a selection, every one.
    const RoutedRules withFailed =
        RouteDesiredState(state, m_inventory, {S("eu1"), S("10.0.3.1:1200")}, "backup.json");
    EXPECT_EQ(withFailed.skippedNotes.size(), 1);
    EXPECT_TRUE(withFailed.skippedNotes.value(0).startsWith("backup.json:4: \"10.0.3.1:1200\""));
    EXPECT_EQ(NotSelectedNote("backup.json", 4),
              "backup.json: 4 lines for services not selected are skipped");
    EXPECT_EQ(NotSelectedNote("backup.json", 1),
              "backup.json: 1 line for a service not selected is skipped");
    EXPECT_EQ(NotSelectedNote("backup.json", 0), QString());
}

TEST_F(DesiredStateTest, WhatDoesNotFitIsAUsageErrorBeforeAnythingIsSent)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        std::vector<SelectionWord> words;
        const char *complaint;
    };
    const std::vector<Case> cases = {
        {"a name of no service",
         Line("eu1") + "\n" + Line("asia1"),
         {},
         "backup.json:2: \"asia1\" names no service in "},
        {"a service selected without a line",
         Line("eu1") + "\n" + Line("us1"),
         {S("eu1"), S("us1"), S("eu2")},
         "eu2 is selected, and backup.json has no line for it"},
        {"a service named twice",
         Line("eu1") + "\n" + Line("us1") + "\n" + Line("eu1", 1),
         {},
         "backup.json:3: \"eu1\" is named again; its line is 1"},
        {"an address in two letter cases",
         Line("Kick.test:1200") + "\n" + Line("kick.test:1200"),
         {},
         "backup.json:2: \"kick.test:1200\" is a service named before"},
        {"a line without a service", Line("eu1") + "\n{\"flags\": []}", {}, "backup.json:2: "},
        {"a line that is no JSON", Line("eu1") + "\nweb1: stopped", {}, "backup.json:2: not JSON"},
        {"an escape in a name",
         Line("eu1") + "\n" + Line("a\\u001b[2J"),
         {},
         "\"a\\x1b[2J\" names no service"},
        {"every line failed",
         Failed("eu1") + "\n" + Failed("eu2"),
         {},
         "every line in it had failed"},
        {"nothing in it", "\n\n", {}, "no JSON object"},
        {"a flag apply cannot send",
         Line("eu1") + "\n" + Line("us1", 2),
         {},
         "backup.json:2: flag 0 is 2"},
    };
    for (const Case &c : cases) {
        try {
            route(c.content, c.words);
            ADD_FAILURE() << c.name << ": routed";
        } catch (const UsageError &error) {
            EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.complaint)))
                << c.name << ": " << error.what();
            EXPECT_FALSE(error.text().contains(u'\x1b')) << c.name;
        }
    }
}

} // namespace
