// The demo service, tested the way the client meets it: real sockets on loopback, against the
// service running in this process and against the real program.

#include "advert_page.h"
#include "demo_service.h"
#include "password.h"
#include "service_state.h"
#include "test_paths.h"
#include "wire_log.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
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
using demo::ServiceState;

namespace {

constexpr int timeoutMs = 5000;
const QByteArray password = "open sesame";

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

// A client as the real one behaves: one message at a time, and a reply read in one piece.
class Client
{
public:
    explicit Client(quint16 port) { m_socket.connectToHost(QHostAddress::LocalHost, port); }

    [[nodiscard]] bool waitConnected()
    {
        const bool connected = QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
        // Kept: a socket that the service has closed no longer knows its port.
        m_peer = "127.0.0.1:" + QByteArray::number(m_socket.localPort());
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
    void connectionsBeyondTheLimitAreClosed();

    // What one peer may hold, in this process with short time-outs.
    void loginTimeout_data();
    void loginTimeout();
    void idleConnectionsDoNotLockOthersOut();
    void wrongPasswordsCloseTheConnection_data();
    void wrongPasswordsCloseTheConnection();
    void idleLoggedInConnectionIsClosed();
    void unreadRepliesCloseTheConnection();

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

private:
    // Waits until the service has handled one more message from `client`.
    [[nodiscard]] bool sendAndWaitHandled(Client &client, const QByteArray &message);
    [[nodiscard]] int handledCount(const Client &client) const;
    [[nodiscard]] bool logContains(const QByteArray &text) const;
    [[nodiscard]] std::unique_ptr<Client> loggedInClient();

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

bool DemoServiceTest::sendAndWaitHandled(Client &client, const QByteArray &message)
{
    const int before = handledCount(client);
    client.send(message);
    return QTest::qWaitFor([&] { return handledCount(client) > before; }, timeoutMs);
}

std::unique_ptr<Client> DemoServiceTest::loggedInClient()
{
    auto client = std::make_unique<Client>(m_service->serverPort());
    if (!client->waitConnected() || client->ask("#PASS:" + password) != "#CMD:LOGIN OK") {
        return nullptr;
    }
    return client;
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
    std::vector<std::unique_ptr<Client>> clients;
    clients.reserve(24);
    for (int i = 0; i < 24; ++i) {
        clients.push_back(std::make_unique<Client>(m_service->serverPort()));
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

void DemoServiceTest::connectionsBeyondTheLimitAreClosed()
{
    std::vector<std::unique_ptr<Client>> clients;
    const int extra = 3;
    clients.reserve(DemoService::maxSessions + extra);
    for (int i = 0; i < DemoService::maxSessions + extra; ++i) {
        clients.push_back(std::make_unique<Client>(m_service->serverPort()));
    }
    const auto closedCount = [&clients] {
        return int(std::count_if(clients.cbegin(), clients.cend(), [](const auto &client) {
            return client->socket().state() == QAbstractSocket::UnconnectedState;
        }));
    };
    QTRY_COMPARE(m_service->sessionCount(), DemoService::maxSessions);
    QTRY_COMPARE(closedCount(), extra);
    QVERIFY(logContains("too many connections"));

    clients.clear();
    QTRY_COMPARE(m_service->sessionCount(), 0);
    const std::unique_ptr<Client> fresh = loggedInClient();
    QVERIFY(fresh);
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

void DemoServiceTest::idleConnectionsDoNotLockOthersOut()
{
    m_service->setLoginTimeout(std::chrono::milliseconds(2000));
    std::vector<std::unique_ptr<Client>> idle;
    idle.reserve(DemoService::maxSessions);
    for (int i = 0; i < DemoService::maxSessions; ++i) {
        idle.push_back(std::make_unique<Client>(m_service->serverPort()));
    }
    for (const auto &client : idle) {
        QVERIFY(client->waitConnected());
    }
    QTRY_COMPARE(m_service->sessionCount(), DemoService::maxSessions);

    // Every place is taken by a connection that never logs in: the next one is turned away ...
    Client turnedAway(m_service->serverPort());
    QTRY_COMPARE(turnedAway.socket().state(), QAbstractSocket::UnconnectedState);
    QVERIFY(logContains(" -- too many connections, closing this one"));

    // ... but only until their time to log in is up.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->sessionCount(), 0, timeoutMs);
    for (const auto &client : idle) {
        QVERIFY2(m_log.contains(client->peer() + " -- no login within 2 s, closing"),
                 client->peer().constData());
    }
    const std::unique_ptr<Client> fresh = loggedInClient();
    QVERIFY(fresh);
    QCOMPARE(fresh->ask("#CMD:CONFIG"), initialConfig);
}

void DemoServiceTest::wrongPasswordsCloseTheConnection_data()
{
    QTest::addColumn<QByteArrayList>("guesses");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<bool>("closed");

    const QByteArray refused = "#CMD:LOGIN ERROR";
    QTest::newRow("three wrong") << QByteArrayList{"guess1", "guess2", "guess3"}
                                 << refused.repeated(3) << true;
    // Only the first three get an answer; the rest come after the close.
    QByteArrayList many;
    for (int i = 1; i <= 12; ++i) {
        many.append("guess" + QByteArray::number(i));
    }
    QTest::newRow("twelve wrong in a row") << many << refused.repeated(3) << true;
    QTest::newRow("two wrong, then the right one")
        << QByteArrayList{"guess1", "guess2", password} << refused.repeated(2) + "#CMD:LOGIN OK"
        << false;
}

void DemoServiceTest::wrongPasswordsCloseTheConnection()
{
    QFETCH(QByteArrayList, guesses);
    QFETCH(QByteArray, replies);
    QFETCH(bool, closed);

    Client client(m_service->serverPort());
    QVERIFY(client.waitConnected());
    QByteArray received;
    const auto receive = [&client, &received] { received += client.socket().readAll(); };
    for (qsizetype i = 0; i < guesses.size(); ++i) {
        if (i < DemoService::maxWrongPasswords) {
            QVERIFY(sendAndWaitHandled(client, "#PASS:" + guesses.at(i)));
        } else {
            // No longer waited for: nothing handles them. The pause keeps them apart.
            client.send("#PASS:" + guesses.at(i));
            QTest::qWait(int(DemoService::messageGap.count()) * 3);
        }
        receive();
    }

    const QByteArray closing = client.peer() + " -- 3 wrong passwords, closing";
    if (closed) {
        QVERIFY(QTest::qWaitFor(
            [&] {
                receive();
                return client.socket().state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs));
        receive();
        QCOMPARE(received, replies);
        QVERIFY2(m_log.contains(closing), m_log.join('\n').constData());
        QCOMPARE(handledCount(client), DemoService::maxWrongPasswords);
        QTRY_COMPARE(m_service->sessionCount(), 0);
    } else {
        QVERIFY(QTest::qWaitFor(
            [&] {
                receive();
                return received.size() >= replies.size();
            },
            timeoutMs));
        QCOMPARE(received, replies);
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
    // The file holds the bytes as they travel, so an 8-bit letter is one byte.
    const QByteArray secret = "fichier-\xE9t\xE9";
    file.write(secret + "\n");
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
                            "--max-connections", QString::number(count)});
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
