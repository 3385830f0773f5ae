// The line between the client and its pane, on a real pair of sockets: whole lines in order,
// bounded, a closed end seen, no descriptor left to an exec, and no signal for a gone reader.
#include "adpane/pane_line.h"

#include "adpane/pane_protocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The channel reads as the event loop turns.
QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "pane_line_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

class PaneChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        application();
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        m_far = ends[1];
        m_channel = std::make_unique<PaneChannel>(ends[0]);
        m_channel->onLine = [this](const QByteArray &line) { lines.push_back(line); };
        m_channel->onClosed = [this] { ++closed; };
    }
    void TearDown() override
    {
        if (m_far >= 0)
            ::close(m_far);
    }

    void write(const QByteArray &bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t written =
                ::write(m_far, bytes.constData() + done, std::size_t(bytes.size() - done));
            if (written < 0 && errno == EAGAIN) {
                turn(); // the channel empties the socket as it reads
                continue;
            }
            ASSERT_GT(written, 0);
            done += written;
        }
    }
    // Turns the event loop until `done` holds or a while has passed.
    template <typename Done> void turnUntil(Done done)
    {
        const QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired())
            turn();
    }
    static void turn() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }
    void closeFarEnd()
    {
        ::close(m_far);
        m_far = -1;
    }

    std::vector<QByteArray> lines;
    int closed = 0;
    std::unique_ptr<PaneChannel> m_channel;
    int m_far = -1;
};

TEST_F(PaneChannelTest, HandsOverWholeLinesInOrderHoweverTheyArrive)
{
    write("navigate http://127.0.0.1/pub.html\nwin");
    turnUntil([&] { return lines.size() == 1; });
    write("dow 12\n\nunavailable root\n");
    turnUntil([&] { return lines.size() == 4; });
    EXPECT_EQ(lines, (std::vector<QByteArray>{"navigate http://127.0.0.1/pub.html\n", "window 12\n",
                                              "\n", "unavailable root\n"}));
}

TEST_F(PaneChannelTest, SkipsALineTooLongToItsEnd)
{
    // Far more than a line may hold, in pieces, then a line of the right size.
    for (int i = 0; i < 20; ++i)
        write(QByteArray(kPaneMaxLine / 2, 'a'));
    write("aaa\nwindow 12\n");
    turnUntil([&] { return !lines.empty(); });
    EXPECT_EQ(lines, std::vector<QByteArray>{"window 12\n"});
}

TEST_F(PaneChannelTest, KeepsALineAsLongAsALineMayBe)
{
    const QByteArray longest = "window " + QByteArray(kPaneMaxLine - 8, '1') + '\n';
    ASSERT_EQ(longest.size(), kPaneMaxLine);
    write(longest + "window 12\n");
    turnUntil([&] { return lines.size() == 2; });
    EXPECT_EQ(lines, (std::vector<QByteArray>{longest, "window 12\n"}));
}

TEST_F(PaneChannelTest, SaysOnceWhenTheOtherEndCloses)
{
    write("window 12\nwindow 1");
    closeFarEnd();
    turnUntil([&] { return closed > 0; });
    for (int i = 0; i < 5; ++i)
        turn();
    EXPECT_EQ(closed, 1);
    // What was sent whole still came; the half line never does.
    EXPECT_EQ(lines, std::vector<QByteArray>{"window 12\n"});
}

TEST_F(PaneChannelTest, SendsToALiveEndAndFailsQuietlyOnAGoneOne)
{
    EXPECT_TRUE(m_channel->send("window 12\n"));
    char buffer[32] = {};
    EXPECT_EQ(::read(m_far, buffer, sizeof buffer), 10);
    EXPECT_EQ(QByteArray(buffer), "window 12\n");

    // No SIGPIPE: this process would end here.
    closeFarEnd();
    EXPECT_FALSE(m_channel->send("window 12\n"));
}

TEST_F(PaneChannelTest, NeverWaitsForAReaderThatDoesNotRead)
{
    const QByteArray line = PaneNavigateLine(QUrl(QStringLiteral("http://127.0.0.1/pub.html")));
    int sent = 0;
    while (m_channel->send(line) && sent < 1000000)
        ++sent;
    // The socket's buffer filled up, and a send then failed at once instead of blocking.
    EXPECT_LT(sent, 1000000);
    EXPECT_GT(sent, 0);
}

TEST(TakePaneLine, TakesOnlyASocketAndKeepsItFromExecs)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const QByteArray argument = PaneLineArgument(ends[1]).toLatin1();
    const char *argv[] = {"gorvath-advert-pane", argument.constData()};
    ASSERT_EQ(::fcntl(ends[1], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(TakePaneLine(2, argv), std::optional<int>(ends[1]));
    EXPECT_NE(::fcntl(ends[1], F_GETFD) & FD_CLOEXEC, 0);
    ::close(ends[0]);
    ::close(ends[1]);

    // A pipe, a file, a closed descriptor, none at all.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const int file = ::open("/dev/null", O_RDWR);
    const QByteArray closedArgument = PaneLineArgument(ends[1]).toLatin1();
    for (const QByteArray &refused :
         {PaneLineArgument(pipe[0]).toLatin1(), PaneLineArgument(file).toLatin1(), closedArgument,
          QByteArray("--other")}) {
        SCOPED_TRACE(refused.toStdString());
        const char *refusedArgv[] = {"gorvath-advert-pane", refused.constData()};
        EXPECT_EQ(TakePaneLine(2, refusedArgv), std::nullopt);
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    ::close(file);
}

} // namespace
