// The one timer for thousands of sessions: calls never come early, come in the order
// they fall due, and a stopped one never comes.
#include "common/deadlines.h"

#include <QElapsedTimer>
#include <QTest>

#include <vector>

using namespace std::chrono_literals;

class DeadlinesTest : public QObject
{
    Q_OBJECT

private slots:
    void callsComeNoSoonerThanTheirLengthAndInTheOrderTheyFallDue();
    void aStoppedTimerNeverComes();
    void aCallMayStartAndStopOthers();
    void nothingWakesOnceEveryTimerIsStopped();
};

void DeadlinesTest::callsComeNoSoonerThanTheirLengthAndInTheOrderTheyFallDue()
{
    Deadlines deadlines;
    QElapsedTimer clock;
    clock.start();
    struct Call
    {
        char label;
        qint64 lengthMs;
        qint64 atMs;
    };
    std::vector<Call> calls;
    const auto start = [&](char label, std::chrono::milliseconds length) {
        deadlines.start(length, [&, label, length] {
            calls.push_back({label, length.count(), clock.elapsed()});
        });
    };
    // Three lengths, started out of the order of their ends; two of the same length.
    start('c', 60ms);
    start('a', 20ms);
    start('b', 40ms);
    start('A', 20ms);
    QTRY_COMPARE(calls.size(), 4u);

    QByteArray order;
    for (const Call &call : calls)
        order.append(call.label);
    QCOMPARE(order, QByteArray("aAbc"));
    for (const Call &call : calls)
        QVERIFY2(call.atMs >= call.lengthMs, qPrintable(QString::number(call.atMs)));
}

void DeadlinesTest::aStoppedTimerNeverComes()
{
    Deadlines deadlines;
    int calls = 0;
    const Deadlines::Ticket first = deadlines.start(10ms, [&] { calls += 1; });
    deadlines.start(30ms, [&] { calls += 10; });
    const Deadlines::Ticket third = deadlines.start(30ms, [&] { calls += 100; });
    deadlines.stop(first); // at the front of its queue
    deadlines.stop(third); // behind another in its queue
    QTRY_COMPARE(calls, 10);
    QTest::qWait(50);
    QCOMPARE(calls, 10);
    deadlines.stop(third); // stopping again does nothing
}

void DeadlinesTest::aCallMayStartAndStopOthers()
{
    Deadlines deadlines;
    constexpr int count = 5000;
    int done = 0;
    std::vector<Deadlines::Ticket> later;
    // Thousands fall due together; each starts a second timer, and the first of them stops
    // every other one's second timer.
    for (int i = 0; i < count; ++i) {
        deadlines.start(5ms, [&, i] {
            later.push_back(deadlines.start(10ms, [&] { ++done; }));
            if (i == count - 1) {
                for (std::size_t k = 1; k < later.size(); k += 2)
                    deadlines.stop(later[k]);
            }
        });
    }
    QTRY_COMPARE(done, count / 2);
    QTest::qWait(30);
    QCOMPARE(done, count / 2);
}

// Counts the Qt timer's events that reach an object: each one woke the event loop.
class TimerEvents : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

void DeadlinesTest::nothingWakesOnceEveryTimerIsStopped()
{
    // A session's steps each start a time limit and stop it when the answer comes; between two
    // rounds of watch every one is stopped, and the tool must sleep until the next round.
    Deadlines deadlines;
    TimerEvents events;
    deadlines.installEventFilter(&events);
    bool came = false;
    const Deadlines::Ticket limit = deadlines.start(40ms, [&] { came = true; });
    const Deadlines::Ticket shorter = deadlines.start(20ms, [&] { came = true; });
    deadlines.stop(shorter);
    deadlines.stop(limit);
    QTest::qWait(100);
    QVERIFY(!came);
    QCOMPARE(events.count, 0);

    // And it still works after: a later timer comes, and its event with it.
    deadlines.start(10ms, [&] { came = true; });
    QTRY_VERIFY(came);
    QCOMPARE(events.count, 1);
}

QTEST_GUILESS_MAIN(DeadlinesTest)
#include "tst_deadlines.moc"
