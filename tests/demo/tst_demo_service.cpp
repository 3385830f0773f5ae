// The demo service, tested the way the client meets it: real sockets on loopback, against the
// service running in this process and against the real program.

#include "advert_page.h"
#include "demo_service.h"
#include "password.h"
#include "password_budget.h"
#include "peer_table.h"
#include "service_state.h"
#include "test_paths.h"
#include "wire_log.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

using demo::AdvertPageServer;
using demo::DemoService;
using demo::PeerTable;
using demo::ServiceState;
using demo::WrongPasswordBudget;
using namespace std::chrono_literals;

namespace {

constexpr int timeoutMs = 5000;
const QByteArray password = "open sesame";
const QByteArray accepted = "#CMD:LOGIN OK";
const QByteArray refused = "#CMD:LOGIN ERROR";
const QHostAddress localPeer(QHostAddress::LocalHost);

// Loopback address number `n`, 127.0.0.1 first, the others scattered over 127.0.0.0/8 as any
// user of this machine may pick them: every one of them reaches the service on 127.0.0.1, and
// all of them are one peer.
QHostAddress loopbackPeer(int n)
{
    if (n == 0) {
        return QHostAddress(QHostAddress::LocalHost);
    }
    const auto k = quint32(n);
    return QHostAddress(0x7F000000U | (1U + k % 254U) << 16 | (k * 37U % 256U) << 8 |
                        (1U + k * 11U % 254U));
}

// This machine's IPv4 addresses beyond 127.0.0.0/8, each a peer of its own that reaches the
// service on 127.0.0.1 too. The machine may have none: demo_service_peer_tests runs the tests
// that need them where the loopback interface holds a few (tests/demo/with_more_peers.sh).
QList<QHostAddress> peersBeyondLoopback()
{
    QList<QHostAddress> peers;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            peers.append(address);
        }
    }
    return peers;
}

// What a test that needs another peer than this machine's loopback says when there is none.
constexpr const char *noOtherPeer =
    "this machine has no IPv4 address beyond 127.0.0.0/8 to be another peer from; "
    "demo_service_peer_tests runs it with some";

// The configuration message of a service that nobody has changed yet.
const QByteArray initialConfig =
    "#CONFIG:1#0#0#1#0#0#0#0#0#0#1#0#0#0#0#0#1#0#0#0#1#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#1#0#"
    "0#0#0#0#0#0#0#0#0#0#0#0#0#0#Bienvenue#0";

QByteArray flagsPayload(const QByteArray &seventeenFlags)
{
    QByteArray payload;
    for (const char flag : seventeenFlags) {
        payload.append(flag).append('#');
    }
    return payload;
}

// A client as the real one behaves: one message at a time, and a reply read in one piece. It
// connects from `from`, one of this machine's addresses, to the service on `to`.
class Client
{
public:
    explicit Client(quint16 port, const QHostAddress &from = localPeer,
                    const QHostAddress &to = QHostAddress(QHostAddress::LocalHost))
        : m_from(from)
    {
        std::ignore = m_socket.bind(from, 0);
        m_socket.connectToHost(to, port);
    }

    [[nodiscard]] bool waitConnected()
    {
        const bool connected = QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
        // Kept: a socket that the service has closed no longer knows its port.
        const QByteArray host = m_from.toString().toLatin1();
        m_peer = (m_from.protocol() == QAbstractSocket::IPv6Protocol ? '[' + host + ']' : host) +
                 ':' + QByteArray::number(m_socket.localPort());
        return connected;
    }

    void send(const QByteArray &message) { m_socket.write(message); }

    // The first bytes that come back after `message`; empty when no answer comes in time.
    QByteArray ask(const QByteArray &message)
    {
        send(message);
        std::ignore = QTest::qWaitFor([this] { return m_socket.bytesAvailable() > 0; }, timeoutMs);
        return m_socket.readAll();
    }

    // How the service's log names this client, once waitConnected() has seen it connected.
    [[nodiscard]] QByteArray peer() const { return m_peer; }

    QTcpSocket &socket() { return m_socket; }

private:
    QHostAddress m_from;
    QTcpSocket m_socket;
    QByteArray m_peer;
};

QByteArrayList configFields(const QByteArray &message)
{
    if (!message.startsWith("#CONFIG:")) {
        return {};
    }
    return message.mid(int(qstrlen("#CONFIG:"))).split('#');
}

// What came back for one HTTP request, as a browser would read it.
struct HttpReply
{
    QByteArray statusLine;
    QByteArrayList headerLines;
    QByteArray body;
    // The local end's "127.0.0.1:port", as the server's log names this client.
    QByteArray peer;
    // The server closed the connection after its answer.
    bool closedByServer = false;

    [[nodiscard]] QByteArray header(QByteArrayView name) const
    {
        for (const QByteArray &line : headerLines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.first(colon).compare(name, Qt::CaseInsensitive) == 0) {
                return line.mid(colon + 1).trimmed();
            }
        }
        return {};
    }
};

// Sends `request` as it stands and reads until the server closes the connection.
HttpReply httpExchange(quint16 port, const QByteArray &request)
{
    HttpReply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                         timeoutMs)) {
        return reply;
    }
    reply.peer = "127.0.0.1:" + QByteArray::number(socket.localPort());
    socket.write(request);
    QByteArray received;
    reply.closedByServer = QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    received += socket.readAll();

    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        reply.statusLine = received;
        return reply;
    }
    QByteArrayList lines = received.first(headEnd).split('\n');
    for (QByteArray &line : lines) {
        line.chop(line.endsWith('\r') ? 1 : 0);
    }
    reply.statusLine = lines.takeFirst();
    reply.headerLines = lines;
    reply.body = received.mid(headEnd + 4);
    return reply;
}

QByteArray pageRequest(QByteArrayView path = AdvertPageServer::pagePath)
{
    return "GET " + path.toByteArray() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Lets the test read the program's stdout line by line while it runs.
class ServiceProcess
{
public:
    explicit ServiceProcess(const QStringList &arguments)
    {
        m_process.setProgram(QString::fromUtf8(kDemoServiceProgram));
        m_process.setArguments(arguments);
        m_process.start();
    }

    ~ServiceProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(timeoutMs);
        }
    }

    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // The port from "listening on 127.0.0.1:N", or 0 when that line does not come.
    quint16 waitListening()
    {
        const QByteArray prefix = "listening on 127.0.0.1:";
        quint16 port = 0;
        std::ignore = QTest::qWaitFor(
            [&] {
                m_output.append(m_process.readAllStandardOutput());
                const qsizetype at = m_output.indexOf(prefix);
                const qsizetype end = m_output.indexOf('\n', at);
                if (at >= 0 && end > at) {
                    port = m_output.mid(at + prefix.size(), end - at - prefix.size()).toUShort();
                    return true;
                }
                return m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return port;
    }

    // The port from "advertisement page at http://127.0.0.1:N/pub.html", or 0.
    quint16 waitAdvertListening()
    {
        static const QRegularExpression ready(
            QStringLiteral("^advertisement page at http://127\\.0\\.0\\.1:(\\d+)/pub\\.html$"),
            QRegularExpression::MultilineOption);
        QRegularExpressionMatch match;
        std::ignore = QTest::qWaitFor(
            [&] {
                m_output.append(m_process.readAllStandardOutput());
                match = ready.match(QString::fromLatin1(m_output));
                return match.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }

    bool waitOutputContains(const QByteArray &text)
    {
        return QTest::qWaitFor(
            [&] {
                m_output.append(m_process.readAllStandardOutput());
                return m_output.contains(text);
            },
            timeoutMs);
    }

    [[nodiscard]] bool waitFinished() { return m_process.waitForFinished(timeoutMs); }

    QByteArray output()
    {
        m_output.append(m_process.readAllStandardOutput());
        return m_output;
    }

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class DemoServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Texts and helpers that need no connection.
    void configMessageForm_data();
    void configMessageForm();
    void savePayloadParsing_data();
    void savePayloadParsing();
    void logMasksAndEscapes_data();
    void logMasksAndEscapes();
    void passwordComparison_data();
    void passwordComparison();
    void passwordEncoding();

    // The table of peer addresses, its time passed in.
    void loginDelays_data();
    void loginDelays();
    void peerTableCountsAcrossConnections();
    void peerTableForgets();
    void peerTableCapsConnections();
    void peerTableIsBounded();
    void peersOfAddresses_data();
    void peersOfAddresses();
    void wrongPasswordBudget_data();
    void wrongPasswordBudget();

    // The service in this process, over loopback.
    void login_data();
    void login();
    void configReplyLayout();
    void saveRoundTrip_data();
    void saveRoundTrip();
    void malformedSaveLeavesStateAlone_data();
    void malformedSaveLeavesStateAlone();
    void startAndStop();
    void nothingAnsweredBeforeLogin_data();
    void nothingAnsweredBeforeLogin();
    void badInputIsSurvived_data();
    void badInputIsSurvived();
    void oversizedMessageDropsConnection();
    void clientVanishingMidMessage();
    void lastMessageBeforeCloseCounts();
    void manyClientsShareOneState();
    void connectionsBeyondTheLimitCloseTheOldestNotLoggedIn_data();
    void connectionsBeyondTheLimitCloseTheOldestNotLoggedIn();

    // What one peer may hold, in this process with short time-outs.
    void loginTimeout_data();
    void loginTimeout();
    void idleConnectionsDoNotLockOthersOut();
    void wrongPasswordsCloseTheConnection_data();
    void wrongPasswordsCloseTheConnection();
    void idleLoggedInConnectionIsClosed();
    void unreadRepliesCloseTheConnection();

    // What one peer may hold across its connections, at the real delays, and what the whole
    // service takes from all of them.
    void wrongPasswordsCountForThePeer();
    void loginsOfOnePeerAreCheckedInTurn();
    void guessesWhileALoginWaitsAreIgnored();
    void anotherPeerIsNotHeldBack();
    void connectionsOfOnePeerAreCapped();
    void anotherPeerKeepsItsOwnPlaces();
    void aSixtyFourIsOnePeer();
    void wrongPasswordBudgetHoldsAcrossPeers();

    // The advertisement page in this process, over loopback.
    void advertRequests_data();
    void advertRequests();
    void advertPageIsSelfContained();
    void advertLogLeavesHeadersOut();
    void advertOversizedRequestIsRefused_data();
    void advertOversizedRequestIsRefused();
    void advertIdleConnectionIsClosed_data();
    void advertIdleConnectionIsClosed();
    void advertConnectionsBeyondTheLimitAreClosed();

    // The real program.
    void programLogNeverShowsPassword();
    void programReadsPasswordFile();
    void programRefusesBadOptions_data();
    void programRefusesBadOptions();
    void programStopsCleanlyOnSignal_data();
    void programStopsCleanlyOnSignal();
    void programServesAdvertPage();
    void programRefusesTakenAdvertPort();
    void programClosesSilentAndIdleConnections();
    void programHoldsAsManyConnectionsAsToldTo();
    void programCapsConnectionsPerPeer();
    void programIsNotLockedOutByLoopbackAddresses();
    void programTakesItsWrongPasswordBudget();

private:
    // Waits until the service has handled one more message from `client`.
    [[nodiscard]] bool sendAndWaitHandled(Client &client, const QByteArray &message);
    [[nodiscard]] int handledCount(const Client &client) const;
    [[nodiscard]] bool logContains(const QByteArray &text) const;
    [[nodiscard]] qsizetype logCount(const QByteArray &text) const;
    [[nodiscard]] std::unique_ptr<Client> loggedInClient(const QHostAddress &from = localPeer);
    // The reply to one login on a connection of its own, as the client makes it; empty when
    // none comes within timeoutMs.
    [[nodiscard]] QByteArray loginOnce(const QByteArray &guess,
                                       const QHostAddress &from = localPeer);

    std::unique_ptr<DemoService> m_service;
    std::unique_ptr<AdvertPageServer> m_advert;
    QByteArrayList m_log;
};

void DemoServiceTest::init()
{
    m_log.clear();
    m_service = std::make_unique<DemoService>(password);
    connect(m_service.get(), &DemoService::logLine, this,
            [this](const QByteArray &line) { m_log.append(line); });
    QVERIFY2(m_service->listen(QHostAddress::LocalHost, 0), qPrintable(m_service->errorString()));

    m_advert = std::make_unique<AdvertPageServer>();
    connect(m_advert.get(), &AdvertPageServer::logLine, this,
            [this](const QByteArray &line) { m_log.append(line); });
    QVERIFY2(m_advert->listen(QHostAddress::LocalHost, 0), qPrintable(m_advert->errorString()));
}

void DemoServiceTest::cleanup()
{
    m_advert.reset();
    m_service.reset();
}

int DemoServiceTest::handledCount(const Client &client) const
{
    const QByteArray prefix = client.peer() + " <- ";
    return int(std::count_if(m_log.cbegin(), m_log.cend(),
                             [&](const QByteArray &line) { return line.startsWith(prefix); }));
}

bool DemoServiceTest::logContains(const QByteArray &text) const
{
    return std::any_of(m_log.cbegin(), m_log.cend(),
                       [&](const QByteArray &line) { return line.contains(text); });
}

qsizetype DemoServiceTest::logCount(const QByteArray &text) const
{
    return std::count_if(m_log.cbegin(), m_log.cend(),
                         [&](const QByteArray &line) { return line.contains(text); });
}

bool DemoServiceTest::sendAndWaitHandled(Client &client, const QByteArray &message)
{
    const int before = handledCount(client);
    client.send(message);
    return QTest::qWaitFor([&] { return handledCount(client) > before; }, timeoutMs);
}

std::unique_ptr<Client> DemoServiceTest::loggedInClient(const QHostAddress &from)
{
    auto client = std::make_unique<Client>(m_service->serverPort(), from);
    if (!client->waitConnected() || client->ask("#PASS:" + password) != accepted) {
        return nullptr;
    }
    return client;
}

QByteArray DemoServiceTest::loginOnce(const QByteArray &guess, const QHostAddress &from)
{
    Client client(m_service->serverPort(), from);
    if (!client.waitConnected()) {
        return {};
    }
    const QByteArray reply = client.ask("#PASS:" + guess);
    // Gone, as far as the service knows, before the next connection comes.
    client.socket().disconnectFromHost();
    if (!QTest::qWaitFor([&] { return m_log.contains(client.peer() + " disconnected"); },
                         timeoutMs)) {
        return {};
    }
    return reply;
}

// ---------------------------------------------------------------------------------------------

void DemoServiceTest::configMessageForm_data()
{
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QByteArray>("freeText");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("all clear, running") << QList<int>() << QByteArray("abc") << true
                                        << "#CONFIG:" + QByteArray("0#").repeated(57) + "abc#1";
    QTest::newRow("empty free text keeps its field")
        << QList<int>() << QByteArray() << true
        << "#CONFIG:" + QByteArray("0#").repeated(57) + "#1";
    QTest::newRow("first and last flag, stopped")
        << QList<int>{0, 56} << QByteArray("x y") << false
        << "#CONFIG:1#" + QByteArray("0#").repeated(55) + "1#x y#0";
}

void DemoServiceTest::configMessageForm()
{
    QFETCH(QList<int>, ticked);
    QFETCH(QByteArray, freeText);
    QFETCH(bool, running);
    QFETCH(QByteArray, expected);

    ServiceState state;
    for (const int field : ticked) {
        state.flags.at(std::size_t(field)) = true;
    }
    state.freeText = freeText;
    state.running = running;
    QCOMPARE(state.configMessage(), expected);
}

void DemoServiceTest::savePayloadParsing_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QByteArray>("freeText");

    QTest::newRow("example") << QByteArray("1#0#0#1#0#0#0#0#0#0#0#0#0#0#0#0#0#abc") << true
                             << QByteArray("10010000000000000") << QByteArray("abc");
    QTest::newRow("empty free text") << flagsPayload("00000000000000001") << true
                                     << QByteArray("00000000000000001") << QByteArray();
    QTest::newRow("free text with separators")
        << flagsPayload("11111111111111111") + "a#b:c;d" << true << QByteArray("11111111111111111")
        << QByteArray("a#b:c;d");
    QTest::newRow("nothing") << QByteArray() << false << QByteArray() << QByteArray();
    QTest::newRow("sixteen flags")
        << flagsPayload("0000000000000000") << false << QByteArray() << QByteArray();
    QTest::newRow("flag 2") << "2#" + flagsPayload("0000000000000000") << false << QByteArray()
                            << QByteArray();
    QTest::newRow("flag with a blank")
        << " 1#" + flagsPayload("0000000000000000") << false << QByteArray() << QByteArray();
    QTest::newRow("empty flag") << "#" + flagsPayload("0000000000000000") << false << QByteArray()
                                << QByteArray();
}

void DemoServiceTest::savePayloadParsing()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, valid);
    QFETCH(QByteArray, flags);
    QFETCH(QByteArray, freeText);

    QByteArray why;
    const std::optional<demo::SavePayload> parsed = demo::parseSavePayload(payload, why);
    QCOMPARE(parsed.has_value(), valid);
    if (!valid) {
        QVERIFY2(!why.isEmpty(), "a refusal says why");
        return;
    }
    QByteArray parsedFlags;
    for (const bool flag : parsed->flags) {
        parsedFlags.append(flag ? '1' : '0');
    }
    QCOMPARE(parsedFlags, flags);
    QCOMPARE(parsed->freeText, freeText);
}

void DemoServiceTest::logMasksAndEscapes_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("logged");

    QTest::newRow("password") << QByteArray("#PASS:secret") << QByteArray("#PASS:******");
    QTest::newRow("empty password") << QByteArray("#PASS:") << QByteArray("#PASS:******");
    QTest::newRow("marker inside, any case")
        << QByteArray("xx#pass:secret\r\n") << QByteArray("xx#pass:******");
    QTest::newRow("control and high bytes")
        << QByteArray("a\0b\x7F\xE9\\", 6) << QByteArray("a\\x00b\\x7F\\xE9\\\\");
    QTest::newRow("long message is cut")
        << QByteArray(300, 'a') << QByteArray(200, 'a') + "... (300 bytes)";
    QTest::newRow("cut counts bytes, not escapes")
        << QByteArray(201, '\n') << QByteArray("\\x0A").repeated(200) + "... (201 bytes)";
}

void DemoServiceTest::logMasksAndEscapes()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, logged);
    QCOMPARE(demo::describeReceived(message), logged);
}

void DemoServiceTest::passwordComparison_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << password << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("prefix") << password.left(4) << false;
    QTest::newRow("longer") << password + "!" << false;
    QTest::newRow("one byte off") << QByteArray("open sesamE") << false;
    QTest::newRow("trailing NUL") << password + QByteArray(1, '\0') << false;
}

void DemoServiceTest::passwordComparison()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, equal);
    QCOMPARE(demo::constantTimeEquals(received, password), equal);
}

void DemoServiceTest::passwordEncoding()
{
    QCOMPARE(demo::toWindows1252(QStringLiteral("ab\u00E9\u20AC\u0178")).value_or("?"),
             QByteArray("ab\xE9\x80\x9F"));
    QVERIFY(!demo::toWindows1252(QStringLiteral("\u0100")).has_value());
    // A byte that Windows-1252 leaves undefined.
    QVERIFY(!demo::toWindows1252(QStringLiteral("\u0081")).has_value());
}

void DemoServiceTest::loginDelays_data()
{
    QTest::addColumn<int>("wrongPasswords");
    QTest::addColumn<qint64>("delayMs");

    QTest::newRow("none") << 0 << qint64(0);
    QTest::newRow("the first") << 1 << qint64(1000);
    QTest::newRow("the second") << 2 << qint64(2000);
    QTest::newRow("the third") << 3 << qint64(4000);
    QTest::newRow("the sixth") << 6 << qint64(32000);
    QTest::newRow("the seventh, at the ceiling") << 7 << qint64(60000);
    QTest::newRow("the thirty-third") << 33 << qint64(60000);
    QTest::newRow("as many as an int holds") << std::numeric_limits<int>::max() << qint64(60000);
    QTest::newRow("a negative count") << -5 << qint64(0);
}

void DemoServiceTest::loginDelays()
{
    QFETCH(int, wrongPasswords);
    QFETCH(qint64, delayMs);
    QCOMPARE(qint64(PeerTable::loginDelayAfter(wrongPasswords).count()), delayMs);
}

// The issue with counting per connection: one that closes after a wrong password, and the next
// from the same address, start from none.
void DemoServiceTest::peerTableCountsAcrossConnections()
{
    PeerTable table;
    const QHostAddress address("192.0.2.7");
    const PeerTable::Clock::time_point start = PeerTable::Clock::now();

    QVERIFY(table.connect(address, 16));
    QCOMPARE(table.loginWait(address, start), 0ms);
    QCOMPARE(table.wrongPassword(address, start), 1);
    QCOMPARE(table.loginWait(address, start), 1000ms);
    QCOMPARE(table.loginWait(address, start + 999ms), 1ms);
    QCOMPARE(table.loginWait(address, start + 1s), 0ms);
    table.disconnect(address, start + 1s);
    QCOMPARE(table.size(), qsizetype(1));

    // Another connection of the same address, whether it reached an IPv4 or an IPv6 socket.
    const QHostAddress sameOverIPv6("::ffff:192.0.2.7");
    QVERIFY(table.connect(sameOverIPv6, 16));
    QCOMPARE(table.wrongPasswords(address, start + 1s), 1);
    QCOMPARE(table.wrongPassword(sameOverIPv6, start + 1s), 2);
    QCOMPARE(table.loginWait(address, start + 1s), 2000ms);
    QCOMPARE(table.wrongPassword(address, start + 3s), 3);
    QCOMPARE(table.loginWait(sameOverIPv6, start + 3s), 4000ms);

    // A neighbour is a peer of its own.
    QCOMPARE(table.loginWait(QHostAddress("192.0.2.8"), start + 3s), 0ms);
}

void DemoServiceTest::peerTableForgets()
{
    const QHostAddress address("2001:db8::1");
    const PeerTable::Clock::time_point start = PeerTable::Clock::now();

    {
        // A login from the address.
        PeerTable table;
        QVERIFY(table.connect(address, 16));
        QCOMPARE(table.wrongPassword(address, start), 1);
        QCOMPARE(table.wrongPassword(address, start + 1s), 2);
        table.loggedIn(address);
        QCOMPARE(table.wrongPasswords(address, start + 1s), 0);
        QCOMPARE(table.loginWait(address, start + 1s), 0ms);
        QCOMPARE(table.wrongPassword(address, start + 2s), 1);
        // Once it has logged in and gone, nothing of it is left.
        table.loggedIn(address);
        table.disconnect(address, start + 2s);
        QCOMPARE(table.size(), qsizetype(0));
    }
    {
        // A quiet time since its last wrong password, connected or not.
        PeerTable table;
        QVERIFY(table.connect(address, 16));
        for (int i = 0; i < 10; ++i) {
            table.wrongPassword(address, start + std::chrono::seconds(i));
        }
        const auto last = start + 9s;
        QCOMPARE(table.loginWait(address, last), 60000ms);
        QCOMPARE(table.wrongPasswords(address, last + PeerTable::forgetAfter - 1ms), 10);
        QCOMPARE(table.wrongPasswords(address, last + PeerTable::forgetAfter), 0);
        QCOMPARE(table.loginWait(address, last + PeerTable::forgetAfter), 0ms);
        QCOMPARE(table.wrongPassword(address, last + PeerTable::forgetAfter), 1);

        table.disconnect(address, last + PeerTable::forgetAfter);
        QCOMPARE(table.size(), qsizetype(1));
        QVERIFY(table.connect(address, 16));
        QCOMPARE(table.wrongPasswords(address, last + 2 * PeerTable::forgetAfter), 0);
        table.disconnect(address, last + 2 * PeerTable::forgetAfter);
        QCOMPARE(table.size(), qsizetype(0));
    }
}

void DemoServiceTest::peerTableCapsConnections()
{
    PeerTable table;
    const QHostAddress address("198.51.100.1");
    QVERIFY(table.connect(address, 2));
    QVERIFY(table.connect(QHostAddress("::ffff:198.51.100.1"), 2));
    QVERIFY(!table.connect(address, 2));
    QCOMPARE(table.connections(address), 2);
    QVERIFY(table.connect(QHostAddress("198.51.100.2"), 2));

    table.disconnect(address, PeerTable::Clock::now());
    QVERIFY(table.connect(address, 2));
    table.disconnect(address, PeerTable::Clock::now());
    table.disconnect(address, PeerTable::Clock::now());
    QCOMPARE(table.connections(address), 0);
    // No connection, no wrong password: not kept.
    QCOMPARE(table.size(), qsizetype(1));
}

// A flood of addresses, each with a wrong password, then gone: the table keeps the most recent
// of them within its bound, and never forgets an address that is still connected.
void DemoServiceTest::peerTableIsBounded()
{
    constexpr int bound = 8;
    PeerTable table(bound);
    const PeerTable::Clock::time_point start = PeerTable::Clock::now();
    const QHostAddress holder("203.0.113.1");
    QVERIFY(table.connect(holder, 16));
    table.wrongPassword(holder, start);

    const auto flooder = [](int i) { return QHostAddress(quint32(0x0A000000U + quint32(i))); };
    constexpr int flood = 1000;
    qsizetype largest = 0;
    for (int i = 0; i < flood; ++i) {
        const auto now = start + std::chrono::milliseconds(i);
        QVERIFY(table.connect(flooder(i), 16));
        table.wrongPassword(flooder(i), now);
        table.disconnect(flooder(i), now);
        largest = std::max(largest, table.size());
    }
    QVERIFY2(largest <= bound + 1, qPrintable(QString::number(largest)));
    const auto end = start + std::chrono::milliseconds(flood);
    QCOMPARE(table.wrongPasswords(holder, end), 1);
    QCOMPARE(table.wrongPasswords(flooder(flood - 1), end), 1);
    QCOMPARE(table.wrongPasswords(flooder(0), end), 0);

    // Those whose wrong passwords no longer count make room first.
    PeerTable quiet(bound);
    for (int i = 0; i < bound - 1; ++i) {
        QVERIFY(quiet.connect(flooder(i), 16));
        quiet.wrongPassword(flooder(i), start + std::chrono::milliseconds(i));
        quiet.disconnect(flooder(i), start + std::chrono::milliseconds(i));
    }
    const QHostAddress recent("203.0.113.2");
    QVERIFY(quiet.connect(recent, 16));
    quiet.wrongPassword(recent, start + PeerTable::forgetAfter - 1s);
    quiet.disconnect(recent, start + PeerTable::forgetAfter - 1s);
    const QHostAddress last("203.0.113.3");
    QVERIFY(quiet.connect(last, 16));
    quiet.wrongPassword(last, start + PeerTable::forgetAfter + 1s);
    quiet.disconnect(last, start + PeerTable::forgetAfter + 1s);
    QCOMPARE(quiet.size(), qsizetype(2));
    QCOMPARE(quiet.wrongPasswords(recent, start + PeerTable::forgetAfter + 1s), 1);
}

// One party picks its source address at will within 127.0.0.0/8 (any user of this machine) and
// within an IPv6 /64 (one network's hosts): each of those is one peer.
void DemoServiceTest::peersOfAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("samePeer");
    QTest::addColumn<QByteArray>("described");

    QTest::newRow("two addresses of loopback")
        << "127.0.0.1"
        << "127.203.17.250" << true << QByteArray("127.0.0.0/8");
    QTest::newRow("the ends of loopback") << "127.0.0.0"
                                          << "127.255.255.255" << true << QByteArray("127.0.0.0/8");
    QTest::newRow("loopback reaching an IPv6 socket")
        << "::ffff:127.4.5.6"
        << "127.0.0.1" << true << QByteArray("127.0.0.0/8");
    QTest::newRow("loopback and its neighbour")
        << "127.0.0.1"
        << "128.0.0.1" << false << QByteArray("127.0.0.0/8");
    QTest::newRow("two neighbours of IPv4") << "192.0.2.7"
                                            << "192.0.2.8" << false << QByteArray("192.0.2.7");
    QTest::newRow("IPv4 reaching an IPv6 socket") << "::ffff:192.0.2.7"
                                                  << "192.0.2.7" << true << QByteArray("192.0.2.7");
    QTest::newRow("the ends of a /64")
        << "2001:db8:1:2::"
        << "2001:db8:1:2:ffff:ffff:ffff:ffff" << true << QByteArray("2001:db8:1:2::/64");
    QTest::newRow("neighbouring /64s")
        << "2001:db8:1:2::1"
        << "2001:db8:1:3::1" << false << QByteArray("2001:db8:1:2::/64");
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "::2" << true << QByteArray("::/64");
    QTest::newRow("the two loopbacks") << "::1"
                                       << "127.0.0.1" << false << QByteArray("::/64");
    QTest::newRow("a link's /64, whatever the interface")
        << "fe80::1%1"
        << "fe80::2" << true << QByteArray("fe80::/64");
}

void DemoServiceTest::peersOfAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, other);
    QFETCH(bool, samePeer);
    QFETCH(QByteArray, described);

    const QHostAddress first(address);
    const QHostAddress second(other);
    QVERIFY(!first.isNull() && !second.isNull());
    QCOMPARE(PeerTable::keyOf(first) == PeerTable::keyOf(second), samePeer);
    QCOMPARE(PeerTable::describe(first), described);

    // The table holds them as one: the connections of either count for both.
    PeerTable table;
    QVERIFY(table.connect(first, 2));
    QVERIFY(table.connect(second, 2));
    QCOMPARE(table.connect(first, 2), !samePeer);
    QCOMPARE(table.connections(second), samePeer ? 2 : 1);
    const PeerTable::Clock::time_point now = PeerTable::Clock::now();
    table.wrongPassword(first, now);
    QCOMPARE(table.loginWait(second, now), samePeer ? 1000ms : 0ms);
}

// The budget's minute slides: each wrong password is held to the ones in the minute before it.
void DemoServiceTest::wrongPasswordBudget_data()
{
    QTest::addColumn<int>("perMinute");
    // Seconds after the start, and whether that wrong password is within the budget.
    QTest::addColumn<QList<int>>("seconds");
    QTest::addColumn<QList<bool>>("within");

    QTest::newRow("one a minute, each a minute after the last")
        << 1 << QList<int>{0, 59, 119, 180, 240} << QList<bool>{true, false, true, true, true};
    QTest::newRow("three a minute")
        << 3 << QList<int>{0, 10, 20, 30, 79, 80, 81, 140}
        << QList<bool>{true, true, true, false, true, true, false, true};
    QTest::newRow("a burst, then quiet")
        << 2 << QList<int>{5, 5, 5, 5, 64, 65, 66}
        << QList<bool>{true, true, false, false, false, true, false};
    QTest::newRow("no budget below one") << 0 << QList<int>{0, 1} << QList<bool>{true, false};
}

void DemoServiceTest::wrongPasswordBudget()
{
    QFETCH(int, perMinute);
    QFETCH(QList<int>, seconds);
    QFETCH(QList<bool>, within);

    WrongPasswordBudget budget(perMinute);
    const WrongPasswordBudget::Clock::time_point start = WrongPasswordBudget::Clock::now();
    QList<bool> found;
    for (const int second : seconds) {
        found.append(budget.spend(start + std::chrono::seconds(second)));
    }
    QCOMPARE(found, within);
}

// ---------------------------------------------------------------------------------------------

void DemoServiceTest::login_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("right") << "#PASS:" + password << QByteArray("#CMD:LOGIN OK");
    QTest::newRow("right, typed with a line end") << "#PASS:" + password + "\r\n"
                                                  << QByteArray("#CMD:LOGIN OK");
    QTest::newRow("wrong") << QByteArray("#PASS:sesame") << QByteArray("#CMD:LOGIN ERROR");
    QTest::newRow("empty") << QByteArray("#PASS:") << QByteArray("#CMD:LOGIN ERROR");
    QTest::newRow("right plus more") << "#PASS:" + password + "x" << QByteArray("#CMD:LOGIN ERROR");
    QTest::newRow("other case") << "#PASS:" + password.toUpper() << QByteArray("#CMD:LOGIN ERROR");
}

void DemoServiceTest::login()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, reply);

    Client client(m_service->serverPort());
    QVERIFY(client.waitConnected());
    QCOMPARE(client.ask(message), reply);

    // Only an accepted login opens the rest of the protocol.
    if (reply == "#CMD:LOGIN OK") {
        QCOMPARE(client.ask("#CMD:CONFIG"), initialConfig);
    } else {
        QVERIFY(sendAndWaitHandled(client, "#CMD:CONFIG"));
        QVERIFY(logContains(client.peer() + " -- ignored: not logged in"));
    }
}

void DemoServiceTest::configReplyLayout()
{
    const std::unique_ptr<Client> client = loggedInClient();
    QVERIFY(client);
    const QByteArray reply = client->ask("#CMD:CONFIG");
    QCOMPARE(reply, initialConfig);

    const QByteArrayList fields = configFields(reply);
    QCOMPARE(fields.size(), 59);
    for (int i = 0; i < 57; ++i) {
        QVERIFY2(fields.at(i) == "0" || fields.at(i) == "1", qPrintable(QString::number(i)));
    }
    QCOMPARE(fields.at(57), QByteArray("Bienvenue"));
    QCOMPARE(fields.at(58), QByteArray("0"));
}

void DemoServiceTest::saveRoundTrip_data()
{
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QByteArray>("freeText");

    QTest::newRow("example") << QByteArray("10010000000000000") << QByteArray("abc");
    QTest::newRow("all ticked, 8-bit text")
        << QByteArray("11111111111111111") << QByteArray("Bient\xF4t ; d\xE9j\xE0 : \x80");
    QTest::newRow("empty free text") << QByteArray("00000000000000000") << QByteArray();
    QTest::newRow("free text holding a NUL")
        << QByteArray("01010101010101010") << QByteArray("a\0b", 3);
}

void DemoServiceTest::saveRoundTrip()
{
    QFETCH(QByteArray, flags);
    QFETCH(QByteArray, freeText);

    const std::unique_ptr<Client> client = loggedInClient();
    QVERIFY(client);
    const QByteArrayList before = configFields(client->ask("#CMD:CONFIG"));
    QCOMPARE(before.size(), 59);

    QVERIFY(sendAndWaitHandled(*client, "#CONFIGSAV:" + flagsPayload(flags) + freeText));
    QVERIFY(logContains("configuration saved"));

    QByteArray expected = "#CONFIG:" + flagsPayload(flags);
    for (int i = 17; i < 57; ++i) {
        expected += before.at(i) + '#';
    }
    expected += freeText + '#' + before.at(58);
    // The reply is the only answer since the login: the save itself got none.
    QCOMPARE(client->ask("#CMD:CONFIG"), expected);
    if (freeText.isEmpty()) {
        QVERIFY(expected.endsWith("##" + before.at(58)));
    }
}

void DemoServiceTest::malformedSaveLeavesStateAlone_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("logged");

    const QByteArray sixteen = flagsPayload("1111111111111111");
    QTest::newRow("no payload") << QByteArray("#CONFIGSAV:") << QByteArray("save refused");
    QTest::newRow("sixteen flags") << "#CONFIGSAV:" + sixteen << QByteArray("save refused");
    QTest::newRow("flag 2") << "#CONFIGSAV:2#" + sixteen << QByteArray("save refused");
    QTest::newRow("flag 01") << "#CONFIGSAV:" + sixteen + "01#x" << QByteArray("save refused");
    QTest::newRow("lower-case marker")
        << "#configsav:1#" + sixteen + "x" << QByteArray("ignored: unknown message");
    QTest::newRow("marker not at the start")
        << " #CONFIGSAV:1#" + sixteen + "x" << QByteArray("ignored: unknown message");
}

void DemoServiceTest::malformedSaveLeavesStateAlone()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, logged);

    const std::unique_ptr<Client> client = loggedInClient();
    QVERIFY(client);
    QVERIFY(sendAndWaitHandled(*client, message));
    QVERIFY2(logContains(logged), m_log.join('\n').constData());
    QCOMPARE(m_service->state(), ServiceState::initial());
    QCOMPARE(client->ask("#CMD:CONFIG"), initialConfig);
}

void DemoServiceTest::startAndStop()
{
    const std::unique_ptr<Client> client = loggedInClient();
    QVERIFY(client);
    const auto runningField = [&client] {
        return configFields(client->ask("#CMD:CONFIG")).value(58);
    };
    QCOMPARE(runningField(), QByteArray("0"));

    QVERIFY(sendAndWaitHandled(*client, "#CMD:START"));
    QCOMPARE(runningField(), QByteArray("1"));
    QVERIFY(sendAndWaitHandled(*client, "#CMD:START"));
    QCOMPARE(runningField(), QByteArray("1"));
    // Commands are matched as the client writes them.
    QVERIFY(sendAndWaitHandled(*client, "#CMD:stop"));
    QCOMPARE(runningField(), QByteArray("1"));
    QVERIFY(sendAndWaitHandled(*client, "#CMD:STOP\n"));
    QCOMPARE(runningField(), QByteArray("0"));
}

void DemoServiceTest::nothingAnsweredBeforeLogin_data()
{
    QTest::addColumn<QByteArray>("earlierLogin");
    QTest::addColumn<QByteArray>("message");

    const QByteArray save = "#CONFIGSAV:" + flagsPayload("00000000000000000") + "changed";
    QTest::newRow("config") << QByteArray() << QByteArray("#CMD:CONFIG");
    QTest::newRow("start") << QByteArray() << QByteArray("#CMD:START");
    QTest::newRow("save") << QByteArray() << save;
    QTest::newRow("config after a refusal")
        << QByteArray("#PASS:guess") << QByteArray("#CMD:CONFIG");
    QTest::newRow("save after a refusal") << QByteArray("#PASS:guess") << save;
}

void DemoServiceTest::nothingAnsweredBeforeLogin()
{
    QFETCH(QByteArray, earlierLogin);
    QFETCH(QByteArray, message);

    Client client(m_service->serverPort());
    QVERIFY(client.waitConnected());
    if (!earlierLogin.isEmpty()) {
        QCOMPARE(client.ask(earlierLogin), QByteArray("#CMD:LOGIN ERROR"));
    }
    QVERIFY(sendAndWaitHandled(client, message));
    QVERIFY(logContains(client.peer() + " -- ignored: not logged in"));
    QCOMPARE(m_service->state(), ServiceState::initial());

    // Had the command been answered, that answer would come before the login reply.
    QCOMPARE(client.ask("#PASS:" + password), QByteArray("#CMD:LOGIN OK"));
}

void DemoServiceTest::badInputIsSurvived_data()
{
    QTest::addColumn<QByteArray>("message");

    QByteArray everyHighByte;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        everyHighByte.append(char(byte));
    }
    QTest::newRow("garbage") << QByteArray("hello there; :#:#::");
    QTest::newRow("NUL bytes") << QByteArray(64, '\0');
    QTest::newRow("NUL inside a command") << QByteArray("#CMD:CON\0FIG", 12);
    QTest::newRow("bytes 0x80 to 0xFF") << everyHighByte;
    QTest::newRow("marker alone") << QByteArray("#CMD:");
    QTest::newRow("line ends only") << QByteArray("\r\n\r\n");
    QTest::newRow("large but allowed") << QByteArray(qsizetype{512} * 1024, 'x');
}

void DemoServiceTest::badInputIsSurvived()
{
    QFETCH(QByteArray, message);

    const std::unique_ptr<Client> client = loggedInClient();
    QVERIFY(client);
    QVERIFY(sendAndWaitHandled(*client, message));
    QVERIFY(logContains(client->peer() + " -- ignored: unknown message"));
    QCOMPARE(client->ask("#CMD:CONFIG"), initialConfig);

    const std::unique_ptr<Client> fresh = loggedInClient();
    QVERIFY(fresh);
    QCOMPARE(fresh->ask("#CMD:CONFIG"), initialConfig);
}

void DemoServiceTest::oversizedMessageDropsConnection()
{
    const std::unique_ptr<Client> client = loggedInClient();
    QVERIFY(client);
    client->send(QByteArray(DemoService::maxMessageBytes + 4096, '#'));
    QTRY_COMPARE_WITH_TIMEOUT(client->socket().state(), QAbstractSocket::UnconnectedState,
                              timeoutMs);
    QVERIFY(logContains("dropping the connection"));
    QTRY_COMPARE(m_service->sessionCount(), 0);

    const std::unique_ptr<Client> fresh = loggedInClient();
    QVERIFY(fresh);
    QCOMPARE(fresh->ask("#CMD:CONFIG"), initialConfig);
}

void DemoServiceTest::clientVanishingMidMessage()
{
    {
        const std::unique_ptr<Client> client = loggedInClient();
        QVERIFY(client);
        client->send("#CONFIGSAV:1#1#1#");
        QVERIFY(client->socket().waitForBytesWritten(timeoutMs));
        client->socket().abort();
    }
    QTRY_COMPARE(m_service->sessionCount(), 0);
    QCOMPARE(m_service->state(), ServiceState::initial());

    const std::unique_ptr<Client> fresh = loggedInClient();
    QVERIFY(fresh);
    QCOMPARE(fresh->ask("#CMD:CONFIG"), initialConfig);
}

void DemoServiceTest::lastMessageBeforeCloseCounts()
{
    // A client may stop the service and disconnect straight away.
    const std::unique_ptr<Client> client = loggedInClient();
    QVERIFY(client);
    client->send("#CMD:START");
    client->socket().disconnectFromHost();
    QTRY_VERIFY(m_service->state().running);
    QTRY_COMPARE(m_service->sessionCount(), 0);
}

void DemoServiceTest::manyClientsShareOneState()
{
    // All from this machine: one peer, which may hold them all here.
    m_service->setMaxSessionsPerPeer(24);
    std::vector<std::unique_ptr<Client>> clients;
    clients.reserve(24);
    for (int i = 0; i < 24; ++i) {
        clients.push_back(std::make_unique<Client>(m_service->serverPort(), loopbackPeer(i % 3)));
    }
    for (const auto &client : clients) {
        QVERIFY(client->waitConnected());
        client->send("#PASS:" + password);
    }
    for (const auto &client : clients) {
        QTRY_VERIFY(client->socket().bytesAvailable() > 0);
        QCOMPARE(client->socket().readAll(), QByteArray("#CMD:LOGIN OK"));
    }

    const QByteArray text = "shared";
    QVERIFY(sendAndWaitHandled(*clients.front(),
                               "#CONFIGSAV:" + flagsPayload("00000000000000000") + text));
    for (const auto &client : clients) {
        client->send("#CMD:CONFIG");
    }
    for (const auto &client : clients) {
        QTRY_VERIFY(client->socket().bytesAvailable() > 0);
        QCOMPARE(configFields(client->socket().readAll()).value(57), text);
    }
}

// Every place taken, or every place of one peer's: each newcomer closes the oldest connection
// that has not logged in, never one that has; once every place is held by a logged-in
// connection, the newcomer is the one closed.
void DemoServiceTest::connectionsBeyondTheLimitCloseTheOldestNotLoggedIn_data()
{
    QTest::addColumn<bool>("ofOnePeer");
    QTest::newRow("every place") << false;
    QTest::newRow("every place of the peer's") << true;
}

void DemoServiceTest::connectionsBeyondTheLimitCloseTheOldestNotLoggedIn()
{
    QFETCH(bool, ofOnePeer);
    constexpr int places = 8;
    QByteArray tooMany;
    if (ofOnePeer) {
        m_service->setMaxSessionsPerPeer(places);
        tooMany = "too many connections from 127.0.0.0/8 (8)";
    } else {
        m_service->setMaxSessions(places);
        m_service->setMaxSessionsPerPeer(DemoService::maxSessions);
        tooMany = "too many connections (8)";
    }
    const QByteArray closedForNewer =
        " -- " + tooMany + ": the oldest not logged in, closed for a newer one";

    // One after another, so that the service takes them in this order.
    std::vector<std::unique_ptr<Client>> clients;
    const auto connectOne = [&] {
        clients.push_back(
            std::make_unique<Client>(m_service->serverPort(), loopbackPeer(int(clients.size()))));
        return clients.back()->waitConnected() &&
               QTest::qWaitFor([&] { return logContains(clients.back()->peer() + " connected"); },
                               timeoutMs);
    };
    for (int i = 0; i < places; ++i) {
        QVERIFY(connectOne());
    }
    QCOMPARE(clients[0]->ask("#PASS:" + password), accepted);
    QCOMPARE(clients[3]->ask("#PASS:" + password), accepted);

    // Three newcomers: the oldest three that have not logged in go, in the order they came.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(connectOne());
    }
    for (const int closed : {1, 2, 4}) {
        QTRY_COMPARE(clients[closed]->socket().state(), QAbstractSocket::UnconnectedState);
        QVERIFY2(m_log.contains(clients[closed]->peer() + closedForNewer),
                 m_log.join('\n').constData());
    }
    QCOMPARE(logCount(closedForNewer), qsizetype(3));
    QCOMPARE(m_service->sessionCount(), places);
    QCOMPARE(clients[0]->ask("#CMD:CONFIG"), initialConfig);
    QCOMPARE(clients[3]->ask("#CMD:CONFIG"), initialConfig);
    QCOMPARE(clients[5]->socket().state(), QAbstractSocket::ConnectedState);
    QVERIFY(!logContains("every one logged in"));

    // Every place held by a connection that has logged in: none of them is closed for the next.
    for (const auto &client : clients) {
        if (client->socket().state() == QAbstractSocket::ConnectedState &&
            client.get() != clients[0].get() && client.get() != clients[3].get()) {
            QCOMPARE(client->ask("#PASS:" + password), accepted);
        }
    }
    Client turnedAway(m_service->serverPort(), loopbackPeer(places + 3));
    QTRY_COMPARE(turnedAway.socket().state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(logContains(" -- " + tooMany + ", every one logged in: closing this one"),
             m_log.join('\n').constData());
    QCOMPARE(logCount(closedForNewer), qsizetype(3));
    QCOMPARE(m_service->sessionCount(), places);
    QCOMPARE(clients[5]->ask("#CMD:CONFIG"), initialConfig);

    // A place that comes free takes the next one.
    clients[0].reset();
    QTRY_COMPARE(m_service->sessionCount(), places - 1);
    QVERIFY(loggedInClient());
}

void DemoServiceTest::loginTimeout_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("closed");

    QTest::newRow("nothing sent") << QByteArray() << QByteArray() << true;
    QTest::newRow("a command") << QByteArray("#CMD:CONFIG") << QByteArray() << true;
    QTest::newRow("garbage") << QByteArray("hello") << QByteArray() << true;
    QTest::newRow("a wrong password")
        << QByteArray("#PASS:guess") << QByteArray("#CMD:LOGIN ERROR") << true;
    QTest::newRow("logged in") << "#PASS:" + password << QByteArray("#CMD:LOGIN OK") << false;
}

void DemoServiceTest::loginTimeout()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, reply);
    QFETCH(bool, closed);

    m_service->setLoginTimeout(std::chrono::milliseconds(300));
    Client client(m_service->serverPort());
    QVERIFY(client.waitConnected());
    if (!reply.isEmpty()) {
        QCOMPARE(client.ask(message), reply);
    } else if (!message.isEmpty()) {
        QVERIFY(sendAndWaitHandled(client, message));
    }

    const QByteArray closing = client.peer() + " -- no login within 300 ms, closing";
    if (closed) {
        QTRY_COMPARE_WITH_TIMEOUT(client.socket().state(), QAbstractSocket::UnconnectedState,
                                  timeoutMs);
        QVERIFY2(m_log.contains(closing), m_log.join('\n').constData());
        QTRY_COMPARE(m_service->sessionCount(), 0);
    } else {
        // Three times the time-out: a logged-in connection is not held to it.
        QTest::qWait(900);
        QCOMPARE(client.socket().state(), QAbstractSocket::ConnectedState);
        QCOMPARE(client.ask("#CMD:CONFIG"), initialConfig);
        QVERIFY(!logContains(closing));
    }
}

// Sixteen connections from each of four addresses of 127.0.0.0/8 took every place, and held them
// until their time to log in was up. They are one peer: they hold its sixteen places at most,
// and a client that logs in gets in at once all the same, in place of the oldest of them.
void DemoServiceTest::idleConnectionsDoNotLockOthersOut()
{
    m_service->setLoginTimeout(std::chrono::milliseconds(2000));
    std::vector<std::unique_ptr<Client>> idle;
    idle.reserve(DemoService::maxSessions);
    for (int i = 0; i < DemoService::maxSessions; ++i) {
        idle.push_back(std::make_unique<Client>(m_service->serverPort(), loopbackPeer(1 + i % 4)));
    }
    const QHostAddress loopback = loopbackPeer(0);
    QTRY_COMPARE(logCount(" connected"), qsizetype(DemoService::maxSessions));
    QCOMPARE(m_service->peers().connections(loopback), DemoService::maxSessionsPerPeer);
    QCOMPARE(m_service->sessionCount(), DemoService::maxSessionsPerPeer);

    const std::unique_ptr<Client> client = loggedInClient();
    QVERIFY2(client, m_log.join('\n').constData());
    QCOMPARE(client->ask("#CMD:CONFIG"), initialConfig);
    QVERIFY(!logContains("every one logged in"));
    QCOMPARE(logCount(": the oldest not logged in, closed for a newer one"),
             qsizetype(DemoService::maxSessions - DemoService::maxSessionsPerPeer + 1));

    // The others still go when their time to log in is up; the client stays.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->sessionCount(), 1, timeoutMs);
    QCOMPARE(logCount(" -- no login within 2 s, closing"),
             qsizetype(DemoService::maxSessionsPerPeer - 1));
    QCOMPARE(client->ask("#CMD:CONFIG"), initialConfig);
}

void DemoServiceTest::wrongPasswordsCloseTheConnection_data()
{
    QTest::addColumn<QByteArrayList>("guesses");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<bool>("closed");

    QTest::newRow("three wrong") << QByteArrayList{"guess1", "guess2", "guess3"}
                                 << refused.repeated(3) << true;
    QTest::newRow("two wrong, then the right one")
        << QByteArrayList{"guess1", "guess2", password} << refused.repeated(2) + accepted << false;
}

// One guess after another on one connection, each once the one before is answered, as a
// client does; each waits for the wrong ones before it (1 s, then 2 s).
void DemoServiceTest::wrongPasswordsCloseTheConnection()
{
    QFETCH(QByteArrayList, guesses);
    QFETCH(QByteArray, replies);
    QFETCH(bool, closed);

    Client client(m_service->serverPort());
    QVERIFY(client.waitConnected());
    QByteArray received;
    for (const QByteArray &guess : guesses) {
        received += client.ask("#PASS:" + guess);
    }
    QCOMPARE(received, replies);

    const QByteArray closing = client.peer() + " -- 3 wrong passwords, closing";
    if (closed) {
        QTRY_COMPARE_WITH_TIMEOUT(client.socket().state(), QAbstractSocket::UnconnectedState,
                                  timeoutMs);
        QVERIFY(client.socket().readAll().isEmpty());
        QVERIFY2(m_log.contains(closing), m_log.join('\n').constData());
        QTRY_COMPARE(m_service->sessionCount(), 0);
    } else {
        QCOMPARE(client.ask("#CMD:CONFIG"), initialConfig);
        QVERIFY(!logContains(closing));
    }
    for (const QByteArray &guess : guesses) {
        QVERIFY2(!logContains(guess), guess.constData());
    }
}

void DemoServiceTest::idleLoggedInConnectionIsClosed()
{
    m_service->setIdleTimeout(std::chrono::milliseconds(1500));
    const std::unique_ptr<Client> client = loggedInClient();
    QVERIFY(client);
    QElapsedTimer sinceLogin;
    sinceLogin.start();

    // Each message starts the wait again: a connection in use outlives the time-out.
    while (sinceLogin.elapsed() < 2500) {
        QTest::qWait(500);
        QCOMPARE(client->ask("#CMD:CONFIG"), initialConfig);
    }
    QTRY_COMPARE_WITH_TIMEOUT(client->socket().state(), QAbstractSocket::UnconnectedState,
                              timeoutMs);
    QVERIFY2(m_log.contains(client->peer() + " -- idle for 1500 ms, closing"),
             m_log.join('\n').constData());
    QTRY_COMPARE(m_service->sessionCount(), 0);
}

void DemoServiceTest::unreadRepliesCloseTheConnection()
{
    const std::unique_ptr<Client> client = loggedInClient();
    QVERIFY(client);
    // From here on the client reads nothing: Qt stops taking bytes off its socket.
    client->socket().setReadBufferSize(1024);

    // A configuration message of nearly 1 MiB, the longest the service hands out.
    const QByteArray longText(DemoService::maxMessageBytes - 1024, 'x');
    QVERIFY(
        sendAndWaitHandled(*client, "#CONFIGSAV:" + flagsPayload("00000000000000000") + longText));
    const qsizetype replyBytes = m_service->state().configMessage().size();

    const QByteArray closing = client->peer() + " -- more than " +
                               QByteArray::number(DemoService::maxUnsentBytes) +
                               " bytes of replies not read, closing";
    const QByteArray replied = client->peer() + " -> #CONFIG:";
    int asked = 0;
    while (!m_log.contains(closing) && asked < 64) {
        QVERIFY(sendAndWaitHandled(*client, "#CMD:CONFIG"));
        ++asked;
    }
    QVERIFY2(m_log.contains(closing), qPrintable(QString("%1 requests").arg(asked)));
    // What the socket could take was sent first.
    const auto sent = std::count_if(m_log.cbegin(), m_log.cend(), [&](const QByteArray &line) {
        return line.startsWith(replied);
    });
    QVERIFY2(sent >= DemoService::maxUnsentBytes / replyBytes, qPrintable(QString::number(sent)));
    QTRY_COMPARE(m_service->sessionCount(), 0);

    const std::unique_ptr<Client> fresh = loggedInClient();
    QVERIFY(fresh);
    QVERIFY(fresh->ask("#CMD:CONFIG").startsWith("#CONFIG:"));
}

// Each login from the peer waits for the wrong passwords before it, whatever connection they
// came on and whichever of its addresses they came from: 1 s after the first, 2 s after the
// second. The service counts from its check, after the guess was sent: a reply is never sooner
// than that after the send.
void DemoServiceTest::wrongPasswordsCountForThePeer()
{
    QElapsedTimer clock;
    clock.start();
    const qint64 firstSent = clock.elapsed();
    QCOMPARE(loginOnce("guess1", loopbackPeer(1)), refused);
    const qint64 secondSent = clock.elapsed();
    QCOMPARE(loginOnce("guess2", loopbackPeer(2)), refused);
    const qint64 secondAnswered = clock.elapsed();
    QCOMPARE(loginOnce(password), accepted);
    const qint64 thirdAnswered = clock.elapsed();
    QVERIFY2(secondAnswered - firstSent >= 1000, qPrintable(QString::number(secondAnswered)));
    QVERIFY2(thirdAnswered - secondSent >= 2000 + 1000,
             qPrintable(QString::number(thirdAnswered - secondSent)));

    // The login forgot them: the next wrong password is a first one again.
    QCOMPARE(loginOnce("guess3"), refused);
    const QByteArray first =
        " -- wrong password (1 from 127.0.0.0/8 so far): its next login waits 1 s";
    const QByteArray second =
        " -- wrong password (2 from 127.0.0.0/8 so far): its next login waits 2 s";
    QCOMPARE(logCount(first), qsizetype(2));
    QCOMPARE(logCount(second), qsizetype(1));
    QCOMPARE(logCount(" -- login waits "), qsizetype(2));
    QVERIFY2(!logContains("guess"), m_log.join('\n').constData());
    QVERIFY(!logContains(password));
}

// Connections of one peer that guess at once are checked one at a time, each after the wait
// that the one before it earned: at once, after 1 s, after 1 + 2 s.
void DemoServiceTest::loginsOfOnePeerAreCheckedInTurn()
{
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<Client>(m_service->serverPort(), loopbackPeer(i)));
        QVERIFY(clients.back()->waitConnected());
    }
    QElapsedTimer clock;
    clock.start();
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i]->send("#PASS:guess" + QByteArray::number(int(i)));
    }
    std::vector<qint64> answeredAt(clients.size(), -1);
    QByteArrayList replies;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (std::size_t i = 0; i < clients.size(); ++i) {
                if (answeredAt[i] < 0 && clients[i]->socket().bytesAvailable() > 0) {
                    answeredAt[i] = clock.elapsed();
                    replies.append(clients[i]->socket().readAll());
                }
            }
            return replies.size() == qsizetype(clients.size());
        },
        3 * timeoutMs));
    QCOMPARE(replies, QByteArrayList(3, refused));
    std::sort(answeredAt.begin(), answeredAt.end());
    QVERIFY2(answeredAt[1] >= 1000, qPrintable(QString::number(answeredAt[1])));
    QVERIFY2(answeredAt[2] >= 3000, qPrintable(QString::number(answeredAt[2])));
    for (const int count : {1, 2, 3}) {
        QCOMPARE(logCount(" -- wrong password (" + QByteArray::number(count) + " from 127.0.0.0/8"),
                 qsizetype(1));
    }
    // The last one found its turn taken when its first wait was over.
    QVERIFY2(logContains(" more, after a wrong password on another connection"),
             m_log.join('\n').constData());
}

// A connection that floods guesses while its login waits gets one answer, and the rest are
// not checked at all.
void DemoServiceTest::guessesWhileALoginWaitsAreIgnored()
{
    Client client(m_service->serverPort());
    QVERIFY(client.waitConnected());
    QCOMPARE(client.ask("#PASS:guess1"), refused);
    QVERIFY(sendAndWaitHandled(client, "#PASS:guess2"));
    QVERIFY(logContains(client.peer() + " -- login waits "));
    constexpr int flood = 5;
    for (int i = 0; i < flood; ++i) {
        QVERIFY(sendAndWaitHandled(client, "#PASS:flood" + QByteArray::number(i)));
    }
    QCOMPARE(logCount(client.peer() + " -- ignored: its login waits"), qsizetype(flood));

    QTRY_VERIFY_WITH_TIMEOUT(client.socket().bytesAvailable() > 0, timeoutMs);
    QCOMPARE(client.socket().readAll(), refused);
    // No reply for the flood comes after the one it held back.
    QTest::qWait(int(DemoService::messageGap.count()) * 5);
    QVERIFY(client.socket().readAll().isEmpty());
    QCOMPARE(client.socket().state(), QAbstractSocket::ConnectedState);
    QCOMPARE(logCount(" -- wrong password ("), qsizetype(2));
    QVERIFY(!logContains("flood"));
}

// The wait is for the peer that guessed: another peer logs in at once meanwhile.
void DemoServiceTest::anotherPeerIsNotHeldBack()
{
    const QList<QHostAddress> others = peersBeyondLoopback();
    if (others.isEmpty()) {
        QVERIFY2(!qEnvironmentVariableIsSet("GV_MORE_PEERS"), "with_more_peers.sh added none");
        QSKIP(noOtherPeer);
    }
    const QHostAddress otherPeer = others.constFirst();
    QCOMPARE(loginOnce("guess1"), refused);
    const std::unique_ptr<Client> other = loggedInClient(otherPeer);
    QVERIFY(other);
    QVERIFY(!logContains(other->peer() + " -- login waits"));
    // Meanwhile the guessing peer's own login still had to wait, from another of its addresses.
    Client guesser(m_service->serverPort(), loopbackPeer(7));
    QVERIFY(guesser.waitConnected());
    QCOMPARE(guesser.ask("#PASS:" + password), accepted);
    QVERIFY2(logContains(guesser.peer() + " -- login waits "), m_log.join('\n').constData());

    // The other peer's own wrong password is its first.
    QCOMPARE(loginOnce("guess2", otherPeer), refused);
    QVERIFY(
        logContains(" -- wrong password (1 from " + PeerTable::describe(otherPeer) + " so far)"));
}

// One peer's idle connections take a share of the places, not all of them: sixty-four from
// 127.0.0.1 hold its sixteen, each newer one in place of the oldest.
void DemoServiceTest::connectionsOfOnePeerAreCapped()
{
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < DemoService::maxSessions; ++i) {
        idle.push_back(std::make_unique<Client>(m_service->serverPort()));
    }
    const QHostAddress peer = QHostAddress::LocalHost;
    QTRY_COMPARE(logCount(" connected"), qsizetype(DemoService::maxSessions));
    QCOMPARE(m_service->peers().connections(peer), DemoService::maxSessionsPerPeer);
    const auto closedCount = [&idle] {
        return int(std::count_if(idle.cbegin(), idle.cend(), [](const auto &client) {
            return client->socket().state() == QAbstractSocket::UnconnectedState;
        }));
    };
    QTRY_COMPARE(closedCount(), DemoService::maxSessions - DemoService::maxSessionsPerPeer);
    QCOMPARE(logCount(" -- too many connections from 127.0.0.0/8 (16): the oldest not logged in, "
                      "closed for a newer one"),
             qsizetype(DemoService::maxSessions - DemoService::maxSessionsPerPeer));
    // Another address of the peer's is the same peer: it takes the place of the oldest.
    const std::unique_ptr<Client> other = loggedInClient(loopbackPeer(1));
    QVERIFY(other);
    QCOMPARE(other->ask("#CMD:CONFIG"), initialConfig);
    QCOMPARE(m_service->peers().connections(peer), DemoService::maxSessionsPerPeer);

    // A place of the peer's own that comes free is its again, and closes nobody.
    const auto open = std::find_if(idle.begin(), idle.end(), [](const auto &client) {
        return client->socket().state() == QAbstractSocket::ConnectedState;
    });
    QVERIFY(open != idle.end());
    open->reset();
    QTRY_COMPARE(m_service->peers().connections(peer), DemoService::maxSessionsPerPeer - 1);
    const qsizetype closedBefore = logCount(": the oldest not logged in, closed for a newer one");
    QVERIFY(loggedInClient());
    QCOMPARE(logCount(": the oldest not logged in, closed for a newer one"), closedBefore);
}

// Whatever one peer holds, another's places are its own: it closes none of the first one's.
void DemoServiceTest::anotherPeerKeepsItsOwnPlaces()
{
    const QList<QHostAddress> others = peersBeyondLoopback();
    if (others.isEmpty()) {
        QVERIFY2(!qEnvironmentVariableIsSet("GV_MORE_PEERS"), "with_more_peers.sh added none");
        QSKIP(noOtherPeer);
    }
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < DemoService::maxSessionsPerPeer; ++i) {
        idle.push_back(std::make_unique<Client>(m_service->serverPort(), loopbackPeer(i)));
    }
    QTRY_COMPARE(m_service->sessionCount(), DemoService::maxSessionsPerPeer);
    const std::unique_ptr<Client> other = loggedInClient(others.constFirst());
    QVERIFY(other);
    QCOMPARE(m_service->peers().connections(others.constFirst()), 1);
    QCOMPARE(m_service->peers().connections(loopbackPeer(0)), DemoService::maxSessionsPerPeer);
    QVERIFY(!logContains("closed for a newer one"));
}

// IPv6 hosts pick their addresses within their network's /64: its connections are one peer's,
// for the caps as for the login delays. Where the loopback interface holds more than ::1 (as
// demo_service_peer_tests gives it), from several addresses of one /64 and from another /64;
// otherwise from ::1, which the service counts as its /64, ::/64.
void DemoServiceTest::aSixtyFourIsOnePeer()
{
    DemoService service(password);
    connect(&service, &DemoService::logLine, this,
            [this](const QByteArray &line) { m_log.append(line); });
    if (!service.listen(QHostAddress::LocalHostIPv6, 0)) {
        QSKIP(qPrintable("no IPv6 on this machine's loopback: " + service.errorString()));
    }
    service.setMaxSessionsPerPeer(2);

    // This machine's IPv6 addresses beyond ::1, by peer.
    std::map<QString, QList<QHostAddress>> byPeer;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv6Protocol && !address.isLoopback() &&
            !address.isLinkLocal()) {
            byPeer[PeerTable::keyOf(address).toString()].append(address);
        }
    }
    QList<QHostAddress> network{QHostAddress(QHostAddress::LocalHostIPv6)};
    QList<QHostAddress> neighbours;
    for (const auto &[key, addresses] : byPeer) {
        if (addresses.size() >= 2 && network.size() < 2) {
            network = addresses;
        } else {
            neighbours.append(addresses.constFirst());
        }
    }
    neighbours.removeIf([&](const QHostAddress &address) {
        return PeerTable::keyOf(address) == PeerTable::keyOf(network.constFirst());
    });
    if (qEnvironmentVariableIsSet("GV_MORE_PEERS")) {
        QVERIFY2(network.size() >= 3 && !neighbours.isEmpty(), "with_more_peers.sh added none");
    }
    const QHostAddress to(QHostAddress::LocalHostIPv6);
    const auto from = [&](int i) { return network.at(i % network.size()); };
    // An address of the /64 that nobody holds: its last.
    Q_IPV6ADDR last = network.constFirst().toIPv6Address();
    std::fill(std::begin(last.c) + 8, std::end(last.c), quint8(0xFF));
    const QHostAddress unheld(last);
    const QByteArray described = PeerTable::describe(network.constFirst());

    Client first(service.serverPort(), from(0), to);
    QVERIFY(first.waitConnected());
    QTRY_COMPARE(service.sessionCount(), 1);
    Client second(service.serverPort(), from(1), to);
    QVERIFY(second.waitConnected());
    QTRY_COMPARE(service.sessionCount(), 2);
    QCOMPARE(service.peers().connections(from(0)), 2);
    QCOMPARE(service.peers().connections(unheld), 2);

    // A third from the /64 closes the oldest of them; a neighbouring /64 closes nobody.
    Client third(service.serverPort(), from(2), to);
    QVERIFY(third.waitConnected());
    QTRY_COMPARE(first.socket().state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(m_log.contains(first.peer() + " -- too many connections from " + described +
                            " (2): the oldest not logged in, closed for a newer one"),
             m_log.join('\n').constData());
    QCOMPARE(second.socket().state(), QAbstractSocket::ConnectedState);
    if (!neighbours.isEmpty()) {
        Client neighbour(service.serverPort(), neighbours.constFirst(), to);
        QVERIFY(neighbour.waitConnected());
        QTRY_COMPARE(service.sessionCount(), 3);
        QCOMPARE(service.peers().connections(neighbours.constFirst()), 1);
        QCOMPARE(logCount("closed for a newer one"), qsizetype(1));
    }

    // Its wrong passwords hold back the logins of every address in it.
    QCOMPARE(second.ask("#PASS:guess"), refused);
    QVERIFY(logContains(" -- wrong password (1 from " + described + " so far)"));
    QVERIFY(service.peers().loginWait(unheld, PeerTable::Clock::now()) > 0ms);
    QCOMPARE(third.ask("#PASS:" + password), accepted);
    QVERIFY2(logContains(third.peer() + " -- login waits "), m_log.join('\n').constData());
}

// Past the service's budget of wrong passwords for a minute, each one ends its connection
// once refused, whichever peer it comes from, even the first on that connection; a right
// password is taken all the same.
void DemoServiceTest::wrongPasswordBudgetHoldsAcrossPeers()
{
    const QList<QHostAddress> others = peersBeyondLoopback();
    if (others.isEmpty()) {
        QVERIFY2(!qEnvironmentVariableIsSet("GV_MORE_PEERS"), "with_more_peers.sh added none");
        QSKIP(noOtherPeer);
    }
    m_service->setWrongPasswordsPerMinute(2);
    const QByteArray pastTheBudget =
        " -- beyond the whole service's budget of wrong passwords (2 a minute), closing";
    const QHostAddress loopback = loopbackPeer(1);
    const QHostAddress otherPeer = others.constFirst();

    // One wrong password from each peer: the budget is spent, and nobody is closed for it yet.
    Client first(m_service->serverPort(), loopback);
    QVERIFY(first.waitConnected());
    QCOMPARE(first.ask("#PASS:guess1"), refused);
    Client second(m_service->serverPort(), otherPeer);
    QVERIFY(second.waitConnected());
    QCOMPARE(second.ask("#PASS:guess2"), refused);
    QVERIFY(!logContains(pastTheBudget));

    // The next, from either peer, ends its connection: a fresh one's first of the loopback's,
    // and the other peer's second on the connection it kept.
    Client third(m_service->serverPort(), loopbackPeer(2));
    QVERIFY(third.waitConnected());
    QCOMPARE(third.ask("#PASS:guess3"), refused);
    QTRY_COMPARE(third.socket().state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(m_log.contains(third.peer() + pastTheBudget), m_log.join('\n').constData());
    QCOMPARE(second.ask("#PASS:guess4"), refused);
    QTRY_COMPARE(second.socket().state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(m_log.contains(second.peer() + pastTheBudget), m_log.join('\n').constData());
    QCOMPARE(first.socket().state(), QAbstractSocket::ConnectedState);

    // The right password still opens the service, after its peer's own wait.
    QCOMPARE(first.ask("#PASS:" + password), accepted);
    QCOMPARE(first.ask("#CMD:CONFIG"), initialConfig);
    QCOMPARE(logCount(pastTheBudget), qsizetype(2));
    QVERIFY(!logContains("guess"));
}

// ---------------------------------------------------------------------------------------------

void DemoServiceTest::advertRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("body");
    // What the log shows after the client's address.
    QTest::addColumn<QByteArray>("logged");

    const QByteArray page = AdvertPageServer::page();
    const QByteArray notFound = "404 Not Found\n";
    const QByteArray badRequest = "400 Bad Request\n";
    const QByteArray notAllowed = "405 Method Not Allowed\n";

    QTest::newRow("the page, as a browser asks")
        << QByteArray(
               "GET /pub.html HTTP/1.1\r\nHost: 127.0.0.1:1280\r\nUser-Agent: Mozilla/5.0\r\n"
               "Accept: text/html\r\nAccept-Encoding: gzip, deflate\r\n\r\n")
        << QByteArray("HTTP/1.0 200 OK") << page
        << QByteArray(" http GET /pub.html HTTP/1.1 -> 200 OK");
    QTest::newRow("the page, bare HTTP/1.0")
        << QByteArray("GET /pub.html HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.0 200 OK") << page
        << QByteArray(" http GET /pub.html HTTP/1.0 -> 200 OK");
    QTest::newRow("the page, line feeds alone")
        << QByteArray("GET /pub.html HTTP/1.0\nHost: x\n\n") << QByteArray("HTTP/1.0 200 OK")
        << page << QByteArray(" http GET /pub.html HTTP/1.0 -> 200 OK");
    QTest::newRow("the page with a query")
        << pageRequest("/pub.html?reload=1") << QByteArray("HTTP/1.0 200 OK") << page
        << QByteArray(" http GET /pub.html?reload=1 HTTP/1.1 -> 200 OK");
    QTest::newRow("HEAD gives no body")
        << QByteArray("HEAD /pub.html HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.0 200 OK")
        << QByteArray() << QByteArray(" http HEAD /pub.html HTTP/1.1 -> 200 OK");
    QTest::newRow("another page") << pageRequest("/index.html")
                                  << QByteArray("HTTP/1.0 404 Not Found") << notFound
                                  << QByteArray(" http GET /index.html HTTP/1.1 -> 404 Not Found");
    QTest::newRow("the root") << pageRequest("/") << QByteArray("HTTP/1.0 404 Not Found")
                              << notFound << QByteArray(" http GET / HTTP/1.1 -> 404 Not Found");
    QTest::newRow("the icon the engine asks for next")
        << pageRequest("/favicon.ico") << QByteArray("HTTP/1.0 404 Not Found") << notFound
        << QByteArray(" http GET /favicon.ico HTTP/1.1 -> 404 Not Found");
    QTest::newRow("the name in a folder")
        << pageRequest("/x/../pub.html") << QByteArray("HTTP/1.0 404 Not Found") << notFound
        << QByteArray(" http GET /x/../pub.html HTTP/1.1 -> 404 Not Found");
    QTest::newRow("a NUL in the path")
        << QByteArray("GET /pub") + '\0' + ".html HTTP/1.1\r\n\r\n"
        << QByteArray("HTTP/1.0 404 Not Found") << notFound
        << QByteArray(" http GET /pub\\x00.html HTTP/1.1 -> 404 Not Found");
    QTest::newRow("POST") << QByteArray("POST /pub.html HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                          << QByteArray("HTTP/1.0 405 Method Not Allowed") << notAllowed
                          << QByteArray(" http POST /pub.html HTTP/1.1 -> 405 Method Not Allowed");
    QTest::newRow("method in lower case")
        << QByteArray("get /pub.html HTTP/1.1\r\n\r\n")
        << QByteArray("HTTP/1.0 405 Method Not Allowed") << notAllowed
        << QByteArray(" http get /pub.html HTTP/1.1 -> 405 Method Not Allowed");
    QTest::newRow("no version") << QByteArray("GET /pub.html\r\n\r\n")
                                << QByteArray("HTTP/1.0 400 Bad Request") << badRequest
                                << QByteArray(" http GET /pub.html -> 400 Bad Request");
    QTest::newRow("two blanks") << QByteArray("GET  /pub.html HTTP/1.1\r\n\r\n")
                                << QByteArray("HTTP/1.0 400 Bad Request") << badRequest
                                << QByteArray(" http GET  /pub.html HTTP/1.1 -> 400 Bad Request");
    QTest::newRow("path not from the root")
        << QByteArray("GET pub.html HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.0 400 Bad Request")
        << badRequest << QByteArray(" http GET pub.html HTTP/1.1 -> 400 Bad Request");
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\r\n\r\n", 10)
                             << QByteArray("HTTP/1.0 400 Bad Request") << badRequest
                             << QByteArray(
                                    " http \\x16\\x03\\x01\\x02\\x00\\x01 -> 400 Bad Request");
    QTest::newRow("empty request")
        << QByteArray("\r\n\r\n") << QByteArray("HTTP/1.0 400 Bad Request") << badRequest
        << QByteArray(" http  -> 400 Bad Request");
}

void DemoServiceTest::advertRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, logged);

    const HttpReply reply = httpExchange(m_advert->serverPort(), request);
    QVERIFY2(reply.closedByServer, "the server closes the connection after its answer");
    QCOMPARE(reply.statusLine, statusLine);
    QCOMPARE(reply.body, body);
    // HEAD announces the length that GET would send.
    const qsizetype announced =
        request.startsWith("HEAD ") ? AdvertPageServer::page().size() : body.size();
    QCOMPARE(reply.header("Content-Length"), QByteArray::number(announced));
    QCOMPARE(reply.header("Connection"), QByteArray("close"));
    QCOMPARE(reply.header("Content-Type"),
             QByteArray(statusLine.endsWith(" 200 OK") ? "text/html; charset=utf-8"
                                                       : "text/plain; charset=utf-8"));
    if (statusLine.endsWith(" 405 Method Not Allowed")) {
        QCOMPARE(reply.header("Allow"), QByteArray("GET, HEAD"));
    }

    QVERIFY2(m_log.contains(reply.peer + logged), m_log.join('\n').constData());
    QTRY_COMPARE(m_advert->connectionCount(), 0);
}

void DemoServiceTest::advertPageIsSelfContained()
{
    const QByteArray page = AdvertPageServer::page();
    QVERIFY(page.startsWith("<!DOCTYPE html>"));
    QVERIFY(page.contains("<title>"));
    QVERIFY(page.contains("Gorvath Varnholt"));
    QVERIFY(QString::fromUtf8(page).toUtf8() == page);
    // Nothing that would make the browser fetch anything else.
    for (const char *reference : {"http:", "https:", "//", "src=", "href=", "url(", "@import",
                                  "<script", "<link", "<iframe", "<img"}) {
        QVERIFY2(!page.contains(reference), reference);
    }

    // And should it ever, the browser is told not to.
    const HttpReply reply = httpExchange(m_advert->serverPort(), pageRequest());
    QCOMPARE(reply.statusLine, QByteArray("HTTP/1.0 200 OK"));
    QVERIFY2(reply.header("Content-Security-Policy").startsWith("default-src 'none'"),
             reply.headerLines.join('\n').constData());
}

void DemoServiceTest::advertLogLeavesHeadersOut()
{
    const QByteArray secret = "s3cr3t-t0ken";
    const HttpReply reply = httpExchange(m_advert->serverPort(),
                                         "GET /pub.html HTTP/1.1\r\nCookie: session=" + secret +
                                             "\r\nAuthorization: Bearer " + secret + "\r\n\r\n");
    QCOMPARE(reply.statusLine, QByteArray("HTTP/1.0 200 OK"));
    QVERIFY(m_log.contains(reply.peer + " http GET /pub.html HTTP/1.1 -> 200 OK"));
    QVERIFY2(!logContains(secret), m_log.join('\n').constData());
    QVERIFY(!logContains("Cookie"));
}

void DemoServiceTest::advertOversizedRequestIsRefused_data()
{
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("one endless line") << QByteArray(AdvertPageServer::maxRequestBytes + 1, 'A');
    QTest::newRow("endless headers")
        << "GET /pub.html HTTP/1.1\r\n" + QByteArray("X-Filler: 0123456789\r\n")
                                              .repeated(AdvertPageServer::maxRequestBytes / 20);
    QTest::newRow("a long path, then the end")
        << "GET /" + QByteArray(AdvertPageServer::maxRequestBytes, 'p') + " HTTP/1.1\r\n\r\n";
}

void DemoServiceTest::advertOversizedRequestIsRefused()
{
    QFETCH(QByteArray, request);

    const HttpReply reply = httpExchange(m_advert->serverPort(), request);
    QVERIFY2(reply.closedByServer, "an oversized request ends its connection");
    // The answer may be lost to the reset that unread bytes cause, but it is never the page.
    QVERIFY(!reply.body.contains(AdvertPageServer::page()));
    QVERIFY2(m_log.contains(reply.peer + " http -- request longer than " +
                            QByteArray::number(AdvertPageServer::maxRequestBytes) +
                            " bytes -> 431 Request Header Fields Too Large"),
             m_log.join('\n').constData());
    QTRY_COMPARE(m_advert->connectionCount(), 0);

    QCOMPARE(httpExchange(m_advert->serverPort(), pageRequest()).body, AdvertPageServer::page());
}

void DemoServiceTest::advertIdleConnectionIsClosed_data()
{
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("nothing sent") << QByteArray();
    QTest::newRow("the request line alone") << QByteArray("GET /pub.html HTTP/1.1\r\n");
    QTest::newRow("headers never ended") << QByteArray("GET /pub.html HTTP/1.1\r\nHost: x\r\n");
}

void DemoServiceTest::advertIdleConnectionIsClosed()
{
    QFETCH(QByteArray, sent);

    m_advert->setConnectionTimeout(std::chrono::milliseconds(300));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_advert->serverPort());
    QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
    QTRY_COMPARE(m_advert->connectionCount(), 1);
    const QByteArray peer = "127.0.0.1:" + QByteArray::number(socket.localPort());
    socket.write(sent);

    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, timeoutMs);
    QVERIFY(socket.readAll().isEmpty());
    QTRY_COMPARE(m_advert->connectionCount(), 0);
    QVERIFY2(m_log.contains(peer + " http -- no complete request within 300 ms, closing"),
             m_log.join('\n').constData());
}

void DemoServiceTest::advertConnectionsBeyondTheLimitAreClosed()
{
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    const int extra = 3;
    for (int i = 0; i < AdvertPageServer::maxConnections + extra; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, m_advert->serverPort());
    }
    const auto closedCount = [&idle] {
        return int(std::count_if(idle.cbegin(), idle.cend(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        }));
    };
    QTRY_COMPARE(m_advert->connectionCount(), AdvertPageServer::maxConnections);
    QTRY_COMPARE(closedCount(), extra);
    QVERIFY(logContains(" http -- too many connections, closing this one"));

    idle.clear();
    QTRY_COMPARE(m_advert->connectionCount(), 0);
    QCOMPARE(httpExchange(m_advert->serverPort(), pageRequest()).body, AdvertPageServer::page());
}

// ---------------------------------------------------------------------------------------------

void DemoServiceTest::programLogNeverShowsPassword()
{
    const QByteArray secret = "Tr0ub4dor&3";
    ServiceProcess service(
        {"--port", "0", "--advert-port", "0", "--password", QString::fromLatin1(secret)});
    const quint16 port = service.waitListening();
    QVERIFY2(port != 0, service.output().constData());

    {
        Client client(port);
        QVERIFY(client.waitConnected());
        QCOMPARE(client.ask("#PASS:" + secret.left(5)), QByteArray("#CMD:LOGIN ERROR"));
        QCOMPARE(client.ask("#PASS:" + secret + "\r\n"), QByteArray("#CMD:LOGIN OK"));
        QVERIFY(client.ask("#CMD:CONFIG").startsWith("#CONFIG:"));
        client.send("junk #pass:" + secret);
        QVERIFY(service.waitOutputContains("junk #pass:******"));
    }
    QVERIFY(service.waitOutputContains(" disconnected\n"));

    service.process().terminate();
    QVERIFY(service.waitFinished());
    QCOMPARE(service.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.process().exitCode(), 0);

    const QByteArray output = service.output();
    QVERIFY2(!output.contains(secret), output.constData());
    QVERIFY2(!output.contains(secret.left(5)), output.constData());
    QCOMPARE(output.count("<- #PASS:******\n"), 2);
    QVERIFY(output.contains("-> #CMD:LOGIN OK\n"));
    QVERIFY(output.endsWith("stopped\n"));
    QVERIFY(!service.process().readAllStandardError().contains(secret));
}

void DemoServiceTest::programReadsPasswordFile()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    // The file holds the bytes as they travel, so an 8-bit letter is one byte. Its first line
    // is the password, whatever follows (common/password_file.h has every case).
    const QByteArray secret = "fichier-\xE9t\xE9";
    file.write(secret + "\r\nnot the password\n");
    file.close();

    ServiceProcess service(
        {"--port", "0", "--advert-port", "0", "--password-file", file.fileName()});
    const quint16 port = service.waitListening();
    QVERIFY2(port != 0, service.output().constData());

    Client client(port);
    QVERIFY(client.waitConnected());
    QCOMPARE(client.ask("#PASS:" + secret + "\n"), QByteArray("#CMD:LOGIN OK"));
    QVERIFY(!service.output().contains(secret));
}

void DemoServiceTest::programRefusesBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("complaint");

    QTest::newRow("no password") << QStringList{"--port", "0"}
                                 << QByteArray("a password is required");
    QTest::newRow("empty password")
        << QStringList{"--port", "0", "--password", ""} << QByteArray("must not be empty");
    QTest::newRow("both passwords")
        << QStringList{"--port", "0", "--password", "a", "--password-file", "/dev/null"}
        << QByteArray("not both");
    QTest::newRow("missing password file")
        << QStringList{"--port", "0", "--password-file", "/nonexistent/pw"}
        << QByteArray("cannot read the password file");
    // Held whole, /dev/zero would take all memory; no password is that long.
    QTest::newRow("endless password file")
        << QStringList{"--port", "0", "--password-file", "/dev/zero"}
        << QByteArray("longer than 4096 bytes");
    QTest::newRow("port out of range")
        << QStringList{"--port", "65536", "--password", "a"} << QByteArray("--port needs a number");
    QTest::newRow("port not a number")
        << QStringList{"--port", "x", "--password", "a"} << QByteArray("--port needs a number");
    QTest::newRow("bad listen address")
        << QStringList{"--port", "0", "--password", "a", "--listen", "nowhere"}
        << QByteArray("--listen needs an IP address");
    QTest::newRow("advert port out of range")
        << QStringList{"--port", "0", "--advert-port", "65536", "--password", "a"}
        << QByteArray("--advert-port needs a number");
    QTest::newRow("advert port not a number")
        << QStringList{"--port", "0", "--advert-port", "web", "--password", "a"}
        << QByteArray("--advert-port needs a number");
    QTest::newRow("idle time-out of zero")
        << QStringList{"--port", "0", "--password", "a", "--idle-timeout", "0"}
        << QByteArray("--idle-timeout needs a number of seconds from 1 to 86400");
    QTest::newRow("idle time-out beyond a day")
        << QStringList{"--port", "0", "--password", "a", "--idle-timeout", "86401"}
        << QByteArray("--idle-timeout needs a number of seconds from 1 to 86400");
    QTest::newRow("idle time-out not a number")
        << QStringList{"--port", "0", "--password", "a", "--idle-timeout", "10m"}
        << QByteArray("--idle-timeout needs a number of seconds from 1 to 86400");
    QTest::newRow("password beyond Windows-1252")
        << QStringList{"--port", "0", "--password", QStringLiteral("\u0100")}
        << QByteArray("Windows-1252");
    QTest::newRow("no connection at all")
        << QStringList{"--port", "0", "--password", "a", "--max-connections", "0"}
        << QByteArray("--max-connections needs a number");
    QTest::newRow("connections not a number")
        << QStringList{"--port", "0", "--password", "a", "--max-connections", "many"}
        << QByteArray("--max-connections needs a number");
    QTest::newRow("no connection for a peer")
        << QStringList{"--port", "0", "--password", "a", "--max-connections-per-peer", "0"}
        << QByteArray("--max-connections-per-peer needs a number from 1 to 100000, not \"0\"");
    QTest::newRow("more connections for a peer than anyone may hold")
        << QStringList{"--port", "0", "--password", "a", "--max-connections-per-peer", "100001"}
        << QByteArray("--max-connections-per-peer needs a number from 1 to 100000");
    QTest::newRow("no wrong password at all")
        << QStringList{"--port", "0", "--password", "a", "--wrong-passwords-per-minute", "0"}
        << QByteArray("--wrong-passwords-per-minute needs a number from 1 to 100000, not \"0\"");
    QTest::newRow("wrong passwords not a number")
        << QStringList{"--port", "0", "--password", "a", "--wrong-passwords-per-minute", "-1"}
        << QByteArray("--wrong-passwords-per-minute needs a number from 1 to 100000");
}

void DemoServiceTest::programRefusesBadOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, complaint);

    ServiceProcess service(arguments);
    QVERIFY(service.waitFinished());
    QCOMPARE(service.process().exitStatus(), QProcess::NormalExit);
    QVERIFY(service.process().exitCode() != 0);
    const QByteArray errors = service.process().readAllStandardError();
    QVERIFY2(errors.contains(complaint), errors.constData());
    QVERIFY(!service.output().contains("listening on"));
}

void DemoServiceTest::programStopsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
#ifdef Q_OS_UNIX
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
#endif
}

void DemoServiceTest::programStopsCleanlyOnSignal()
{
#ifndef Q_OS_UNIX
    QSKIP("stop signals are a Unix matter");
#else
    QFETCH(int, signalNumber);

    ServiceProcess service({"--port", "0", "--advert-port", "0", "--password", "a"});
    const quint16 port = service.waitListening();
    QVERIFY(port != 0);
    // A connected client must not keep the program from stopping.
    Client client(port);
    QVERIFY(client.waitConnected());
    QVERIFY(service.waitOutputContains(" connected\n"));

    QCOMPARE(::kill(pid_t(service.process().processId()), signalNumber), 0);
    QVERIFY(service.waitFinished());
    QCOMPARE(service.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.process().exitCode(), 0);
    QVERIFY(service.output().endsWith("stopping\nstopped\n"));
#endif
}

void DemoServiceTest::programServesAdvertPage()
{
    ServiceProcess service({"--port", "0", "--advert-port", "0", "--password", "a"});
    const quint16 advertPort = service.waitAdvertListening();
    QVERIFY2(advertPort != 0, service.output().constData());
    QVERIFY(service.waitListening() != 0);

    const HttpReply page = httpExchange(advertPort, pageRequest());
    QCOMPARE(page.statusLine, QByteArray("HTTP/1.0 200 OK"));
    QCOMPARE(page.body, AdvertPageServer::page());
    const HttpReply missing = httpExchange(advertPort, pageRequest("/other.html"));
    QCOMPARE(missing.statusLine, QByteArray("HTTP/1.0 404 Not Found"));

    QVERIFY(service.waitOutputContains(missing.peer +
                                       " http GET /other.html HTTP/1.1 -> 404 Not Found\n"));
    QVERIFY(
        service.output().contains("\n" + page.peer + " http GET /pub.html HTTP/1.1 -> 200 OK\n"));
}

// Playing a fleet: more connections than the default limit, all made at once (more than a
// listen queue of Qt's default size takes), and each of them served.
void DemoServiceTest::programHoldsAsManyConnectionsAsToldTo()
{
    const int count = DemoService::maxSessions * 2;
    ServiceProcess service({"--port", "0", "--advert-port", "0", "--password", "a",
                            "--max-connections", QString::number(count),
                            "--max-connections-per-peer", QString::number(count)});
    const quint16 port = service.waitListening();
    QVERIFY2(port != 0, service.output().constData());

    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<Client>(port));
    }
    for (const auto &client : clients) {
        QVERIFY(client->waitConnected());
        client->send("#PASS:a");
    }
    for (const auto &client : clients) {
        QTRY_VERIFY(client->socket().bytesAvailable() > 0);
        QCOMPARE(client->socket().readAll(), QByteArray("#CMD:LOGIN OK"));
    }
    QVERIFY(!service.output().contains("too many connections"));

    const Client beyond(port);
    QVERIFY(service.waitOutputContains("too many connections"));
}

void DemoServiceTest::programCapsConnectionsPerPeer()
{
    ServiceProcess service({"--port", "0", "--advert-port", "0", "--password", "a",
                            "--max-connections-per-peer", "2"});
    const quint16 port = service.waitListening();
    QVERIFY2(port != 0, service.output().constData());

    Client first(port);
    QVERIFY(first.waitConnected());
    QVERIFY(service.waitOutputContains(first.peer() + " connected\n"));
    Client second(port);
    QVERIFY(second.waitConnected());
    QVERIFY(service.waitOutputContains(second.peer() + " connected\n"));
    QCOMPARE(second.ask("#PASS:a"), accepted);

    // Another address of loopback's is the same peer: it takes the place of the oldest that has
    // not logged in, and of no other.
    Client third(port, loopbackPeer(1));
    QVERIFY(third.waitConnected());
    QVERIFY(service.waitOutputContains(first.peer() +
                                       " -- too many connections from 127.0.0.0/8 (2): the "
                                       "oldest not logged in, closed for a newer one\n"));
    QCOMPARE(third.ask("#PASS:a"), accepted);
    QCOMPARE(second.socket().state(), QAbstractSocket::ConnectedState);

    // Both of its places logged in: the next one is turned away.
    const Client fourth(port, loopbackPeer(2));
    QVERIFY(service.waitOutputContains(" -- too many connections from 127.0.0.0/8 (2), every "
                                       "one logged in: closing this one\n"));
    QCOMPARE(second.ask("#CMD:CONFIG").left(8), QByteArray("#CONFIG:"));
}

// Sixteen idle connections from each of four addresses of 127.0.0.0/8 fill its sixty-four
// places; gorvath-ctl, connecting after them, must not be locked out: 127.0.0.0/8 counts as one
// peer, whose oldest idle connection makes room.
void DemoServiceTest::programIsNotLockedOutByLoopbackAddresses()
{
    ServiceProcess service({"--port", "0", "--advert-port", "0", "--password", "a"});
    const quint16 port = service.waitListening();
    QVERIFY2(port != 0, service.output().constData());

    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < DemoService::maxSessions; ++i) {
        idle.push_back(std::make_unique<Client>(port, loopbackPeer(1 + i % 4)));
    }
    // Some of them are closed before they see that they are connected.
    QVERIFY(QTest::qWaitFor(
        [&] { return service.output().count(" connected\n") >= DemoService::maxSessions; },
        timeoutMs));

    Client client(port);
    QVERIFY(client.waitConnected());
    QCOMPARE(client.ask("#PASS:a"), accepted);
    QVERIFY(client.ask("#CMD:CONFIG").startsWith("#CONFIG:"));
    const QByteArray output = service.output();
    QVERIFY2(!output.contains("every one logged in"), output.constData());
    QCOMPARE(output.count(" -- too many connections from 127.0.0.0/8 (16): the oldest not "
                          "logged in, closed for a newer one\n"),
             DemoService::maxSessions - DemoService::maxSessionsPerPeer + 1);
}

// The budget as an option: one wrong password a minute, and the next closes its connection,
// from any address of the peer's.
void DemoServiceTest::programTakesItsWrongPasswordBudget()
{
    ServiceProcess service({"--port", "0", "--advert-port", "0", "--password", "a",
                            "--wrong-passwords-per-minute", "1"});
    const quint16 port = service.waitListening();
    QVERIFY2(port != 0, service.output().constData());

    Client first(port);
    QVERIFY(first.waitConnected());
    QCOMPARE(first.ask("#PASS:guess1"), refused);
    Client second(port, loopbackPeer(3));
    QVERIFY(second.waitConnected());
    QCOMPARE(second.ask("#PASS:guess2"), refused);
    QTRY_COMPARE(second.socket().state(), QAbstractSocket::UnconnectedState);
    QVERIFY(service.waitOutputContains(second.peer() +
                                       " -- beyond the whole service's budget of wrong passwords "
                                       "(1 a minute), closing\n"));
    QCOMPARE(first.socket().state(), QAbstractSocket::ConnectedState);
    QCOMPARE(first.ask("#PASS:a"), accepted);
}

void DemoServiceTest::programRefusesTakenAdvertPort()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const QString taken = QString::number(holder.serverPort());

    ServiceProcess service({"--port", "0", "--advert-port", taken, "--password", "a"});
    QVERIFY(service.waitFinished());
    QVERIFY(service.process().exitCode() != 0);
    const QByteArray errors = service.process().readAllStandardError();
    QVERIFY2(errors.contains("cannot listen on 127.0.0.1 port " + taken.toLatin1() +
                             " for the advertisement page"),
             errors.constData());
    QVERIFY(!service.output().contains("listening on"));
}

void DemoServiceTest::programClosesSilentAndIdleConnections()
{
    ServiceProcess service(
        {"--port", "0", "--advert-port", "0", "--password", "a", "--idle-timeout", "2"});
    const quint16 port = service.waitListening();
    QVERIFY2(port != 0, service.output().constData());

    // Started before the connection, so that it cannot start after the service's own wait.
    QElapsedTimer sinceConnecting;
    sinceConnecting.start();
    Client silent(port);
    QVERIFY(silent.waitConnected());
    Client idle(port);
    QVERIFY(idle.waitConnected());
    QCOMPARE(idle.ask("#PASS:a"), QByteArray("#CMD:LOGIN OK"));

    QTRY_COMPARE_WITH_TIMEOUT(idle.socket().state(), QAbstractSocket::UnconnectedState, timeoutMs);
    QVERIFY(service.waitOutputContains(idle.peer() + " -- idle for 2 s, closing\n"));
    QCOMPARE(silent.socket().state(), QAbstractSocket::ConnectedState);

    // The real time to log in.
    QTRY_COMPARE_WITH_TIMEOUT(silent.socket().state(), QAbstractSocket::UnconnectedState, 20000);
    QVERIFY2(sinceConnecting.elapsed() >= 9900,
             qPrintable(QString::number(sinceConnecting.elapsed())));
    QVERIFY(service.waitOutputContains(silent.peer() + " -- no login within 10 s, closing\n"));
}

QTEST_GUILESS_MAIN(DemoServiceTest)
#include "tst_demo_service.moc"
