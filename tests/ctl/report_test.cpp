#include "ctl/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

namespace {

ServiceTarget Target(const char *name, const char *address, std::uint16_t port)
{
    ServiceTarget target;
    target.name = QString::fromUtf8(name);
    target.address = QString::fromUtf8(address);
    target.port = port;
    return target;
}

const ServiceTarget kNamed = Target("web1", "10.0.0.5", 1300);
const ServiceTarget kUnnamed = Target("", "10.0.0.6", 1200);

TEST(StatusLine, SaysWhetherTheServiceRuns)
{
    EXPECT_EQ(StatusLine(kNamed, true), "web1: running\n");
    EXPECT_EQ(StatusLine(kUnnamed, false), "10.0.0.6:1200: stopped\n");
}

// What apply, start and stop say: a word where something changed, another where it did not.
TEST(ChangeLine, SaysWhetherAnythingChanged)
{
    SessionOutcome outcome;
    const std::tuple<Command, bool, const char *> cases[] = {
        {Command::Start, true, "web1: started\n"},
        {Command::Start, false, "web1: already running\n"},
        {Command::Stop, true, "web1: stopped\n"},
        {Command::Stop, false, "web1: already stopped\n"},
        {Command::Apply, true, "web1: applied\n"},
        {Command::Apply, false, "web1: no change\n"},
    };
    for (const auto &[command, changed, said] : cases) {
        outcome.changed = changed;
        EXPECT_EQ(ChangeLine(kNamed, command, outcome), QByteArray(said));
    }
}

TEST(ReadableConfiguration, ARowAFieldAndTheFreeTextQuoted)
{
    RuleConfiguration configuration;
    configuration.flags[3] = 1;
    configuration.flags[40] = -2;
    configuration.freeText = " say \"hi\"\x81";
    configuration.running = 1;
    const QString text = QString::fromUtf8(ReadableConfiguration(kNamed, configuration, {}));
    const QStringList lines = text.split(u'\n');

    ASSERT_EQ(lines.size(), 1 + 58 + 1) << text.toStdString(); // heading, rows, the last line end
    EXPECT_EQ(lines[0], "web1 (10.0.0.5:1300): running");
    EXPECT_TRUE(lines[4].endsWith("  1"));
    EXPECT_TRUE(lines[41].endsWith("  -2"));
    // Blanks at the ends show, quotes are escaped and a control character is spelt out.
    EXPECT_TRUE(lines[58].endsWith(R"(  " say \"hi\"\x81")")) << lines[58].toStdString();
    // The rows are captioned in English.
    EXPECT_TRUE(lines[1].startsWith("   0  Guests: Bad language ")) << lines[1].toStdString();
    // The values stand in one column.
    EXPECT_EQ(lines[1].size(), lines[57].size());
}

TEST(FailureLine, NamesTheServiceAndTheKindOfFailure)
{
    SessionOutcome outcome;
    outcome.failure = FailureKind::TimedOut;
    outcome.reason = "no answer to the login within 30 s";
    EXPECT_EQ(FailureLine(kNamed, outcome),
              "web1: timed out: no answer to the login within 30 s\n");
    outcome.failure = FailureKind::BadConfiguration;
    outcome.reason = "field 3 is no whole number: \"x\"";
    EXPECT_EQ(FailureLine(kUnnamed, outcome),
              "10.0.0.6:1200: bad configuration: field 3 is no whole number: \"x\"\n");
}

TEST(ChangeLines, OnlyWhatTheSaveMessageCarries)
{
    RuleConfiguration service;
    RuleConfiguration wanted = service;
    wanted.flags[30] = 1; // not sent: no change the service would see
    wanted.running = 1;
    EXPECT_EQ(ChangeLines(kNamed, service, wanted, {}), "web1: no change\n");

    wanted.flags[2] = 1;
    wanted.freeText = "new";
    EXPECT_EQ(ChangeLines(kNamed, service, wanted, {}),
              "web1: field 2 (Guests: Advertising): 0 -> 1\n"
              "web1: field 57 (Other rules: Kick message): \"\" -> \"new\"\n");
}

TEST(UnsentNote, ListsWhatTheProtocolCannotSend)
{
    RuleConfiguration service;
    RulesFile file;
    file.rules.flags[0] = 1; // sent: not in the note
    EXPECT_EQ(UnsentNote(kNamed, service, file), QByteArray());

    file.rules.flags[20] = 1;
    file.rules.running = 1; // the file gives no running state: not compared
    EXPECT_EQ(UnsentNote(kNamed, service, file),
              "web1: not sent, as the protocol cannot send them: field 20 (file 1, service 0)\n");
    EXPECT_FALSE(RunningStateDiffers(service, file));
    // The running state is said once for the run, not in each service's note.
    file.runningGiven = true;
    EXPECT_EQ(UnsentNote(kNamed, service, file),
              "web1: not sent, as the protocol cannot send them: field 20 (file 1, service 0)\n");
    EXPECT_TRUE(RunningStateDiffers(service, file));
    service.running = 1;
    EXPECT_FALSE(RunningStateDiffers(service, file));
}

TEST(RunningStateNote, NamesAFewAndCountsTheRest)
{
    EXPECT_EQ(RunningStateNote({}, 0), QByteArray());
    EXPECT_EQ(RunningStateNote({"eu1"}, 1),
              "gorvath-ctl: the running state of 1 service (eu1) is not the file's; the protocol "
              "cannot send it: start or stop sets it\n");
    EXPECT_EQ(RunningStateNote({"a", "b", "c", "d", "e"}, 7),
              "gorvath-ctl: the running state of 7 services (a, b, c, d, e and 2 more) is not "
              "the file's; the protocol cannot send it: start or stop sets it\n");
}

// A stream in memory, read back as text.
class MemoryStream
{
public:
    MemoryStream() : m_stream(open_memstream(&m_buffer, &m_size)) {}
    ~MemoryStream()
    {
        std::fclose(m_stream);
        std::free(m_buffer);
    }
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    std::FILE *stream() const { return m_stream; }
    std::string text() const
    {
        std::fflush(m_stream);
        return {m_buffer, m_size};
    }

private:
    char *m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE *m_stream;
};

TEST(Console, TheProgressLineMakesWayForOtherLinesAndClearsItselfAtTheEnd)
{
    MemoryStream out;
    MemoryStream err;
    Console console(out.stream(), err.stream(), true, 3);
    console.progress(0, 0);
    console.result("a: running\n");
    console.diagnostic("b: refused: no\n");
    console.end();

    const std::string clear = "\r\x1b[K";
    EXPECT_EQ(out.text(), "a: running\n");
    EXPECT_EQ(err.text(), clear + "0 done / 0 failed / 3 total" + clear + clear +
                              "0 done / 0 failed / 3 total" + clear + "b: refused: no\n" + clear +
                              "0 done / 0 failed / 3 total" + clear);
}

TEST(Console, NoProgressLineUnlessAskedFor)
{
    MemoryStream out;
    MemoryStream err;
    Console console(out.stream(), err.stream(), false, 3);
    console.progress(2, 1);
    console.diagnostic("b: refused: no\n");
    console.end();
    EXPECT_EQ(err.text(), "b: refused: no\n");
    EXPECT_TRUE(console.outputWritten());
}

} // namespace
