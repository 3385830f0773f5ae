// The pool of name lookups that the command-line tool shares among its connections: a bound on
// the lookups at work, the others in line, and lookups given up on that cost nothing more.
#include "connection/lookup_pool.h"
#include "test_support.h"

#include <QTest>

#include <memory>
#include <optional>
#include <vector>

class LookupPoolTest : public QObject
{
    Q_OBJECT

private slots:
    void atMostTheLimitRunAndTheRestWaitInLine();
    void aLookupGivenUpOnDeliversNothing();
    void resultsComeFromTheEventLoop();
};

void LookupPoolTest::atMostTheLimitRunAndTheRestWaitInLine()
{
    HangingResolver names;
    LookupPool pool(4);
    pool.setResolver(names.resolver());
    std::vector<LookupPool::Ticket> tickets;
    int delivered = 0;
    for (int i = 0; i < 10; ++i) {
        tickets.push_back(pool.lookUp("hang-" + std::to_string(i) + ".test",
                                      [&delivered](const ResolveResult &) { ++delivered; }));
    }
    QTRY_COMPARE(names.hanging(), 4);
    QTest::qWait(100);
    QCOMPARE(names.lookups(), 4); // the other six wait for a thread

    // Three given up on while in line never reach the resolver.
    for (int i = 5; i < 8; ++i)
        pool.cancel(tickets[i]);
    names.release();
    QTRY_COMPARE(delivered, 7);
    QTest::qWait(100);
    QCOMPARE(names.lookups(), 7);
    QCOMPARE(delivered, 7);
}

void LookupPoolTest::aLookupGivenUpOnDeliversNothing()
{
    HangingResolver names;
    int delivered = 0;
    {
        LookupPool pool(2);
        pool.setResolver(names.resolver());
        const LookupPool::Ticket running =
            pool.lookUp("hang-a.test", [&delivered](const ResolveResult &) { ++delivered; });
        pool.lookUp("hang-b.test", [&delivered](const ResolveResult &) { ++delivered; });
        QTRY_COMPARE(names.hanging(), 2);
        // Cancelled while it runs: its result is dropped when it comes.
        pool.cancel(running);
        names.release();
        QTRY_COMPARE(delivered, 1);
        QTRY_COMPARE(names.hanging(), 0);

        // Destroyed while lookups hang: the destructor waits for none of them.
        HangingResolver more;
        pool.setResolver(more.resolver());
        pool.lookUp("hang-c.test", [&delivered](const ResolveResult &) { ++delivered; });
        QTRY_COMPARE(more.hanging(), 1);
        more.release(); // comes back after the pool is gone, or before: either way unheard
    }
    QTest::qWait(100);
    QCOMPARE(delivered, 1);
}

void LookupPoolTest::resultsComeFromTheEventLoop()
{
    HangingResolver names;
    LookupPool pool(1);
    pool.setResolver(names.resolver());
    std::optional<std::uint32_t> address;
    pool.lookUp("service.test", [&address](const ResolveResult &result) { address = result.ipv4; });
    QVERIFY(!address); // never inside the call that asked
    QTRY_VERIFY(address);
    QCOMPARE(*address, 0x7F000001u);
}

QTEST_GUILESS_MAIN(LookupPoolTest)
#include "tst_lookup_pool.moc"
