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

QTEST_GUILESS_MAIN(DeadlinesTest)
#include "tst_deadlines.moc"
