// The real gorvath-ctl, as a program, against real loopback services: services scripted by the
// test, which record every byte and when it came, and the demo service as a program. Each case
// checks what went over the wire, what the tool printed and its exit status.
#include "ctl_program.h"
#include "demo_program.h"
#include "scripted_service.h"
#include "test_paths.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <optional>

#include <csignal>
#include <sys/stat.h>

namespace {

// The value handed to --test-delays: the login's delay, a comma, then the command's delay, both in
// milliseconds. The order counts, as statusOnTheWire shortens or lengthens the first number alone.
const QString kDelays = QStringLiteral("%1,%2").arg(kTestLoginDelayMs).arg(kTestCommandDelayMs);
// How many characters a flags array built here has, one '0' or '1' for each flag. The cases index
// it directly, up to flags[30], so it must stay above 30.
constexpr int kFlagCount = kRuleFlags;
// The service sees a connection when its event loop takes it, a little after the tool has
// made it; a delay measured from there may look that much shorter.
constexpr qint64 kAcceptSlackMs = 20;

// The test's own configuration folder and files, fresh for each test.
std::unique_ptr<CtlHome> g_home;

// Reads g_home, so it may be called from a running case only, between init() and cleanup(). It
// carries the password "pw" in GORVATH_PASSWORD; a case that wants a prompt or the keyring removes
// that variable from its copy.
QProcessEnvironment Environment(bool withKeyring = false)
{
    return g_home->environment(withKeyring);
}

using Tool = CtlProgram;
using Ran = CtlRun;

// For cases that look at the tool after it has ended. One that must type, send a signal or wait
// for a message halfway uses Tool instead. The default environment is made anew at each call, so
// it belongs to the current test's folder.
Ran Run(const QStringList &arguments, const QProcessEnvironment &environment = Environment())
{
    return RunCtl(arguments, environment);
}

// Splits printed output so that cases can count results and compare their order.
QList<QByteArray> Lines(const QByteArray &text)
{
    return OutputLines(text);
}

} // namespace

// The scripted services live in this process and answer from its event loop, while the tool is a
// process of its own. A case must therefore wait in ways that keep the loop running, such as
// QTRY_VERIFY or finished(); a blocking wait would leave the tool without answers. Each case makes
// its own services and sets how they behave before it starts the tool.
class CtlToolTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each case and before each row of a case with data, so rows share no
    // files. When the check fails, the case itself is not run.
    void init()
    {
        g_home = std::make_unique<CtlHome>();
        QVERIFY(g_home->isValid());
    }
    // Runs after failed and skipped cases too. The case has returned by then, so its local
    // programs and services are gone before the folder is let go.
    void cleanup() { g_home.reset(); }

    void statusOnTheWire();
    void commandsOnTheWire_data();
    void commandsOnTheWire();
    void realDelaysOnTheWire();
    void refusalFailsAtOnce();
    void silentServiceTimesOut_data();
    void silentServiceTimesOut();
    void badConfigurationNamesTheField();
    void severalServicesKeepTheirOrderWhenOneFails();
    void dryRunSendsNothingMore();
    void roundTripThroughTheDemoService();
    void onePasswordFileServesTheDemoServiceToo_data();
    void onePasswordFileServesTheDemoServiceToo();
    void promptOnATerminalShowsNothingTyped();
    void passwordOnATerminalLeavesTheEchoOn_data();
    void passwordOnATerminalLeavesTheEchoOn();
    void progressLineOnATerminal();
    void interruptEndsAtOnce();
    void jobsBoundTheConnections();
    void thousandServicesAgainstTheDemoService();
    void deadNameServerEndToEnd();
    void keyringKeepsAPasswordEachService();
    void textfileLinkAnotherUserPlantedIsReplaced();
    void textfileFolderOthersCouldWriteIsRefusedAsRoot_data();
    void textfileFolderOthersCouldWriteIsRefusedAsRoot();
};

// The least a status run sends: log in, ask for the configuration, hang up. The login delay is set
// to 200 ms here so that it stands well clear of the 20 ms slack: a login less than 180 ms after
// the connection was seen fails the case.
void CtlToolTest::statusOnTheWire()
{
    AnsweringService service;
    // Checked first, so that a service that could not listen is not taken for a fault of the tool.
    QVERIFY(service.scripted.listening());
    constexpr qint64 loginDelayMs = 200;
    const Ran ran = Run({"status", "-s", service.address(), "--test-delays",
                         QStringLiteral("%1,%2").arg(loginDelayMs).arg(kTestCommandDelayMs)});

    QCOMPARE(ran.exitCode, 0);
    QCOMPARE(ran.out, (service.address() + ": stopped\n").toUtf8());
    QCOMPARE(ran.err, QByteArray());
    const ScriptedService &wire = service.scripted;
    // The whole list is compared, so a message too many fails as surely as a missing one.
    QCOMPARE(wire.reads, (QList<QByteArray>{"#PASS:pw", "#CMD:CONFIG"}));
    // The login waits its delay after the connection, the command its delay after the
    // acceptance; then the tool closes the connection.
    QVERIFY(wire.readTimes[0] - wire.connectTimes[0] >= loginDelayMs - kAcceptSlackMs);
    // No slack is taken off here: the service notes the time as it accepts the login, and the tool
    // learns of it later, so the measured gap can come out longer than the delay but not shorter.
    QVERIFY(wire.readTimes[1] - service.acceptedAt[0] >= kTestCommandDelayMs);
    // The tool has already ended, but the service learns of the closed connection when its event
    // loop gets to it, so the check is retried.
    QTRY_VERIFY(wire.peerClosed);
}

// One row for each outcome of a command that changes something. `obeys` says whether the service
// does what it is told; `said` is what follows the service's address in the output. The rows where
// it does not obey show that the tool believes the configuration it reads back, not the fact that
// it sent the command.
void CtlToolTest::commandsOnTheWire_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("runningBefore");
    QTest::addColumn<bool>("obeys");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");

    // A placeholder for the path of the rules file. Qt Test calls this function before init(),
    // when there is no g_home to write a file in, so the case itself puts the path in.
    const QString rules = QStringLiteral("@rules");
    // The message carries the first 17 flags, 0 to 16, and then the free text. Flags 0, 3 and 16
    // are 1, as commandsOnTheWire sets them in the file.
    const QByteArray save = "#CONFIGSAV:1#0#0#1#0#0#0#0#0#0#0#0#0#0#0#0#1#new text";
    QTest::newRow("start") << QStringList{"start"} << QByteArray("0") << true
                           << QByteArray("#CMD:START") << 0 << QByteArray(": started\n");
    QTest::newRow("stop") << QStringList{"stop"} << QByteArray("1") << true
                          << QByteArray("#CMD:STOP") << 0 << QByteArray(": stopped\n");
    // The state was 0 and stays 0, so reading it back after "#CMD:START" gives 0 where 1 was
    // wanted: exit status 1, though the command was sent.
    QTest::newRow("start, the service stays stopped")
        << QStringList{"start"} << QByteArray("0") << false << QByteArray("#CMD:START") << 1
        << QByteArray(": not verified: the running state is 0 after #CMD:START, not 1\n");
    QTest::newRow("stop, the service runs on")
        << QStringList{"stop"} << QByteArray("1") << false << QByteArray("#CMD:STOP") << 1
        << QByteArray(": not verified: the running state is 1 after #CMD:STOP, not 0\n");
    QTest::newRow("apply") << QStringList{"apply", rules} << QByteArray("0") << true << save << 0
                           << QByteArray(": applied\n");
    // The service still has 0 in the three flags sent as 1, and its old text. The message names
    // just these four differences, not the flags that agree.
    QTest::newRow("apply, the service keeps its rules")
        << QStringList{"apply", rules} << QByteArray("0") << false << save << 1
        << QByteArray(": not verified: field 0, field 3, field 16, the free text came back "
                      "other than sent\n");
}

// Runs each row through the same exchange: log in, read the configuration, send the command, read
// the configuration again. A row fills in the third message and what the tool makes of the fourth.
void CtlToolTest::commandsOnTheWire()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, runningBefore);
    QFETCH(bool, obeys);
    QFETCH(QByteArray, sent);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);

    // All zeros but for the three flags that the expected "#CONFIGSAV:" message has as 1. A change
    // here needs the same change in the data rows.
    QByteArray flags(kFlagCount, '0');
    flags[0] = flags[3] = flags[16] = '1';
    // Changes the apply rows only, as start and stop have no such argument. `command` is this
    // row's own copy, so the data stay as they were.
    command.replaceInStrings("@rules",
                             g_home->writeFile("rules.json", RulesLine(flags, "new text", 0)));
    AnsweringService service;
    // Set before the tool starts, as the service answers from these fields once the tool has
    // connected.
    service.running = runningBefore;
    service.obeys = obeys;
    const Ran ran = Run(command + QStringList{"-s", service.address(), "--test-delays", kDelays});

    QCOMPARE(ran.exitCode, exitCode);
    // A success is reported on standard output and a failure on standard error, so the exit status
    // picks the stream to compare.
    QCOMPARE(exitCode == 0 ? ran.out : ran.err, service.address().toUtf8() + said);
    const ScriptedService &wire = service.scripted;
    // The second "#CMD:CONFIG" is the check of the result, and it is sent whether or not the
    // service obeyed.
    QCOMPARE(wire.reads, (QList<QByteArray>{"#PASS:pw", "#CMD:CONFIG", sent, "#CMD:CONFIG"}));
    // The command goes once the configuration has come, the next "#CMD:CONFIG" its delay
    // after the command (measured from the configuration, which the service sent before).
    QVERIFY(wire.readTimes[2] >= service.configurationAt[0]);
    QVERIFY(wire.readTimes[3] - service.configurationAt[0] >= kTestCommandDelayMs);
    QTRY_VERIFY(wire.peerClosed);
}

// The one case here that leaves out --test-delays for a service that answers, and so measures the
// delays real users get: 2 s before the login and 5 s before the command. It takes at least about
// seven seconds for that reason.
void CtlToolTest::realDelaysOnTheWire()
{
    AnsweringService service;
    const Ran ran = Run({"status", "-s", service.address()});

    QCOMPARE(ran.exitCode, 0);
    const ScriptedService &wire = service.scripted;
    QCOMPARE(wire.reads, (QList<QByteArray>{"#PASS:pw", "#CMD:CONFIG"}));
    const qint64 loginDelay = wire.readTimes[0] - wire.connectTimes[0];
    const qint64 commandDelay = wire.readTimes[1] - service.acceptedAt[0];
    // The connection's time is the service's, noted a little late, so the slack comes off: 1980 ms
    // is enough.
    QVERIFY2(loginDelay >= 2000 - kAcceptSlackMs, qPrintable(QString::number(loginDelay)));
    // Counted from the service's own acceptance, which the tool cannot know of sooner, so the full
    // 5000 ms must have passed.
    QVERIFY2(commandDelay >= 5000, qPrintable(QString::number(commandDelay)));
    qInfo("login after %lld ms, command after %lld ms", loginDelay, commandDelay);
}

// The service expects "other" while the environment gives the tool "pw". The refusal must end the
// work at once and keep "#CMD:START" from being sent.
void CtlToolTest::refusalFailsAtOnce()
{
    AnsweringService service;
    service.password = "other";
    // The time limit is far off: the refusal alone ends the work on the service.
    Tool tool({"start", "-s", service.address(), "--test-delays", kDelays, "--timeout", "600"},
              Environment());
    // Thirty seconds against a time limit of 600: a tool that waited for the limit would still be
    // running here and fail the check.
    QVERIFY(tool.finished(30000));

    QCOMPARE(tool.exitCode(), 1);
    QCOMPARE(tool.err(),
             service.address().toUtf8() + ": refused: the service refused the password\n");
    QCOMPARE(tool.out(), QByteArray());
    // Nothing follows the refused login, neither a request for the configuration nor the command.
    QCOMPARE(service.scripted.reads, QList<QByteArray>{"#PASS:pw"});
    QTRY_VERIFY(service.scripted.peerClosed);
}

// The two places where a service can fall silent. The message must say which answer was missing,
// and the messages received show how far the tool got.
void CtlToolTest::silentServiceTimesOut_data()
{
    QTest::addColumn<bool>("answersLogin");
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::newRow("no answer to the login")
        << false << QByteArray(": timed out: no answer to the login within 0.5 s\n")
        << QList<QByteArray>{"#PASS:pw"};
    QTest::newRow("no configuration")
        << true << QByteArray(": timed out: no configuration within 0.5 s\n")
        << QList<QByteArray>{"#PASS:pw", "#CMD:CONFIG"};
}

void CtlToolTest::silentServiceTimesOut()
{
    QFETCH(bool, answersLogin);
    QFETCH(QByteArray, said);
    QFETCH(QList<QByteArray>, reads);

    AnsweringService service;
    service.answersLogin = answersLogin;
    // Off in both rows. In the first the tool never gets as far as asking, since the login has no
    // answer.
    service.answersConfiguration = false;
    const Ran ran =
        Run({"get", "-s", service.address(), "--test-delays", kDelays, "--timeout", "0.5"});

    QCOMPARE(ran.exitCode, 1);
    QCOMPARE(ran.err, service.address().toUtf8() + said);
    // A timed out step is not tried again: the same message does not appear twice.
    QCOMPARE(service.scripted.reads, reads);
    QTRY_VERIFY(service.scripted.peerClosed);
}

// A flag that is no number makes the whole configuration unusable: the tool names the field by its
// index, quotes what came and fails, rather than taking it for 0.
void CtlToolTest::badConfigurationNamesTheField()
{
    AnsweringService service;
    QByteArray flags(kFlagCount, '0');
    flags[5] = 'x';
    service.flags = flags;
    const Ran ran = Run({"get", "--json", "-s", service.address(), "--test-delays", kDelays});

    QCOMPARE(ran.exitCode, 1);
    QCOMPARE(ran.err, service.address().toUtf8() +
                          ": bad configuration: field 5 is no whole number: \"x\"\n");
    // The failure has its line among the results too.
    const QJsonObject line = QJsonDocument::fromJson(ran.out).object();
    // Compared as a QJsonValue and not through toBool(), which would also give false when "ok" is
    // missing or the output is no JSON at all.
    QCOMPARE(line.value("ok"), QJsonValue(false));
    QCOMPARE(line.value("error").toObject().value("kind").toString(),
             QStringLiteral("bad-configuration"));
}

// Four services with four different fates in one run. Results must come in the order of the -s
// options whatever order the answers arrive in, and one failure must not keep the others from
// being done.
void CtlToolTest::severalServicesKeepTheirOrderWhenOneFails()
{
    AnsweringService slow; // answers last, is printed first
    // Long enough that the other services finish first, so an output in the order of arrival would
    // put "slow" last and fail.
    slow.configurationDelayMs = 300;
    slow.running = "1";
    AnsweringService refusing;
    refusing.password = "other";
    AnsweringService fast;
    // Has to stay in scope until the runs are over, as it stands for an address where a connection
    // is refused.
    const ClosedPort closedPort;
    const quint16 closed = closedPort.port();
    QVERIFY(closed != 0);
    // Names for two of the services. A service given by its address alone is called by that
    // address in the output.
    QVERIFY(!g_home
                 ->writeFile("fleet", "slow=" + slow.address().toUtf8() +
                                          "\nrefusing=" + refusing.address().toUtf8() + "\n")
                 .isEmpty());

    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(closed);
    // The -f option gives the names their meaning; the -s options choose the services and set
    // their order.
    const QStringList services{"-f", g_home->filePath("fleet"),
                               "-s", "slow",
                               "-s", "refusing",
                               "-s", nowhere,
                               "-s", fast.address()};
    const Ran status = Run(QStringList{"status", "--test-delays", kDelays} + services);
    // Two services succeeded and two failed; one failure is enough for 1.
    QCOMPARE(status.exitCode, 1);
    // Each stream keeps the order for itself: "slow" before the fast one here, "refusing" before
    // the closed port on standard error.
    QCOMPARE(status.out, "slow: running\n" + fast.address().toUtf8() + ": stopped\n");
    QCOMPARE(status.err, "refusing: refused: the service refused the password\n" +
                             nowhere.toUtf8() + ": unreachable: Connection refused\n");

    // The same file still lists "refusing", but naming "slow" with -s leaves it out. That is why
    // this run ends with 0.
    const Ran json = Run({"get", "--json", "--test-delays", kDelays, "-f",
                          g_home->filePath("fleet"), "-s", "slow", "-s", fast.address()});
    QCOMPARE(json.exitCode, 0);
    const QList<QByteArray> lines = Lines(json.out);
    QCOMPARE(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    // "service" holds the name from the file, or the address and port when there is no name;
    // "address" and "port" say where the tool connected.
    QCOMPARE(first.value("service").toString(), QStringLiteral("slow"));
    QCOMPARE(first.value("port").toInt(), slow.scripted.port());
    QCOMPARE(first.value("running"), QJsonValue(true));
    QCOMPARE(second.value("service").toString(), fast.address());
    QCOMPARE(second.value("address").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(second.value("freeText").toString(), QStringLiteral("free text"));
}

// A dry run logs in and reads like any other, compares the file with what came, and stops there.
// The file differs in four ways, two of which a save message could carry.
void CtlToolTest::dryRunSendsNothingMore()
{
    AnsweringService service;
    QByteArray flags(kFlagCount, '0');
    // Flag 2 is within reach of the save message; flag 30, set next, lies beyond its last flag,
    // 16.
    flags[2] = '1';
    flags[30] = '1'; // tab page 3: the protocol cannot send it
    // The last argument is the running state in the file: 1, where the service is stopped. It sets
    // off the remark that only start or stop can change it.
    const QString rules = g_home->writeFile("rules.json", RulesLine(flags, "new text", 1));
    const Ran ran = Run({"apply", "--dry-run", rules, "-s", service.address(), "--test-delays",
                         kDelays, "--lang", ShippedLanguageFolder() + "/EN.TXT"});

    // Something would change: as diff, 3.
    QCOMPARE(ran.exitCode, 3);
    const QByteArray name = service.address().toUtf8();
    // The free text counts as a field as well, number 57. The field names in brackets come from
    // the language file given with --lang.
    QCOMPARE(ran.out,
             name + ": field 2 (Guests: Advertising): 0 -> 1\n" + name +
                 ": field 57 (Other rules: Kick message): \"free text\" -> \"new text\"\n");
    // What cannot be sent is told on standard error and kept out of the list of changes, so that
    // list shows exactly what apply would do.
    QCOMPARE(ran.err, name +
                          ": not sent, as the protocol cannot send them: field 30 (file 1, "
                          "service 0)\ngorvath-ctl: the running state of 1 service (" +
                          name +
                          ") is not the file's; the protocol cannot send it: start or "
                          "stop sets it\n");
    // No "#CONFIGSAV:" follows, which is the point of --dry-run.
    QCOMPARE(service.scripted.reads, (QList<QByteArray>{"#PASS:pw", "#CMD:CONFIG"}));
    QTRY_VERIFY(service.scripted.peerClosed);
}

// What get prints must be good input for apply. The case reads the rules, changes them, applies
// them, reads them again and compares, this time against the demo service and not a scripted one.
void CtlToolTest::roundTripThroughTheDemoService()
{
    DemoProgram demo("demo-pw");
    // The port is 0 until the demo program has told which one it listens on, so the services file
    // cannot be written before this.
    QTRY_VERIFY_WITH_TIMEOUT(demo.port() != 0, 10000);
    // The environment still holds "pw", so these logins also show that --password-file goes before
    // GORVATH_PASSWORD.
    const QString pw = g_home->writeFile("pw", "demo-pw\n");
    QVERIFY(!g_home->writeFile("services", "demo=127.0.0.1:" + QByteArray::number(demo.port()))
                 .isEmpty());
    // No -s here: without one, each service in the file is meant.
    const QStringList common{
        "-f", g_home->filePath("services"), "--password-file", pw, "--test-delays", kDelays};

    const Ran before = Run(QStringList{"get", "--json"} + common);
    QCOMPARE(before.exitCode, 0);
    // What get printed, changed where the save message reaches, goes back with apply.
    QJsonObject rules = QJsonDocument::fromJson(before.out).object();
    QJsonArray flags = rules.value("flags").toArray();
    // 1 - n turns 0 into 1 and 1 into 0, so the flag changes whatever the demo service starts
    // with. Flags 1 and 16 are both among the 17 that a save message carries; a change to a later
    // flag would not come back.
    flags[1] = 1 - flags[1].toInt();
    flags[16] = 1 - flags[16].toInt();
    rules.insert("flags", flags);
    // The accented letter shows that text outside ASCII survives the way there and back.
    rules.insert("freeText", QStringLiteral(u"Soyez les bienvenus, chers invités"));
    const QByteArray changed = QJsonDocument(rules).toJson(QJsonDocument::Compact);

    Tool apply(QStringList{"apply", "-"} + common, Environment());
    apply.write(changed);
    // The "-" reads the rules from standard input to its end; with the input left open the tool
    // would go on waiting.
    apply.closeInput();
    QVERIFY(apply.finished());
    QCOMPARE(apply.exitCode(), 0);
    QCOMPARE(apply.out(), QByteArray("demo: applied\n"));

    const Ran after = Run(QStringList{"get", "--json"} + common);
    QCOMPARE(after.exitCode, 0);
    // The same rules come back; only the time they were known differs.
    QJsonObject read = QJsonDocument::fromJson(after.out).object();
    // A comparison of strings, which agrees with the order in time because both were written in
    // the same format.
    QVERIFY(read.value("time").toString() >= rules.value("time").toString());
    read.remove("time");
    rules.remove("time");
    // With the time taken out, the entire objects must match, so the flags that cannot be sent
    // must have kept their values as well.
    QCOMPARE(read, rules);
    QVERIFY(demo.log.contains("#CONFIGSAV:"));
    // The demo service logs the messages it gets, but the password must not show among them.
    QVERIFY(!demo.log.contains("demo-pw"));

    // The first line of get, applied --dry-run, would put the two flags and the text back.
    const QString original = g_home->writeFile("before.json", before.out);
    const Ran dryRun = Run(QStringList{"apply", "--dry-run", original} + common);
    QCOMPARE(dryRun.exitCode, 3);
    // Three differences, so three lines: field 1, field 16 and the free text.
    QCOMPARE(Lines(dryRun.out).size(), 3);
    QVERIFY2(dryRun.out.startsWith("demo: field 1 (Guests: Flooding): "), dryRun.out.constData());
}

// The tool and the demo service read a password file alike: the same file, whatever its line
// ends, logs the tool in.
void CtlToolTest::onePasswordFileServesTheDemoServiceToo_data()
{
    // The password has the byte E9, an e with an acute accent in Latin-1, which is not valid UTF-8
    // where it stands. A reader that decoded the file as UTF-8 would lose it.
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("LF") << QByteArray("s\xE9same\n");
    QTest::newRow("CR LF") << QByteArray("s\xE9same\r\n");
    QTest::newRow("CR") << QByteArray("s\xE9same\r");
    QTest::newRow("no line end") << QByteArray("s\xE9same");
    QTest::newRow("two line ends") << QByteArray("s\xE9same\r\r\n\n");
    // Just the first line is the password; the rest of the file must not stop the login.
    QTest::newRow("more lines") << QByteArray("s\xE9same\nthe next line\n");
}

// Both programs get the same path, so a row passes when they agree on the password. A change to
// how one of them strips line ends has to be made in the other too.
void CtlToolTest::onePasswordFileServesTheDemoServiceToo()
{
    QFETCH(QByteArray, file);

    const QString path = g_home->writeFile("pw", file);
    DemoProgram demo(DemoProgram::PasswordFile{path});
    QTRY_VERIFY_WITH_TIMEOUT(demo.port() != 0, 10000);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(demo.port());

    const Ran ran =
        Run({"status", "-s", address, "--password-file", path, "--test-delays", kDelays});
    QCOMPARE(ran.err, QByteArray());
    QCOMPARE(ran.exitCode, 0);
    QCOMPARE(ran.out, address.toUtf8() + ": stopped\n");
}

// One question serves all services that have no password of their own. The password is typed in
// UTF-8, as a terminal sends it, and has to arrive at the services in Latin-1.
void CtlToolTest::promptOnATerminalShowsNothingTyped()
{
    AnsweringService service;
    service.password = "s\xE9same";
    AnsweringService other; // a second service without a password of its own shares the prompt
    other.password = "s\xE9same";
    QProcessEnvironment environment = Environment();
    // With the variable set the tool would have its password and never ask.
    environment.remove("GORVATH_PASSWORD");
    const auto tool = Tool::OnTerminal(
        {"status", "-s", service.address(), "-s", other.address(), "--test-delays", kDelays},
        environment);

    // The question names the first service and counts the rest. Waiting for it matters: anything
    // typed before the tool has switched the echo off could show on the terminal.
    QVERIFY2(tool->outputContains("Password for " + service.address().toUtf8() + " and 1 more: "),
             tool->out().constData());
    tool->write(QStringLiteral(u"sésame\n").toUtf8());
    QVERIFY(tool->finished());
    QCOMPARE(tool->exitCode(), 0);
    // value(0) gives an empty array when nothing was received, so a missing login fails the
    // comparison instead of ending the test program.
    QCOMPARE(service.scripted.reads.value(0), QByteArray("#PASS:s\xE9same"));
    QCOMPARE(other.scripted.reads.value(0), QByteArray("#PASS:s\xE9same"));
    // Nothing of what was typed shows on the terminal.
    QVERIFY2(!tool->out().contains("same"), tool->out().constData());
}

// Each way of reading a password crossed with each way of ending it: an answer, an interrupt, the
// end of input and a quit.
void CtlToolTest::passwordOnATerminalLeavesTheEchoOn_data()
{
    QTest::addColumn<QStringList>("options"); // how the password is read
    QTest::addColumn<QByteArray>("typed");    // after the question
    QTest::addColumn<int>("exitCode");

    const QByteArray password = QStringLiteral(u"sésame\n").toUtf8();
    for (const QStringList &options : {QStringList{}, QStringList{"--password-stdin"}}) {
        const QByteArray how = options.isEmpty() ? "the prompt" : "--password-stdin";
        QTest::newRow(how + ", answered") << options << password << 0;
        // Ctrl+C reaches the terminal as the byte 03 and raises SIGINT, signal 2; 128 + 2 = 130 is
        // the status.
        QTest::newRow(how + ", Ctrl+C") << options << QByteArray("s\x03") << 130;
        // Ctrl+D on an empty line ends the input. No password came, so the tool gives up with 2
        // and no signal is involved.
        QTest::newRow(how + ", Ctrl+D") << options << QByteArray("\x04") << 2;
        QTest::newRow(how + ", Ctrl+\\") << options << QByteArray("s\x1c") << 131;
    }
}

// However the password is typed on a terminal, nothing of it shows, and however the tool ends,
// the terminal echoes again afterwards (as the shell's next command finds it).
void CtlToolTest::passwordOnATerminalLeavesTheEchoOn()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, typed);
    QFETCH(int, exitCode);

    AnsweringService service;
    service.password = "s\xE9same";
    QProcessEnvironment environment = Environment();
    environment.remove("GORVATH_PASSWORD");
    // The last argument is run by the shell after the tool. It prints the tool's status, then
    // breaks the settings from stty into one word a line and keeps the line that is exactly "echo"
    // or "-echo". With the echo on, this gives "terminal: echo"; the -x keeps out words such as
    // "echoe".
    const auto tool = Tool::OnTerminal(
        options + QStringList{"status", "-s", service.address(), "--test-delays", kDelays},
        environment,
        "echo \"ended $?\"; stty -a | tr ' ;' '\\n\\n' | grep -x -e echo -e -echo | "
        "sed 's/^/terminal: /'");
    QVERIFY2(tool->outputContains("Password for " + service.address().toUtf8() + ": "),
             tool->out().constData());
    tool->write(typed);
    // The status appears only once the tool has ended and the shell has gone on, so this waits for
    // both.
    QVERIFY2(tool->outputContains("ended " + QByteArray::number(exitCode)),
             tool->out().constData());
    QVERIFY(tool->finished());
    // The terminal turns the line end into CR LF. An echo left off would read "terminal: -echo",
    // which this text does not match.
    QVERIFY2(tool->out().contains("terminal: echo\r\n"), tool->out().constData());
    // A password given up halfway must not be sent, not even the "s" typed before the key that
    // ended it.
    QCOMPARE(service.scripted.reads.value(0),
             exitCode == 0 ? QByteArray("#PASS:s\xE9same") : QByteArray());
    // Nothing of what was typed shows on the terminal.
    const QByteArray shown = tool->out().sliced(tool->out().indexOf("Password for "));
    // "same" is the ASCII part of the password and is found in whatever encoding it were echoed.
    // "s" before a line end and "^C" are what the interrupted rows would leave on the screen.
    QVERIFY2(!shown.contains("same") && !shown.contains("s\r\n") && !shown.contains("^C"),
             shown.constData());
}

// The progress line is drawn over itself: a carriage return goes back to the start of the line and
// ESC [K clears it to the end. It appears on a terminal when there is more than one service.
void CtlToolTest::progressLineOnATerminal()
{
    AnsweringService first;
    AnsweringService second;
    second.password = "other";
    const auto tool = Tool::OnTerminal(
        {"status", "-s", first.address(), "-s", second.address(), "--test-delays", kDelays},
        Environment());
    QVERIFY(tool->finished());
    QCOMPARE(tool->exitCode(), 1);

    const QByteArray screen = tool->out();
    // The first state drawn, before any service is done.
    QVERIFY2(screen.contains("\r\x1b[K0 done / 0 failed / 2 total"), screen.constData());
    QVERIFY2(screen.contains("refused"), screen.constData());
    // Cleared at the end: nothing follows the last clearing but the shell's own.
    QVERIFY2(screen.endsWith("\r\x1b[K"), screen.constData());

    // One service: no progress line.
    const auto single = Tool::OnTerminal(
        {"status", "-s", first.address(), "--test-delays", kDelays}, Environment());
    QVERIFY(single->finished());
    QCOMPARE(single->exitCode(), 0);
    // "total" occurs in the progress line's text, so its absence shows that no such line was
    // drawn.
    QVERIFY2(!single->out().contains("total"), single->out().constData());
}

// Interrupts the tool while it waits for an answer that will not come, with the time limit far
// away, so that nothing but the signal can end it in time.
void CtlToolTest::interruptEndsAtOnce()
{
    AnsweringService service;
    service.answersLogin = false;
    Tool tool({"status", "-s", service.address(), "--test-delays", kDelays, "--timeout", "600"},
              Environment());
    // The signal must come when the login is on its way; sent earlier, it could hit a tool that
    // has not connected yet.
    QTRY_COMPARE(service.scripted.reads, QList<QByteArray>{"#PASS:pw"});

    tool.signal(SIGINT);
    QVERIFY(tool.finished(10000));
    // 128 plus 2, the number of SIGINT, as a shell reports it.
    QCOMPARE(tool.exitCode(), 130);
    QTRY_VERIFY(service.scripted.peerClosed);
    QCOMPARE(service.scripted.reads, QList<QByteArray>{"#PASS:pw"});
    QCOMPARE(tool.out(), QByteArray());
}

// Six names for one service, so that all the connections and answers are recorded in one place
// with one clock.
void CtlToolTest::jobsBoundTheConnections()
{
    AnsweringService service;
    // Keeps each connection busy for a while. With instant answers the second could start after
    // the first had finished, and the overlap would not show.
    service.configurationDelayMs = 100;
    QStringList arguments{"status", "--jobs", "2", "--test-delays", kDelays};
    for (int i = 0; i < 6; ++i)
        arguments << "-s" << QStringLiteral("s%1=%2").arg(i).arg(service.address());

    const Ran ran = Run(arguments);
    QCOMPARE(ran.exitCode, 0);
    QCOMPARE(Lines(ran.out), (QList<QByteArray>{"s0: stopped", "s1: stopped", "s2: stopped",
                                                "s3: stopped", "s4: stopped", "s5: stopped"}));
    // Two at once, and each later one only after one before it has its configuration.
    const QList<qint64> &connected = service.scripted.connectTimes;
    const QList<qint64> &answered = service.configurationAt;
    QCOMPARE(connected.size(), 6);
    // The second connection comes before the first answer: two really are open together, so the
    // bound is used and not merely kept.
    QVERIFY(connected[1] < answered[0]);
    // With two at once, connection i has to wait for answer i - 2: the third (i = 2) for the first
    // answer, the sixth (i = 5) for the fourth.
    for (int i = 2; i < 6; ++i)
        QVERIFY2(connected[i] >= answered[i - 2], qPrintable(QString::number(i)));
}

// Many services at once: a thousand names for one demo service, with as many jobs, so that none
// has to wait for another. The demo service is started with arguments that suit that number of
// connections.
void CtlToolTest::thousandServicesAgainstTheDemoService()
{
    constexpr int count = 1000;
    DemoProgram demo("demo-pw", DemoFleetArguments(count));
    QTRY_VERIFY_WITH_TIMEOUT(demo.port() != 0, 10000);
    QByteArray services;
    QList<QByteArray> expected;
    for (int i = 0; i < count; ++i) {
        services +=
            "s" + QByteArray::number(i) + "=127.0.0.1:" + QByteArray::number(demo.port()) + "\n";
        // Built in the order of the file, which is the order the results must be printed in
        // although the answers may arrive in another.
        expected.append("s" + QByteArray::number(i) + ": stopped");
    }
    const QString fleet = g_home->writeFile("fleet", services);
    QProcessEnvironment environment = Environment();
    // Replaces the "pw" of the usual environment, which the demo service would refuse.
    environment.insert("GORVATH_PASSWORD", "demo-pw");

    const Ran ran =
        Run({"status", "-f", fleet, "--jobs", QString::number(count), "--test-delays", kDelays},
            environment);
    // A thousand failures would make a message too long to read, so only its first 2000 bytes are
    // shown.
    QVERIFY2(ran.exitCode == 0, ran.err.left(2000).constData());
    QCOMPARE(Lines(ran.out), expected);
    // Looks at the demo service's side too, in case it turned a connection away.
    QVERIFY(!demo.log.contains("too many connections"));
}

void CtlToolTest::deadNameServerEndToEnd()
{
    // Runs in a mount namespace of its own (tests/connection/with_dead_name_server.sh):
    // /etc/resolv.conf names a server on a loopback address where this test keeps a socket
    // that never answers, and /etc/hosts knows "service.test".
    const QString nameServer = qEnvironmentVariable("GV_DEAD_NAME_SERVER");
    if (nameServer.isEmpty())
        QSKIP("runs under with_dead_name_server.sh only");
    QUdpSocket silent;
    // The socket is kept open but never read. If nothing held the port, the system could report at
    // once that it is unreachable, and the lookups would fail early instead of hanging.
    QVERIFY2(silent.bind(QHostAddress(nameServer), 53), qPrintable(silent.errorString()));

    AnsweringService service;
    const QString port = QString::number(service.scripted.port());
    // More names that hang than lookups run at once: the rest wait in line, and every one
    // fails when the time limit passes, in line or not.
    constexpr int hanging = 20;
    // The name the hosts file knows is looked up first, before the lines fill.
    QStringList arguments{"status", "--test-delays",     kDelays, "--timeout",           "2",
                          "-s",     "127.0.0.1:" + port, "-s",    "service.test:" + port};
    QByteArray expectedErrors;
    for (int i = 0; i < hanging; ++i) {
        const QString name = QStringLiteral("never-%1.test").arg(i);
        arguments << "-s" << name + ':' + port;
        // The errors are expected in the order of the options, though all these names run out of
        // time together.
        expectedErrors +=
            (name + ':' + port + ": timed out: no address for " + name + " within 2 s\n").toUtf8();
    }

    QElapsedTimer clock;
    clock.start();
    Tool tool(arguments, Environment());
    // The limit is 2 s, so 30 s leaves ample room for a slow machine. A tool that gave each name
    // its own 2 s in turn would need far longer than the limit.
    QVERIFY2(tool.finished(30000), "the tool still runs 30 s after it started");
    qInfo("ended after %lld ms", clock.elapsed());
    QCOMPARE(tool.exitCode(), 1);
    QCOMPARE(tool.err(), expectedErrors);
    QCOMPARE(tool.out(), "127.0.0.1:" + port.toUtf8() + ": stopped\nservice.test:" + port.toUtf8() +
                             ": stopped\n");
    // The two services whose address is known connect once each; a name without an address must
    // not lead to a connection.
    QCOMPARE(service.scripted.connections, 2);
}

// Follows two passwords through the keyring: kept by name and by address, found by another
// program, used for logins, then removed. The steps build on each other and cannot be reordered.
void CtlToolTest::keyringKeepsAPasswordEachService()
{
    // Runs in a D-Bus session of its own with an unlocked keyring (with_keyring.sh).
    if (qEnvironmentVariableIsEmpty("GV_PRIVATE_KEYRING"))
        QSKIP("runs under with_keyring.sh only");

    AnsweringService a;
    a.password = "pw-a";
    AnsweringService b;
    b.password = "pw-\xE9";
    QVERIFY(!g_home->writeFile("services", "a=" + a.address().toUtf8() + "\n").isEmpty());
    const QString services = g_home->filePath("services");
    QProcessEnvironment environment = Environment(true);
    // Must be gone, or the logins below could succeed without the keyring.
    environment.remove("GORVATH_PASSWORD");

    // Kept from a password file, for the NAME of the services file, and from the terminal, for
    // an address.
    const Ran storeA = Run({"password", "store", "a", "-f", services, "--password-file",
                            g_home->writeFile("pw", "pw-a\n")},
                           environment);
    QCOMPARE(storeA.exitCode, 0);
    QCOMPARE(storeA.out, QByteArray("a: password kept in the keyring\n"));
    // Typed twice on a terminal.
    const auto storeB = Tool::OnTerminal({"password", "store", b.address()}, environment);
    // The tool asks twice, and the case waits for each question before it answers.
    QVERIFY2(storeB->outputContains("Password for " + b.address().toUtf8() + ": "),
             storeB->out().constData());
    storeB->write(QStringLiteral(u"pw-é\n").toUtf8());
    QVERIFY2(storeB->outputContains("The same again: "), storeB->out().constData());
    storeB->write(QStringLiteral(u"pw-é\n").toUtf8());
    QVERIFY(storeB->finished());
    QCOMPARE(storeB->exitCode(), 0);
    QVERIFY2(storeB->out().contains("password kept in the keyring"), storeB->out().constData());

    // The keyring's own tool finds it under the service's address and port.
    QProcess lookup;
    lookup.setProcessEnvironment(environment);
    lookup.start("secret-tool",
                 {"lookup", "address", "127.0.0.1", "port", QString::number(a.scripted.port())});
    QVERIFY(lookup.waitForFinished(10000));
    // The line end of the password file was not kept: the keyring holds the four characters alone.
    QCOMPARE(lookup.readAllStandardOutput(), QByteArray("pw-a"));

    // Each service logs in with its own password; no other source is given.
    const Ran status =
        Run({"status", "-f", services, "-s", "a", "-s", b.address(), "--test-delays", kDelays},
            environment);
    QCOMPARE(status.exitCode, 0);
    QCOMPARE(a.scripted.reads.value(0), QByteArray("#PASS:pw-a"));
    // The password typed in UTF-8 comes out of the keyring and goes over the wire in Latin-1.
    QCOMPARE(b.scripted.reads.value(0), QByteArray("#PASS:pw-\xE9"));

    // Stored under the name "a" but removed by address: the keyring's entry hangs on the address
    // and port, not on the name.
    const Ran forget = Run({"password", "forget", a.address()}, environment);
    QCOMPARE(forget.exitCode, 0);
    QCOMPARE(forget.out, a.address().toUtf8() + ": password removed from the keyring\n");
    const Ran again = Run({"password", "forget", a.address()}, environment);
    // Removing what is not there is no failure; the message alone tells the difference.
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, a.address().toUtf8() + ": no password was kept in the keyring\n");
    const Ran without = Run({"status", "-s", a.address(), "--test-delays", kDelays}, environment);
    // With no password from any source the run ends with 2, as for a wrong use of the program, and
    // not with the 1 of a service that failed.
    QCOMPARE(without.exitCode, 2);
    QVERIFY2(without.err.contains("no password for " + a.address().toUtf8()),
             without.err.constData());
}

// Run as root (as a unit may run watch) into a folder everyone may write in, with the sticky bit
// as /tmp has it: another user puts a link at the textfile's name to a file only root may read.
// The link is replaced by the metrics, a plain file of root's; what it pointed to is untouched.
void CtlToolTest::textfileLinkAnotherUserPlantedIsReplaced()
{
    if (::geteuid() != 0)
        QSKIP("a file only root may write needs root");
    // An id that belongs to nobody, so the case touches no real user's files or processes.
    const std::optional<uid_t> other = UnusedUserId();
    QVERIFY2(other.has_value(), "no unused user id");
    // The other user may pass through the test's folder to the shared one.
    QVERIFY(::chmod(QFile::encodeName(g_home->path()).constData(), 0711) == 0);
    QVERIFY(QDir(g_home->path()).mkdir("shared"));
    const QString shared = g_home->filePath("shared");
    // Set with chmod because the mode mkdir gives is narrowed by the umask. The leading 1 is the
    // sticky bit: everyone may add names, but only an owner may remove or rename them.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    const QString rootOnly = g_home->writeFile("root-only", "root's own\n");
    const QString textFile = shared + "/gorvath.prom";
    // The full command line for running ln as the other user: its first word is the program, the
    // rest its arguments.
    const QStringList plant = AsUser(*other, {"ln", "-s", rootOnly, textFile});
    Tool planter(plant.mid(1), Environment(), plant.first());
    QVERIFY(planter.finished(10000));
    QCOMPARE(planter.exitCode(), 0);
    struct stat link = {};
    QVERIFY(::lstat(QFile::encodeName(textFile).constData(), &link) == 0);
    // Makes sure the trap is really set, a link and the other user's, before the tool is started.
    QVERIFY(S_ISLNK(link.st_mode) && link.st_uid == *other);

    AnsweringService service;
    Tool watch({"watch", "-s", service.address(), "--textfile", textFile, "--test-delays", kDelays},
               Environment());
    struct stat replaced = {};
    // lstat looks at the name itself. With stat the wait would be over at once, as the link leads
    // to "root-only", which is a plain file already.
    QTRY_VERIFY_WITH_TIMEOUT(::lstat(QFile::encodeName(textFile).constData(), &replaced) == 0 &&
                                 S_ISREG(replaced.st_mode),
                             30000);
    watch.signal(SIGINT);
    QVERIFY(watch.finished(10000));
    // An interrupted watch ends with 0, unlike status, since a signal is the normal way to stop
    // it.
    QCOMPARE(watch.exitCode(), 0);

    QFile metrics(textFile);
    QVERIFY(metrics.open(QIODevice::ReadOnly));
    QVERIFY(metrics.readAll().startsWith("# HELP gorvath_up "));
    QCOMPARE(replaced.st_uid, uid_t{0});
    // The mask leaves the permission bits and drops the file type. Anyone may read the metrics;
    // only root may write them.
    QCOMPARE(replaced.st_mode & 07777, mode_t{0644});
    QFile untouched(rootOnly);
    QVERIFY(untouched.open(QIODevice::ReadOnly));
    QCOMPARE(untouched.readAll(), QByteArray("root's own\n"));
    struct stat target = {};
    QVERIFY(::stat(QFile::encodeName(rootOnly).constData(), &target) == 0);
    // Content and mode are both checked, since a program that followed the link might change
    // either one.
    QCOMPARE(target.st_mode & 07777, mode_t{0600});
}

// Each row breaks a single rule, so its complaint can have one cause only. The modes are octal
// numbers.
void CtlToolTest::textfileFolderOthersCouldWriteIsRefusedAsRoot_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ownedByAnother");
    QTest::addColumn<QByteArray>("complaint");

    // Mode 0755 is strict enough; the owner is what is wrong. The "@other" stands for a user id
    // that is not known until the case runs.
    QTest::newRow("another user's") << 0755 << true
                                    << QByteArray("its folder belongs to another "
                                                  "user (uid @other)");
    // The same open permissions as /tmp but without the sticky bit, so anyone could replace a name
    // in the folder.
    QTest::newRow("others may write") << 0777 << false
                                      << QByteArray("its folder's group or others may write in "
                                                    "it (mode 0777) and it has no sticky bit");
    QTest::newRow("its group may write") << 0770 << false
                                         << QByteArray("its folder's group or others may write "
                                                       "in it (mode 0770) and it has no sticky "
                                                       "bit");
}

// As root, a folder where another user could put a link at the textfile's name is refused
// before anything is sent, whoever could.
void CtlToolTest::textfileFolderOthersCouldWriteIsRefusedAsRoot()
{
    QFETCH(int, mode);
    QFETCH(bool, ownedByAnother);
    QFETCH(QByteArray, complaint);
    if (::geteuid() != 0)
        QSKIP("the folder rules are root's");

    QVERIFY(QDir(g_home->path()).mkdir("textfiles"));
    const QByteArray folder = QFile::encodeName(g_home->filePath("textfiles"));
    // Set explicitly for the same reason as in the case above: the umask would take bits away from
    // what mkdir asks for.
    QVERIFY(::chmod(folder.constData(), static_cast<mode_t>(mode)) == 0);
    if (ownedByAnother) {
        const std::optional<uid_t> other = UnusedUserId();
        QVERIFY2(other.has_value(), "no unused user id");
        // Comes after the chmod. The id serves as the group too, so the folder has nothing of
        // root's left.
        QVERIFY(::chown(folder.constData(), *other, *other) == 0);
        complaint.replace("@other", QByteArray::number(*other));
    }
    AnsweringService service;
    const QString textFile = g_home->filePath("textfiles/gorvath.prom");
    // A watch that is not refused would run on: it is given the time a refusal takes.
    Tool watch({"watch", "-s", service.address(), "--textfile", textFile, "--test-delays", kDelays},
               Environment());
    // A watch that accepted the folder would not end by itself, so this wait would run out.
    QVERIFY(watch.finished(10000));
    QCOMPARE(watch.exitCode(), 2);
    QVERIFY2(watch.err().startsWith("gorvath-ctl: --textfile: " + QFile::encodeName(textFile) +
                                    ": " + complaint),
             watch.err().constData());
    // Refused before the first connection, so the service sees nothing of the run.
    QCOMPARE(service.scripted.connections, 0);
    // Nor may a half-made or temporary file be left in the folder.
    QCOMPARE(QDir(g_home->filePath("textfiles")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

// The main without a user interface: it gives the event loop the services need and no display is
// required.
QTEST_GUILESS_MAIN(CtlToolTest)
#include "tst_ctl_tool.moc"
