// The real window against services that misbehave, each a loopback server scripted by the
// test: closes and resets at every step of the road, replies cut, joined or full of odd bytes,
// floods, silence, trickles, boxes asked for faster than anyone dismisses them, and a thousand
// connections. Each case checks what the window
// shows afterwards and that the event loop kept turning throughout.
#include "app/tform1.h"
#include "common/cp1252.h"
#include "common/failure_texts.h"
#include "common/text_helpers.h"
#include "heartbeat.h"
#include "rules/config_codec.h"
#include "scripted_service.h"
#include "test_support.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int kFlagCount = 57;
constexpr int kLongWaitMs = 120000; // floods under the sanitizers

// A configuration message with every flag the same.
QByteArray ConfigMessageOfFlags(char flag, const QByteArray &freeText, char running)
{
    return ConfigMessage(QByteArray(kFlagCount, flag), freeText, QByteArray(1, running));
}

const QByteArray kAllSet = ConfigMessageOfFlags('1', "abc", '1');
const QByteArray kAllClear = ConfigMessageOfFlags('0', "zero", '0');

// Runs the event loop until `done` holds, waking at every event (the heartbeat ticks every
// 5 ms) instead of QTRY's 50 ms steps: a thousand cycles must not cost a minute of polling.
template <typename Predicate> bool RunUntil(Predicate done, int timeoutMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Everything of the window that a case compares before and after.
struct Look
{
    QByteArray ticks;
    QString freeText;
    QByteArray enabled; // Button1..Button5, CheckBox2..CheckBox58, Edit6: '1' or '0'

    bool operator==(const Look &) const = default;
};

char *toString(const Look &look)
{
    return QTest::toString(QByteArray("ticks " + look.ticks + " free text \"" +
                                      look.freeText.toUtf8() + "\" enabled " + look.enabled));
}

} // namespace

class HostilePeerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void serviceEndsTheConnectionAtEveryStep_data();
    void serviceEndsTheConnectionAtEveryStep();
    void loginReplyCutAtEveryByteIsNotALogin();
    void configurationCutAtEveryByteAppliesTheFirstPieceOnly();
    void twoRepliesInOneReadAreOneText();
    void nulAndHighBytes_data();
    void nulAndHighBytes();
    void floodWithoutAnyMarker();
    void largeConfigurationMessage();
    void configurationOfSeparatorsOnly();
    void silentServiceKeepsTheWindowWaiting();
    void tricklingServiceIsNeverRecognised();
    void refusalsWhileTheRefusalShowsOpenNoOtherBox();
    void failuresWhileAnErrorShowsWaitForItsEnd();
    void thousandConnectDisconnectCyclesLeaveNothingBehind();

private:
    void receiveConfiguration(const QByteArray &message);
    Look look() const;
    QStringList newErrors();

    std::unique_ptr<TestWindow> m_window;
    TForm1 *m_form = nullptr;              // m_window's
    RecordingPrompts *m_prompts = nullptr; // m_window's
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Heartbeat> m_heartbeat;
    std::size_t m_errorsSeen = 0;
};

void HostilePeerTest::init()
{
    m_window = std::make_unique<TestWindow>(NumberedLanguageText("e"));
    m_window->setDelays(10, 10);
    m_form = m_window->form.get();
    m_prompts = &m_window->prompts;
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    m_service = std::make_unique<ScriptedService>();
    QVERIFY(m_service->listening());
    m_errorsSeen = m_prompts->errors.size();
    m_heartbeat = std::make_unique<Heartbeat>();
    m_heartbeat->restart();
}

void HostilePeerTest::cleanup()
{
    // Whatever the service did, the window never held the event loop up for long.
    if (m_heartbeat) {
        QVERIFY2(m_heartbeat->ticks() > 0, "the heartbeat never ticked");
        QVERIFY2(m_heartbeat->longestGapMs() <= Heartbeat::kLongestAllowedGapMs,
                 qPrintable(QStringLiteral("the event loop stood still for %1 ms")
                                .arg(m_heartbeat->longestGapMs())));
    }
    m_heartbeat.reset();
    m_form = nullptr;
    m_prompts = nullptr;
    m_window.reset();
    m_service.reset();
}

void HostilePeerTest::receiveConfiguration(const QByteArray &message)
{
    m_service->sendAsOneRead(*m_form, message);
    QVERIFY(m_form->Button2->isEnabled());
}

Look HostilePeerTest::look() const
{
    Look l;
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number)
        l.ticks += m_form->CheckBox(number)->isChecked() ? '1' : '0';
    l.freeText = m_form->Edit6->text();
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_form->Button1, m_form->Button2, m_form->Button3, m_form->Button4, m_form->Button5})
        l.enabled += w->isEnabled() ? '1' : '0';
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number)
        l.enabled += m_form->CheckBox(number)->isEnabled() ? '1' : '0';
    l.enabled += m_form->Edit6->isEnabled() ? '1' : '0';
    return l;
}

// The error boxes shown since the last call.
QStringList HostilePeerTest::newErrors()
{
    QStringList texts;
    for (std::size_t i = m_errorsSeen; i < m_prompts->errors.size(); ++i)
        texts << m_prompts->errors[i].text;
    m_errorsSeen = m_prompts->errors.size();
    return texts;
}

enum class Step
{
    BeforeLogin,
    AfterLoginMessage,
    AfterAcceptance,
    WhileEditing,
    WhileWaiting
};
Q_DECLARE_METATYPE(Step)

void HostilePeerTest::serviceEndsTheConnectionAtEveryStep_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("abortive");
    const std::pair<const char *, Step> steps[] = {
        {"before the login", Step::BeforeLogin},
        {"after the login message", Step::AfterLoginMessage},
        {"after the acceptance", Step::AfterAcceptance},
        {"while editing", Step::WhileEditing},
        {"while waiting for the answer to Apply", Step::WhileWaiting},
    };
    for (const auto &[name, step] : steps) {
        QTest::addRow("closed %s", name) << step << false;
        QTest::addRow("reset %s", name) << step << true;
    }
}

void HostilePeerTest::serviceEndsTheConnectionAtEveryStep()
{
    QFETCH(Step, step);
    QFETCH(bool, abortive);

    if (step == Step::BeforeLogin) {
        // The login delay outlasts the case, so the end comes before any login message.
        m_form->Timer1->setInterval(60000);
        m_window->connectTo(*m_service);
        QTRY_VERIFY(m_form->ClientSocket1.isActive() && m_service->peer() != nullptr);
    } else if (step == Step::AfterLoginMessage) {
        m_window->connectTo(*m_service);
        QTRY_COMPARE(m_service->received, QByteArray("#PASS:pw"));
    } else {
        m_window->logIn(*m_service);
    }
    if (step == Step::WhileEditing || step == Step::WhileWaiting)
        receiveConfiguration(kAllSet);
    if (step == Step::WhileWaiting) {
        m_form->Timer2->setInterval(60000);
        QTest::mouseClick(m_form->Button2, Qt::LeftButton);
        QTRY_VERIFY(m_service->received.startsWith("#CONFIGSAV:"));
        QVERIFY(m_form->Timer2->isActive());
    }
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(newErrors(), QStringList());

    const Look before = look();
    abortive ? m_service->reset() : m_service->close();
    QTRY_VERIFY(!m_form->ClientSocket1.isActive());

    // The disconnect set: Connect back, Apply, Start, Stop, the first 17 boxes and the free
    // text locked; Disconnect and the boxes of pages 2 to 5 as they were. Nothing the
    // administrator sees of the configuration is lost.
    Look expected = before;
    expected.enabled[0] = '1';
    expected.enabled[1] = expected.enabled[2] = expected.enabled[3] = '0';
    for (int number = 2; number <= 18; ++number)
        expected.enabled[5 + number - 2] = '0';
    expected.enabled[expected.enabled.size() - 1] = '0';
    QCOMPARE(look(), expected);

    // An orderly close is no failure; a reset is the socket's asynchronous error.
    const QStringList expectedErrors =
        abortive ? QStringList{QStringLiteral("Erreur socket asynchrone %1.").arg(ECONNRESET)}
                 : QStringList{};
    QCOMPARE(newErrors(), expectedErrors);

    // And the administrator can start again.
    m_form->Timer1->setInterval(10);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QTRY_COMPARE(m_service->received, QByteArray("#PASS:pw"));
}

void HostilePeerTest::loginReplyCutAtEveryByteIsNotALogin()
{
    m_window->connectTo(*m_service);
    QTRY_COMPARE(m_service->received, QByteArray("#PASS:pw"));
    const QByteArray reply = "#CMD:LOGIN OK";
    for (int cut = 1; cut < reply.size(); ++cut) {
        m_service->sendAsOneRead(*m_form, reply.left(cut));
        m_service->sendAsOneRead(*m_form, reply.mid(cut));
        QVERIFY2(!QTest::currentTestFailed(), qPrintable(QStringLiteral("cut at %1").arg(cut)));
        // Each piece is a text of its own and neither holds both markers.
        QCOMPARE(m_form->Edit4.text(), Bytes());
        QVERIFY(!m_form->Timer2->isActive());
    }
    QCOMPARE(m_service->received, QByteArray("#PASS:pw"));
    QCOMPARE(newErrors(), QStringList());

    m_service->send(reply);
    QTRY_COMPARE(m_service->received, QByteArray("#PASS:pw#CMD:CONFIG"));
}

void HostilePeerTest::configurationCutAtEveryByteAppliesTheFirstPieceOnly()
{
    m_window->logIn(*m_service);
    const QString emptyFieldError = toQString(NotAWholeNumberText("") + ".");
    for (int cut = 1; cut < kAllSet.size(); ++cut) {
        const QString where = QStringLiteral("cut at %1").arg(cut);
        // Start from a known look: every box clear, free text "zero".
        receiveConfiguration(kAllClear);
        QCOMPARE(look().ticks, QByteArray(kFlagCount, '0'));
        m_service->sendAsOneRead(*m_form, kAllSet.left(cut));
        m_service->sendAsOneRead(*m_form, kAllSet.mid(cut));
        QVERIFY2(!QTest::currentTestFailed(), qPrintable(where));

        if (cut < 8) {
            // Neither piece holds the whole marker: nothing is applied, nothing is said.
            QCOMPARE(look().ticks, QByteArray(kFlagCount, '0'));
            QCOMPARE(m_form->Edit6->text(), QStringLiteral("zero"));
            QCOMPARE(newErrors(), QStringList());
            continue;
        }
        // The first piece is the configuration message; the second holds no marker and is
        // ignored. The fields the first piece holds are applied, the one past them is empty.
        QList<QByteArray> fields = kAllSet.left(cut).mid(8).split('#');
        if (fields.last().isEmpty())
            fields.removeLast();
        const int flags = std::min<int>(static_cast<int>(fields.size()), kFlagCount);
        const QByteArray ticks = QByteArray(flags, '1') + QByteArray(kFlagCount - flags, '0');
        // With exactly the 57 flags, the free text is the empty field just past them.
        const QString freeText = fields.size() > kFlagCount
                                     ? QString::fromLatin1(fields[kFlagCount])
                                 : fields.size() == kFlagCount ? QString()
                                                               : QStringLiteral("zero");
        const QStringList errors = newErrors();
        QVERIFY2(look().ticks == ticks, qPrintable(where + ": " + look().ticks));
        QVERIFY2(m_form->Edit6->text() == freeText,
                 qPrintable(where + ": " + m_form->Edit6->text()));
        QVERIFY2(errors == QStringList{emptyFieldError},
                 qPrintable(where + ": " + errors.join(QLatin1Char('|'))));
    }
}

void HostilePeerTest::twoRepliesInOneReadAreOneText()
{
    m_window->connectTo(*m_service);
    QTRY_COMPARE(m_service->received, QByteArray("#PASS:pw"));
    // The acceptance and the configuration in one read: one text that is both. Its part
    // before "#CONFIG:" joins the first field, which then is no number.
    m_service->sendAsOneRead(*m_form, "#CMD:LOGIN OK" + kAllSet);
    QCOMPARE(newErrors(), QStringList{toQString(NotAWholeNumberText("CMD:LOGIN OK1") + ".")});
    QCOMPARE(look().ticks, QByteArray(kFlagCount, '0'));
    QVERIFY(m_form->Button2->isEnabled());

    // The acceptance still counted: the configuration is asked for, and its answer applies.
    QTRY_COMPARE(m_service->received, QByteArray("#PASS:pw#CMD:CONFIG"));
    receiveConfiguration(kAllSet);
    QCOMPARE(look().ticks, QByteArray(kFlagCount, '1'));
    QCOMPARE(m_form->Edit6->text(), QStringLiteral("abc"));
    QVERIFY(m_form->Button4->isEnabled());
    QCOMPARE(newErrors(), QStringList());
}

void HostilePeerTest::nulAndHighBytes_data()
{
    QTest::addColumn<QByteArray>("freeText");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("runningStateRead");

    QTest::newRow("code page letters")
        << QByteArray("\x80 \xE9t\xE9 \xFF") << QStringLiteral(u"€ été ÿ") << true;
    QTest::newRow("every high byte but the undefined ones")
        << QByteArray("\xA0\xA9\xB5\xC0\xDF\xF7") << QStringLiteral(u"\u00A0©µÀß÷") << true;
    // A received text counts up to its first NUL: the free text ends there and the running
    // state after it is never reached.
    QTest::newRow("NUL inside the free text")
        << QByteArray("a\0b", 3) << QStringLiteral("a") << false;
}

void HostilePeerTest::nulAndHighBytes()
{
    QFETCH(QByteArray, freeText);
    QFETCH(QString, shown);
    QFETCH(bool, runningStateRead);

    m_window->connectTo(*m_service);
    QTRY_COMPARE(m_service->received, QByteArray("#PASS:pw"));
    // Markers are found anywhere, NUL bytes and high bytes around them included.
    m_service->sendAsOneRead(*m_form, QByteArray("\0\xFF#cmd:\0\x80LOGIN OK\0", 17));
    QTRY_COMPARE(m_service->received, QByteArray("#PASS:pw#CMD:CONFIG"));

    m_service->sendAsOneRead(*m_form, ConfigMessageOfFlags('1', freeText, '0'));
    QCOMPARE(look().ticks, QByteArray(kFlagCount, '1'));
    QCOMPARE(m_form->Edit6->text(), shown);
    QCOMPARE(m_form->Button3->isEnabled(), runningStateRead);
    const QStringList expectedErrors =
        runningStateRead ? QStringList{} : QStringList{toQString(NotAWholeNumberText("") + ".")};
    QCOMPARE(newErrors(), expectedErrors);
}

void HostilePeerTest::floodWithoutAnyMarker()
{
    m_window->logIn(*m_service);
    receiveConfiguration(kAllClear);
    const Look before = look();

    // 64 MiB of near misses: every marker but its last byte, over and over.
    const QByteArray unit =
        QByteArray("#CMD LOGIN O #CONFIG LOGIN ERRO #cmd\x80\xFF").repeated(1024);
    qint64 baseline = ResidentBytes();
    qint64 highest = baseline;
    m_heartbeat->onTick = [&] { highest = std::max(highest, ResidentBytes()); };
    m_service->stream(qint64{64} << 20, [&](qint64) { return unit; });
    QTRY_VERIFY_WITH_TIMEOUT(m_service->streamDone() && UnreadByClient(*m_form) == 0, kLongWaitMs);
    m_heartbeat->onTick = nullptr;

    QCOMPARE(look(), before);
    QCOMPARE(newErrors(), QStringList());
    QCOMPARE(m_service->received, QByteArray());
    QVERIFY(m_form->ClientSocket1.isActive());
#ifndef GV_UNDER_ASAN
    // The flood is read and let go piece by piece, never gathered (the sanitizer's
    // quarantine keeps freed memory resident, so this is measured without it).
    QVERIFY2(highest - baseline < (qint64{48} << 20),
             qPrintable(QStringLiteral("memory grew by %1 MiB").arg((highest - baseline) >> 20)));
#endif

    // And the window still understands the service.
    receiveConfiguration(kAllSet);
    QCOMPARE(look().ticks, QByteArray(kFlagCount, '1'));
}

void HostilePeerTest::largeConfigurationMessage()
{
    m_window->logIn(*m_service);
    // 16 MiB: the 57 flags, a huge free text, the running state. It arrives in several reads;
    // the one holding the marker is the configuration message, the others hold none.
    const QByteArray head = ConfigMessageOfFlags('1', "", '1').chopped(2);
    const qint64 freeTextSize = (qint64{16} << 20) - head.size() - 2;
    const QByteArray filler(1 << 20, 'f');
    m_service->stream(qint64{16} << 20, [&](qint64 offset) {
        if (offset == 0)
            return head + filler;
        if (offset + filler.size() >= head.size() + freeTextSize)
            return filler.left(static_cast<qsizetype>(head.size() + freeTextSize - offset)) + "#1";
        return filler;
    });
    QTRY_VERIFY_WITH_TIMEOUT(m_service->streamDone() && UnreadByClient(*m_form) == 0, kLongWaitMs);

    QCOMPARE(look().ticks, QByteArray(kFlagCount, '1'));
    const QString shown = m_form->Edit6->text();
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown, QString(shown.size(), QLatin1Char('f')));
    const QStringList errors = newErrors();
    // Read whole, the message applies; cut, its first piece lacks the running state.
    QVERIFY2(errors.isEmpty() || errors == QStringList{toQString(NotAWholeNumberText("") + ".")},
             qPrintable(errors.join(QLatin1Char('\n')).left(200)));
    QVERIFY(m_form->ClientSocket1.isActive());

    receiveConfiguration(kAllClear);
    QCOMPARE(look().ticks, QByteArray(kFlagCount, '0'));
    QCOMPARE(m_form->Edit6->text(), QStringLiteral("zero"));
}

void HostilePeerTest::configurationOfSeparatorsOnly()
{
    m_window->logIn(*m_service);
    receiveConfiguration(kAllSet);
    const Look before = look();
    // The marker, then 16 MiB of separators: no field at all, in whichever reads it arrives.
    const QByteArray separators(1 << 20, '#');
    m_service->stream(qint64{16} << 20, [&](qint64 offset) {
        return offset == 0 ? "#CONFIG:" + separators : separators;
    });
    QTRY_VERIFY_WITH_TIMEOUT(m_service->streamDone() && UnreadByClient(*m_form) == 0, kLongWaitMs);

    // The read holding the marker is a message without fields: it fails at field 0 and
    // changes no box; the reads after it hold no marker.
    QCOMPARE(newErrors(), QStringList{toQString(NotAWholeNumberText("") + ".")});
    QCOMPARE(look().ticks, before.ticks);
    QCOMPARE(m_form->Edit6->text(), before.freeText);
}

void HostilePeerTest::silentServiceKeepsTheWindowWaiting()
{
    m_window->connectTo(*m_service);
    QTRY_COMPARE(m_service->received, QByteArray("#PASS:pw"));
    const Look before = look();
    // Nothing times out: a while later the connection is still open, nothing more was sent
    // and nothing was said.
    const int ticks = m_heartbeat->ticks();
    QTRY_VERIFY(m_heartbeat->ticks() > ticks + 40);
    QVERIFY(m_form->ClientSocket1.isActive());
    QCOMPARE(m_service->received, QByteArray("#PASS:pw"));
    QCOMPARE(look(), before);
    QCOMPARE(newErrors(), QStringList());

    // When the service finally goes away, the window shows it.
    m_service->close();
    QTRY_VERIFY(!m_form->ClientSocket1.isActive());
    QVERIFY(m_form->Button1->isEnabled());
    QCOMPARE(newErrors(), QStringList());
}

void HostilePeerTest::tricklingServiceIsNeverRecognised()
{
    m_window->connectTo(*m_service);
    QTRY_COMPARE(m_service->received, QByteArray("#PASS:pw"));
    // The acceptance one byte per read, as a service answering a byte a second would send it.
    for (const char byte : QByteArray("#CMD:LOGIN OK#CONFIG:1#1#1")) {
        m_service->sendAsOneRead(*m_form, QByteArray(1, byte));
        QVERIFY(!QTest::currentTestFailed());
    }
    QCOMPARE(m_form->Edit4.text(), Bytes());
    QCOMPARE(m_form->Edit5.text(), Bytes());
    QVERIFY(!m_form->Button2->isEnabled());
    QCOMPARE(m_service->received, QByteArray("#PASS:pw"));
    QCOMPARE(newErrors(), QStringList());
}

// The deepest nesting of event loops that any read of the window ran in: one more for each box
// that was open around it.
class DeepestRead
{
public:
    explicit DeepestRead(TForm1 &form)
    {
        QObject::connect(&form.ClientSocket1, &ClientSocket::dataArrived, &m_scope, [this] {
            level = std::max(level, QThread::currentThread()->loopLevel());
        });
    }
    int level = 0;

private:
    QObject m_scope;
};

void HostilePeerTest::refusalsWhileTheRefusalShowsOpenNoOtherBox()
{
    m_window->connectTo(*m_service);
    QTRY_COMPARE(m_service->received, QByteArray("#PASS:pw"));
    const qsizetype readsBefore = m_window->reads->count();
    const DeepestRead deepest(*m_form);
    bool openWhileShown = false;
    // The first refusal's box stays open until the whole flood has arrived and been read.
    m_prompts->whileMessageOpen = [&] {
        QVERIFY(KeepOpenUntil(
            [&] { return m_service->seriesDone() && UnreadByClient(*m_form) == 0; }, kLongWaitMs));
        openWhileShown = m_form->ClientSocket1.isActive();
    };
    m_service->sendSeries(150, 10, [](int) { return QByteArray("#CMD:LOGIN ERROR"); });
    QVERIFY(RunUntil([&] { return m_service->peerClosed; }, kLongWaitMs));
    // The flood came in many reads, not gathered into a few.
    QVERIFY2(m_window->reads->count() - readsBefore > 20,
             qPrintable(QString::number(m_window->reads->count() - readsBefore)));

    // One box, and the reads behind it ran in its event loop, none in a box of its own.
    QCOMPARE(m_prompts->messages.size(), 1u);
    QCOMPARE(m_prompts->messages[0].text, QStringLiteral("e4"));
    QCOMPARE(m_prompts->mostMessagesOpen, 1);
    QCOMPARE(deepest.level, 1);
    // The rest of the refusal as before: the connection ends once the box is dismissed, once.
    QVERIFY(openWhileShown);
    QVERIFY(!m_form->ClientSocket1.isActive());
    QCOMPARE(m_window->disconnects->count(), 1);
    QVERIFY(m_form->Button1->isEnabled());
    QCOMPARE(newErrors(), QStringList());
}

void HostilePeerTest::failuresWhileAnErrorShowsWaitForItsEnd()
{
    m_window->logIn(*m_service);
    constexpr int kMessages = 150;
    auto failing = [](int i) { return "#CONFIG:bad" + QByteArray::number(i) + "#1"; };
    const DeepestRead deepest(*m_form);
    // Each error box stays open until the whole flood has arrived and been read, as it does for
    // an administrator who is away.
    auto floodTaken = [&] { return m_service->seriesDone() && UnreadByClient(*m_form) == 0; };
    m_prompts->whileErrorOpen = [&] { QVERIFY(KeepOpenUntil(floodTaken, kLongWaitMs)); };
    const qsizetype readsBefore = m_window->reads->count();
    m_service->sendSeries(kMessages, 10, failing);
    QVERIFY(RunUntil([&] { return floodTaken() && !m_prompts->errors.empty(); }, kLongWaitMs));
    QCOMPARE(m_prompts->errorsOpen, 0);
    QVERIFY2(m_window->reads->count() - readsBefore > 20,
             qPrintable(QString::number(m_window->reads->count() - readsBefore)));

    // Every message was read and applied as far as it goes: the last one is held.
    const Bytes last = m_form->Edit5.text();
    QVERIFY2(QByteArray::fromStdString(last).endsWith(failing(kMessages - 1)), last.c_str());
    QVERIFY(m_form->ClientSocket1.isActive());
    QVERIFY(m_form->Button2->isEnabled());
    // Two boxes, one after the other: the first failure, then the latest of those that came
    // while it was open.
    const Bytes latest(FieldText(DecodeConfiguration(last), 0));
    QCOMPARE(newErrors(), (QStringList{toQString(NotAWholeNumberText("bad0") + "."),
                                       toQString(NotAWholeNumberText(latest) + ".")}));
    QCOMPARE(m_prompts->mostErrorsOpen, 1);
    QCOMPARE(deepest.level, 1);
}

void HostilePeerTest::thousandConnectDisconnectCyclesLeaveNothingBehind()
{
    // Each cycle: Connect, the service sends a configuration at once, Disconnect. The login
    // delay outlasts the test, so no login message is involved.
    m_form->Timer1->setInterval(600000);
    m_service->onConnection = [](QTcpSocket *socket) { socket->write(kAllSet); };
    m_form->Edit1->setText(QStringLiteral("127.0.0.1"));
    m_form->Edit2->setText(QString::number(m_service->port()));

    auto cycle = [&](int n) {
        QTest::mouseClick(m_form->Button1, Qt::LeftButton);
        QVERIFY(RunUntil([&] { return m_form->Button5->isEnabled(); }));
        QTest::mouseClick(m_form->Button5, Qt::LeftButton);
        QVERIFY(!m_form->ClientSocket1.isActive());
        QVERIFY(RunUntil([&] { return m_service->closedByClient == n; }));
    };
    // The first cycle opens what every later one reuses (the resolver's threads, caches).
    cycle(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const OpenDescriptors before = CountOpenDescriptors();
    const qint64 memory = ResidentBytes();

    for (int n = 2; n <= 1000; ++n) {
        cycle(n);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("cycle %1").arg(n)));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(m_service->connections, 1000);
    const OpenDescriptors after = CountOpenDescriptors();
    QCOMPARE(after.others, before.others);
    QVERIFY2(after.eventNotifiers - before.eventNotifiers <=
                 std::max(0, after.threads - before.threads),
             qPrintable(QStringLiteral("%1 event notifiers more, with %2 threads more")
                            .arg(after.eventNotifiers - before.eventNotifiers)
                            .arg(after.threads - before.threads)));
    // Nothing of the old connections stays attached to the socket.
    QVERIFY(m_form->ClientSocket1.children().size() <= 2);
    QCOMPARE(look().ticks, QByteArray(kFlagCount, '1'));
    QCOMPARE(newErrors(), QStringList());
#ifndef GV_UNDER_ASAN
    // LeakSanitizer checks this in the sanitizer build; here, the memory held stays flat.
    QVERIFY2(
        ResidentBytes() - memory < (qint64{16} << 20),
        qPrintable(QStringLiteral("memory grew by %1 KiB").arg((ResidentBytes() - memory) >> 10)));
#else
    Q_UNUSED(memory);
#endif
}

QTEST_MAIN(HostilePeerTest)
#include "tst_hostile_peers.moc"
