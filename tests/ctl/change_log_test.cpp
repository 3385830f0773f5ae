#include "ctl/change_log.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

FleetMember Member(const char *name)
{
    FleetMember member;
    member.target.name = QString::fromUtf8(name);
    member.target.address = QStringLiteral("10.0.0.5");
    return member;
}

SessionOutcome Sent(bool changed)
{
    SessionOutcome outcome;
    outcome.fetched = RuleConfiguration{};
    outcome.commandSent = true;
    outcome.changed = changed;
    return outcome;
}

TEST(ChangeLog, OnlyWhatWentOutIsLogged)
{
    const SessionOutcome sent = Sent(true);
    SessionOutcome unchanged = Sent(false);
    unchanged.commandSent = false;
    EXPECT_TRUE(IsLoggedChange({Command::Start, false}, sent));
    EXPECT_TRUE(IsLoggedChange({Command::Apply, false}, sent));
    EXPECT_FALSE(IsLoggedChange({Command::Apply, true}, sent));
    EXPECT_FALSE(IsLoggedChange({Command::Stop, false}, unchanged));
    for (const Command read :
         {Command::Status, Command::Get, Command::Diff, Command::Check, Command::Watch})
        EXPECT_FALSE(IsLoggedChange({read, false}, sent));
}

TEST(ChangeLog, SaysWhoWhatWhereAndHowItEnded)
{
    EXPECT_EQ(ChangeLogLine("alice", Member("eu1"), Command::Start, Sent(true)),
              "alice : SERVICE=eu1 ; ADDRESS=10.0.0.5:1200 ; COMMAND=start ; RESULT=started");

    FleetMember applied = Member("eu2");
    auto file = std::make_shared<RulesFile>();
    file->rules.flags[3] = 1;
    file->rules.flags[30] = 1; // not sent: not among the fields
    file->rules.freeText = "new";
    applied.rules = file;
    EXPECT_EQ(ChangeLogLine("alice", applied, Command::Apply, Sent(true)),
              "alice : SERVICE=eu2 ; ADDRESS=10.0.0.5:1200 ; COMMAND=apply ; FIELDS=3,freeText ; "
              "RESULT=applied");

    // A failure says its kind and reason, and what came from outside shows escaped.
    SessionOutcome lost = Sent(false);
    lost.failure = FailureKind::NotVerified;
    lost.reason = QStringLiteral(u"the service said \"\x1b[2J\u202e\"\nnext");
    const QByteArray line =
        ChangeLogLine(QStringLiteral(u"b\x1b]0;x\x07ob"), Member("eu3"), Command::Stop, lost);
    EXPECT_EQ(line, QStringLiteral(u"b\\x1b]0;x\\x07ob : SERVICE=eu3 ; ADDRESS=10.0.0.5:1200 ; "
                                   u"COMMAND=stop ; RESULT=not-verified: the service said "
                                   u"\"\\x1b[2J\\u202e\"\\x0anext")
                        .toUtf8());
}

} // namespace
