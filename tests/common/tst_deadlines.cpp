// The one timer for thousands of sessions: calls never come early, come in the order
// they fall due, and a stopped one never comes.
#include "common/deadlines.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

class DeadlinesTest : public QObject
{
    Q_OBJECT

private slots:
    void callsComeNoSoonerThanTheirLengthAndInTheOrderTheyFallDue();
    void callsThatEndAMillisecondApartEachWaitTheirOwnLength();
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

void DeadlinesTest::callsThatEndAMillisecondApartEachWaitTheirOwnLength()
{
    // Ends 1 ms apart, so that a call dispatched with an earlier one before its own end, or a
    // wait rounded down, comes early; each is measured from its own start, on the clock the
    // timers run on.
    using Clock = std::chrono::steady_clock;
    struct Call
    {
        Clock::time_point started;
        std::chrono::milliseconds length{};
        Clock::time_point came;
    };
    constexpr int lengths = 40;
    // Lengths of 1 to 40 ms started together, each a queue of its own; as each comes, it starts
    // one of 15 ms, so that those, all in one queue, were started about 1 ms apart.
    std::vector<Call> first(lengths);
    std::vector<Call> second(lengths);
    std::vector<const Call *> order;
    Deadlines deadlines;
    const auto start = [&](Call &call, std::chrono::milliseconds length,
                           std::function<void()> then) {
        call.length = length;
        call.started = Clock::now();
        deadlines.start(length, [&call, &order, then = std::move(then)] {
            call.came = Clock::now();
            order.push_back(&call);
            if (then)
                then();
        });
    };
    for (int i = 0; i < lengths; ++i) {
        start(first[i], std::chrono::milliseconds(i + 1),
              [&, i] { start(second[i], 15ms, nullptr); });
    }
    QTRY_COMPARE(order.size(), std::size_t{2 * lengths});

    for (const std::vector<Call> *calls : {&first, &second}) {
        for (const Call &call : *calls) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::microseconds>(call.came - call.started);
            QVERIFY2(waited >= call.length,
                     qPrintable(QStringLiteral("a call of %1 ms came after %2 us")
                                    .arg(call.length.count())
                                    .arg(waited.count())));
        }
    }
    // And in the order of their ends.
    for (std::size_t i = 1; i < order.size(); ++i) {
        const Clock::time_point before = order[i - 1]->started + order[i - 1]->length;
        const Clock::time_point end = order[i]->started + order[i]->length;
        QVERIFY2(before <= end, qPrintable(QString::number(i)));
    }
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
