// The connection controller in the real window, against a loopback service that each test
// scripts, and against the demo service: what goes on the wire and when, what each reply does,
// both ways a connection ends, and every failure that loopback can produce.
#include "app/error_guard.h"
#include "app/tform1.h"
#include "common/cp1252.h"
#include "common/timers.h"
#include "connection/client_socket.h"
#include "connection/failure_texts.h"
#include "connection/protocol.h"
#include "demo_program.h"
#include "heartbeat.h"
#include "memory_search.h"
#include "scripted_service.h"
#include "test_paths.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The connection tests' window: the numbered language text, the short test delays.
const QByteArray kLanguage = NumberedLanguageText("e");

// The enabled flag of every control that an end of connection switches, by name.
QMap<QString, bool> EnabledFlags(const TForm1 &form)
{
    QMap<QString, bool> flags;
    for (QWidget *control :
         {static_cast<QWidget *>(form.Button1), static_cast<QWidget *>(form.Button2),
          static_cast<QWidget *>(form.Button3), static_cast<QWidget *>(form.Button4),
          static_cast<QWidget *>(form.Button5), static_cast<QWidget *>(form.Edit6)})
        flags.insert(control->objectName(), control->isEnabled());
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number)
        flags.insert(form.CheckBox(number)->objectName(), form.CheckBox(number)->isEnabled());
    return flags;
}

// The window as a received configuration leaves it: every switched control enabled but
// Button1. The end sets are checked against this start.
void ShowConnectedLook(TForm1 &form)
{
    for (QWidget *control :
         {static_cast<QWidget *>(form.Button2), static_cast<QWidget *>(form.Button3),
          static_cast<QWidget *>(form.Button4), static_cast<QWidget *>(form.Button5),
          static_cast<QWidget *>(form.Edit6)})
        control->setEnabled(true);
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number)
        form.CheckBox(number)->setEnabled(true);
    form.Button1->setEnabled(false);
}

enum class EndSet
{
    Disconnect,
    Full
};

// The flags that an end set leaves on a window that showed the connected look.
QMap<QString, bool> AfterEndSet(EndSet set)
{
    const bool full = set == EndSet::Full;
    QMap<QString, bool> flags{{"Button1", true},  {"Button2", false}, {"Button3", false},
                              {"Button4", false}, {"Button5", !full}, {"Edit6", false}};
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number)
        flags.insert(QStringLiteral("CheckBox%1").arg(number), number >= 19 && !full);
    return flags;
}

QString Differences(const QMap<QString, bool> &actual, const QMap<QString, bool> &expected)
{
    QStringList differences;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (actual.value(it.key()) != it.value())
            differences << QStringLiteral("%1 %2").arg(
                it.key(), actual.value(it.key()) ? "enabled" : "disabled");
    }
    return differences.join(QStringLiteral(", "));
}

QString ErrorBox(const Bytes &description)
{
    return toQString(ErrorBoxText(description));
}

// Connects and waits for the login message.
void LoggedOn(TestWindow &client, ScriptedService &service, const QString &password = "pw")
{
    QVERIFY(service.listening());
    client.connectTo(service, password);
    QTRY_COMPARE(service.received, "#PASS:" + password.toLatin1());
}

// A service that takes its time reading: a plain listening socket with a small receive buffer,
// so that what the client sends waits on the client's side until the service reads. It tells
// how the connection ended, which a QTcpSocket cannot: an orderly close or a reset.
class SlowReader
{
public:
    SlowReader()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_listening =
            ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::listen(m_listener, 1) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0;
        m_port = ntohs(address.sin_port);
    }
    ~SlowReader()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_listener);
    }

    bool listening() const { return m_listening; }
    quint16 port() const { return m_port; }

    // Takes the connection once the client has made it; false while there is none.
    bool accepted()
    {
        if (m_peer < 0)
            m_peer = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return m_peer >= 0;
    }
    void send(const QByteArray &text)
    {
        QCOMPARE(::send(m_peer, text.constData(), size_t(text.size()), MSG_NOSIGNAL),
                 ssize_t(text.size()));
    }
    // Reads what has arrived; true once the connection has ended, with `reset` telling how.
    bool readEnded()
    {
        if (m_ended)
            return true;
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::recv(m_peer, buffer, sizeof buffer, 0);
            if (got > 0) {
                received.append(buffer, got);
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            if (got < 0 && errno == EINTR)
                continue;
            reset = got < 0 && errno == ECONNRESET;
            m_ended = true;
            return true;
        }
    }

    // What has arrived and was not read yet.
    int unread() const
    {
        int bytes = 0;
        return m_peer >= 0 && ::ioctl(m_peer, FIONREAD, &bytes) == 0 ? bytes : 0;
    }

    QByteArray received;
    bool reset = false;

private:
    int m_listener = -1;
    int m_peer = -1;
    quint16 m_port = 0;
    bool m_listening = false;
    bool m_ended = false;
};

// How many copies of `secret`, as 8-bit text, this process's private writable memory holds. The
// search holds the secret only as the UTF-16 text it is given, so it adds no copy of its own.
int EightBitCopiesInMemory(QStringView secret)
{
    if (secret.isEmpty())
        return -1;
    return CountInPrivateMemory(0, secret.size(), [&](const char *at) {
        for (qsizetype i = 0; i < secret.size(); ++i) {
            if (static_cast<unsigned char>(at[i]) != secret[i].unicode())
                return false;
        }
        return true;
    });
}

} // namespace

class ConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qApp->setQuitOnLastWindowClosed(false);
    }
    void init()
    {
        // Sends on a closed connection or of an empty text must stay silent, and so must
        // everything else here.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void wholeRoadOfOneConnectionOnTheWire();
    void refusalShowsEntryFourAndClosesOnlyAfterTheBox_data();
    void refusalShowsEntryFourAndClosesOnlyAfterTheBox();
    void refusalWithAShortLanguageTextShowsAFallback();
    void refusalWithAConfigurationClosesThenAppliesIt();
    void serviceClosingWhileRefusalIsShownEndsTheConnectionOnce();
    void repliesReactInTheirOrder_data();
    void repliesReactInTheirOrder();
    void configurationInTwoReadsKeepsThePieceWithTheMarker();
    void secondAcceptanceSendsNothingMore();
    void button1AgainWhileConnectedEmptiesTheHoldersOnly();
    void armingAnArmedTimerDoesNotRestartIt();
    void armingTheArmedLoginTimerDoesNotRestartIt();
    void connectionAndLanguageLeaveTheReloadScheduleAlone();
    void endOfConnection_data();
    void endOfConnection();
    void closedByServiceThenButton5AppliesTheFullSetOnly();
    void refusedConnectionShowsAsyncErrorOnly();
    void unknownNameAppliesDisconnectSetThenShowsLookupError();
    void emptyAddressAppliesDisconnectSetOnceThenFails();
    void portThatIsNoPortOpensNothing_data();
    void portThatIsNoPortOpensNothing();
    void changeWhileConnected_data();
    void changeWhileConnected();
    void resetByPeerShowsAsyncErrorAndAppliesDisconnectSet();
    void failedSendEndsTheTimerHandlerAndKeepsItArmed();
    void failedSendInAHandler_data();
    void failedSendInAHandler();
    void failedReadAppliesTheDisconnectSetThenShowsTheBox();
    void sendsThatHaveNothingToDoAreSilent();
    void passwordLeavesNoCopyOnceSent();
    void longMessageArrivesWholeAndBeforeTheNext();
    void button1WhileConnectingAbandonsTheEarlierAttempt();
    void button1WhileResolvingAbandonsTheEarlierAttempt();
    void closingTheWindowDropsTheConnectionQuietly();
    void endWithAMessageHalfSentIsAnAbort_data();
    void endWithAMessageHalfSentIsAnAbort();
    void numericAddressNeedsNoLookup();
    void hungLookupsHoldNothingUp();
    void quittingWhileLookupsHangEndsAtOnce();
    void deadNameServerEndToEnd();
    void demoServiceAtTheRealDelays();
    void demoServiceRefusesAWrongPassword();
};

void ConnectionTest::wholeRoadOfOneConnectionOnTheWire()
{
    ScriptedService service;
    QVERIFY(service.listening());
    TestWindow client(kLanguage);
    client.form->Timer1->setInterval(300);
    client.connectTo(service, "first");
    // The holders lose their placeholders before anything could send or decode them.
    QCOMPARE(client.form->Edit4.text(), Bytes());
    QCOMPARE(client.form->Edit5.text(), Bytes());

    QTRY_COMPARE(service.connections, 1);
    QVERIFY(client.form->Timer1->isActive());
    QCOMPARE(service.received, QByteArray()); // nothing before the login delay
    // The password goes out as the box reads when the timer fires.
    client.form->Edit3->setText(QStringLiteral("s\u00E9same"));
    QTRY_COMPARE(service.reads, QList<QByteArray>{"#PASS:s\xE9same"});
    QVERIFY(!client.form->Timer1->isActive());

    QVERIFY(client.handled(service, "#CMD:LOGIN OK"));
    QCOMPARE(client.form->Edit4.text(), Bytes(wire::kConfigCommand));
    QVERIFY(client.form->Timer2->isActive());
    QTRY_COMPARE(service.reads, (QList<QByteArray>{"#PASS:s\xE9same", "#CMD:CONFIG"}));
    QVERIFY(!client.form->Timer2->isActive());

    const QByteArray config = "reply " + ConfigMessage() + " tail";
    QVERIFY(client.handled(service, config));
    QCOMPARE(client.form->Edit5.text(), config.toStdString());
    QVERIFY(!client.form->Timer2->isActive());
    QCOMPARE(service.reads.size(), 2);
    QCOMPARE(client.form->Timer1->interval(), 300); // the window's timers keep their interval
}

void ConnectionTest::refusalShowsEntryFourAndClosesOnlyAfterTheBox_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("Windows-1252") << NumberedLanguageText("f\xE9") << QStringLiteral(u"fé4");
    const QByteArray cyrillicAndPolish = "\xD0\xBB\xC5\x82"; // "лł" in UTF-8
    QTest::newRow("UTF-8") << "\xEF\xBB\xBF" + NumberedLanguageText(cyrillicAndPolish)
                           << QStringLiteral(u"лł4");
    // The mark alone before the first ";" is entry 0: the refusal is still the fifth entry.
    QTest::newRow("UTF-8, the mark alone before the first ;")
        << "\xEF\xBB\xBF" +
               NumberedLanguageText(cyrillicAndPolish).mid(cyrillicAndPolish.size() + 1)
        << QStringLiteral(u"лł4");
}

void ConnectionTest::refusalShowsEntryFourAndClosesOnlyAfterTheBox()
{
    QFETCH(QByteArray, language);
    QFETCH(QString, refusal);
    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    // The refusal text follows the language loaded last, not the one at start.
    client.form->LoadLanguageFile(client.folder->write("lang/FR.txt", language));
    ShowConnectedLook(*client.form);

    bool openWhileShown = false;
    bool disconnectSetWhileShown = true;
    client.prompts.whileMessageOpen = [&] {
        openWhileShown = client.form->ClientSocket1.isActive();
        disconnectSetWhileShown = client.disconnects->count() > 0;
        // The box is modal, yet socket events and timer ticks go on: an acceptance read now
        // arms Timer2, whose tick sends the pending command on the still open connection.
        service.send("#CMD:LOGIN OK");
        QTRY_COMPARE(service.received, QByteArray("#PASS:pw#CMD:CONFIG"));
    };
    QVERIFY(client.handled(service, "#CMD:LOGIN ERROR"));

    QCOMPARE(client.prompts.messages.size(), 1u);
    QCOMPARE(client.prompts.messages[0].caption, QStringLiteral("Gorvath Varnholt Client"));
    QCOMPARE(client.prompts.messages[0].text, refusal);
    QVERIFY(openWhileShown);
    QVERIFY(!disconnectSetWhileShown);
    QCOMPARE(service.received, QByteArray("#PASS:pw#CMD:CONFIG"));

    QVERIFY(!client.form->ClientSocket1.isActive());
    QCOMPARE(client.disconnects->count(), 1);
    const QString wrong = Differences(EnabledFlags(*client.form), AfterEndSet(EndSet::Disconnect));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QTRY_VERIFY(service.peerClosed);
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
}

void ConnectionTest::refusalWithAShortLanguageTextShowsAFallback()
{
    ScriptedService service;
    TestWindow client("one;two;three");
    LoggedOn(client, service);
    QVERIFY(client.handled(service, "#CMD:LOGIN ERROR"));
    QCOMPARE(client.prompts.messages.size(), 1u);
    QCOMPARE(client.prompts.messages[0].text, toQString(connection_failure::kRefusalFallbackText));
    QVERIFY(!client.form->ClientSocket1.isActive());
}

void ConnectionTest::refusalWithAConfigurationClosesThenAppliesIt()
{
    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    // A configuration that decodes whole: the refusal stands after its last field.
    const QByteArray reply = ConfigMessage(QByteArray(57, '1'), "x", "1") + "#CMD:LOGIN ERROR";
    Bytes heldWhileShown = "not shown";
    bool editingWhileShown = true;
    client.prompts.whileMessageOpen = [&] {
        heldWhileShown = client.form->Edit5.text();
        editingWhileShown = client.form->Button2->isEnabled();
    };
    Bytes heldAtTheClose = "not closed";
    QObject scope;
    QObject::connect(&client.form->ClientSocket1, &ClientSocket::disconnected, &scope,
                     [&] { heldAtTheClose = client.form->Edit5.text(); });
    QVERIFY(client.handled(service, reply));

    // The box, the close once it is dismissed, and only then the configuration.
    QCOMPARE(client.prompts.messages.size(), 1u);
    QCOMPARE(heldWhileShown, Bytes());
    QVERIFY(!editingWhileShown);
    QCOMPARE(heldAtTheClose, Bytes());
    QCOMPARE(client.disconnects->count(), 1);
    QVERIFY(!client.form->ClientSocket1.isActive());
    QTRY_VERIFY(service.peerClosed);

    // The editing set lands on the closed connection, over the disconnect set.
    QCOMPARE(client.form->Edit5.text(), reply.toStdString());
    QMap<QString, bool> editing;
    for (const char *name : {"Button2", "Button4", "Button5", "Edit6"})
        editing.insert(QLatin1String(name), true);
    editing.insert(QStringLiteral("Button1"), false);
    editing.insert(QStringLiteral("Button3"), false);
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number)
        editing.insert(QStringLiteral("CheckBox%1").arg(number), true);
    const QString wrong = Differences(EnabledFlags(*client.form), editing);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(client.ticks(), QByteArray(57, '1'));
    QCOMPARE(client.form->Edit6->text(), QStringLiteral("x"));
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
}

void ConnectionTest::serviceClosingWhileRefusalIsShownEndsTheConnectionOnce()
{
    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    client.prompts.whileMessageOpen = [&] {
        service.close();
        QTRY_COMPARE(client.disconnects->count(), 1);
    };
    QVERIFY(client.handled(service, "#CMD:LOGIN ERROR"));
    QCOMPARE(client.prompts.messages.size(), 1u);
    // The close after the box finds the connection already ended.
    QCOMPARE(client.disconnects->count(), 1);
    QVERIFY(!client.form->ClientSocket1.isActive());
    QVERIFY(client.prompts.errors.empty());
}

void ConnectionTest::repliesReactInTheirOrder_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("configuration");
    QTest::addColumn<QByteArray>("sentAfterLogin");

    QTest::newRow("acceptance in lower case") << QByteArray("welcome #cmd:login ok") << false
                                              << true << false << QByteArray("#CMD:CONFIG");
    QTest::newRow("acceptance without command marker")
        << QByteArray("LOGIN OK") << false << false << false << QByteArray();
    QTest::newRow("refusal, then acceptance")
        << QByteArray("#CMD:LOGIN ERROR / LOGIN OK") << true << true << false << QByteArray();
    QTest::newRow("acceptance and configuration together")
        << "#CMD:LOGIN OK" + ConfigMessage() << false << true << true << QByteArray("#CMD:CONFIG");
    QTest::newRow("config command echoed")
        << QByteArray("#CMD:CONFIG") << false << false << false << QByteArray();
    QTest::newRow("save message echoed")
        << QByteArray("#CONFIGSAV:1#0#x") << false << false << false << QByteArray();
}

void ConnectionTest::repliesReactInTheirOrder()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, refused);
    QFETCH(bool, accepted);
    QFETCH(bool, configuration);
    QFETCH(QByteArray, sentAfterLogin);

    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    Bytes pendingWhileRefusalShown = "not shown";
    client.prompts.whileMessageOpen = [&] { pendingWhileRefusalShown = client.form->Edit4.text(); };
    QVERIFY(client.handled(service, reply));

    QCOMPARE(client.prompts.messages.size(), refused ? 1u : 0u);
    if (refused) // the refusal is handled before the acceptance in the same text
        QCOMPARE(pendingWhileRefusalShown, Bytes());
    QCOMPARE(client.form->ClientSocket1.isActive(), !refused);
    QCOMPARE(client.form->Edit4.text(), accepted ? Bytes(wire::kConfigCommand) : Bytes());
    QCOMPARE(client.form->Edit5.text(), configuration ? reply.toStdString() : Bytes());

    // A timer armed on a closed connection still ticks once, sends nothing and disarms.
    QTRY_VERIFY(!client.form->Timer2->isActive());
    QTRY_COMPARE(service.received, "#PASS:pw" + sentAfterLogin);
    if (!client.form->ClientSocket1.isActive())
        QTRY_VERIFY(service.peerClosed);
}

void ConnectionTest::configurationInTwoReadsKeepsThePieceWithTheMarker()
{
    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    const QByteArray config = ConfigMessage();
    const QByteArray first = config.left(30);
    QVERIFY(client.handled(service, first));
    QCOMPARE(client.form->Edit5.text(), first.toStdString());
    QVERIFY(client.handled(service, config.mid(30)));
    QCOMPARE(client.form->Edit5.text(), first.toStdString());
}

void ConnectionTest::secondAcceptanceSendsNothingMore()
{
    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    QVERIFY(client.handled(service, "#CMD:LOGIN OK"));
    QTRY_COMPARE(service.received, QByteArray("#PASS:pw#CMD:CONFIG"));

    QVERIFY(client.handled(service, "#CMD:LOGIN OK"));
    QVERIFY(!client.form->Timer2->isActive());
    QSignalSpy ticks(client.form->Timer2, &QTimer::timeout);
    QVERIFY(!ticks.wait(4 * kTestCommandDelayMs));
    QCOMPARE(service.received, QByteArray("#PASS:pw#CMD:CONFIG"));
}

void ConnectionTest::button1AgainWhileConnectedEmptiesTheHoldersOnly()
{
    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    QVERIFY(client.handled(service, "#CMD:LOGIN OK"));
    QTRY_COMPARE(service.received, QByteArray("#PASS:pw#CMD:CONFIG"));
    QVERIFY(client.handled(service, ConfigMessage()));
    ShowConnectedLook(*client.form);
    client.form->Button1->setEnabled(true);
    const QMap<QString, bool> before = EnabledFlags(*client.form);

    client.form->Button1->click();
    QCOMPARE(client.form->Edit4.text(), Bytes());
    QCOMPARE(client.form->Edit5.text(), Bytes());
    QVERIFY(client.form->ClientSocket1.isActive());
    QCOMPARE(EnabledFlags(*client.form), before);
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));

    // With the pending command empty again, the next acceptance arms Timer2 again.
    QVERIFY(client.handled(service, "#CMD:LOGIN OK"));
    QVERIFY(client.form->Timer2->isActive());
    QTRY_COMPARE(service.received, QByteArray("#PASS:pw#CMD:CONFIG#CMD:CONFIG"));
    QCOMPARE(service.connections, 1);
    QVERIFY(!service.peerClosed);
}

void ConnectionTest::armingAnArmedTimerDoesNotRestartIt()
{
    constexpr int delay = 800;
    ScriptedService service;
    TestWindow client(kLanguage);
    client.form->Timer2->setInterval(delay);
    LoggedOn(client, service);

    QVERIFY(client.handled(service, "#CMD:LOGIN OK"));
    QElapsedTimer sinceArmed;
    sinceArmed.start();
    QVERIFY(client.form->Timer2->isActive());
    client.form->Button1->click(); // empties the pending command; Timer2 counts on
    QCOMPARE(client.form->Edit4.text(), Bytes());

    // Half-way through the countdown the pending command changes again and arms Timer2.
    QTimer::singleShot(delay / 2, [&] { service.send("#CMD:LOGIN OK"); });
    QVERIFY(client.reads->wait(5000));
    QCOMPARE(client.form->Edit4.text(), Bytes(wire::kConfigCommand));
    QVERIFY(client.form->Timer2->isActive());
    QVERIFY2(client.form->Timer2->remainingTime() <= delay - sinceArmed.elapsed(),
             qPrintable(QString::number(client.form->Timer2->remainingTime())));

    QTRY_VERIFY(!client.form->Timer2->isActive());
    QTRY_COMPARE(service.received, QByteArray("#PASS:pw#CMD:CONFIG"));
    QVERIFY(service.readTimes.last() - service.readTimes.first() < delay + delay / 4);
}

void ConnectionTest::armingTheArmedLoginTimerDoesNotRestartIt()
{
    constexpr int delay = 800;
    ScriptedService service;
    TestWindow client(kLanguage);
    client.form->Timer1->setInterval(delay);
    client.connectTo(service);
    QTRY_VERIFY(client.form->Timer1->isActive());
    QElapsedTimer sinceArmed;
    sinceArmed.start();
    const qint64 armedAt = service.clock.elapsed();

    // The service drops the connection before the login; Connect again, half-way through the
    // login delay: the new connection arms the armed Timer1, which counts on.
    QTRY_VERIFY(service.peer() != nullptr);
    service.close();
    QTRY_COMPARE(client.disconnects->count(), 1);
    QVERIFY(client.form->Timer1->isActive());
    QTest::qWait(std::max(0, delay / 2 - int(sinceArmed.elapsed())));
    client.form->Button1->click();
    QTRY_VERIFY(client.form->ClientSocket1.isActive());
    QCOMPARE(service.connections, 2);
    QVERIFY(client.form->Timer1->isActive());
    QVERIFY2(client.form->Timer1->remainingTime() <= delay - sinceArmed.elapsed(),
             qPrintable(QString::number(client.form->Timer1->remainingTime())));

    // The login goes out once, on the new connection, when the first countdown ends.
    QTRY_COMPARE(service.received, QByteArray("#PASS:pw"));
    QCOMPARE(service.reads.size(), 1);
    QVERIFY2(service.readTimes.last() - armedAt < delay + delay / 4,
             qPrintable(QString::number(service.readTimes.last() - armedAt)));
    QVERIFY(!client.form->Timer1->isActive());
}

void ConnectionTest::connectionAndLanguageLeaveTheReloadScheduleAlone()
{
    ScriptedService service;
    TestWindow client(kLanguage);
    QElapsedTimer sinceBuilt;
    sinceBuilt.start();
    const int hour = client.form->Timer4->interval();
    QSignalSpy ticks(client.form->Timer4, &QTimer::timeout);
    // Every step takes a while: had it started the hour again, more of it would be left than
    // has passed since the window was built.
    auto scheduleKept = [&](const QString &after) {
        QVERIFY2(client.form->Timer4->isActive(), qPrintable(after));
        QCOMPARE(client.form->Timer4->interval(), hour);
        const qint64 left = client.form->Timer4->remainingTime();
        QVERIFY2(left <= hour - sinceBuilt.elapsed() + 2,
                 qPrintable(QStringLiteral("after %1: %2 ms left, %3 ms after the start")
                                .arg(after)
                                .arg(left)
                                .arg(sinceBuilt.elapsed())));
    };

    LoggedOn(client, service);
    QVERIFY(client.handled(service, "#CMD:LOGIN OK"));
    QTRY_COMPARE(service.received, QByteArray("#PASS:pw#CMD:CONFIG"));
    QVERIFY(client.handled(service, ConfigMessage()));
    scheduleKept(QStringLiteral("connecting"));
    client.form->Button5->click();
    scheduleKept(QStringLiteral("Disconnect"));
    client.connectTo(service);
    QTRY_COMPARE(service.connections, 2);
    QTRY_VERIFY(service.peer() != nullptr);
    service.close();
    QTRY_COMPARE(client.disconnects->count(), 2);
    scheduleKept(QStringLiteral("the service's close"));
    client.prompts.nextFiles << client.folder->write("lang/FR.txt", NumberedLanguageText("f"));
    client.form->Language->trigger();
    QCOMPARE(client.form->Label1->text(), QStringLiteral("f57"));
    scheduleKept(QStringLiteral("loading a language"));
    QCOMPARE(ticks.count(), 0);
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
}

void ConnectionTest::endOfConnection_data()
{
    QTest::addColumn<bool>("byButton5");
    QTest::newRow("closed by the service") << false;
    QTest::newRow("Button5") << true;
}

void ConnectionTest::endOfConnection()
{
    QFETCH(bool, byButton5);
    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    QVERIFY(client.handled(service, "#CMD:LOGIN OK"));
    QVERIFY(client.handled(service, ConfigMessage()));
    client.form->Timer2->setInterval(60000);
    armTimer(client.form->Timer2);
    ShowConnectedLook(*client.form);
    const Bytes pending = client.form->Edit4.text();
    const Bytes config = client.form->Edit5.text();

    if (byButton5) {
        client.form->Button5->click();
        // The disconnected handler ran inside the close, before the click returned.
        QCOMPARE(client.disconnects->count(), 1);
        QTRY_VERIFY(service.peerClosed);
    } else {
        service.close();
        QTRY_COMPARE(client.disconnects->count(), 1);
    }

    QVERIFY(!client.form->ClientSocket1.isActive());
    QCOMPARE(client.form->ClientSocket1.lastError(), 0); // an orderly end is no failure
    const QString wrong = Differences(EnabledFlags(*client.form),
                                      AfterEndSet(byButton5 ? EndSet::Full : EndSet::Disconnect));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Timers and holders are not touched by either end.
    QVERIFY(client.form->Timer2->isActive());
    QCOMPARE(client.form->Edit4.text(), pending);
    QCOMPARE(client.form->Edit5.text(), config);
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
}

void ConnectionTest::closedByServiceThenButton5AppliesTheFullSetOnly()
{
    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    ShowConnectedLook(*client.form);
    service.close();
    QTRY_COMPARE(client.disconnects->count(), 1);
    QVERIFY(client.form->Button1->isEnabled());
    QVERIFY(client.form->Button5->isEnabled());

    client.form->Button5->click();
    QCOMPARE(client.disconnects->count(), 1); // closing a closed socket does nothing more
    const QString wrong = Differences(EnabledFlags(*client.form), AfterEndSet(EndSet::Full));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
}

void ConnectionTest::refusedConnectionShowsAsyncErrorOnly()
{
    TestWindow client(kLanguage);
    ShowConnectedLook(*client.form);
    client.form->Button1->setEnabled(true);
    const ClosedPort closed;
    const quint16 port = closed.port();
    QVERIFY(port != 0);
    client.connectTo(QStringLiteral("127.0.0.1"), QString::number(port));

    QTRY_COMPARE(client.prompts.errors.size(), 1u);
    QCOMPARE(client.prompts.errors[0].caption, QStringLiteral("Gorvath Varnholt Client"));
    QCOMPARE(client.prompts.errors[0].text, ErrorBox(AsyncSocketErrorText(ECONNREFUSED)));
    QCOMPARE(client.form->ClientSocket1.lastError(), ECONNREFUSED);
    QCOMPARE(client.disconnects->count(), 0);
    QVERIFY(client.form->CheckBox(2)->isEnabled()); // the disconnect set was not applied
    QVERIFY(!client.form->ClientSocket1.isActive());
    QVERIFY(!client.form->ClientSocket1.isOpening());
}

void ConnectionTest::unknownNameAppliesDisconnectSetThenShowsLookupError()
{
    TestWindow client(kLanguage);
    ShowConnectedLook(*client.form);
    client.form->Button1->setEnabled(true);
    QString wrongWhileShown = "not shown";
    client.prompts.whileErrorOpen = [&] {
        wrongWhileShown = Differences(EnabledFlags(*client.form), AfterEndSet(EndSet::Disconnect));
    };
    // Longer than a DNS label may be, so no name server is asked.
    client.connectTo(QString(70, QLatin1Char('a')) + ".invalid", QStringLiteral("1200"));

    QTRY_COMPARE(client.prompts.errors.size(), 1u);
    QCOMPARE(client.prompts.errors[0].text,
             ErrorBox(SocketApiErrorText(::gai_strerror(EAI_NONAME), EAI_NONAME, "ASync Lookup")));
    QVERIFY2(wrongWhileShown.isEmpty(), qPrintable(wrongWhileShown));
    QCOMPARE(client.disconnects->count(), 1);
    QVERIFY(!client.form->ClientSocket1.isOpening());
}

void ConnectionTest::emptyAddressAppliesDisconnectSetOnceThenFails()
{
    TestWindow client(kLanguage);
    ShowConnectedLook(*client.form);
    client.form->Button1->setEnabled(true);
    int disconnectsWhileShown = -1;
    client.prompts.whileErrorOpen = [&] { disconnectsWhileShown = client.disconnects->count(); };
    client.connectTo(QString(), QStringLiteral("1200"));

    QCOMPARE(client.prompts.errorTexts(), QStringList{QStringLiteral("Aucune adresse spécifiée.")});
    QCOMPARE(disconnectsWhileShown, 1);
    QCOMPARE(client.disconnects->count(), 1);
    const QString wrong = Differences(EnabledFlags(*client.form), AfterEndSet(EndSet::Disconnect));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(!client.form->ClientSocket1.isOpening());
}

void ConnectionTest::portThatIsNoPortOpensNothing_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");
    const QString notANumber = QStringLiteral("'%1' n'est pas une valeur entière correcte.");
    const QString outOfRange =
        QStringLiteral("'%1' n'est pas un numéro de port correct (1 à 65535)");
    QTest::newRow("empty") << QString() << notANumber.arg(QString());
    QTest::newRow("letters") << QStringLiteral("12ab") << notANumber.arg("12ab");
    QTest::newRow("trailing blank") << QStringLiteral("1200 ") << notANumber.arg("1200 ");
    QTest::newRow("zero") << QStringLiteral("0") << outOfRange.arg(0);
    QTest::newRow("negative") << QStringLiteral("-1") << outOfRange.arg(-1);
    QTest::newRow("above 65535") << QStringLiteral("65536") << outOfRange.arg(65536);
    QTest::newRow("hexadecimal above 65535") << QStringLiteral("$10000") << outOfRange.arg(65536);
}

void ConnectionTest::portThatIsNoPortOpensNothing()
{
    QFETCH(QString, port);
    QFETCH(QString, error);
    TestWindow client(kLanguage);
    ShowConnectedLook(*client.form);
    client.form->Button1->setEnabled(true);
    const QMap<QString, bool> before = EnabledFlags(*client.form);
    client.connectTo(QStringLiteral("LocalHost"), port);

    QCOMPARE(client.prompts.errorTexts(), QStringList{error});
    QVERIFY(!client.form->ClientSocket1.isOpening());
    QCOMPARE(client.disconnects->count(), 0);
    QCOMPARE(EnabledFlags(*client.form), before);
    // The steps before the port stay done.
    QCOMPARE(client.form->Edit4.text(), Bytes());
    QCOMPARE(client.form->Edit5.text(), Bytes());
    QCOMPARE(client.form->ClientSocket1.host(), Bytes("LocalHost"));
    QCOMPARE(client.form->ClientSocket1.address(), Bytes("LocalHost"));
}

void ConnectionTest::changeWhileConnected_data()
{
    QTest::addColumn<QString>("firstServer");
    QTest::addColumn<QString>("secondServer");
    QTest::addColumn<int>("portShift");
    QTest::addColumn<bool>("refused");
    QTest::newRow("other port") << "127.0.0.1"
                                << "127.0.0.1" << 1 << true;
    QTest::newRow("other host") << "127.0.0.1"
                                << "localhost" << 0 << true;
    QTest::newRow("same values") << "127.0.0.1"
                                 << "127.0.0.1" << 0 << false;
    QTest::newRow("same host in other letters") << "localhost"
                                                << "LocalHost" << 0 << false;
}

void ConnectionTest::changeWhileConnected()
{
    QFETCH(QString, firstServer);
    QFETCH(QString, secondServer);
    QFETCH(int, portShift);
    QFETCH(bool, refused);
    ScriptedService service;
    QVERIFY(service.listening());
    TestWindow client(kLanguage);
    client.form->Timer2->setInterval(60000);
    client.connectTo(firstServer, QString::number(service.port()));
    QTRY_COMPARE(service.received, QByteArray("#PASS:pw"));
    QVERIFY(client.handled(service, "#CMD:LOGIN OK"));

    client.connectTo(secondServer, QString::number(service.port() + portShift));
    const QStringList expected{
        QStringLiteral("Modification de valeur impossible lorsque le socket est actif.")};
    QCOMPARE(client.prompts.errorTexts(), refused ? expected : QStringList());
    QCOMPARE(client.form->Edit4.text(), Bytes()); // emptied before the refusal
    QVERIFY(client.form->ClientSocket1.isActive());
    QCOMPARE(client.form->ClientSocket1.port(), int(service.port()));
    QCOMPARE(client.disconnects->count(), 0);
    QCOMPARE(service.connections, 1);
    QVERIFY(!service.peerClosed);
}

void ConnectionTest::resetByPeerShowsAsyncErrorAndAppliesDisconnectSet()
{
    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    ShowConnectedLook(*client.form);
    QString wrongWhileShown = "not shown";
    client.prompts.whileErrorOpen = [&] {
        wrongWhileShown = Differences(EnabledFlags(*client.form), AfterEndSet(EndSet::Disconnect));
    };
    service.reset();

    QTRY_COMPARE(client.prompts.errors.size(), 1u);
    QCOMPARE(client.prompts.errors[0].text, ErrorBox(AsyncSocketErrorText(ECONNRESET)));
    QCOMPARE(client.form->ClientSocket1.lastError(), ECONNRESET);
    QVERIFY2(wrongWhileShown.isEmpty(), qPrintable(wrongWhileShown));
    QCOMPARE(client.disconnects->count(), 1);
    QVERIFY(!client.form->ClientSocket1.isActive());
}

void ConnectionTest::failedSendEndsTheTimerHandlerAndKeepsItArmed()
{
    ScriptedService service;
    QVERIFY(service.listening());
    TestWindow client(kLanguage);
    client.form->Timer1->setInterval(60000);
    client.connectTo(service, QStringLiteral("s3cret"));
    QTRY_VERIFY(client.form->Timer1->isActive());
    ShowConnectedLook(*client.form);
    QTRY_COMPARE(service.connections, 1);

    // The reset reaches the socket, but the window has not yet had the event that tells it.
    service.reset();
    pollfd event{client.form->ClientSocket1.descriptor(), POLLIN, 0};
    QCOMPARE(::poll(&event, 1, 5000), 1);
    QString wrongWhileShown = "not shown";
    client.prompts.whileErrorOpen = [&] {
        wrongWhileShown = Differences(EnabledFlags(*client.form), AfterEndSet(EndSet::Disconnect));
    };
    RunGuarded(client.prompts, [&] { client.form->Timer1Timer(client.form->Timer1); });

    QCOMPARE(client.prompts.errors.size(), 1u);
    const QString text = client.prompts.errors[0].text;
    QVERIFY2(text == ErrorBox(SocketApiErrorText(SystemErrorDescription(ECONNRESET), ECONNRESET,
                                                 "send")) ||
                 text == ErrorBox(SocketApiErrorText(SystemErrorDescription(EPIPE), EPIPE, "send")),
             qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("s3cret")));
    QVERIFY2(wrongWhileShown.isEmpty(), qPrintable(wrongWhileShown));
    QCOMPARE(client.disconnects->count(), 1);

    // The handler stopped before disarming; its next tick sends nothing and disarms.
    QVERIFY(client.form->Timer1->isActive());
    client.form->Timer1->setInterval(kTestLoginDelayMs);
    client.form->Timer1->start();
    QTRY_VERIFY(!client.form->Timer1->isActive());
    QCOMPARE(client.prompts.errors.size(), 1u);
    QCOMPARE(service.received, QByteArray());
}

void ConnectionTest::failedSendInAHandler_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QByteArray>("attempted");
    QTest::newRow("Timer2Timer") << "Timer2Timer" << QByteArray("#CMD:CONFIG");
    QTest::newRow("Button2Click") << "Button2" << QByteArray("#CONFIGSAV:");
    QTest::newRow("Button3Click") << "Button3" << QByteArray("#CMD:START");
    QTest::newRow("Button4Click") << "Button4" << QByteArray("#CMD:STOP");
}

void ConnectionTest::failedSendInAHandler()
{
    QFETCH(QString, handler);
    QFETCH(QByteArray, attempted);
    const bool timer = handler == QLatin1String("Timer2Timer");
    ScriptedService service;
    TestWindow client(kLanguage);
    client.form->Timer2->setInterval(60000);
    LoggedOn(client, service);
    if (timer)
        client.form->Edit4.setText(wire::kConfigCommand); // arms Timer2
    QCOMPARE(client.form->Timer2->isActive(), timer);
    ShowConnectedLook(*client.form);

    // The reset reaches the socket, but the window has not yet had the event that tells it.
    service.reset();
    pollfd event{client.form->ClientSocket1.descriptor(), POLLIN, 0};
    QCOMPARE(::poll(&event, 1, 5000), 1);
    // The button handlers apply the waiting set before they send; the end of the connection
    // then applies the disconnect set on top of it, before the box.
    QMap<QString, bool> expected = AfterEndSet(EndSet::Disconnect);
    if (!timer) {
        for (int number = 19; number <= TForm1::kLastCheckBox; ++number)
            expected.insert(QStringLiteral("CheckBox%1").arg(number), false);
    }
    QString wrongWhileShown = "not shown";
    client.prompts.whileErrorOpen = [&] {
        wrongWhileShown = Differences(EnabledFlags(*client.form), expected);
    };
    if (timer)
        RunGuarded(client.prompts, [&] { client.form->Timer2Timer(client.form->Timer2); });
    else
        client.form->findChild<QPushButton *>(handler)->click();

    QCOMPARE(client.prompts.errors.size(), 1u);
    const QString text = client.prompts.errors[0].text;
    QVERIFY2(text.endsWith(QStringLiteral("avec l'API 'send'")), qPrintable(text));
    QVERIFY2(wrongWhileShown.isEmpty(), qPrintable(wrongWhileShown));
    const QString wrongAfter = Differences(EnabledFlags(*client.form), expected);
    QVERIFY2(wrongAfter.isEmpty(), qPrintable(wrongAfter));
    QCOMPARE(client.disconnects->count(), 1);
    QVERIFY(!service.received.contains(attempted));

    // A failed send stops its handler: Timer2 stays armed when its own send failed and is not
    // armed by a button whose send failed. An armed Timer2 then ticks once more, sends nothing
    // on the closed connection and disarms.
    QCOMPARE(client.form->Timer2->isActive(), timer);
    if (timer) {
        client.form->Timer2->setInterval(kTestCommandDelayMs);
        client.form->Timer2->start();
        QTRY_VERIFY(!client.form->Timer2->isActive());
        QCOMPARE(client.prompts.errors.size(), 1u);
    }
    QCOMPARE(service.received, QByteArray("#PASS:pw"));
}

void ConnectionTest::failedReadAppliesTheDisconnectSetThenShowsTheBox()
{
    // The system's own calls, but for reads, which fail.
    class FailingReads : public SocketPlatformProxy
    {
    public:
        Transfer receive(int, char *, std::size_t) override { return {0, EIO}; }
    } failingReads;

    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    ShowConnectedLook(*client.form);
    client.form->ClientSocket1.setPlatform(failingReads);

    QString wrongWhileShown = "not shown";
    client.prompts.whileErrorOpen = [&] {
        wrongWhileShown = Differences(EnabledFlags(*client.form), AfterEndSet(EndSet::Disconnect));
    };
    // A refusal arrives, but cannot be read.
    service.send("#CMD:LOGIN ERROR");
    QTRY_COMPARE(client.prompts.errors.size(), 1u);

    QCOMPARE(client.prompts.errors[0].text,
             ErrorBox(SocketApiErrorText(SystemErrorDescription(EIO), EIO, "recv")));
    QCOMPARE(client.form->ClientSocket1.lastError(), EIO);
    QVERIFY2(wrongWhileShown.isEmpty(), qPrintable(wrongWhileShown));
    QCOMPARE(client.disconnects->count(), 1);
    QVERIFY(!client.form->ClientSocket1.isActive());
    // Nothing of the read was handled: no refusal box.
    QVERIFY(client.prompts.messages.empty());
    QCOMPARE(client.form->Edit4.text(), Bytes());
    QTRY_VERIFY(service.peerClosed);
}

void ConnectionTest::sendsThatHaveNothingToDoAreSilent()
{
    ScriptedService service;
    TestWindow client(kLanguage);
    client.form->SendText("#CMD:STOP"); // never connected
    LoggedOn(client, service);
    client.form->SendText({});
    client.form->Timer2->setInterval(kTestCommandDelayMs);
    armTimer(client.form->Timer2); // the pending command is empty
    QTRY_VERIFY(!client.form->Timer2->isActive());
    client.form->Button5->setEnabled(true);
    client.form->Button5->click();
    client.form->SendText("#CMD:START"); // closed again
    client.form->SendText("#CMD:STOP");
    QTRY_VERIFY(service.peerClosed);
    QCOMPARE(service.received, QByteArray("#PASS:pw"));
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
}

void ConnectionTest::passwordLeavesNoCopyOnceSent()
{
#ifdef GV_UNDER_ASAN
    QSKIP("the sanitizer's allocator keeps freed blocks out of reach of this search");
#endif
    // A password made here, long enough that every 8-bit copy of it lives on the heap, and
    // never written down as 8-bit text by the test itself.
    QString password;
    for (int i = 0; i < 48; ++i)
        password += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    // The search finds a copy where there is one.
    {
        QByteArray planted = password.toLatin1();
        const int found = EightBitCopiesInMemory(password);
        ::explicit_bzero(planted.data(), std::size_t(planted.size()));
        QVERIFY2(found >= 1, qPrintable(QString::number(found)));
    }
    QCOMPARE(EightBitCopiesInMemory(password), 0);

    // The service takes the connection but reads nothing yet: what the client sent waits in
    // the system, outside the client's memory.
    SlowReader service;
    QVERIFY(service.listening());
    TestWindow client(kLanguage);
    client.connectTo(QStringLiteral("127.0.0.1"), QString::number(service.port()), password);
    QTRY_VERIFY(service.accepted());
    QTRY_COMPARE(service.unread(), 6 + password.size());
    QCoreApplication::processEvents();

    // The box keeps its text, as UTF-16; every 8-bit copy made to send it is gone.
    QCOMPARE(client.form->Edit3->text(), password);
    QCOMPARE(EightBitCopiesInMemory(password), 0);
    QVERIFY(client.form->ClientSocket1.isActive());

    QTRY_VERIFY(service.readEnded() || service.received.size() == 6 + password.size());
    QVERIFY(service.received == "#PASS:" + password.toLatin1());
    ::explicit_bzero(service.received.data(), std::size_t(service.received.size()));
}

void ConnectionTest::longMessageArrivesWholeAndBeforeTheNext()
{
    ScriptedService service;
    TestWindow client(kLanguage);
    LoggedOn(client, service);
    // Far more than the system takes in one go while the service is not reading.
    QByteArray large(24 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char('A' + i % 23);
    client.form->SendText(large.toStdString());
    client.form->SendText(wire::kStopCommand);
    const QByteArray expected = "#PASS:pw" + large + "#CMD:STOP";
    QTRY_COMPARE_WITH_TIMEOUT(service.receivedBytes, expected.size(), 30000);
    QVERIFY(service.received == expected);
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
}

void ConnectionTest::button1WhileConnectingAbandonsTheEarlierAttempt()
{
    // A listener whose queue is full: the kernel drops further connection requests, so a
    // connection to it stays under way.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 0), 0);
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto closeFiller = qScopeGuard([filler] { ::close(filler); });
    QCOMPARE(::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    ScriptedService service;
    QVERIFY(service.listening());
    TestWindow client(kLanguage);
    QSignalSpy connects(&client.form->ClientSocket1, &ClientSocket::connected);
    client.connectTo(QStringLiteral("127.0.0.1"), QString::number(ntohs(address.sin_port)));
    QTRY_VERIFY(client.form->ClientSocket1.descriptor() >= 0);
    QVERIFY(!connects.wait(300));
    QVERIFY(client.form->ClientSocket1.isOpening());

    client.connectTo(service);
    QTRY_COMPARE(service.received, QByteArray("#PASS:pw"));
    QCOMPARE(connects.count(), 1);
    QCOMPARE(service.connections, 1);
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
    QCOMPARE(client.disconnects->count(), 0);
}

void ConnectionTest::button1WhileResolvingAbandonsTheEarlierAttempt()
{
    ScriptedService service;
    QVERIFY(service.listening());
    TestWindow client(kLanguage);
    HangingResolver resolver;
    const auto releaseAtEnd = qScopeGuard([&] { resolver.release(); });
    client.form->ClientSocket1.setResolver(resolver.resolver());
    QSignalSpy connects(&client.form->ClientSocket1, &ClientSocket::connected);
    // The first attempt is still resolving when the second begins.
    client.connectTo(QStringLiteral("hang-first.test"), QString::number(service.port()));
    QTRY_COMPARE(resolver.hanging(), 1);
    QVERIFY(client.form->ClientSocket1.isOpening());
    client.connectTo(QStringLiteral("service.test"), QString::number(service.port()));
    QTRY_COMPARE(service.received, QByteArray("#PASS:pw"));

    // The earlier lookup now comes back with a failure that nobody may hear of.
    resolver.release();
    QTRY_COMPARE(resolver.hanging(), 0);
    QTest::qWait(200);
    QCOMPARE(connects.count(), 1);
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
    QCOMPARE(client.disconnects->count(), 0);
    QVERIFY(client.form->ClientSocket1.isActive());
}

void ConnectionTest::closingTheWindowDropsTheConnectionQuietly()
{
    ScriptedService service;
    QVERIFY(service.listening());
    TestWindow client(kLanguage);
    client.form->Timer1->setInterval(60000);
    client.connectTo(service);
    QTRY_VERIFY(client.form->ClientSocket1.isActive());
    QTRY_COMPARE(service.connections, 1);

    client.disconnects.reset();
    QSignalSpy disconnects(&client.form->ClientSocket1, &ClientSocket::disconnected);
    client.form.reset();
    QCOMPARE(disconnects.count(), 0);
    QTRY_VERIFY(service.peerClosed);
    QCOMPARE(service.received, QByteArray());
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
}

void ConnectionTest::endWithAMessageHalfSentIsAnAbort_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("freeTextBytes");
    QTest::addColumn<bool>("abort");
    // Far more than the system holds while the service does not read.
    constexpr int large = 24 * 1024 * 1024;
    QTest::newRow("half sent, Button5") << "Button5" << large << true;
    QTest::newRow("half sent, login refusal") << "refusal" << large << true;
    QTest::newRow("half sent, quitting") << "quit" << large << true;
    // What the system has taken whole still goes out, before an orderly close.
    QTest::newRow("handed over whole, Button5") << "Button5" << 100 << false;
}

void ConnectionTest::endWithAMessageHalfSentIsAnAbort()
{
    // The protocol has no framing: a message cut short and followed by an orderly close looks
    // whole to the service. Such an end must reach it as an abort.
    QFETCH(QString, end);
    QFETCH(int, freeTextBytes);
    QFETCH(bool, abort);
    SlowReader service;
    QVERIFY(service.listening());
    TestWindow client(kLanguage);
    client.connectTo(QStringLiteral("127.0.0.1"), QString::number(service.port()));
    QTRY_VERIFY(service.accepted());
    QTRY_VERIFY(client.form->ClientSocket1.isActive());
    const QByteArray message = "#CONFIGSAV:" + QByteArray(freeTextBytes, 'x');
    client.form->SendText(message.toStdString());

    if (end == QLatin1String("Button5")) {
        client.form->Button5->setEnabled(true);
        client.form->Button5->click();
    } else if (end == QLatin1String("refusal")) {
        QVERIFY(client.handled(service, "#CMD:LOGIN ERROR"));
        QCOMPARE(client.prompts.messages.size(), 1u);
    } else {
        client.form.reset();
    }
    QTRY_VERIFY_WITH_TIMEOUT(service.readEnded(), 30000);
    if (abort) {
        QVERIFY2(service.received.size() < message.size(),
                 "the whole message went out before the end: nothing was cut");
        QVERIFY2(service.reset, "the service saw an orderly close after a message cut short");
    } else {
        QCOMPARE(service.received, message);
        QVERIFY2(!service.reset, "a connection with nothing left to send was reset");
    }
}

void ConnectionTest::numericAddressNeedsNoLookup()
{
    ScriptedService service;
    QVERIFY(service.listening());
    TestWindow client(kLanguage);
    HangingResolver resolver;
    client.form->ClientSocket1.setResolver(resolver.resolver());
    client.connectTo(service);
    QTRY_COMPARE(service.received, QByteArray("#PASS:pw"));
    QCOMPARE(resolver.lookups(), 0);
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
}

void ConnectionTest::hungLookupsHoldNothingUp()
{
    ScriptedService service;
    QVERIFY(service.listening());
    TestWindow client(kLanguage);
    HangingResolver resolver;
    const auto releaseAtEnd = qScopeGuard([&] { resolver.release(); });
    client.form->ClientSocket1.setResolver(resolver.resolver());
    // More abandoned lookups than the machine has cores.
    const int abandoned = 2 * QThread::idealThreadCount() + 1;
    for (int i = 0; i < abandoned; ++i)
        client.connectTo(QStringLiteral("hang-%1.test").arg(i), QString::number(service.port()));
    QTRY_COMPARE(resolver.hanging(), abandoned);

    client.connectTo(QStringLiteral("service.test"), QString::number(service.port()));
    QTRY_COMPARE(service.received, QByteArray("#PASS:pw"));
    QCOMPARE(resolver.hanging(), abandoned);
    QVERIFY2(client.prompts.errors.empty(), qPrintable(client.prompts.errorTexts().join(" | ")));
    QCOMPARE(client.disconnects->count(), 0);
}

namespace {

// Runs the client's stand-in that quits while its lookups hang, and checks that it ends by
// itself, with exit code 0, once it has closed its window. Its lookups never end, so one that
// is waited for keeps it running past any limit; the limit is generous, for slow builds.
void QuitsAtOnceWhileResolving(const QStringList &arguments)
{
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromUtf8(kQuitChildProgram), arguments);
    QVERIFY(program.waitForStarted());
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += program.readAllStandardOutput()).contains("closing"),
                             10000);
    QElapsedTimer sinceClosing;
    sinceClosing.start();
    const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(15000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY2(ended, "the program still runs 15 s after its window closed");
    qInfo("ended %lld ms after its window closed", sinceClosing.elapsed());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

} // namespace

void ConnectionTest::quittingWhileLookupsHangEndsAtOnce()
{
    QuitsAtOnceWhileResolving({"hang", "hang-1.test", "hang-2.test", "hang-3.test"});
}

void ConnectionTest::deadNameServerEndToEnd()
{
    // Runs in a mount namespace of its own (with_dead_name_server.sh): /etc/resolv.conf names
    // a server on a loopback address where this test keeps a socket that never answers, and
    // /etc/hosts knows "service.test" and the international form of "bücher.test".
    const QString nameServer = qEnvironmentVariable("GV_DEAD_NAME_SERVER");
    if (nameServer.isEmpty())
        QSKIP("runs under with_dead_name_server.sh only");
    QUdpSocket silent;
    QVERIFY2(silent.bind(QHostAddress(nameServer), 53), qPrintable(silent.errorString()));

    // The set-up must really make a lookup hang, or the checks below prove nothing.
    auto probe = std::make_shared<std::atomic<bool>>(false);
    std::thread([probe] {
        ResolveFirstIPv4("never-0.test");
        *probe = true;
    }).detach();
    QTest::qWait(2000);
    QVERIFY2(!*probe, "the name server answered");

    ScriptedService service;
    QVERIFY(service.listening());
    const QString port = QString::number(service.port());
    {
        TestWindow client(kLanguage);
        for (const char *name : {"never-1.test", "never-2.test", "never-3.test"})
            client.connectTo(QString::fromLatin1(name), port);
        client.connectTo(QStringLiteral("service.test"), port);
        QTRY_COMPARE(service.received, QByteArray("#PASS:pw"));
        QVERIFY2(client.prompts.errors.empty(),
                 qPrintable(client.prompts.errorTexts().join(" | ")));
        client.form->Button5->setEnabled(true);
        client.form->Button5->click();
        QTRY_VERIFY(service.peerClosed);

        // A name in letters outside ASCII is looked up in its international form.
        client.connectTo(QStringLiteral(u"bücher.test"), port);
        QTRY_COMPARE(service.connections, 2);
        QVERIFY2(client.prompts.errors.empty(),
                 qPrintable(client.prompts.errorTexts().join(" | ")));
    }
    QuitsAtOnceWhileResolving({"real", "never-4.test", "never-5.test", "never-6.test"});
}

void ConnectionTest::demoServiceAtTheRealDelays()
{
    DemoProgram demo(QStringLiteral("demo-pw"));
    QTRY_VERIFY_WITH_TIMEOUT(demo.port() != 0, 10000);
    TestWindow client(kLanguage);
    client.form->Timer1->setInterval(2000);
    client.form->Timer2->setInterval(5000);

    QElapsedTimer clock;
    clock.start();
    qint64 connectedAt = -1;
    QList<qint64> readsAt;
    QObject::connect(&client.form->ClientSocket1, &ClientSocket::connected,
                     [&] { connectedAt = clock.elapsed(); });
    QObject::connect(&client.form->ClientSocket1, &ClientSocket::dataArrived,
                     [&] { readsAt.append(clock.elapsed()); });
    client.connectTo(QStringLiteral("127.0.0.1"), QString::number(demo.port()),
                     QStringLiteral("demo-pw"));

    QTRY_VERIFY_WITH_TIMEOUT(client.form->Edit5.text().find("#CONFIG:") != Bytes::npos, 10000);
    QCOMPARE(client.form->Edit4.text(), Bytes(wire::kConfigCommand));
    QCOMPARE(readsAt.size(), 2);
    // Each reply arrives a little after the message it answers; both delays run from the
    // event before them: the connection for the login, the acceptance for the command.
    constexpr qint64 tolerance = 750;
    const qint64 loginDelay = readsAt[0] - connectedAt;
    const qint64 commandDelay = readsAt[1] - readsAt[0];
    QVERIFY2(loginDelay >= 2000 && loginDelay < 2000 + tolerance,
             qPrintable(QString::number(loginDelay)));
    QVERIFY2(commandDelay >= 5000 && commandDelay < 5000 + tolerance,
             qPrintable(QString::number(commandDelay)));
    QVERIFY(client.prompts.messages.empty());

    QTRY_VERIFY(demo.log.contains("#CMD:CONFIG"));
    QVERIFY(!demo.log.contains("demo-pw"));
}

void ConnectionTest::demoServiceRefusesAWrongPassword()
{
    DemoProgram demo(QStringLiteral("demo-pw"));
    QTRY_VERIFY_WITH_TIMEOUT(demo.port() != 0, 10000);
    TestWindow client(kLanguage);
    client.connectTo(QStringLiteral("localhost"), QString::number(demo.port()),
                     QStringLiteral("not-it"));
    QTRY_COMPARE(client.prompts.messages.size(), 1u);
    QCOMPARE(client.prompts.messages[0].text, QStringLiteral("e4"));
    QTRY_COMPARE(client.disconnects->count(), 1);
    QVERIFY(!client.form->ClientSocket1.isActive());
    QCOMPARE(client.form->Edit4.text(), Bytes());
}

QTEST_MAIN(ConnectionTest)
#include "tst_connection.moc"
