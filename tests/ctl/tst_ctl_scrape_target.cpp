// The scrape target of gorvath-ctl watch --listen as its clients reach it: curl and a real
// Prometheus server (Debian's) against the real program, the tests' own build of it
// (kCtlTestsProgram), whose rounds may be a fraction of a second apart, listening on a port
// the system picks; and the target in this process with its time limit shortened, where
// clients that send or read slowly are cut off.
#include "ctl/metrics_http.h"

#include "ctl_program.h"
#include "prometheus_tools.h"
#include "test_paths.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {

const QString kTestsProgram = QString::fromUtf8(kCtlTestsProgram);
const QString kDelays = QStringLiteral("%1,%2").arg(kTestLoginDelayMs).arg(kTestCommandDelayMs);

std::unique_ptr<CtlHome> g_home;

// What curl received. `exitCode` is curl's: 0, 7 when it could not connect, 52 for no answer,
// 56 when the connection was reset; -1 when it did not end.
struct Fetched
{
    int exitCode = -1;
    int status = 0;
    QMap<QByteArray, QByteArray> fields; // the names in lower case
    QByteArray body;
};

Fetched Curl(const QStringList &arguments)
{
    // -i: the head before the body; -g: brackets are an IPv6 address's, not a pattern's; and
    // no proxy of the environment's, which could never reach loopback.
    CtlProgram curl(QStringList{"-sS", "-i", "-g", "--noproxy", "*", "--max-time", "10"} +
                        arguments,
                    QProcessEnvironment::systemEnvironment(), QStringLiteral("curl"));
    Fetched fetched;
    if (!curl.finished(20000))
        return fetched;
    fetched.exitCode = curl.exitCode();
    const QByteArray out = curl.out();
    const qsizetype end = out.indexOf("\r\n\r\n");
    if (end < 0)
        return fetched;
    QList<QByteArray> lines = out.first(end).split('\n');
    fetched.status = lines.takeFirst().split(' ').value(1).toInt();
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        fetched.fields.insert(line.first(colon).toLower(), line.sliced(colon + 1).trimmed());
    }
    fetched.body = out.sliced(end + 4);
    return fetched;
}

// The value of `metric` for the service named `service` in a metrics text, whatever other
// labels it has; -1 when there is no such series.
double ValueOf(const QByteArray &text, const QByteArray &metric, const QByteArray &service)
{
    for (const QByteArray &line : OutputLines(text)) {
        if (line.startsWith(metric + '{') && line.contains("service=\"" + service + '"'))
            return line.sliced(line.lastIndexOf(' ') + 1).toDouble();
    }
    return -1;
}

// watch --listen, and the address it says it serves at.
struct ListeningWatch
{
    std::unique_ptr<CtlProgram> program;
    QString address; // ADDRESS:PORT
    QString url() const { return QStringLiteral("http://%1/metrics").arg(address); }
};

ListeningWatch StartWatch(const QStringList &arguments,
                          const QString &listen = QStringLiteral("127.0.0.1:0"))
{
    ListeningWatch watch;
    watch.program = std::make_unique<CtlProgram>(
        QStringList{"watch", "--listen", listen, "--interval", "0.3", "--test-delays", kDelays} +
            arguments,
        g_home->environment(), kTestsProgram);
    if (watch.program->errorContains("/metrics\n")) {
        static const QRegularExpression said(QStringLiteral("metrics at http://(\\S+)/metrics"));
        watch.address = said.match(QString::fromUtf8(watch.program->err())).captured(1);
    }
    return watch;
}

QString ServicesFile(const AnsweringService &service)
{
    return g_home->writeFile("services", "web=" + service.address().toUtf8() + "\n");
}

bool Ipv6LoopbackWorks()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// A client of the target in this process.
std::unique_ptr<QTcpSocket> Connect(const MetricsHttpServer &server)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, server.address().port);
    return socket;
}

const QByteArray kRequest = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

} // namespace

class CtlScrapeTargetTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_home = std::make_unique<CtlHome>();
        QVERIFY(g_home->isValid());
    }
    void cleanup() { g_home.reset(); }

    void servesTheLatestRoundInEitherFormat();
    void answersWithoutWaitingForARound();
    void answers503BeforeTheFirstRound();
    void prometheusScrapesIt();
    void refusesWhatItDoesNotServe();
    void idleConnectionsDoNotKeepAScraperOut();
    void anOversizedHeadIsCutOffAtOnce();
    void listensOnTheAddressNamedOnly();
    void refusesAnAddressItCannotHave();
    void makesRoomByLettingGoOfTheOldestIdle();
    void slowSendersAreCutOffAtTheDeadline();
    void slowReadersHoldABoundedPartOfTheAnswer();
};

void CtlScrapeTargetTest::servesTheLatestRoundInEitherFormat()
{
    AnsweringService web;
    web.running = "1";
    const QString textFile = g_home->filePath("gorvath.prom");
    // --textfile and --listen together: the same metrics in both places.
    const ListeningWatch watch = StartWatch({"-f", ServicesFile(web), "--textfile", textFile});
    QVERIFY2(watch.address.startsWith("127.0.0.1:"), watch.program->err().constData());
    QTRY_COMPARE_WITH_TIMEOUT(Curl({watch.url()}).status, 200, 10000);

    const Fetched text = Curl({watch.url()});
    QCOMPARE(text.exitCode, 0);
    QCOMPARE(text.fields.value("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    QCOMPARE(text.fields.value("content-length").toLongLong(), text.body.size());
    QCOMPARE(ValueOf(text.body, "gorvath_up", "web"), 1.0);
    QCOMPARE(ValueOf(text.body, "gorvath_running", "web"), 1.0);
    PromtoolVerdict verdict = PromtoolCheckMetrics(text.body);
    QVERIFY2(verdict.exitCode == 0, (text.body + verdict.said).constData());
    QFile file(textFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(ValueOf(file.readAll(), "gorvath_up", "web"), 1.0);

    // Prometheus's own Accept.
    const Fetched openMetrics =
        Curl({"-H",
              "Accept: application/openmetrics-text;version=1.0.0,application/"
              "openmetrics-text;version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
              watch.url()});
    QCOMPARE(openMetrics.status, 200);
    QCOMPARE(openMetrics.fields.value("content-type"),
             "application/openmetrics-text; version=1.0.0; charset=utf-8");
    QVERIFY(openMetrics.body.endsWith("# EOF\n"));
    QCOMPARE(ValueOf(openMetrics.body, "gorvath_up", "web"), 1.0);
    verdict = PromtoolCheckMetrics(openMetrics.body);
    QVERIFY2(verdict.exitCode == 0, (openMetrics.body + verdict.said).constData());

    const Fetched head = Curl({"-I", watch.url()});
    QCOMPARE(head.status, 200);
    QVERIFY(head.fields.value("content-length").toLongLong() > 0);
    QCOMPARE(head.body, QByteArray());

    // A round later, what changed.
    web.running = "0";
    QTRY_COMPARE_WITH_TIMEOUT(ValueOf(Curl({watch.url()}).body, "gorvath_running", "web"), 0.0,
                              10000);
    watch.program->signal(SIGTERM);
    QVERIFY(watch.program->finished(10000));
    QCOMPARE(watch.program->exitCode(), 0);
}

void CtlScrapeTargetTest::answersWithoutWaitingForARound()
{
    AnsweringService web;
    web.running = "1";
    const ListeningWatch watch = StartWatch({"-f", ServicesFile(web), "--timeout", "5"});
    QVERIFY2(!watch.address.isEmpty(), watch.program->err().constData());
    QTRY_COMPARE_WITH_TIMEOUT(ValueOf(Curl({watch.url()}).body, "gorvath_up", "web"), 1.0, 10000);

    // The next round waits for a login answer that does not come.
    web.answersLogin = false;
    const qsizetype reads = web.scripted.reads.size();
    QTRY_VERIFY_WITH_TIMEOUT(
        web.scripted.reads.size() > reads && web.scripted.reads.constLast() == "#PASS:pw", 10000);
    const Fetched during = Curl({watch.url()});
    QCOMPARE(during.status, 200);
    QCOMPARE(ValueOf(during.body, "gorvath_up", "web"), 1.0);
    // That round had not ended: it would have said that the service timed out.
    QCOMPARE(OutputLines(watch.program->out()).size(), 1);
}

void CtlScrapeTargetTest::answers503BeforeTheFirstRound()
{
    AnsweringService silent;
    silent.answersLogin = false;
    const ListeningWatch watch = StartWatch({"-f", ServicesFile(silent), "--timeout", "5"});
    QVERIFY2(!watch.address.isEmpty(), watch.program->err().constData());
    const Fetched early = Curl({watch.url()});
    QCOMPARE(early.status, 503);
    QCOMPARE(early.fields.value("content-type"), "text/plain; charset=utf-8");
    QVERIFY2(early.body.contains("first round"), early.body.constData());
    QCOMPARE(Curl({"-I", watch.url()}).status, 503);
    QCOMPARE(watch.program->out(), QByteArray());
}

void CtlScrapeTargetTest::prometheusScrapesIt()
{
    AnsweringService web;
    web.running = "1";
    const ListeningWatch watch = StartWatch({"-f", ServicesFile(web)});
    QVERIFY2(!watch.address.isEmpty(), watch.program->err().constData());
    QTRY_COMPARE_WITH_TIMEOUT(Curl({watch.url()}).status, 200, 10000);

    QVERIFY(QDir(g_home->path()).mkdir("prometheus"));
    PrometheusServer prometheus(g_home->filePath("prometheus"), watch.address);
    QTRY_VERIFY2_WITH_TIMEOUT(prometheus.port() != 0, prometheus.log.constData(), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(!prometheus.query("gorvath_up{service=\"web\"}").isEmpty(),
                              prometheus.log.constData(), 20000);
    const QJsonObject up = prometheus.query("gorvath_up{service=\"web\"}").first().toObject();
    QCOMPARE(up.value("value").toArray().at(1).toString(), QStringLiteral("1"));
    QCOMPARE(up.value("metric").toObject().value("job").toString(), QStringLiteral("gorvath"));
    QCOMPARE(up.value("metric").toObject().value("instance").toString(), watch.address);
    // The scrape itself went well, every sample taken.
    const QJsonArray target = prometheus.query("up{job=\"gorvath\"}");
    QCOMPARE(target.size(), 1);
    QCOMPARE(target.first().toObject().value("value").toArray().at(1).toString(),
             QStringLiteral("1"));
    const QJsonArray running = prometheus.query("gorvath_running{service=\"web\"}");
    QCOMPARE(running.size(), 1);
    QCOMPARE(running.first().toObject().value("value").toArray().at(1).toString(),
             QStringLiteral("1"));
}

void CtlScrapeTargetTest::refusesWhatItDoesNotServe()
{
    AnsweringService web;
    const ListeningWatch watch = StartWatch({"-f", ServicesFile(web)});
    QVERIFY2(!watch.address.isEmpty(), watch.program->err().constData());
    QTRY_COMPARE_WITH_TIMEOUT(Curl({watch.url()}).status, 200, 10000);
    const QString root = "http://" + watch.address;

    const Fetched other = Curl({root + "/"});
    QCOMPARE(other.status, 404);
    QCOMPARE(other.body, QByteArray("Only /metrics is served here.\n"));
    QCOMPARE(Curl({root + "/metrics/../etc/passwd", "--path-as-is"}).status, 404);
    const Fetched post = Curl({"-X", "POST", watch.url()});
    QCOMPARE(post.status, 405);
    QCOMPARE(post.fields.value("allow"), "GET, HEAD");
    QCOMPARE(Curl({"-X", "DELETE", watch.url()}).status, 405);
    QCOMPARE(Curl({"-d", "x=1", watch.url()}).status, 413);
    // A page of some web site whose name it made resolve to this machine.
    const Fetched rebound = Curl({"-H", "Host: rebound.example.org", watch.url()});
    QCOMPARE(rebound.status, 421);
    QVERIFY(!rebound.body.contains("gorvath"));
    // Nothing says what answers.
    QVERIFY(!other.fields.contains("server"));
}

void CtlScrapeTargetTest::idleConnectionsDoNotKeepAScraperOut()
{
    AnsweringService web;
    const ListeningWatch watch = StartWatch({"-f", ServicesFile(web)});
    QVERIFY2(!watch.address.isEmpty(), watch.program->err().constData());
    QTRY_COMPARE_WITH_TIMEOUT(Curl({watch.url()}).status, 200, 10000);
    const quint16 port = watch.address.section(u':', -1).toUShort();

    // Connections that send nothing, or half a request, and hold on.
    constexpr int kIdle = 40;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        if (i % 2 == 0)
            idle.back()->write("GET /metrics HTTP/1.1\r\n");
    }
    const auto closed = [&] {
        return std::count_if(idle.begin(), idle.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
    };
    // The target holds at most 16: the others were let go of as they came.
    QTRY_COMPARE_WITH_TIMEOUT(closed(), kIdle - 16, 5000);

    const Fetched scraped = Curl({watch.url()});
    QCOMPARE(scraped.status, 200);
    QCOMPARE(ValueOf(scraped.body, "gorvath_up", "web"), 1.0);
    QTRY_VERIFY(closed() >= kIdle - 15);

    watch.program->signal(SIGTERM);
    QVERIFY(watch.program->finished(10000));
    QCOMPARE(watch.program->exitCode(), 0);
}

void CtlScrapeTargetTest::anOversizedHeadIsCutOffAtOnce()
{
    AnsweringService web;
    const ListeningWatch watch = StartWatch({"-f", ServicesFile(web)});
    QVERIFY2(!watch.address.isEmpty(), watch.program->err().constData());
    QTRY_COMPARE_WITH_TIMEOUT(Curl({watch.url()}).status, 200, 10000);

    // A field of 10,000 bytes: 431, or a connection closed under curl's feet.
    const Fetched large = Curl({"-H", "X-Padding: " + QString(10000, u'x'), watch.url()});
    QVERIFY2(large.status == 431 || (large.exitCode == 52 || large.exitCode == 56),
             qPrintable(QStringLiteral("%1 %2").arg(large.exitCode).arg(large.status)));

    // A flood without a line end is not read past the head's 8 KiB: it ends long before the
    // exchange's 10 s.
    const quint16 port = watch.address.section(u':', -1).toUShort();
    QTcpSocket flood;
    flood.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(flood.waitForConnected(5000));
    flood.write(QByteArray(1 << 20, 'A'));
    QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QAbstractSocket::UnconnectedState, 5000);

    QCOMPARE(Curl({watch.url()}).status, 200);
}

void CtlScrapeTargetTest::listensOnTheAddressNamedOnly()
{
    AnsweringService web;
    // A port alone is loopback's.
    const ListeningWatch v4 = StartWatch({"-f", ServicesFile(web)}, QStringLiteral(":0"));
    QVERIFY2(v4.address.startsWith("127.0.0.1:"), v4.program->err().constData());
    QTRY_COMPARE_WITH_TIMEOUT(Curl({v4.url()}).status, 200, 10000);
    const QString port = v4.address.section(u':', -1);
    // The rest of 127.0.0.0/8 is this machine too, but not the address named.
    QCOMPARE(Curl({"http://127.0.0.2:" + port + "/metrics"}).exitCode, 7);
    if (!Ipv6LoopbackWorks())
        QSKIP("no IPv6 loopback on this machine");
    QCOMPARE(Curl({"http://[::1]:" + port + "/metrics"}).exitCode, 7);

    const ListeningWatch v6 = StartWatch({"-f", ServicesFile(web)}, QStringLiteral("[::1]:0"));
    QVERIFY2(v6.address.startsWith("[::1]:"), v6.program->err().constData());
    QTRY_COMPARE_WITH_TIMEOUT(Curl({v6.url()}).status, 200, 10000);
    QCOMPARE(ValueOf(Curl({v6.url()}).body, "gorvath_up", "web"), 1.0);
    QCOMPARE(Curl({"http://127.0.0.1:" + v6.address.section(u':', -1) + "/metrics"}).exitCode, 7);
}

void CtlScrapeTargetTest::refusesAnAddressItCannotHave()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    AnsweringService web;
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
    const CtlRun ran = RunCtl({"watch", "-s", web.address(), "--listen", listen, "--interval", "10",
                               "--test-delays", kDelays},
                              g_home->environment());
    QCOMPARE(ran.exitCode, 2);
    QVERIFY2(ran.err.startsWith("gorvath-ctl: --listen " + listen.toUtf8() + ": "),
             ran.err.constData());
    QCOMPARE(ran.out, QByteArray());
    QTest::qWait(50);
    QCOMPARE(web.scripted.connections, 0);
}

void CtlScrapeTargetTest::makesRoomByLettingGoOfTheOldestIdle()
{
    MetricsHttpServer server({4, std::chrono::seconds(30), 64 * 1024});
    QCOMPARE(server.listen({QHostAddress(QHostAddress::LocalHost), 0}), QString());
    server.publish("up 1\n# EOF\n", "up 1\n# EOF\n");
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(Connect(server));
        QVERIFY(idle.back()->waitForConnected(5000));
        QTRY_COMPARE(server.connections(), std::size_t(i + 1));
    }
    const auto scraper = Connect(server);
    scraper->write(kRequest);
    QTRY_COMPARE(scraper->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(scraper->readAll().startsWith("HTTP/1.1 200 OK\r\n"));
    // The oldest made room, and only it.
    QCOMPARE(idle[0]->state(), QAbstractSocket::UnconnectedState);
    for (int i = 1; i < 4; ++i)
        QCOMPARE(idle[i]->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(server.connections(), std::size_t(3));
}

void CtlScrapeTargetTest::slowSendersAreCutOffAtTheDeadline()
{
    MetricsHttpServer server({16, std::chrono::seconds(1), 64 * 1024});
    QCOMPARE(server.listen({QHostAddress(QHostAddress::LocalHost), 0}), QString());
    server.publish("up 1\n# EOF\n", "up 1\n# EOF\n");

    // Half a request, then nothing.
    const auto silent = Connect(server);
    silent->write("GET /metrics HTTP/1.1\r\n");
    // The whole request, a byte every 50 ms: over two seconds for all of it.
    const auto dripping = Connect(server);
    qsizetype dripped = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        if (dripped < kRequest.size() && dripping->state() == QAbstractSocket::ConnectedState)
            dripping->write(kRequest.mid(dripped++, 1));
    });
    drip.start(50);

    QTRY_COMPARE_WITH_TIMEOUT(silent->state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(silent->readAll().startsWith("HTTP/1.1 408 Request Timeout\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(dripping->state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(dripped < kRequest.size());
    QVERIFY(!dripping->readAll().contains("200 OK"));
    QCOMPARE(server.connections(), std::size_t(0));

    // A client that asks at once is answered in time.
    const auto prompt = Connect(server);
    prompt->write(kRequest);
    QTRY_COMPARE(prompt->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(prompt->readAll().startsWith("HTTP/1.1 200 OK\r\n"));
}

void CtlScrapeTargetTest::slowReadersHoldABoundedPartOfTheAnswer()
{
    // More than the system's buffers of a loopback connection hold.
    const QByteArray metrics(16 << 20, 'x');
    constexpr qsizetype kUnsent = 64 * 1024;
    MetricsHttpServer server({4, std::chrono::seconds(2), kUnsent});
    QCOMPARE(server.listen({QHostAddress(QHostAddress::LocalHost), 0}), QString());
    server.publish(metrics, metrics);

    // A client that reads gets the whole answer.
    const auto reader = Connect(server);
    reader->write(kRequest);
    QTRY_COMPARE_WITH_TIMEOUT(reader->state(), QAbstractSocket::UnconnectedState, 20000);
    const QByteArray answer = reader->readAll();
    QVERIFY(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(answer.endsWith("\r\n\r\n" + metrics));

    // Four that ask and then read no more: each keeps at most 64 KiB of its answer waiting
    // at the target, however much of it is still to go.
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(Connect(server));
        stalled.back()->setReadBufferSize(1);
        stalled.back()->write(kRequest);
    }
    // Each has the first byte of its answer.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(stalled.begin(), stalled.end(),
                    [](const auto &socket) { return socket->bytesAvailable() > 0; }),
        10000);
    QCOMPARE(server.connections(), std::size_t(4));
    // A fifth, while all four are being answered, is turned away.
    const auto fifth = Connect(server);
    fifth->write(kRequest);
    QTRY_COMPARE(fifth->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(fifth->readAll(), QByteArray());

    qint64 mostUnsent = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout,
                     [&] { mostUnsent = std::max(mostUnsent, server.unsentBytes()); });
    look.start(10);
    // Until the deadline lets them go.
    QTRY_COMPARE_WITH_TIMEOUT(server.connections(), std::size_t(0), 10000);
    QVERIFY(mostUnsent > 0);
    QVERIFY2(mostUnsent <= 4 * kUnsent, qPrintable(QString::number(mostUnsent)));
    // Reading again, each finds its connection closed.
    for (const auto &socket : stalled) {
        socket->setReadBufferSize(0);
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 10000);
    }
}

QTEST_GUILESS_MAIN(CtlScrapeTargetTest)
#include "tst_ctl_scrape_target.moc"
