// The tool's event loop on epoll, installed as the application's own, as the tool installs it:
// timers, socket notifiers, posted events from other threads, deferred deletes and the end of
// a loop behave as in Qt's loops; and a real TCP exchange runs on it.
#include "ctl/epoll_dispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of a local stream socket, closed at the end of the test.
struct SocketPair
{
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds); }
    ~SocketPair()
    {
        for (const int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    SocketPair(const SocketPair &) = delete;
    SocketPair &operator=(const SocketPair &) = delete;

    int fds[2] = {-1, -1};
};

} // namespace

class EpollDispatcherTest : public QObject
{
    Q_OBJECT

private slots:
    void isTheApplicationsLoop();
    void timersRepeatAndNeverFireEarly();
    void killingATimerInAnotherOnesHandler();
    void readAndWriteNotifiersFireWhileTheSocketIsReady();
    void aNotifierDeletedByAnotherOnesHandlerDoesNotFire();
    void aDescriptorNumberUsedAgainIsWatchedAgain();
    void eventsPostedFromAnotherThreadWakeTheLoop();
    void deferredDeletesAndTheEndOfALoop();
    void aTcpExchange();
};

void EpollDispatcherTest::isTheApplicationsLoop()
{
    QVERIFY(qobject_cast<EpollEventDispatcher *>(QAbstractEventDispatcher::instance()));
}

void EpollDispatcherTest::timersRepeatAndNeverFireEarly()
{
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> ticks;
    QTimer repeating;
    repeating.setTimerType(Qt::PreciseTimer);
    repeating.setInterval(20);
    QObject::connect(&repeating, &QTimer::timeout, [&] {
        ticks.push_back(clock.elapsed());
        if (ticks.size() == 3)
            repeating.stop();
    });
    qint64 singleAt = -1;
    repeating.start();
    QTimer::singleShot(45, Qt::PreciseTimer, [&] { singleAt = clock.elapsed(); });

    QTRY_VERIFY(ticks.size() == 3 && singleAt >= 0);
    QTest::qWait(60);
    QCOMPARE(ticks.size(), 3u); // stopped: no fourth tick
    for (std::size_t i = 0; i < ticks.size(); ++i)
        QVERIFY2(ticks[i] >= 20 * qint64(i + 1), qPrintable(QString::number(ticks[i])));
    QVERIFY2(singleAt >= 45, qPrintable(QString::number(singleAt)));
    QVERIFY(QAbstractEventDispatcher::instance()->registeredTimers(&repeating).isEmpty());
}

void EpollDispatcherTest::killingATimerInAnotherOnesHandler()
{
    // Both fall due in the same turn; the first kills the second, which must not fire.
    int fired = 0;
    QTimer first;
    QTimer second;
    for (QTimer *timer : {&first, &second}) {
        timer->setSingleShot(true);
        timer->setInterval(10);
    }
    QObject::connect(&first, &QTimer::timeout, [&] {
        ++fired;
        second.stop();
    });
    QObject::connect(&second, &QTimer::timeout, [&] { fired += 10; });
    first.start();
    second.start();
    QTest::qWait(50);
    QCOMPARE(fired, 1);
}

void EpollDispatcherTest::readAndWriteNotifiersFireWhileTheSocketIsReady()
{
    SocketPair pair;
    int reads = 0;
    int writes = 0;
    QSocketNotifier readable(pair.fds[0], QSocketNotifier::Read);
    QSocketNotifier writable(pair.fds[0], QSocketNotifier::Write);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] { ++reads; });
    QObject::connect(&writable, &QSocketNotifier::activated, [&] {
        ++writes;
        writable.setEnabled(false); // a writable socket stays writable
    });
    QTRY_COMPARE(writes, 1);
    QCOMPARE(reads, 0);

    // Level triggered: unread data keeps firing the read notifier, every turn.
    QCOMPARE(::write(pair.fds[1], "x", 1), 1);
    QTRY_VERIFY(reads >= 3);
    char byte = 0;
    QCOMPARE(::read(pair.fds[0], &byte, 1), 1);
    const int afterRead = reads;
    QTest::qWait(30);
    QVERIFY(reads <= afterRead + 1);

    // The other end closing wakes the read notifier too.
    readable.setEnabled(false);
    readable.setEnabled(true);
    ::close(pair.fds[1]);
    pair.fds[1] = -1;
    const int beforeClose = reads;
    QTRY_VERIFY(reads > beforeClose);
}

void EpollDispatcherTest::aNotifierDeletedByAnotherOnesHandlerDoesNotFire()
{
    SocketPair pair;
    QCOMPARE(::write(pair.fds[1], "x", 1), 1);
    auto *writable = new QSocketNotifier(pair.fds[0], QSocketNotifier::Write);
    QPointer<QSocketNotifier> watched(writable);
    int writes = 0;
    QObject::connect(writable, &QSocketNotifier::activated, [&] { ++writes; });
    QSocketNotifier readable(pair.fds[0], QSocketNotifier::Read);
    // Read comes first in a turn where both are ready: it deletes the write notifier.
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        delete watched.data();
        readable.setEnabled(false);
    });
    QTRY_VERIFY(!watched);
    QTest::qWait(20);
    QCOMPARE(writes, 0);
}

void EpollDispatcherTest::aDescriptorNumberUsedAgainIsWatchedAgain()
{
    // A descriptor closed while a notifier watches it leaves epoll by itself, and a new one may
    // get the same number: a notifier for the new one must still be heard.
    auto first = std::make_unique<SocketPair>();
    const int number = first->fds[0];
    auto stale = std::make_unique<QSocketNotifier>(number, QSocketNotifier::Read);
    ::close(first->fds[0]);
    first->fds[0] = -1;
    SocketPair fresh;
    QCOMPARE(fresh.fds[0], number);

    int writes = 0;
    QSocketNotifier writable(fresh.fds[0], QSocketNotifier::Write);
    QObject::connect(&writable, &QSocketNotifier::activated, [&] {
        ++writes;
        writable.setEnabled(false);
    });
    QTRY_COMPARE(writes, 1);
    stale.reset();
}

void EpollDispatcherTest::eventsPostedFromAnotherThreadWakeTheLoop()
{
    // No timer runs and no socket is ready: only the wake-up can end the wait.
    QEventLoop loop;
    bool ran = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                ran = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    QElapsedTimer clock;
    clock.start();
    loop.exec();
    poster.join();
    QVERIFY(ran);
    QVERIFY2(clock.elapsed() < 5000, "the loop slept through the posted event");
}

void EpollDispatcherTest::deferredDeletesAndTheEndOfALoop()
{
    QPointer<QObject> doomed(new QObject);
    doomed->deleteLater();
    QTRY_VERIFY(!doomed);

    // exit() from a handler ends a loop that waits with nothing else to do.
    QEventLoop loop;
    QTimer::singleShot(10, &loop, [&] { loop.exit(3); });
    QCOMPARE(loop.exec(), 3);
}

void EpollDispatcherTest::aTcpExchange()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray heard;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&heard, peer] {
            heard += peer->readAll();
            peer->write("pong");
        });
    });
    QTcpSocket client;
    QByteArray answer;
    QObject::connect(&client, &QTcpSocket::connected, [&] { client.write("ping"); });
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { answer += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QTRY_COMPARE(answer, QByteArray("pong"));
    QCOMPARE(heard, QByteArray("ping"));
}

int main(int argc, char *argv[])
{
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    EpollDispatcherTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_epoll_dispatcher.moc"
