// The rule editor in the real window, driven through its controls against a loopback service
// that each test scripts, and once against the demo service.
#include "app/tform1.h"
#include "common/cp1252.h"
#include "connection/client_socket.h"
#include "demo_service.h"
#include "scripted_service.h"
#include "test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Flag i belongs to the check box numbered i + 2, so flags 0 to 56 are CheckBox2 to CheckBox58.
constexpr int kFlagCount = 57;

QByteArray Repeated(char c, int count)
{
    return QByteArray(count, c);
}

// The rule editor's window: shown, with both delays short but for the demo service, which ends
// a message after 50 ms of silence.
struct Window : TestWindow
{
    explicit Window(int delayMs = 10) : TestWindow(NumberedLanguageText("e"))
    {
        setDelays(delayMs, delayMs);
        form->show();
    }
};

// Logs in, sends the first configuration and waits until Button2 is enabled, the sign that the
// editor is unlocked. It needs a window still locked, or the wait would end at once. A failed
// check returns from this helper alone, so each caller asks currentTestFailed() before it goes on.
void LogInAndReceive(Window &w, ScriptedService &service, const QByteArray &config)
{
    w.logIn(service);
    if (QTest::currentTestFailed())
        return;
    service.send(config);
    QTRY_VERIFY(w.form->Button2->isEnabled());
}

// Button3 and Button4 are left out, since in editing they depend on the running state; the tests
// check those two separately.
bool IsEditing(const TForm1 &form)
{
    bool ok = !form.Button1->isEnabled() && form.Button2->isEnabled() &&
              form.Button5->isEnabled() && form.Edit6->isEnabled();
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number)
        ok = ok && form.CheckBox(number)->isEnabled();
    return ok;
}

// Here Start and Stop must be disabled as well, whatever the running state. Button5 is enabled in
// both states, so it does not tell them apart.
bool IsWaiting(const TForm1 &form)
{
    bool ok = !form.Button1->isEnabled() && !form.Button2->isEnabled() &&
              !form.Button3->isEnabled() && !form.Button4->isEnabled() &&
              form.Button5->isEnabled() && !form.Edit6->isEnabled();
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number)
        ok = ok && !form.CheckBox(number)->isEnabled();
    return ok;
}

} // namespace

// Each test builds its own window and service, so no connection or editor state passes from one to
// the next. The clipboard is shared, which is why a test sets it just before it pastes.
class RuleEditorTest : public QObject
{
    Q_OBJECT

private slots:
    // Each test shows and destroys its own window. Qt by default quits the application when the
    // last window closes, which would get in the way of the tests that follow.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void firstMessageUnlocksTheEditor_data();
    void firstMessageUnlocksTheEditor();
    void eachCommandMovesToWaiting_data();
    void eachCommandMovesToWaiting();
    void commandWhileTheDelayRunsKeepsItsCountdown_data();
    void commandWhileTheDelayRunsKeepsItsCountdown();
    void applyThenIdenticalMessageReturnsToEditing();
    void startThenIdenticalMessageStaysWaiting();
    void unsentTicksAreOverwritten();
    void differentMessageWhileEditingReplacesEdits();
    void failingFieldEndsTheApplyPartWay();
    void markerAloneUnlocksWithoutChangingABox();
    void runningStateOtherThanZeroOrOne();
    void emptyFreeTextComesBack();
    void longFreeTextComesBackWhole();
    void freeTextRefusesWhatCannotTravel();
    void textBoxesTakeOnlyWhatTheCodePageHolds_data();
    void textBoxesTakeOnlyWhatTheCodePageHolds();
    void freeTextAndPasswordGoOutByteForByte();
    void demoServiceRoundTrip();
};

// The running state "0" offers Start and "1" offers Stop.
void RuleEditorTest::firstMessageUnlocksTheEditor_data()
{
    QTest::addColumn<QByteArray>("running");
    QTest::addColumn<bool>("startEnabled");
    QTest::addColumn<bool>("stopEnabled");
    QTest::newRow("stopped") << QByteArray("0") << true << false;
    QTest::newRow("running") << QByteArray("1") << false << true;
}

void RuleEditorTest::firstMessageUnlocksTheEditor()
{
    QFETCH(QByteArray, running);
    QFETCH(bool, startEnabled);
    QFETCH(bool, stopEnabled);
    Window w;
    ScriptedService service;

    // Locked at start: nothing can be sent.
    for (QWidget *control :
         {static_cast<QWidget *>(w.form->Button2), static_cast<QWidget *>(w.form->Button3),
          static_cast<QWidget *>(w.form->Button4), static_cast<QWidget *>(w.form->Edit6)})
        QVERIFY(!control->isEnabled());
    for (int number = 2; number <= 18; ++number)
        QVERIFY(!w.box(number)->isEnabled());

    // 4 + 20 + 2 + 30 + 1 makes the 57 flags. The ones at 0, 3, 24, 25 and 56 tick CheckBox2, 5,
    // 26, 27 and 58, so a shift by one field or a missed last box shows in the comparison.
    const QByteArray flags = "1001" + Repeated('0', 20) + "11" + Repeated('0', 30) + "1";
    LogInAndReceive(w, service, ConfigMessage(flags, "abc \xE9t\xE9", running));
    if (QTest::currentTestFailed())
        return;

    QVERIFY(IsEditing(*w.form));
    QCOMPARE(w.ticks(), flags);
    QCOMPARE(w.form->Edit6->text(), QStringLiteral("abc \u00e9t\u00e9"));
    QCOMPARE(w.form->Button3->isEnabled(), startEnabled);
    QCOMPARE(w.form->Button4->isEnabled(), stopEnabled);
    QVERIFY(w.prompts.errors.empty());
}

// The save message carries 17 flags, those of CheckBox2 to CheckBox18, and then the free text. The
// ones in first and fourth place are CheckBox2 and CheckBox5. The configKept column tells whether
// Edit5 still holds the received message after the click.
void RuleEditorTest::eachCommandMovesToWaiting_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("running");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("configKept");
    // The configuration received ticks CheckBox2 and CheckBox5; the free text is "abc".
    QTest::newRow("apply") << QStringLiteral("Button2") << QByteArray("0")
                           << QByteArray("#CONFIGSAV:1#0#0#1#0#0#0#0#0#0#0#0#0#0#0#0#0#abc")
                           << false;
    QTest::newRow("start") << QStringLiteral("Button3") << QByteArray("0")
                           << QByteArray("#CMD:START") << true;
    QTest::newRow("stop") << QStringLiteral("Button4") << QByteArray("1") << QByteArray("#CMD:STOP")
                          << true;
}

void RuleEditorTest::eachCommandMovesToWaiting()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, running);
    QFETCH(QByteArray, sent);
    QFETCH(bool, configKept);
    // The command delay is long enough here to see it armed after the click.
    Window w;
    ScriptedService service;
    const QByteArray config = ConfigMessage("1001", "abc", running);
    LogInAndReceive(w, service, config);
    if (QTest::currentTestFailed())
        return;

    auto *clicked = w.form->findChild<QPushButton *>(button);
    QVERIFY(clicked != nullptr && clicked->isEnabled());
    // With the 10 ms set by the window, the timer could fire before the checks below; at 60000 ms
    // it is surely still running and the service has received the command alone.
    w.form->Timer2->setInterval(60000);
    QTest::mouseClick(clicked, Qt::LeftButton);

    QVERIFY(IsWaiting(*w.form));
    QVERIFY(w.form->Timer2->isActive());
    // Apply empties the held message, so even an identical answer counts as new. Start and Stop
    // keep it, and an identical answer is then no change.
    QCOMPARE(QByteArray::fromStdString(w.form->Edit5.text()), configKept ? config : QByteArray());
    QTRY_COMPARE(service.received, sent);

    // The armed delay then asks for the configuration again.
    w.form->Timer2->setInterval(10);
    // Starting the timer again replaces the 60 s countdown with one of 10 ms.
    w.form->Timer2->start();
    QTRY_COMPARE(service.received, sent + "#CMD:CONFIG");
    // The timer has stopped after one request. The service has not answered, so the editor goes on
    // waiting.
    QVERIFY(!w.form->Timer2->isActive());
    QVERIFY(IsWaiting(*w.form));
    QVERIFY(w.prompts.errors.empty());
}

// The rows are sent as the second command, after an apply that has already armed the delay.
void RuleEditorTest::commandWhileTheDelayRunsKeepsItsCountdown_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("running");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("apply") << QStringLiteral("Button2") << QByteArray("0")
                           << QByteArray("#CONFIGSAV:1#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#abc");
    QTest::newRow("start") << QStringLiteral("Button3") << QByteArray("0")
                           << QByteArray("#CMD:START");
    QTest::newRow("stop") << QStringLiteral("Button4") << QByteArray("1")
                          << QByteArray("#CMD:STOP");
}

void RuleEditorTest::commandWhileTheDelayRunsKeepsItsCountdown()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, running);
    QFETCH(QByteArray, sent);
    // Long enough to act half-way, at 400 ms, and to tell a kept countdown, ending near 800 ms,
    // from a restarted one, ending near 1200 ms.
    constexpr int delay = 800;
    Window w;
    ScriptedService service;
    const QByteArray config = ConfigMessage("1", "abc", running);
    LogInAndReceive(w, service, config);
    if (QTest::currentTestFailed())
        return;

    // Apply arms the command delay; the service answers at once, before the delay is over, and
    // the editor is back while the delay still runs.
    w.form->Timer2->setInterval(delay);
    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    QElapsedTimer sinceArmed;
    sinceArmed.start();
    // Taken from the service's clock, because it is compared with the service's read times at the
    // end; sinceArmed serves the checks on the window's side.
    const qint64 armedAt = service.clock.elapsed();
    QTRY_VERIFY(service.received.startsWith("#CONFIGSAV:"));
    // Drops the first save message, so that the last comparison sees the second command and the
    // request alone.
    service.received.clear();
    // This is the message the window received before, yet it brings the editor back, because apply
    // emptied the held one.
    QVERIFY(w.handled(service, config));
    QVERIFY(IsEditing(*w.form));

    // Half-way through, the command arms the armed delay, which counts on.
    auto *clicked = w.form->findChild<QPushButton *>(button);
    QVERIFY(clicked != nullptr && clicked->isEnabled());
    // The steps so far have used up part of the half: after 30 ms, 370 ms are left to wait. The
    // lower bound of 0 covers a slow run that is already past the half.
    QTest::qWait(std::max(0, delay / 2 - int(sinceArmed.elapsed())));
    QTest::mouseClick(clicked, Qt::LeftButton);
    QVERIFY(IsWaiting(*w.form));
    QVERIFY(w.form->Timer2->isActive());
    // A countdown that runs on has about 400 ms left here; one restarted by the click would have
    // nearly 800 and fail.
    QVERIFY2(w.form->Timer2->remainingTime() <= delay - sinceArmed.elapsed(),
             qPrintable(QString::number(w.form->Timer2->remainingTime())));

    // One request for the configuration, when the first countdown ends.
    QTRY_COMPARE(service.received, sent + "#CMD:CONFIG");
    // The limit is 800 + 200 = 1000 ms after arming, which leaves room for a slow machine but not
    // for a countdown begun again at 400 ms.
    QVERIFY2(service.readTimes.last() - armedAt < delay + delay / 4,
             qPrintable(QString::number(service.readTimes.last() - armedAt)));
    // With the timer stopped, no second request is due for the second command.
    QVERIFY(!w.form->Timer2->isActive());
    QVERIFY(w.prompts.errors.empty());
}

// The counterpart of startThenIdenticalMessageStaysWaiting: after apply, the same bytes as before
// must end the waiting, or an apply that changes nothing would leave the editor locked.
void RuleEditorTest::applyThenIdenticalMessageReturnsToEditing()
{
    Window w;
    ScriptedService service;
    const QByteArray config = ConfigMessage("1", "abc", "1");
    LogInAndReceive(w, service, config);
    if (QTest::currentTestFailed())
        return;

    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    // Waits for both messages, the save and the delayed request, so the answer comes after the
    // question as it would from a service.
    QTRY_COMPARE(service.received, "#CONFIGSAV:1#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#abc#CMD:CONFIG");
    QVERIFY(IsWaiting(*w.form));

    service.send(config);
    QTRY_VERIFY(IsEditing(*w.form));
    QVERIFY(!w.form->Button3->isEnabled());
    QVERIFY(w.form->Button4->isEnabled());
}

// Start keeps the held message, so an answer equal to it is taken as no change and does not unlock
// the editor.
void RuleEditorTest::startThenIdenticalMessageStaysWaiting()
{
    Window w;
    ScriptedService service;
    const QByteArray stopped = ConfigMessage("1", "abc", "0");
    LogInAndReceive(w, service, stopped);
    if (QTest::currentTestFailed())
        return;

    QTest::mouseClick(w.form->Button3, Qt::LeftButton);
    QTRY_COMPARE(service.received, QByteArray("#CMD:START#CMD:CONFIG"));

    // The service did not start, and says so with the message the window already holds.
    QVERIFY(w.handled(service, stopped));
    // That nothing changes can be checked only once the message has been dealt with, hence the
    // wait in handled() before this line.
    QVERIFY(IsWaiting(*w.form));
    QVERIFY(w.prompts.errors.empty());

    // The next message that differs brings the editor back.
    service.send(ConfigMessage("1", "abc", "1"));
    QTRY_VERIFY(IsEditing(*w.form));
    QVERIFY(!w.form->Button3->isEnabled());
    QVERIFY(w.form->Button4->isEnabled());
}

void RuleEditorTest::unsentTicksAreOverwritten()
{
    Window w;
    ScriptedService service;
    // CheckBox19 (page 2) and CheckBox58 (page 5) ticked, CheckBox30 (page 3) clear.
    QByteArray flags = Repeated('0', kFlagCount);
    // Flag 17 is CheckBox19 and flag 56 is CheckBox58, by the offset of 2.
    flags[17] = '1';
    flags[56] = '1';
    const QByteArray config = ConfigMessage(flags, "abc", "0");
    LogInAndReceive(w, service, config);
    if (QTest::currentTestFailed())
        return;

    // A click toggles: CheckBox19 and CheckBox58 become clear and CheckBox30 becomes ticked, the
    // reverse of what the service sent.
    w.click(19);
    w.click(30);
    w.click(58);
    QVERIFY(!w.box(19)->isChecked() && w.box(30)->isChecked() && !w.box(58)->isChecked());

    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    // Each of the 17 zeros becomes "0#", one field with its separator. The three boxes clicked lie
    // beyond CheckBox18, so none of the clicks shows in the message.
    QTRY_COMPARE(service.received,
                 "#CONFIGSAV:" + Repeated('0', 17).replace("0", "0#") + "abc#CMD:CONFIG");
    // Waiting, the boxes still show the administrator's ticks...
    QVERIFY(!w.box(19)->isChecked() && w.box(30)->isChecked());

    // ...until the service's configuration, which never had them, comes back.
    service.send(config);
    QTRY_VERIFY(IsEditing(*w.form));
    QCOMPARE(w.ticks(), flags);
}

void RuleEditorTest::differentMessageWhileEditingReplacesEdits()
{
    Window w;
    ScriptedService service;
    LogInAndReceive(w, service, ConfigMessage("1", "abc", "0"));
    if (QTest::currentTestFailed())
        return;

    // CheckBox2 was ticked by the configuration and is cleared, CheckBox3 is ticked: the first two
    // flags go from "10" to "01".
    w.click(2);
    w.click(3);
    w.form->Edit6->clear();
    QTest::keyClicks(w.form->Edit6, "mine");
    QCOMPARE(w.ticks().left(2), QByteArray("01"));

    // The new message differs from the held one in the free text alone, yet the ticks must go back
    // as well: the whole configuration is applied, not just the field that changed.
    service.send(ConfigMessage("1", "theirs", "0"));
    QTRY_COMPARE(w.form->Edit6->text(), QStringLiteral("theirs"));
    QCOMPARE(w.ticks(), "1" + Repeated('0', kFlagCount - 1));
    QVERIFY(IsEditing(*w.form));
}

// Fields are applied in order until one cannot be converted: what came before it stays applied,
// what comes after is left as it was, and the editor is unlocked all the same.
void RuleEditorTest::failingFieldEndsTheApplyPartWay()
{
    Window w;
    ScriptedService service;
    LogInAndReceive(w, service, ConfigMessage(Repeated('0', kFlagCount), "before", "0"));
    if (QTest::currentTestFailed())
        return;
    // Start puts the editor in the waiting state, where Start and Stop are both disabled, so the
    // checks below can show that the broken message leaves them so.
    QTest::mouseClick(w.form->Button3, Qt::LeftButton);
    QTRY_COMPARE(service.received, QByteArray("#CMD:START#CMD:CONFIG"));

    // Field 30 (CheckBox32) has a blank after its digit.
    QByteArray bad = "#CONFIG:";
    // All 57 fields are "1#" except number 30, which is "1 #". The free text "after" and the
    // running state "1" follow, and neither may be reached.
    for (int field = 0; field < kFlagCount; ++field)
        bad += field == 30 ? QByteArray("1 #") : QByteArray("1#");
    bad += "after#1";
    service.send(bad);
    // The error prompt is the sign that the message was handled; the checks below rely on that.
    QTRY_COMPARE(w.prompts.errors.size(), std::size_t{1});

    QCOMPARE(w.prompts.errors.front().text,
             QStringLiteral("'1 ' n'est pas une valeur enti\u00e8re correcte."));
    QCOMPARE(w.prompts.errors.front().caption, QStringLiteral("Gorvath Varnholt Client"));
    QVERIFY(IsEditing(*w.form));
    // Fields 0 to 29 ticked CheckBox2 to CheckBox31; the other 27 boxes, from CheckBox32 on, keep
    // the clear state of the first message.
    QCOMPARE(w.ticks(), Repeated('1', 30) + Repeated('0', kFlagCount - 30));
    QCOMPARE(w.form->Edit6->text(), QStringLiteral("before"));
    // Start and Stop keep the flags the waiting set gave them.
    QVERIFY(!w.form->Button3->isEnabled());
    QVERIFY(!w.form->Button4->isEnabled());
    // The message is held even though its apply failed, which is why the same text sent again
    // raises no second error.
    QCOMPARE(QByteArray::fromStdString(w.form->Edit5.text()), bad);

    // The same text again is no change; a corrected one is applied in full.
    QVERIFY(w.handled(service, bad));
    QCOMPARE(w.prompts.errors.size(), std::size_t{1});
    service.send(ConfigMessage(Repeated('1', kFlagCount), "after", "1"));
    QTRY_COMPARE(w.form->Edit6->text(), QStringLiteral("after"));
    QCOMPARE(w.ticks(), Repeated('1', kFlagCount));
    QVERIFY(w.form->Button4->isEnabled());
    QCOMPARE(w.prompts.errors.size(), std::size_t{1});
}

// With nothing after the marker, the first field is an empty text. Its conversion fails before any
// box is written, so the boxes keep their starting state while the editor still unlocks.
void RuleEditorTest::markerAloneUnlocksWithoutChangingABox()
{
    Window w;
    ScriptedService service;
    w.logIn(service);
    if (QTest::currentTestFailed())
        return;

    service.send("#CONFIG:");
    QTRY_COMPARE(w.prompts.errorTexts(),
                 QStringList{QStringLiteral("'' n'est pas une valeur enti\u00e8re correcte.")});
    QVERIFY(IsEditing(*w.form));
    QCOMPARE(w.ticks(), Repeated('0', kFlagCount));
    // The running state was not reached, so both buttons stay disabled as they were at start.
    QVERIFY(!w.form->Button3->isEnabled());
    QVERIFY(!w.form->Button4->isEnabled());
}

// A running state of "2" enables or disables neither button, so the result depends on what they
// were before: the test goes through the starting state, editing and waiting in turn.
void RuleEditorTest::runningStateOtherThanZeroOrOne()
{
    Window w;
    ScriptedService service;
    // On the first message, both keep the flags they had at start.
    LogInAndReceive(w, service, ConfigMessage("1", "abc", "2"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!w.form->Button3->isEnabled());
    QVERIFY(!w.form->Button4->isEnabled());

    service.send(ConfigMessage("1", "abc", "1"));
    QTRY_VERIFY(w.form->Button4->isEnabled());
    QVERIFY(!w.form->Button3->isEnabled());

    // While editing, they keep what the last running state gave them.
    service.send(ConfigMessage("11", "abc", "2"));
    // The second flag is new in this message and ticks CheckBox3. It is the sign to wait for,
    // since the buttons are expected not to change.
    QTRY_VERIFY(w.box(3)->isChecked());
    QVERIFY(w.form->Button4->isEnabled());
    QVERIFY(!w.form->Button3->isEnabled());

    // After Stop, both stay disabled, though the editor is back to editing.
    QTest::mouseClick(w.form->Button4, Qt::LeftButton);
    QTRY_COMPARE(service.received, QByteArray("#CMD:STOP#CMD:CONFIG"));
    // The same text as the first message of this test, but not the same as the last one, which had
    // "11". It is applied, so the comparison is with the last message alone.
    service.send(ConfigMessage("1", "abc", "2"));
    QTRY_VERIFY(IsEditing(*w.form));
    QVERIFY(!w.form->Button3->isEnabled());
    QVERIFY(!w.form->Button4->isEnabled());
    QVERIFY(w.prompts.errors.empty());
}

void RuleEditorTest::emptyFreeTextComesBack()
{
    Window w;
    ScriptedService service;
    LogInAndReceive(w, service, ConfigMessage("1", "abc", "0"));
    if (QTest::currentTestFailed())
        return;

    w.form->Edit6->selectAll();
    QTest::keyClick(w.form->Edit6, Qt::Key_Delete);
    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    // One flag set and 16 clear make the 17 fields. The empty free text adds nothing after the
    // last separator, so that "#" stands directly before the "#" of the request.
    QTRY_COMPARE(service.received,
                 "#CONFIGSAV:1#" + Repeated('0', 16).replace("0", "0#") + "#CMD:CONFIG");

    // The service keeps the empty text as an empty field.
    service.send(ConfigMessage("1", "", "1"));
    QTRY_VERIFY(IsEditing(*w.form));
    QCOMPARE(w.form->Edit6->text(), QString());
    // The "1" after the empty field was read as the running state. Had the empty field been
    // skipped, the "1" would have moved into the free text.
    QVERIFY(w.form->Button4->isEnabled());
    QVERIFY(!w.form->Button3->isEnabled());
    QVERIFY(w.prompts.errors.empty());
}

// The text has to come through whole twice, from the message into the line edit and from there
// into the save message.
void RuleEditorTest::longFreeTextComesBackWhole()
{
    // Longer than a line edit keeps by default: nothing of it may be lost on the way back.
    const QByteArray longText = Repeated('k', 40000);
    Window w;
    ScriptedService service;
    LogInAndReceive(w, service, ConfigMessage("0", longText, "0"));
    if (QTest::currentTestFailed())
        return;
    // QLineEdit cuts its text at 32767 characters by default, so 40000 would come out shorter
    // without a higher limit.
    QCOMPARE(w.form->Edit6->text().size(), longText.size());

    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    // The save message, then the request for the configuration that Timer2 sends after it.
    QTRY_VERIFY(service.received.endsWith("#CMD:CONFIG"));
    QVERIFY(service.received.startsWith("#CONFIGSAV:"));
    QVERIFY(service.received.endsWith("#" + longText + "#CMD:CONFIG"));
}

// The separator "#" cannot be part of the free text, as it would split the field in two. Each way
// in is tried: typing, which is judged key by key, and pasting, which is judged as a whole.
void RuleEditorTest::freeTextRefusesWhatCannotTravel()
{
    Window w;
    ScriptedService service;
    LogInAndReceive(w, service, ConfigMessage("1", "", "0"));
    if (QTest::currentTestFailed())
        return;
    QLineEdit *edit = w.form->Edit6;
    edit->setFocus();

    // Each "#" is refused as its own key, and the letters around it stay.
    QTest::keyClicks(edit, "a#b#");
    QCOMPARE(edit->text(), QStringLiteral("ab"));

    QApplication::clipboard()->setText(QStringLiteral("c#d"));
    edit->paste();
    // The paste is refused as a whole: "c" and "d" do not get in without their separator.
    QCOMPARE(edit->text(), QStringLiteral("ab"));
    QApplication::clipboard()->setText(QStringLiteral("cd"));
    edit->paste();
    QCOMPARE(edit->text(), QStringLiteral("abcd"));

    // A text that begins with "config:" would make a marker with the separator before it.
    edit->clear();
    // The colon is the key refused, since it would complete "Config:", in any case of letters. The
    // blank and the "x" typed after it are accepted, which leaves "Config x".
    QTest::keyClicks(edit, "Config: x");
    QCOMPARE(edit->text(), QStringLiteral("Config x"));

    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    QTRY_VERIFY(service.received.startsWith("#CONFIGSAV:"));
    // The "0#" in front is the last flag with its separator, so the free text follows in its own
    // field.
    QVERIFY(service.received.contains("0#Config x"));
}

// Typing is judged one character at a time, so the Greek letter drops out and "ab" stays. A paste
// or a drop is taken or refused whole, so one foreign character leaves the box empty. The code
// page text has to pass unchanged in all three ways, in both boxes.
void RuleEditorTest::textBoxesTakeOnlyWhatTheCodePageHolds_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    const QString greek = QStringLiteral(u"a\u03C0b");
    const QString emoji = QStringLiteral(u"x\U0001F600y");
    const QString cyrillic = QStringLiteral(u"\u0416x");
    const QString codePage = QStringLiteral(u"\u20ACuro \u0152\u00FF");
    for (const char *box : {"Edit6", "Edit3"}) {
        const QByteArray name(box);
        QTest::newRow(name + ", Greek typed") << box << "typed" << greek << QStringLiteral("ab");
        QTest::newRow(name + ", emoji pasted") << box << "pasted" << emoji << QString();
        QTest::newRow(name + ", Cyrillic dropped") << box << "dropped" << cyrillic << QString();
        QTest::newRow(name + ", code page typed") << box << "typed" << codePage << codePage;
        QTest::newRow(name + ", code page pasted") << box << "pasted" << codePage << codePage;
        QTest::newRow(name + ", code page dropped") << box << "dropped" << codePage << codePage;
    }
}

void RuleEditorTest::textBoxesTakeOnlyWhatTheCodePageHolds()
{
    QFETCH(QString, box);
    QFETCH(QString, way);
    QFETCH(QString, text);
    QFETCH(QString, kept);
    Window w;
    auto *edit = w.form->findChild<QLineEdit *>(box);
    QVERIFY(edit != nullptr);
    // Edit6 is locked until a first configuration arrives; enabling it directly lets this test do
    // without a service.
    edit->setEnabled(true);
    edit->setFocus();

    if (way == QLatin1String("typed")) {
        // One key a character, as a keyboard or an input method gives them.
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A character beyond the first Unicode plane takes two UTF-16 units, and both must go
            // in one key event, as half a pair is no character.
            const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text.mid(i, length),
                                Qt::NoModifier);
            // The loop's own step adds the other 1, so a pair moves on by two units in all.
            i += length - 1;
        }
    } else if (way == QLatin1String("pasted")) {
        QApplication::clipboard()->setText(text);
        edit->paste();
    } else {
        // The two drag events keep only a pointer to this object, so it has to outlive both.
        QMimeData mime;
        mime.setText(text);
        const QPoint at = edit->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // A drop is preceded by an enter event in Qt, so the test sends both, straight to the line
        // edit and without a real mouse drag.
        QApplication::sendEvent(edit, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &drop);
    }
    QCOMPARE(edit->text(), kept);
}

// Follows accented text from the boxes to the wire, where each character must be one code page
// byte: é is E9, the euro sign 80, Œ 8C and à E0.
void RuleEditorTest::freeTextAndPasswordGoOutByteForByte()
{
    Window w;
    ScriptedService service;
    QVERIFY(service.listening());
    QTest::keyClicks(w.form->Edit1, "127.0.0.1");
    QTest::keyClicks(w.form->Edit2, QString::number(service.port()));
    w.form->Edit3->setFocus();
    // The text is inserted in one piece because QTest's key clicks are meant for ASCII.
    w.form->Edit3->insert(QStringLiteral(u"s\u00E9s\u20AC"));
    QTest::mouseClick(w.form->Button1, Qt::LeftButton);
    QTRY_COMPARE(service.received, QByteArray("#PASS:s\xE9s\x80"));
    // The login is played step by step here, so that the password bytes can be compared before the
    // service accepts them.
    service.send("#CMD:LOGIN OK");
    QTRY_VERIFY(service.received.endsWith("#CMD:CONFIG"));
    service.send(ConfigMessage("1", "", "0"));
    QTRY_VERIFY(w.form->Button2->isEnabled());
    // Empties the record of the login, so that the checks on the start and the end below look at
    // the save message.
    service.received.clear();

    w.form->Edit6->setFocus();
    w.form->Edit6->insert(QStringLiteral(u"\u0152uvre \u00E0 5 \u20AC"));
    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    // The save message, then the request for the configuration that Timer2 sends after it.
    QTRY_VERIFY(service.received.endsWith("#CMD:CONFIG"));
    QVERIFY(service.received.startsWith("#CONFIGSAV:"));
    QVERIFY2(service.received.endsWith("#\x8Cuvre \xE0 5 \x80#CMD:CONFIG"),
             service.received.constData());
}

// The whole road against the demo service: the service's state comes back after each command.
void RuleEditorTest::demoServiceRoundTrip()
{
    // The demo service takes the bytes of one burst as one message and ends a burst after
    // 50 ms of silence: the client's messages must lie further apart than that.
    Window w(200);
    demo::DemoService service("s\xE9same");
    // Port 0 lets the system pick a free port, which is read back below for Edit2.
    QVERIFY(service.listen(QHostAddress::LocalHost, 0));
    // A copy of the state, which the later commands do not change.
    const demo::ServiceState initial = service.state();

    QTest::keyClicks(w.form->Edit1, "127.0.0.1");
    QTest::keyClicks(w.form->Edit2, QString::number(service.serverPort()));
    // QTest types ASCII only.
    w.form->Edit3->setText(QStringLiteral("s\u00e9same"));
    QTest::mouseClick(w.form->Button1, Qt::LeftButton);
    // One wait covers the login, the request and the apply. With 200 ms delays and the silence
    // that ends each burst this takes longer than with the scripted service, hence the longer
    // limit.
    QTRY_VERIFY_WITH_TIMEOUT(IsEditing(*w.form), 10000);

    QByteArray initialTicks;
    for (const bool flag : initial.flags)
        initialTicks += flag ? '1' : '0';
    QCOMPARE(w.ticks(), initialTicks);
    // The window holds Unicode and the service holds code page bytes, so the text is converted
    // before the comparison.
    QCOMPARE(toBytes(w.form->Edit6->text()), initial.freeText.toStdString());
    QCOMPARE(w.form->Button3->isEnabled(), !initial.running);
    QCOMPARE(w.form->Button4->isEnabled(), initial.running);

    // Tick on page 1, clear in GroupBox3, empty the free text, and try page 2 too.
    const bool box4 = w.box(4)->isChecked();
    const bool box12 = w.box(12)->isChecked();
    const bool box19 = w.box(19)->isChecked();
    // The clicks toggle, so the expected values below are the opposites of those noted above,
    // whatever state the service started with.
    w.click(4);
    w.click(12);
    w.click(19);
    w.form->Edit6->clear();
    QTest::mouseClick(w.form->Button2, Qt::LeftButton);
    // The click has already moved the editor to waiting. Without this, the wait for editing below
    // could pass at once on the old state.
    QVERIFY(IsWaiting(*w.form));

    QTRY_VERIFY_WITH_TIMEOUT(IsEditing(*w.form), 10000);
    // The service numbers flags from 0 and the boxes start at 2: CheckBox4 is flag 2, CheckBox12
    // flag 10 and CheckBox19 flag 17.
    QCOMPARE(service.state().flags.at(2), !box4);
    QCOMPARE(service.state().flags.at(10), !box12);
    // CheckBox19 is not among the 17 flags saved, so the service keeps its old value, and the
    // configuration it returns undoes the click.
    QCOMPARE(service.state().flags.at(17), box19);
    QCOMPARE(service.state().freeText, QByteArray());
    QCOMPARE(w.box(4)->isChecked(), !box4);
    QCOMPARE(w.box(12)->isChecked(), !box12);
    QCOMPARE(w.box(19)->isChecked(), box19);
    QCOMPARE(w.form->Edit6->text(), QString());

    // Start, then Stop: each time the service's new running state picks the button.
    QVERIFY(w.form->Button3->isEnabled());
    QTest::mouseClick(w.form->Button3, Qt::LeftButton);
    // Start keeps the held message, so the editor comes back only because the changed running
    // state makes the new configuration differ.
    QTRY_VERIFY_WITH_TIMEOUT(IsEditing(*w.form), 10000);
    QVERIFY(service.state().running);
    QVERIFY(w.form->Button4->isEnabled());
    QVERIFY(!w.form->Button3->isEnabled());

    QTest::mouseClick(w.form->Button4, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(IsEditing(*w.form), 10000);
    QVERIFY(!service.state().running);
    QVERIFY(w.form->Button3->isEnabled());
    QVERIFY(!w.form->Button4->isEnabled());
    QVERIFY(w.prompts.errors.empty());
}

QTEST_MAIN(RuleEditorTest)
#include "tst_rule_editor.moc"
