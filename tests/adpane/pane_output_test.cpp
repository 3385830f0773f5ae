// What of the pane's standard error reaches the client's terminal, and how: through a relay on
// real pipes that never keeps its writers waiting, whatever the terminal does.
#include "adpane/pane_output.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <poll.h>
#include <unistd.h>

namespace {

struct OutputCase
{
    const char *name;
    QByteArray received;
    QByteArrayList shown;
};

void PrintTo(const OutputCase &c, std::ostream *out)
{
    *out << c.name;
}

class PaneOutputTest : public ::testing::TestWithParam<OutputCase>
{
};

TEST_P(PaneOutputTest, ShowsWhatTellsTheUserSomethingAndOnlyAsText)
{
    PaneOutput output;
    QByteArrayList shown = output.take(GetParam().received);
    shown += output.finish();
    EXPECT_EQ(shown, GetParam().shown);
}

const QByteArray kFontconfig = "Fontconfig error: Cannot load default config file: No such file: "
                               "(null)\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, PaneOutputTest,
    ::testing::Values(
        OutputCase{"a warning",
                   "qt.webenginecontext: flag ignored\n",
                   {"qt.webenginecontext: flag ignored\n"}},
        OutputCase{"fontconfig's complaint", kFontconfig, {}},
        OutputCase{"fontconfig's warning",
                   "Fontconfig warning: \"/etc/fonts/conf.d/50-user.conf\", line 14: reading "
                   "configurations from ~/.fonts.conf is deprecated.\n",
                   {}},
        OutputCase{
            "between two warnings", "first\n" + kFontconfig + "second\n", {"first\n", "second\n"}},
        OutputCase{"a word of fontconfig's inside a line",
                   "see Fontconfig error: x\n",
                   {"see Fontconfig error: x\n"}},
        OutputCase{"an empty line", "\n", {"\n"}},
        OutputCase{"the last line unfinished", "done", {"done\n"}},
        OutputCase{"terminal controls",
                   "\x1b]0;owned\x07\x1b[2Jtext\r\n",
                   {"\\x1b]0;owned\\x07\\x1b[2Jtext\\x0d\n"}},
        OutputCase{"bytes above ASCII",
                   "r\xc3\xa9seau \x9b"
                   "1m\n",
                   {"r\\xc3\\xa9seau \\x9b1m\n"}},
        OutputCase{"a NUL and a tab", QByteArray("a\0b\tc\n", 6), {"a\\x00b\\x09c\n"}},
        OutputCase{"a line too long",
                   QByteArray(PaneOutput::kMostLineBytes + 10, 'a') + "\nnext\n",
                   {QByteArray(PaneOutput::kMostLineBytes, 'a') + " [...]\n", "next\n"}},
        OutputCase{"a line exactly long enough",
                   QByteArray(PaneOutput::kMostLineBytes - 1, 'a') + "\n",
                   {QByteArray(PaneOutput::kMostLineBytes - 1, 'a') + "\n"}},
        OutputCase{"fontconfig's complaint too long",
                   "Fontconfig error: " + QByteArray(PaneOutput::kMostLineBytes, 'a') + "\nnext\n",
                   {"next\n"}}),
    RowName());

// The output comes in pieces as the pipe hands them over; a line is judged whole.
TEST(PaneOutput, JudgesALineWholeWhateverItsPieces)
{
    PaneOutput output;
    QByteArrayList shown;
    for (const char c : "kept\n" + kFontconfig + "also kept\n")
        shown += output.take(QByteArray(1, c));
    EXPECT_EQ(shown, (QByteArrayList{"kept\n", "also kept\n"}));
    EXPECT_EQ(output.finish(), QByteArrayList());
}

// A line that never ends holds no more than a line's worth, however much comes.
TEST(PaneOutput, HoldsNoMoreThanALine)
{
    PaneOutput output;
    QByteArrayList shown;
    for (int i = 0; i < 64; ++i)
        shown += output.take(QByteArray(PaneOutput::kMostLineBytes, 'a'));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(output.finish(), QByteArrayList());
    EXPECT_EQ(output.take("b\n"), QByteArrayList{"b\n"});
}

using Clock = PaneOutputBudget::Clock;
using std::chrono::milliseconds;

// A burst at once, then so much a second, never more than a burst saved up.
TEST(PaneOutputBudget, LetsABurstThroughThenSoMuchASecond)
{
    const Clock::time_point start = Clock::now();
    PaneOutputBudget budget(start);
    EXPECT_TRUE(budget.take(PaneOutputBudget::kMostBurstBytes - 10, start));
    EXPECT_FALSE(budget.take(11, start));
    EXPECT_TRUE(budget.take(10, start));
    EXPECT_FALSE(budget.take(1, start));
    // Half a second gives back half a second's worth.
    const Clock::time_point half = start + milliseconds(500);
    EXPECT_FALSE(budget.take(PaneOutputBudget::kBytesPerSecond / 2 + 1, half));
    EXPECT_TRUE(budget.take(PaneOutputBudget::kBytesPerSecond / 2, half));
    EXPECT_FALSE(budget.take(1, half));
    // A long quiet saves up one burst, no more.
    const Clock::time_point later = half + std::chrono::hours(1);
    EXPECT_FALSE(budget.take(PaneOutputBudget::kMostBurstBytes + 1, later));
    EXPECT_TRUE(budget.take(PaneOutputBudget::kMostBurstBytes, later));
    EXPECT_FALSE(budget.take(1, later));
}

// Not a speed goal: a relay that made its writers wait would hold them for good, and the test
// with them. Past this, the test has failed.
constexpr auto kStuck = std::chrono::seconds(60);

class PaneOutputRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        int input[2];
        int output[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        ASSERT_EQ(::fcntl(output[0], F_SETFL, O_NONBLOCK), 0);
        m_writer = input[1];
        m_shown = output[0];
        m_relay = std::make_unique<PaneOutputRelay>(input[0], output[1]);
    }
    void TearDown() override
    {
        closeWriter();
        m_relay.reset();
        ::close(m_shown);
    }

    // Writes `bytes` whole, as an engine's process does, however long the relay takes.
    bool write(const QByteArray &bytes)
    {
        const auto deadline = Clock::now() + kStuck;
        for (qsizetype done = 0; done < bytes.size();) {
            pollfd look = {m_writer, POLLOUT, 0};
            if (Clock::now() > deadline)
                return false;
            if (::poll(&look, 1, 100) <= 0)
                continue;
            const ssize_t written =
                ::write(m_writer, bytes.constData() + done, std::size_t(bytes.size() - done));
            if (written < 0 && errno != EINTR && errno != EAGAIN)
                return false;
            done += std::max<ssize_t>(written, 0);
        }
        return true;
    }
    void closeWriter()
    {
        if (m_writer >= 0)
            ::close(m_writer);
        m_writer = -1;
    }
    // Reads what the relay showed until `enough` holds of it, or until its end.
    QByteArray readShown(const std::function<bool(const QByteArray &)> &enough)
    {
        const auto deadline = Clock::now() + kStuck;
        while (!enough(m_read) && Clock::now() < deadline) {
            pollfd look = {m_shown, POLLIN, 0};
            if (::poll(&look, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(m_shown, buffer, sizeof buffer);
            if (got == 0)
                break;
            if (got > 0)
                m_read.append(buffer, got);
        }
        return m_read;
    }
    QByteArray readToTheEnd()
    {
        return readShown([](const QByteArray &) { return false; });
    }

    std::unique_ptr<PaneOutputRelay> m_relay;
    int m_writer = -1;
    int m_shown = -1;
    QByteArray m_read;
};

// The lines of the notes in `shown`, and how many lines they say were left out.
qint64 linesLeftOut(const QByteArray &shown)
{
    static const QRegularExpression note(
        QStringLiteral("^gorvath-advert-pane: (\\d+) lines? of the web engine's output left out$"),
        QRegularExpression::MultilineOption);
    qint64 lines = 0;
    for (auto match = note.globalMatch(QString::fromLatin1(shown)); match.hasNext();)
        lines += match.next().captured(1).toLongLong();
    return lines;
}

TEST_F(PaneOutputRelayTest, ShowsWhatPaneOutputShowsToTheLastLine)
{
    ASSERT_TRUE(
        write("qt.webenginecontext: flag ignored\n" + kFontconfig + "\x1b]0;owned\x07 unfinished"));
    closeWriter();
    m_relay.reset();
    EXPECT_EQ(readToTheEnd(), "qt.webenginecontext: flag ignored\n\\x1b]0;owned\\x07 unfinished\n");
}

// Its last writer gone or not, the relay ends, and shows what came before.
TEST_F(PaneOutputRelayTest, EndsWhileAWriterLingers)
{
    ASSERT_TRUE(write("early\n"));
    EXPECT_EQ(readShown([](const QByteArray &shown) { return shown.contains('\n'); }), "early\n");
    m_relay.reset();
    EXPECT_EQ(readToTheEnd(), "early\n");
}

// Nobody reads the terminal, and a page floods the engine's output: its writers never wait, what
// reaches the terminal is bounded and in order, and a note says how many lines were left out.
TEST_F(PaneOutputRelayTest, NeverKeepsItsWritersWaitingAndLeavesAFloodOut)
{
    constexpr int kLines = 4000;
    QByteArray flood;
    for (int i = 0; i < kLines; ++i)
        flood += QByteArray::number(i).rightJustified(6, '0') + ' ' + QByteArray(1000, 'x') + '\n';
    ASSERT_TRUE(write(flood));
    closeWriter();
    m_relay.reset(); // its writer, held by the terminal, goes on without it
    const QByteArray shown = readToTheEnd();

    QByteArrayList lines = shown.split('\n');
    ASSERT_EQ(lines.takeLast(), QByteArray());
    const qint64 leftOut = linesLeftOut(shown);
    ASSERT_GT(leftOut, 0);
    EXPECT_TRUE(lines.last().contains("left out")) << lines.last().constData();
    lines.removeIf([](const QByteArray &line) { return line.contains("left out"); });
    EXPECT_EQ(lines.size() + leftOut, kLines);
    EXPECT_LE(shown.size(),
              PaneOutputBudget::kMostBurstBytes + 2 * PaneOutputRelay::kMostWaitingBytes);
    // The first lines, in order: what was left out is what came later.
    for (qsizetype i = 0; i < lines.size(); ++i)
        ASSERT_TRUE(lines.at(i).startsWith(QByteArray::number(i).rightJustified(6, '0'))) << i;
}

// While the pane runs on, the note comes once the flood is over, before any later line.
TEST_F(PaneOutputRelayTest, SaysWhatItLeftOutOnceTheFloodIsOver)
{
    const QByteArray line = QByteArray(1000, 'x') + '\n';
    const auto accounted = [&line](const QByteArray &text) {
        return text.count(line) + linesLeftOut(text);
    };
    ASSERT_TRUE(write(line.repeated(200)));
    const QByteArray shown =
        readShown([&](const QByteArray &text) { return accounted(text) >= 200; });
    EXPECT_EQ(accounted(shown), 200) << shown.right(200).constData();
    EXPECT_GT(linesLeftOut(shown), 0);
    EXPECT_TRUE(shown.endsWith(" of the web engine's output left out\n"));
    ASSERT_TRUE(write("after\n"));
    EXPECT_TRUE(readShown([](const QByteArray &text) {
                    return text.endsWith("after\n");
                }).endsWith("after\n"));
}

} // namespace
