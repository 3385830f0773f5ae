// gorvath-ctl on a fleet, as a program: the JSON line every service gets, what changed, the
// desired state (diff, a backup restored), the inventory (groups, patterns, words that name
// nothing), the password sources, -q and -v, what is shown of hostile input, and the keyring.
// The real tool against loopback services that the test scripts, and the demo service.
#include "ctl_program.h"
#include "demo_program.h"
#include "memory_search.h"
#include "scripted_service.h"
#include "test_paths.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QScopeGuard>

#include <array>
#include <cstring>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kDelays = QStringLiteral("%1,%2").arg(kTestLoginDelayMs).arg(kTestCommandDelayMs);

std::unique_ptr<CtlHome> g_home;

QProcessEnvironment Environment(bool withKeyring = false)
{
    return g_home->environment(withKeyring);
}

CtlRun Run(const QStringList &arguments, const QProcessEnvironment &environment = Environment(),
           const QByteArray &input = {})
{
    return RunCtl(arguments + QStringList{"--test-delays", kDelays}, environment, input);
}

QList<QJsonObject> JsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : OutputLines(out))
        objects.append(QJsonDocument::fromJson(line).object());
    return objects;
}

// A services file "NAME=ADDRESS WORDS" a line, written as `name`; its path.
QString ServicesFile(const std::vector<std::pair<QString, const AnsweringService *>> &lines,
                     const std::map<QString, QString> &words = {}, const QString &name = "fleet")
{
    QByteArray content;
    for (const auto &[label, service] : lines) {
        content += (label + u'=' + service->address()).toUtf8();
        if (const auto found = words.find(label); found != words.end())
            content += ' ' + found->second.toUtf8();
        content += '\n';
    }
    return g_home->writeFile(name, content);
}

// The wire of a service that was never connected to.
bool Untouched(const AnsweringService &service)
{
    return service.scripted.connections == 0;
}

} // namespace

class CtlFleetTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_home = std::make_unique<CtlHome>();
        QVERIFY(g_home->isValid());
    }
    void cleanup() { g_home.reset(); }

    void everyServiceHasOneJsonLineInOrder();
    void successLinesOfEachCommand_data();
    void successLinesOfEachCommand();
    void changedForEachCommand_data();
    void changedForEachCommand();
    void diffExitStatus_data();
    void diffExitStatus();
    void restoreIsQuietAndExact();
    void backupRestoredByName();
    void diffAndApplyAgainstTheDemoService();
    void selection_data();
    void selection();
    void anAddressFindsItsLineAndARulesFileMayBeAPipe();
    void passwordSources_data();
    void passwordSources();
    void inputErrorsSendNothing_data();
    void inputErrorsSendNothing();
    void onePasswordCopyWipedOnceEveryLoginIsSent_data();
    void onePasswordCopyWipedOnceEveryLoginIsSent();
    void quietPrintsFailuresOnly();
    void changesAreWrittenToTheSystemLog();
    void deadlineEndsTheRunWithEveryServiceSaid();
    void verboseShowsEachStepButNeverThePassword();
    void hostileInputIsShownEscaped_data();
    void hostileInputIsShownEscaped();
    void captionsAndTheTextfileNameAreShownEscaped();
    void messagesAreEnglishWhateverTheLanguageFile();
    void withoutABusTheKeyringSaysWhatIsMissing();
    void keyringIsReadForTheServicesAtHandOnly();
    void lockedKeyringSaysWhatToDoBeforeAskingAnything();
    void noKeyringRunningIsNotStartedForTheTool();
};

// One run over services that fail in every way, and two that succeed: a line each, in the
// order given, each its own kind; the failures on standard error too.
void CtlFleetTest::everyServiceHasOneJsonLineInOrder()
{
    AnsweringService running;
    running.running = "1";
    AnsweringService refusing;
    refusing.password = "other";
    const ClosedPort closedPort;
    const quint16 closed = closedPort.port();
    AnsweringService silent;
    silent.answersLogin = false;
    AnsweringService garbled;
    garbled.flags[5] = 'x';
    AnsweringService oddState;
    oddState.running = "2";
    AnsweringService stopped;

    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(closed);
    const CtlRun ran = Run({"status", "--json", "--timeout", "0.5", "-s", running.address(), "-s",
                            refusing.address(), "-s", nowhere, "-s", silent.address(), "-s",
                            garbled.address(), "-s", oddState.address(), "-s", stopped.address()});
    const QDateTime after = QDateTime::currentDateTimeUtc();

    QCOMPARE(ran.exitCode, 1);
    const QList<QJsonObject> lines = JsonLines(ran.out);
    QCOMPARE(lines.size(), 7);
    const struct
    {
        QString service;
        QString kind; // empty: a success
        bool running;
    } expected[] = {
        {running.address(), {}, true},
        {refusing.address(), "refused", false},
        {nowhere, "unreachable", false},
        {silent.address(), "timed-out", false},
        {garbled.address(), "bad-configuration", false},
        {oddState.address(), "bad-configuration", false},
        {stopped.address(), {}, false},
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject &line = lines[i];
        const auto &wanted = expected[i];
        QCOMPARE(line.value("service").toString(), wanted.service);
        QCOMPARE(line.value("address").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(line.value("port").toInt(), wanted.service.section(':', 1).toInt());
        const QDateTime time =
            QDateTime::fromString(line.value("time").toString(), Qt::ISODateWithMs);
        QVERIFY2(time.isValid() && time.offsetFromUtc() == 0 &&
                     line.value("time").toString().endsWith('Z'),
                 qPrintable(line.value("time").toString()));
        QVERIFY(time >= before && time <= after);
        if (wanted.kind.isEmpty()) {
            QCOMPARE(line.value("ok"), QJsonValue(true));
            QCOMPARE(line.value("running"), QJsonValue(wanted.running));
            QVERIFY(!line.contains("error"));
        } else {
            QCOMPARE(line.value("ok"), QJsonValue(false));
            const QJsonObject error = line.value("error").toObject();
            QCOMPARE(error.value("kind").toString(), wanted.kind);
            QVERIFY(!error.value("message").toString().isEmpty());
            // Nothing else of the service.
            QCOMPARE(line.keys(),
                     (QStringList{"address", "error", "ok", "port", "service", "time"}));
            QVERIFY2(ran.err.contains(wanted.service.toUtf8() + ": " +
                                      wanted.kind.toUtf8().replace('-', ' ') + ": "),
                     ran.err.constData());
        }
    }
    // jq 'select(.running)' selects the running service alone.
    QCOMPARE(OutputLines(ran.err).size(), 5);
    QVERIFY(ran.err.contains("the running state is 2, neither 0 (stopped) nor 1 (running)"));
}

// What each command's success line holds after the common beginning, and a line that says
// what it did not verify.
void CtlFleetTest::successLinesOfEachCommand_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("obeys");
    QTest::addColumn<QString>("after"); // the keys after "time", in order
    QTest::addColumn<int>("exitCode");

    QTest::newRow("status") << QStringList{"status"} << true << "running" << 0;
    QTest::newRow("get") << QStringList{"get"} << true << "flags freeText running" << 0;
    QTest::newRow("start") << QStringList{"start"} << true << "changed running" << 0;
    QTest::newRow("stop") << QStringList{"stop"} << true << "changed running" << 0;
    QTest::newRow("apply") << QStringList{"apply", "@rules"} << true
                           << "changed running differences" << 0;
    QTest::newRow("apply --dry-run") << QStringList{"apply", "--dry-run", "@rules"} << true
                                     << "changed running differences" << 3;
    QTest::newRow("diff") << QStringList{"diff", "@rules"} << true << "running differences" << 3;
    QTest::newRow("start, not verified") << QStringList{"start"} << false << "error" << 1;
    QTest::newRow("apply, not verified") << QStringList{"apply", "@rules"} << false << "error" << 1;
}

void CtlFleetTest::successLinesOfEachCommand()
{
    QFETCH(QStringList, command);
    QFETCH(bool, obeys);
    QFETCH(QString, after);
    QFETCH(int, exitCode);

    AnsweringService service;
    service.obeys = obeys;
    QByteArray flags(kRuleFlags, '0');
    flags[2] = '1';
    command.replaceInStrings("@rules", g_home->writeFile("rules.json", RulesLine(flags, "new", 0)));
    const CtlRun ran = Run(command + QStringList{"--json", "-s", service.address()});

    QCOMPARE(ran.exitCode, exitCode);
    QCOMPARE(OutputLines(ran.out).size(), 1);
    static const QRegularExpression head(QStringLiteral(
        "^\\{\"service\": \"127\\.0\\.0\\.1:\\d+\", \"address\": \"127\\.0\\.0\\.1\", "
        "\"port\": \\d+, \"ok\": (true|false), \"time\": \"[-0-9T:.]+Z\", "));
    QVERIFY2(head.match(ran.out).hasMatch(), ran.out.constData());
    // The keys after the beginning, in the order written.
    QStringList keys;
    static const QRegularExpression key(QStringLiteral(", \"([A-Za-z]+)\": "));
    const QByteArray rest = ran.out.sliced(head.match(ran.out).capturedLength() - 2);
    for (const QRegularExpressionMatch &match : key.globalMatch(QString::fromUtf8(rest))) {
        if (match.captured(1) != "field" && match.captured(1) != "caption" &&
            match.captured(1) != "service" && match.captured(1) != "file" &&
            match.captured(1) != "kind" && match.captured(1) != "message")
            keys.append(match.captured(1));
    }
    QCOMPARE(keys.join(' '), after);
}

void CtlFleetTest::changedForEachCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("runningBefore");
    QTest::addColumn<bool>("rulesThere"); // the service has the file's rules already
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<QByteArray>("sent"); // beyond the login and "#CMD:CONFIG", or nothing

    const QByteArray save = "#CONFIGSAV:0#0#1#0#0#0#0#0#0#0#0#0#0#0#0#0#0#new";
    QTest::newRow("start, stopped") << "start" << QByteArray("0") << false << true
                                    << QByteArray("started") << QByteArray("#CMD:START");
    QTest::newRow("start, running already") << "start" << QByteArray("1") << false << false
                                            << QByteArray("already running") << QByteArray();
    QTest::newRow("stop, running") << "stop" << QByteArray("1") << false << true
                                   << QByteArray("stopped") << QByteArray("#CMD:STOP");
    QTest::newRow("stop, stopped already") << "stop" << QByteArray("0") << false << false
                                           << QByteArray("already stopped") << QByteArray();
    QTest::newRow("apply, other rules")
        << "apply" << QByteArray("0") << false << true << QByteArray("applied") << save;
    QTest::newRow("apply, the rules there already")
        << "apply" << QByteArray("0") << true << false << QByteArray("no change") << QByteArray();
}

// Readable and JSON alike, each on a service of its own; nothing more is sent where nothing
// needs to change, and the run is as short as a status.
void CtlFleetTest::changedForEachCommand()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, runningBefore);
    QFETCH(bool, rulesThere);
    QFETCH(bool, changed);
    QFETCH(QByteArray, said);
    QFETCH(QByteArray, sent);

    QByteArray flags(kRuleFlags, '0');
    flags[2] = '1';
    const QString rules = g_home->writeFile("rules.json", RulesLine(flags, "new", 0));
    for (const bool json : {false, true}) {
        AnsweringService service;
        service.running = runningBefore;
        if (rulesThere) {
            service.flags = flags;
            service.freeText = "new";
        }
        QStringList arguments{command, "-s", service.address()};
        if (command == u"apply")
            arguments.insert(1, rules);
        if (json)
            arguments << "--json";
        const CtlRun ran = Run(arguments);

        QCOMPARE(ran.exitCode, 0);
        if (json) {
            const QJsonObject line = QJsonDocument::fromJson(ran.out).object();
            QCOMPARE(line.value("changed"), QJsonValue(changed));
            QCOMPARE(line.value("running"), QJsonValue(command == u"start"));
        } else {
            QCOMPARE(ran.out, service.address().toUtf8() + ": " + said + "\n");
        }
        QCOMPARE(service.changes(), sent.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{sent});
        // Unchanged: one "#CMD:CONFIG", no second one after a command.
        QCOMPARE(service.scripted.reads.count("#CMD:CONFIG"), changed ? 2 : 1);
        QTRY_VERIFY(service.scripted.peerClosed);
    }
}

void CtlFleetTest::diffExitStatus_data()
{
    QTest::addColumn<QByteArray>("aFlag0"); // service a's flag 0; the file has 0
    QTest::addColumn<QByteArray>("bFlag0"); // service b's
    QTest::addColumn<bool>("bRefuses");     // b refuses the password
    QTest::addColumn<QString>("extraLine"); // a third line's service in the file, or none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err"); // what standard error holds, @fleet the services file

    const QByteArray differs = ": field 0 (Guests: Bad language): service 1, file 0\n";
    QTest::newRow("every service matches")
        << QByteArray("0") << QByteArray("0") << false << QString() << 0
        << QByteArray("a: no difference\nb: no difference\n") << QByteArray();
    QTest::newRow("one differs") << QByteArray("0") << QByteArray("1") << false << QString() << 3
                                 << "a: no difference\nb" + differs << QByteArray();
    // The failure decides the status.
    QTest::newRow("one differs, one fails")
        << QByteArray("1") << QByteArray("0") << true << QString() << 1 << "a" + differs
        << QByteArray("b: refused: the service refused the password\n");
    QTest::newRow("a line for no service of the services file")
        << QByteArray("0") << QByteArray("0") << false << QStringLiteral("c") << 2 << QByteArray()
        << QByteArray("gorvath-ctl: @desired:3: \"c\" names no service in @fleet\n");
}

void CtlFleetTest::diffExitStatus()
{
    QFETCH(QByteArray, aFlag0);
    QFETCH(QByteArray, bFlag0);
    QFETCH(bool, bRefuses);
    QFETCH(QString, extraLine);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    AnsweringService a;
    a.flags[0] = aFlag0[0];
    AnsweringService b;
    b.flags[0] = bFlag0[0];
    if (bRefuses)
        b.password = "other";
    const QString fleet = ServicesFile({{"a", &a}, {"b", &b}});
    QByteArray file = RulesLine(QByteArray(kRuleFlags, '0'), "free text", 0, "a") + "\n" +
                      RulesLine(QByteArray(kRuleFlags, '0'), "free text", 0, "b") + "\n";
    if (!extraLine.isEmpty())
        file += RulesLine(QByteArray(kRuleFlags, '0'), "free text", 0, extraLine) + "\n";
    const QString desired = g_home->writeFile("desired.json", file);

    const CtlRun ran = Run({"diff", desired, "-f", fleet});
    QCOMPARE(ran.exitCode, exitCode);
    QCOMPARE(ran.out, out);
    QCOMPARE(ran.err, err.replace("@fleet", fleet.toUtf8()).replace("@desired", desired.toUtf8()));
    if (exitCode == 2) {
        QVERIFY(Untouched(a) && Untouched(b));
        return;
    }
    // diff sends nothing but the login and one "#CMD:CONFIG".
    QCOMPARE(a.changes(), QList<QByteArray>{});
    QCOMPARE(a.scripted.reads, (QList<QByteArray>{"#PASS:pw", "#CMD:CONFIG"}));
}

// A backup put back from cron: the running states it cannot send said once, not a line each;
// the dry run's exit status says whether anything would change; the real apply lists what did.
void CtlFleetTest::restoreIsQuietAndExact()
{
    AnsweringService a;
    AnsweringService b;
    AnsweringService c;
    const QString fleet = ServicesFile({{"a", &a}, {"b", &b}, {"c", &c}});
    // Each backed up running; each stopped since.
    QByteArray backup;
    for (const char *name : {"a", "b", "c"})
        backup += RulesLine(a.flags, a.freeText, 1, name) + "\n";
    const QString file = g_home->writeFile("backup.json", backup);

    const CtlRun same = Run({"apply", file, "-f", fleet});
    QCOMPARE(same.exitCode, 0);
    QCOMPARE(same.out, QByteArray("a: no change\nb: no change\nc: no change\n"));
    QCOMPARE(same.err, QByteArray("gorvath-ctl: the running state of 3 services (a, b, c) is not "
                                  "the file's; the protocol cannot send it: start or stop sets "
                                  "it\n"));
    const CtlRun quiet = Run({"apply", "-q", file, "-f", fleet});
    QCOMPARE(quiet.exitCode, 0);
    QCOMPARE(quiet.out + quiet.err, QByteArray());
    QCOMPARE(Run({"apply", "--dry-run", "-q", file, "-f", fleet}).exitCode, 0);

    // b drifted: the dry run says 3, and nothing is sent.
    b.flags[2] = '1';
    b.freeText = "drifted";
    const CtlRun dryRun = Run({"apply", "--dry-run", "--json", file, "-f", fleet});
    QCOMPARE(dryRun.exitCode, 3);
    QVERIFY(b.changes().isEmpty());
    // A failure outweighs a difference, as with diff.
    c.password = "other";
    QCOMPARE(Run({"apply", "--dry-run", "-q", file, "-f", fleet}).exitCode, 1);
    c.password = "pw";

    // The real apply lists the fields it changed, as the dry run did.
    const CtlRun applied = Run({"apply", "--json", file, "-f", fleet});
    QCOMPARE(applied.exitCode, 0);
    const QList<QJsonObject> lines = JsonLines(applied.out);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0].value("changed"), QJsonValue(false));
    QCOMPARE(lines[0].value("differences").toArray(), QJsonArray());
    QCOMPARE(lines[1].value("changed"), QJsonValue(true));
    const QJsonArray expected{
        QJsonObject{{"field", 2}, {"caption", "Guests: Advertising"}, {"service", 1}, {"file", 0}},
        QJsonObject{{"field", "freeText"},
                    {"caption", "Other rules: Kick message"},
                    {"service", "drifted"},
                    {"file", "free text"}}};
    QCOMPARE(lines[1].value("differences").toArray(), expected);
    QCOMPARE(JsonLines(dryRun.out).value(1).value("differences").toArray(), expected);
    QCOMPARE(b.flags, a.flags);
}

// get --json of a fleet, one service down at the time; later, with the rules changed, the
// backup is put back: each service its own rules, the one that had failed skipped.
void CtlFleetTest::backupRestoredByName()
{
    AnsweringService eu1;
    eu1.flags[0] = '1';
    eu1.freeText = "bienvenue";
    AnsweringService eu2;
    eu2.flags[16] = '1';
    eu2.freeText = QByteArray("willkommen \xE0 tous");
    eu2.running = "1";
    AnsweringService us1;
    us1.password = "other"; // down at the time of the backup
    const QString fleet =
        ServicesFile({{"eu1", &eu1}, {"eu2", &eu2}, {"us1", &us1}},
                     {{"eu1", "group=eu"}, {"eu2", "group=eu"}, {"us1", "group=us"}});
    const CtlRun backup = Run({"get", "--json", "-f", fleet});
    QCOMPARE(backup.exitCode, 1);
    QList<QByteArray> lines = OutputLines(backup.out);
    QCOMPARE(lines.size(), 3);
    // eu2's line as a backup written before "running" was a boolean holds it.
    lines[1].replace("\"running\": true", "\"running\": 1");
    const QString file = g_home->writeFile("backup.json", lines.join('\n') + '\n');

    const QByteArray eu1Flags = eu1.flags;
    const QByteArray eu2Flags = eu2.flags;
    const QByteArray eu2Text = eu2.freeText;
    eu1.flags = QByteArray(kRuleFlags, '0');
    eu1.freeText = "changed";
    eu2.flags = QByteArray(kRuleFlags, '1');
    us1.password = "pw";

    const CtlRun drift = Run({"diff", file, "-f", fleet});
    QCOMPARE(drift.exitCode, 3);
    QVERIFY2(drift.out.startsWith("eu1: field 0 (Guests: Bad language): service 0, file 1\n"),
             drift.out.constData());

    const CtlRun restore = Run({"apply", file, "-f", fleet});
    QVERIFY2(restore.exitCode == 0, restore.err.constData());
    QCOMPARE(restore.out, QByteArray("eu1: applied\neu2: applied\n"));
    QVERIFY2(restore.err.contains(":3: \"us1\" is skipped: it had failed: refused: "),
             restore.err.constData());
    QCOMPARE(eu1.flags.first(17), eu1Flags.first(17));
    QCOMPARE(eu1.freeText, QByteArray("bienvenue"));
    QCOMPARE(eu2.flags.first(17), eu2Flags.first(17));
    QCOMPARE(eu2.freeText, eu2Text);
    // us1, whose line had failed, was not connected to again.
    QCOMPARE(us1.scripted.connections, 1);

    // The send-only flags differ still: diff says so, field by field, and --json as a list.
    const CtlRun after = Run({"diff", file, "-f", fleet, "-g", "eu", "--json"});
    QCOMPARE(after.exitCode, 3);
    const QList<QJsonObject> json = JsonLines(after.out);
    QCOMPARE(json.size(), 2);
    QCOMPARE(json[0].value("differences").toArray(), QJsonArray());
    const QJsonArray eu2Differences = json[1].value("differences").toArray();
    QCOMPARE(eu2Differences.size(), 40); // flags 17 to 56
    QCOMPARE(
        eu2Differences[0].toObject(),
        (QJsonObject{
            {"field", 17}, {"caption", "Members: Bad language"}, {"service", 1}, {"file", 0}}));
    // The lines of the services left out are skipped, in one note; us1's failed line is one.
    QCOMPARE(after.err,
             "gorvath-ctl: " + file.toUtf8() + ": 1 line for a service not selected is skipped\n");

    // One service of the whole backup: the other two lines skipped, said once, and not with -q.
    const CtlRun one = Run({"-s", "eu1", "apply", file, "-f", fleet});
    QCOMPARE(one.exitCode, 0);
    QCOMPARE(one.out, QByteArray("eu1: no change\n"));
    QCOMPARE(one.err,
             "gorvath-ctl: " + file.toUtf8() + ": 2 lines for services not selected are skipped\n");
    const CtlRun quiet = Run({"-q", "-g", "eu", "diff", file, "-f", fleet});
    QCOMPARE(quiet.exitCode, 3);
    QCOMPARE(quiet.err, QByteArray());
    // A plugin's standard error is shown as its output: nothing there either.
    const CtlRun check =
        Run({"check", "-s", "eu1", "--expect", "stopped", "--desired", file, "-f", fleet});
    QCOMPARE(check.exitCode, 0);
    QCOMPARE(check.err, QByteArray());
    // A service selected that the file has no line for stays an error, and nothing is sent.
    AnsweringService other;
    const CtlRun missing = Run({"-s", "eu1", "-s", other.address(), "diff", file, "-f", fleet});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.err.contains(other.address().toUtf8() + " is selected, and "),
             missing.err.constData());
    QVERIFY(Untouched(other));
}

void CtlFleetTest::diffAndApplyAgainstTheDemoService()
{
    DemoProgram demo("demo-pw");
    QTRY_VERIFY_WITH_TIMEOUT(demo.port() != 0, 10000);
    const QString pw = g_home->writeFile("pw", "demo-pw\n");
    const QString fleet =
        g_home->writeFile("fleet", "demo=127.0.0.1:" + QByteArray::number(demo.port()) +
                                       " password-file=" + pw.toUtf8() + "\n");
    const CtlRun backup = Run({"get", "--json", "-f", fleet});
    QCOMPARE(backup.exitCode, 0);
    const QString file = g_home->writeFile("backup.json", backup.out);
    QCOMPARE(Run({"diff", file, "-f", fleet}).exitCode, 0);

    // The demo service changed behind the tool's back, by the tool itself.
    QJsonObject changed = QJsonDocument::fromJson(backup.out).object();
    changed.insert("freeText", "someone else's text");
    const CtlRun other = Run({"apply", "-", "-f", fleet}, Environment(),
                             QJsonDocument(changed).toJson(QJsonDocument::Compact));
    QCOMPARE(other.out, QByteArray("demo: applied\n"));
    const CtlRun drift = Run({"diff", file, "-f", fleet});
    QCOMPARE(drift.exitCode, 3);
    QVERIFY2(drift.out.contains("demo: field 57 (Other rules: Kick message): service \"someone "
                                "else's text\", file "),
             drift.out.constData());
    QCOMPARE(Run({"apply", file, "-f", fleet}).out, QByteArray("demo: applied\n"));
    QCOMPARE(Run({"apply", file, "-f", fleet}).out, QByteArray("demo: no change\n"));
    QCOMPARE(Run({"diff", file, "-f", fleet}).exitCode, 0);
}

// -s ADDRESS:PORT is the services file's line with that address, its NAME and its own password
// file; a rules file may come through a pipe, bounded as a file is, and a device is refused.
void CtlFleetTest::anAddressFindsItsLineAndARulesFileMayBeAPipe()
{
    AnsweringService service;
    service.password = "own-pw";
    const QString pw = g_home->writeFile("own.pw", "own-pw\n");
    const QString fleet =
        g_home->writeFile("fleet", "eu7=" + service.address().toUtf8() +
                                       " group=eu password-file=" + pw.toUtf8() + "\n");
    QProcessEnvironment environment = Environment();
    environment.remove("GORVATH_PASSWORD");
    const CtlRun status = Run({"status", "-f", fleet, "-s", service.address()}, environment);
    QCOMPARE(status.exitCode, 0);
    QCOMPARE(status.out, QByteArray("eu7: stopped\n"));
    QCOMPARE(service.scripted.reads.value(0), QByteArray("#PASS:own-pw"));

    QByteArray other = service.flags;
    other[1] = '1';
    const QString rules =
        g_home->writeFile("rules.json", RulesLine(other, service.freeText, 0, "eu7") + "\n" +
                                            RulesLine(other, "x", 0, "us1") + "\n");
    // As a shell runs it: diff <(...).
    const auto throughShell = [&](const QString &input) {
        return RunCtl({"-c",
                       "exec \"$0\" diff " + input + " -f \"$2\" -s \"$3\" --test-delays \"$4\"",
                       QString::fromUtf8(kCtlProgram), rules, fleet, service.address(), kDelays},
                      environment, {}, QStringLiteral("bash"));
    };
    const CtlRun piped = throughShell(QStringLiteral("<(cat \"$1\")"));
    QCOMPARE(piped.exitCode, 3);
    QCOMPARE(piped.out, QByteArray("eu7: field 1 (Guests: Flooding): service 0, file 1\n"));
    QVERIFY2(piped.err.endsWith(": 1 line for a service not selected is skipped\n"),
             piped.err.constData());
    const int connections = service.scripted.connections;

    // Bounded as a file is; a device and a folder are none.
    const CtlRun large = throughShell(QStringLiteral("<(head -c 67108865 /dev/zero)"));
    QCOMPARE(large.exitCode, 2);
    QVERIFY2(large.err.contains(": larger than 67108864 bytes"), large.err.constData());
    const CtlRun device = throughShell(QStringLiteral("/dev/zero"));
    QCOMPARE(device.exitCode, 2);
    QVERIFY2(device.err.contains("/dev/zero: not a plain file"), device.err.constData());
    const CtlRun folder = throughShell(QStringLiteral("\"${1%/*}\""));
    QCOMPARE(folder.exitCode, 2);
    QVERIFY2(folder.err.contains(": not a plain file"), folder.err.constData());
    QCOMPARE(service.scripted.connections, connections);
}

void CtlFleetTest::selection_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("worked"); // in the order printed, each connected once
    QTest::addColumn<QByteArray>("complaint");

    QTest::newRow("a group") << QStringList{"-g", "eu"} << 0 << QStringList{"eu1", "eu2"}
                             << QByteArray();
    QTest::newRow("two groups and a name in turn")
        << QStringList{"-g", "us", "-s", "web2", "-g", "eu"} << 0
        << QStringList{"us1", "web2", "eu1", "eu2"} << QByteArray();
    QTest::newRow("a pattern") << QStringList{"-s", "web*"} << 0 << QStringList{"web1", "web2"}
                               << QByteArray();
    QTest::newRow("a character class")
        << QStringList{"-s", "[ew]?[12]"} << 0 << QStringList{"eu1", "eu2"} << QByteArray();
    QTest::newRow("selected twice, worked on once")
        << QStringList{"-s", "eu2", "-g", "eu", "-s", "eu*", "-s", "eu2"} << 0
        << QStringList{"eu2", "eu1"} << QByteArray();
    QTest::newRow("a bare unknown word") << QStringList{"-s", "eu1", "-s", "web3"} << 2
                                         << QStringList{} << QByteArray("-s \"web3\": no service");
    QTest::newRow("a pattern that matches nothing")
        << QStringList{"-s", "ap*"} << 2 << QStringList{} << QByteArray("matches no NAME");
    QTest::newRow("a group nobody is in")
        << QStringList{"-g", "asia"} << 2 << QStringList{} << QByteArray("-g asia: no service");
}

// Which services a selection works on, by who was connected to; a word that names nothing
// sends nothing to anyone.
void CtlFleetTest::selection()
{
    QFETCH(QStringList, words);
    QFETCH(int, exitCode);
    QFETCH(QStringList, worked);
    QFETCH(QByteArray, complaint);

    std::map<QString, std::unique_ptr<AnsweringService>> services;
    std::vector<std::pair<QString, const AnsweringService *>> lines;
    for (const char *name : {"eu1", "eu2", "us1", "web1", "web2"}) {
        services[name] = std::make_unique<AnsweringService>();
        lines.emplace_back(name, services[name].get());
    }
    const QString fleet =
        ServicesFile(lines, {{"eu1", "group=eu"}, {"eu2", "group=eu,web"}, {"us1", "group=us"}});

    const CtlRun ran = Run(QStringList{"status", "-f", fleet} + words);
    QCOMPARE(ran.exitCode, exitCode);
    QStringList printed;
    for (const QByteArray &line : OutputLines(ran.out))
        printed.append(QString::fromUtf8(line.first(line.indexOf(':'))));
    QCOMPARE(printed, worked);
    for (const auto &[name, service] : services)
        QCOMPARE(service->scripted.connections, worked.contains(name) ? 1 : 0);
    if (!complaint.isEmpty()) {
        QVERIFY2(ran.err.contains(complaint), ran.err.constData());
        // The message names the services file searched.
        QVERIFY2(ran.err.contains(fleet.toUtf8()), ran.err.constData());
    }
}

void CtlFleetTest::passwordSources_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("passwordFile"); // what @file holds
    QTest::addColumn<QByteArray>("input");        // standard input
    QTest::addColumn<QString>("environment");     // GORVATH_PASSWORD, or none when empty
    QTest::addColumn<QByteArray>("ownFile");      // a's password-file=, or none
    QTest::addColumn<int>("servicesMode");        // the services file's
    QTest::addColumn<QByteArray>("sentToA");
    QTest::addColumn<QByteArray>("sentToB"); // b has no password-file= of its own

    const QStringList passwordFile{"--password-file", "@file"};
    QTest::newRow("--password-file before every other")
        << passwordFile << QByteArray("from-file\n") << QByteArray("stdin\n") << "environment"
        << QByteArray("own\n") << 0600 << QByteArray("from-file") << QByteArray("from-file");
    QTest::newRow("--password-file, its exact bytes")
        << passwordFile << QByteArray(" s\xE9same \n") << QByteArray() << QString() << QByteArray()
        << 0600 << QByteArray(" s\xE9same ") << QByteArray(" s\xE9same ");
    QTest::newRow("--password-file, its first line alone")
        << passwordFile << QByteArray("first\nsecond\n") << QByteArray() << QString()
        << QByteArray() << 0600 << QByteArray("first") << QByteArray("first");
    QTest::newRow("--password-file before the environment")
        << passwordFile << QByteArray("from-file\r\n") << QByteArray() << "from-environment"
        << QByteArray() << 0600 << QByteArray("from-file") << QByteArray("from-file");
    QTest::newRow("--password-stdin, the first line")
        << QStringList{"--password-stdin"} << QByteArray()
        << QByteArray("s\xC3\xA9same\nsecond line\n") << "environment" << QByteArray("own\n")
        << 0600 << QByteArray("s\xE9same") << QByteArray("s\xE9same");
    QTest::newRow("a service's own file, then the environment")
        << QStringList{} << QByteArray() << QByteArray() << "environment" << QByteArray(" own \r\n")
        << 0600 << QByteArray(" own ") << QByteArray("environment");
    QTest::newRow("the environment")
        << QStringList{} << QByteArray() << QByteArray() << "environment" << QByteArray() << 0600
        << QByteArray("environment") << QByteArray("environment");
    QTest::newRow("the environment, in Windows-1252")
        << QStringList{} << QByteArray() << QByteArray() << QStringLiteral(u"s\u00E9same \u20AC")
        << QByteArray() << 0600 << QByteArray("s\xE9same \x80") << QByteArray("s\xE9same \x80");
    // Anyone may write a shared services file: it names addresses, and no file of the caller's.
    QTest::newRow("a services file others may write, without password-file=")
        << QStringList{} << QByteArray() << QByteArray() << "environment" << QByteArray() << 0666
        << QByteArray("environment") << QByteArray("environment");
    // Its password-file= is never read when another source comes first.
    QTest::newRow("--password-file, and password-file= in a services file others may write")
        << passwordFile << QByteArray("from-file\n") << QByteArray() << QString()
        << QByteArray("own\n") << 0666 << QByteArray("from-file") << QByteArray("from-file");
}

void CtlFleetTest::passwordSources()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, passwordFile);
    QFETCH(QByteArray, input);
    QFETCH(QString, environment);
    QFETCH(QByteArray, ownFile);
    QFETCH(int, servicesMode);
    QFETCH(QByteArray, sentToA);
    QFETCH(QByteArray, sentToB);

    AnsweringService a;
    a.password = sentToA;
    AnsweringService b;
    b.password = sentToB;
    std::map<QString, QString> words;
    if (!ownFile.isEmpty())
        words["a"] = "password-file=" + g_home->writeFile("a.pw", ownFile);
    const QString fleet = ServicesFile({{"a", &a}, {"b", &b}}, words);
    QVERIFY(::chmod(QFile::encodeName(fleet).constData(), static_cast<mode_t>(servicesMode)) == 0);
    options.replaceInStrings("@file", g_home->writeFile("pw", passwordFile));
    QProcessEnvironment variables = Environment();
    variables.remove("GORVATH_PASSWORD");
    if (!environment.isEmpty())
        variables.insert("GORVATH_PASSWORD", environment);

    const CtlRun ran = Run(QStringList{"status", "-f", fleet} + options, variables, input);
    QVERIFY2(ran.exitCode == 0, ran.err.constData());
    QCOMPARE(a.scripted.reads.value(0), "#PASS:" + sentToA);
    QCOMPARE(b.scripted.reads.value(0), "#PASS:" + sentToB);
}

void CtlFleetTest::inputErrorsSendNothing_data()
{
    QTest::addColumn<QStringList>("arguments"); // the command and its options
    QTest::addColumn<QByteArray>("rulesFile");  // what @rules holds
    QTest::addColumn<QString>("password");      // GORVATH_PASSWORD, or none when empty
    QTest::addColumn<QByteArray>("input");      // standard input
    QTest::addColumn<int>("ownFileMode");       // 0: no password-file= word
    QTest::addColumn<int>("servicesMode");      // the services file's
    QTest::addColumn<QString>("othersOwn");     // as root: the file another user owns, if any
    QTest::addColumn<QByteArray>("complaint");  // @fleet: the services file's path, @other: uid

    const QByteArray good = RulesLine(QByteArray(kRuleFlags, '0'), "t", 0);
    const QStringList apply{"apply", "@rules"};
    const QStringList status{"status"};
    const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    // The rules file.
    row("not JSON") << apply << QByteArray("web1: stopped") << "pw" << QByteArray() << 0 << 0600
                    << QString() << QByteArray("not JSON");
    row("a sent flag of 2") << apply
                            << RulesLine(QByteArray(3, '0') + '2' + QByteArray(53, '0'), "t", 0)
                            << "pw" << QByteArray() << 0 << 0600 << QString()
                            << QByteArray("flag 3 is 2");
    row("free text with #") << apply << RulesLine(QByteArray(kRuleFlags, '0'), "a#b", 0) << "pw"
                            << QByteArray() << 0 << 0600 << QString() << QByteArray("\"#\"");
    row("two lines, none for the service selected")
        << QStringList{"apply", "@rules", "-s", "a"}
        << good + "\n" + RulesLine(QByteArray(kRuleFlags, '0'), "t", 0, "y") << "pw" << QByteArray()
        << 0 << 0600 << QString() << QByteArray("is selected, and ");
    row("no such rules file") << QStringList{"apply", "/nonexistent/rules.json"} << good << "pw"
                              << QByteArray() << 0 << 0600 << QString()
                              << QByteArray("no such file");
    // The command line.
    row("a service that is none") << QStringList{"status", "-s", "a b"} << good << "pw"
                                  << QByteArray() << 0 << 0600 << QString()
                                  << QByteArray("-s \"a b\": no service of that NAME");
    row("language file missing") << QStringList{"get", "--lang", "/nonexistent/EN.TXT"} << good
                                 << "pw" << QByteArray() << 0 << 0600 << QString()
                                 << QByteArray("--lang: ");
    row("unknown option") << QStringList{"status", "--password", "pw"} << good << "pw"
                          << QByteArray() << 0 << 0600 << QString() << QByteArray("'password'");
    // The passwords.
    row("password outside the code page")
        << status << good << QStringLiteral(u"pass\u0100") << QByteArray() << 0 << 0600 << QString()
        << QByteArray("Windows-1252");
    row("no password, no terminal") << status << good << QString() << QByteArray() << 0 << 0600
                                    << QString() << QByteArray("no password for ");
    row("password file others can read")
        << QStringList{"status", "--password-file", "@shared"} << good << "pw" << QByteArray() << 0
        << 0600 << QString() << QByteArray("chmod go-r");
    row("a service's own file that others can read")
        << status << good << "pw" << QByteArray() << 0644 << 0600 << QString()
        << QByteArray("chmod go-r");
    row("--password-stdin, standard input empty")
        << QStringList{"--password-stdin", "status"} << good << "pw" << QByteArray() << 0 << 0600
        << QString() << QByteArray("--password-stdin: standard input is empty");
    row("--password-stdin with diff -")
        << QStringList{"--password-stdin", "diff", "-"} << good << "pw" << QByteArray("pw\n") << 0
        << 0600 << QString()
        << QByteArray("--password-stdin reads standard input, and so does diff -");
    row("--password-stdin outside the code page")
        << QStringList{"--password-stdin", "status"} << good << "pw"
        << QStringLiteral(u"pass\u0100\n").toUtf8() << 0 << 0600 << QString()
        << QByteArray("Windows-1252");
    // password-file= names a file of the caller's to send: only a services file no one else
    // may write may name one, and only one of the caller's or root's.
    const QByteArray rule = "@fleet:1: password-file= is honoured only in a services file that "
                            "you or root own and that neither its group nor others may write, as "
                            "ssh asks of its own files; ";
    row("password-file= in a services file its group may write")
        << status << good << "pw" << QByteArray() << 0600 << 0660 << QString()
        << rule + "its group or others may write @fleet (mode 0660)";
    row("password-file= in a services file others may write")
        << status << good << "pw" << QByteArray() << 0600 << 0602 << QString()
        << rule + "its group or others may write @fleet (mode 0602)";
    row("password-file= in another user's services file")
        << status << good << "pw" << QByteArray() << 0600 << 0600 << "services file"
        << rule + "@fleet is owned by uid @other";
    row("password-file= naming another user's file")
        << status << good << "pw" << QByteArray() << 0600 << 0600 << "password file"
        << QByteArray("named at @fleet:1: password-file= is honoured only for a file that you or "
                      "root own; it is owned by uid @other");
}

// Whatever is wrong with the input, the tool says so and sends nothing: it makes no
// connection at all.
void CtlFleetTest::inputErrorsSendNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, rulesFile);
    QFETCH(QString, password);
    QFETCH(QByteArray, input);
    QFETCH(int, ownFileMode);
    QFETCH(int, servicesMode);
    QFETCH(QString, othersOwn);
    QFETCH(QByteArray, complaint);

    AnsweringService a;
    std::map<QString, QString> words;
    QString ownFile;
    if (ownFileMode != 0) {
        ownFile = g_home->writeFile("a.pw", "pw\n", ownFileMode);
        words["a"] = "password-file=" + ownFile;
    }
    const QString fleet = ServicesFile({{"a", &a}}, words);
    QVERIFY(::chmod(QFile::encodeName(fleet).constData(), static_cast<mode_t>(servicesMode)) == 0);
    if (!othersOwn.isEmpty()) {
        if (::geteuid() != 0)
            QSKIP("a file of another user's needs root");
        const std::optional<uid_t> other = UnusedUserId();
        QVERIFY2(other.has_value(), "no unused user id");
        const QString owned = othersOwn == u"services file" ? fleet : ownFile;
        QVERIFY(::chown(QFile::encodeName(owned).constData(), *other, *other) == 0);
        complaint.replace("@other", QByteArray::number(*other));
    }
    complaint.replace("@fleet", fleet.toUtf8());
    arguments.replaceInStrings("@rules", g_home->writeFile("rules.json", rulesFile));
    arguments.replaceInStrings("@shared", g_home->writeFile("shared-pw", "pw\n", 0644));
    QProcessEnvironment environment = Environment();
    environment.remove("GORVATH_PASSWORD");
    if (!password.isEmpty())
        environment.insert("GORVATH_PASSWORD", password);

    const CtlRun ran = Run(arguments + QStringList{"-f", fleet}, environment, input);
    QCOMPARE(ran.exitCode, 2);
    QVERIFY2(ran.err.startsWith("gorvath-ctl: ") && ran.err.contains(complaint),
             ran.err.constData());
    QCOMPARE(ran.out, QByteArray());
    // A connection the tool made before it ended waits to be taken: one turn of the event loop
    // takes it.
    QCoreApplication::processEvents();
    QVERIFY(Untouched(a));
}

void CtlFleetTest::onePasswordCopyWipedOnceEveryLoginIsSent_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("a password file") << "file";
    QTest::newRow("GORVATH_PASSWORD") << "environment";
    QTest::newRow("standard input") << "stdin";
    // The variable, never read, is wiped all the same.
    QTest::newRow("a password file, GORVATH_PASSWORD beside it") << "file and environment";
}

// Three services with one password: the tool holds it once while the logins wait their delay,
// and not at all once the last of them is sent (the login messages wiped too), wherever it
// came from (the environment's own copy wiped too).
void CtlFleetTest::onePasswordCopyWipedOnceEveryLoginIsSent()
{
    QFETCH(QString, source);
    const QByteArray secret = "Zq8-held-once-then-wiped-and-longer-than-a-block";
    // Its end alone is looked for: freed memory keeps what the allocator does not write over,
    // which is all but the first bytes of a block.
    const QByteArray end = secret.last(24);
    std::vector<std::unique_ptr<AnsweringService>> services(3);
    QStringList arguments{"status", "--test-delays", "1500,50", "--timeout", "60"};
    QProcessEnvironment environment = Environment();
    environment.remove("GORVATH_PASSWORD");
    if (source.startsWith(u"file"))
        arguments << "--password-file" << g_home->writeFile("pw", secret + "\n");
    if (source.endsWith(u"environment"))
        environment.insert("GORVATH_PASSWORD", QString::fromLatin1(secret));
    if (source == u"stdin")
        arguments << "--password-stdin";
    for (auto &service : services) {
        service = std::make_unique<AnsweringService>();
        service->password = secret;
        // The tool waits for the configuration, alive, while its memory is read.
        service->answersConfiguration = false;
        arguments << "-s" << service->address();
    }
    CtlProgram tool(arguments, environment);
    if (source == u"stdin") {
        tool.write(secret + "\n");
        tool.closeInput();
    }
    QTRY_VERIFY(std::all_of(services.begin(), services.end(),
                            [](const auto &s) { return s->scripted.connections == 1; }));
    // Reading the tool's memory may take longer than the logins' delay (a sanitizer build's
    // memory is large): the tool is held still while it is read.
    QVERIFY(tool.holdStill());
    const bool noneSent = std::all_of(services.begin(), services.end(),
                                      [](const auto &s) { return s->scripted.reads.isEmpty(); });
    const int waiting = CopiesInProcessMemory(tool.processId(), end);
    tool.signal(SIGCONT);
    if (waiting < 0)
        QSKIP("the tool's memory cannot be read: the test needs root");
    const int runtimes = source.endsWith(u"environment") ? kRuntimeCopiesOfTheEnvironment : 0;
    QVERIFY(noneSent);
    QCOMPARE(waiting, 1 + runtimes);

    // A session asks for the configuration only after its login has returned, wiped: once
    // every service has been asked, every login is sent and wiped.
    const QList<QByteArray> asked{"#PASS:" + secret, "#CMD:CONFIG"};
    const auto wasAsked = [&asked](const auto &s) { return s->scripted.reads == asked; };
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(services.begin(), services.end(), wasAsked), 10000);
    QCOMPARE(CopiesInProcessMemory(tool.processId(), end), runtimes);
    tool.signal(SIGINT);
    QVERIFY(tool.finished(10000));
}

// --deadline ends a start at work: a line for each service, the one that answered as usual,
// the frozen one timed out.
void CtlFleetTest::deadlineEndsTheRunWithEveryServiceSaid()
{
    AnsweringService fine;
    fine.running = "1";
    AnsweringService frozen;
    frozen.answersConfiguration = false;
    const CtlRun ran =
        Run({"start", "--json", "--deadline", "1.5", "-s", fine.address(), "-s", frozen.address()});
    QCOMPARE(ran.exitCode, 1);
    const QList<QJsonObject> lines = JsonLines(ran.out);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].value("ok"), QJsonValue(true));
    QCOMPARE(lines[0].value("changed"), QJsonValue(false));
    const QJsonObject error = lines[1].value("error").toObject();
    QCOMPARE(error.value("kind").toString(), QStringLiteral("timed-out"));
    QCOMPARE(error.value("message").toString(),
             QStringLiteral("the deadline of 1.5 s passed while awaiting the configuration"));
    QVERIFY(frozen.changes().isEmpty());
    QCOMPARE(ran.err, frozen.address().toUtf8() +
                          ": timed out: the deadline of 1.5 s passed while awaiting the "
                          "configuration\n");
}

// Under with_private_log.sh: the lines the tool sends to /dev/log, read from a socket of the
// test's own bound over it. One line for each change that went out, none for a read, a dry
// run or a service that needed nothing; never the password.
void CtlFleetTest::changesAreWrittenToTheSystemLog()
{
    if (qEnvironmentVariableIsEmpty("GV_PRIVATE_LOG"))
        QSKIP("runs under with_private_log.sh only, which needs root");
    const QByteArray path = QFile::encodeName(g_home->filePath("log.sock"));
    const int log = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    QVERIFY(log >= 0);
    const auto closeLog = qScopeGuard([log] { ::close(log); });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(static_cast<std::size_t>(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    QVERIFY(::bind(log, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    const CtlRun mount = RunCtl({"--bind", QString::fromUtf8(path), "/dev/log"}, Environment(), {},
                                QStringLiteral("mount"));
    QVERIFY2(mount.exitCode == 0, mount.err.constData());
    const auto received = [log] {
        QList<QByteArray> lines;
        std::array<char, 8192> datagram{};
        for (;;) {
            const ssize_t got = ::recv(log, datagram.data(), datagram.size(), MSG_DONTWAIT);
            if (got <= 0)
                return lines;
            lines.append(QByteArray(datagram.data(), got));
        }
    };

    AnsweringService a;
    AnsweringService b;
    b.running = "1";
    AnsweringService c;
    c.obeys = false;
    for (AnsweringService *service : {&a, &b, &c})
        service->password = "s3cret-pw";
    const QString fleet = ServicesFile({{"a", &a}, {"b", &b}, {"c", &c}});
    QProcessEnvironment environment = Environment();
    environment.insert("GORVATH_PASSWORD", "s3cret-pw");
    const QByteArray user = QByteArray(::getpwuid(::getuid())->pw_name);

    QCOMPARE(Run({"start", "-f", fleet}, environment).exitCode, 1);
    QList<QByteArray> lines = received();
    QCOMPARE(lines.size(), 2);
    // As sudo's: LOG_AUTHPRIV (10), at LOG_NOTICE (5) for a success, LOG_WARNING (4) else.
    const QByteArray head = "]: " + user + " : SERVICE=";
    QVERIFY2(lines[0].startsWith("<85>") && lines[0].contains(" gorvath-ctl["),
             lines[0].constData());
    QVERIFY2(lines[0].endsWith(head + "a ; ADDRESS=" + a.address().toUtf8() +
                               " ; COMMAND=start ; RESULT=started"),
             lines[0].constData());
    QVERIFY2(lines[1].startsWith("<84>"), lines[1].constData());
    QVERIFY2(lines[1].endsWith(head + "c ; ADDRESS=" + c.address().toUtf8() +
                               " ; COMMAND=start ; RESULT=not-verified: the running state is 0 "
                               "after #CMD:START, not 1"),
             lines[1].constData());

    // Reads, a dry run and rules already there write nothing.
    QByteArray flags = a.flags;
    flags[2] = '1';
    const QString rules = g_home->writeFile("rules.json", RulesLine(flags, a.freeText, 0));
    // Each reaches the service, so that nothing written is not merely nothing run: the
    // differences of diff and the dry run are its exit status 3.
    const std::pair<QStringList, int> quietRuns[] = {{{"status"}, 0},
                                                     {{"get"}, 0},
                                                     {{"diff", rules}, 3},
                                                     {{"apply", "--dry-run", rules}, 3},
                                                     {{"check"}, 0}};
    for (const auto &[quiet, exitCode] : quietRuns) {
        const int connections = a.scripted.connections;
        const CtlRun ran = Run(quiet + QStringList{"-f", fleet, "-s", "a"}, environment);
        QVERIFY2(ran.exitCode == exitCode, qPrintable(QStringLiteral("%1: exit status %2: %3")
                                                          .arg(quiet.join(' '))
                                                          .arg(ran.exitCode)
                                                          .arg(QString::fromUtf8(ran.err))));
        QCOMPARE(a.scripted.connections, connections + 1);
    }
    QCOMPARE(received(), QList<QByteArray>());
    QCOMPARE(Run({"apply", rules, "-s", "a", "-f", fleet}, environment).exitCode, 0);
    QCOMPARE(Run({"apply", rules, "-s", "a", "-f", fleet}, environment).exitCode, 0);
    lines = received();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].endsWith(head + "a ; ADDRESS=" + a.address().toUtf8() +
                               " ; COMMAND=apply ; FIELDS=2 ; RESULT=applied"),
             lines[0].constData());
    QCOMPARE(a.changes().size(), 2); // the start, and the one save
    for (const QByteArray &line : lines)
        QVERIFY2(!line.contains("s3cret"), line.constData());
}

void CtlFleetTest::quietPrintsFailuresOnly()
{
    AnsweringService fine;
    AnsweringService refusing;
    refusing.password = "other";
    QByteArray flags(kRuleFlags, '0');
    flags[30] = '1'; // not sent: a note, which -q leaves out
    const QString rules = g_home->writeFile("rules.json", RulesLine(flags, "free text", 0));

    const CtlRun quiet =
        Run({"apply", rules, "-q", "-s", fine.address(), "-s", refusing.address()});
    QCOMPARE(quiet.exitCode, 1);
    QCOMPARE(quiet.out, QByteArray());
    QCOMPARE(quiet.err,
             refusing.address().toUtf8() + ": refused: the service refused the password\n");

    const CtlRun json =
        Run({"status", "-q", "--json", "-s", fine.address(), "-s", refusing.address()});
    const QList<QJsonObject> lines = JsonLines(json.out);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].value("service").toString(), refusing.address());
    QCOMPARE(Run({"status", "-q", "-s", fine.address()}).out, QByteArray());
}

void CtlFleetTest::verboseShowsEachStepButNeverThePassword()
{
    AnsweringService service;
    service.password = "s3cret-word";
    QProcessEnvironment environment = Environment();
    environment.insert("GORVATH_PASSWORD", "s3cret-word");
    const CtlRun ran = Run({"start", "-v", "-s", service.address()}, environment);

    QCOMPARE(ran.exitCode, 0);
    QCOMPARE(ran.out, service.address().toUtf8() + ": started\n");
    QVERIFY2(!ran.err.contains("s3cret"), ran.err.constData());
    const QString label = QRegularExpression::escape(service.address());
    const QStringList steps = {
        "connecting to 127\\.0\\.0\\.1:\\d+",
        "connected",
        "sending #PASS: and the password",
        "received 13 bytes: \"#CMD:LOGIN OK\"",
        "sending #CMD:CONFIG",
        "received \\d+ bytes: \"#CONFIG:0#0#",
        "sending \"#CMD:START\"",
        "sending #CMD:CONFIG",
        "closed the connection",
    };
    const QList<QByteArray> lines = OutputLines(ran.err);
    qsizetype at = 0;
    for (const QString &step : steps) {
        const QRegularExpression line(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z %1: %2")
                .arg(label, step));
        while (at < lines.size() && !line.match(QString::fromUtf8(lines[at])).hasMatch())
            ++at;
        QVERIFY2(at < lines.size(), qPrintable("no step " + step + " in order:\n" + ran.err));
    }
}

void CtlFleetTest::hostileInputIsShownEscaped_data()
{
    QTest::addColumn<QByteArray>("servicesFile");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("rulesFile");
    QTest::addColumn<QByteArray>("shown");

    const QByteArray escape = "\x1b]0;owned\x07";
    QTest::newRow("a services file's NAME")
        << QByteArray("web" + escape + "=10.0.0.1\n") << QStringList{"status"} << QByteArray()
        << QByteArray("fleet:1: \"web\\x1b]0;owned\\x07\" is no NAME");
    QTest::newRow("a services file's address")
        << QByteArray("web=10.0.0.1\xE2\x80\xAE\n") << QStringList{"status"} << QByteArray()
        << QByteArray("\"10.0.0.1\\u202e\" is neither");
    QTest::newRow("-s") << QByteArray("web=10.0.0.1\n")
                        << QStringList{"status", "-s", QStringLiteral(u"we\u202eb\x1b]0;x\x07")}
                        << QByteArray()
                        << QByteArray("-s \"we\\u202eb\\x1b]0;x\\x07\": no service");
    QTest::newRow("a FILE's service")
        << QByteArray("web=10.0.0.1\n") << QStringList{"diff", "@rules"}
        << RulesLine(QByteArray(kRuleFlags, '0'), "t", 0, "web") + "\n" +
               RulesLine(QByteArray(kRuleFlags, '0'), "t", 0, QStringLiteral(u"x\x1b[31m\u2066y"))
        << QByteArray("\"x\\x1b[31m\\u2066y\" names no service");
    QTest::newRow("a FILE's text") << QByteArray("web=10.0.0.1\n") << QStringList{"apply", "@rules"}
                                   << QByteArray("web: \x1b[2J\n") << QByteArray("not JSON");
    QTest::newRow("an option's value")
        << QByteArray("web=10.0.0.1\n") << QStringList{"status", "--timeout", "\x1b[2J"}
        << QByteArray() << QByteArray("not \"\\x1b[2J\"");
}

// Nothing that a services file, the command line or a FILE holds reaches the terminal raw:
// the message quotes it with its control and format characters escaped.
void CtlFleetTest::hostileInputIsShownEscaped()
{
    QFETCH(QByteArray, servicesFile);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, rulesFile);
    QFETCH(QByteArray, shown);

    const QString fleet = g_home->writeFile("fleet", servicesFile);
    arguments.replaceInStrings("@rules", g_home->writeFile("rules.json", rulesFile));
    const CtlRun ran = Run(arguments + QStringList{"-f", fleet});
    QCOMPARE(ran.exitCode, 2);
    QVERIFY2(ran.err.contains(shown), ran.err.constData());
    QVERIFY2(!ran.err.contains('\x1b') && !ran.err.contains('\x07'), ran.err.constData());
    QVERIFY2(!ran.err.contains("\xE2\x80\xAE") && !ran.err.contains("\xE2\x81\xA6"),
             ran.err.constData());
}

// What a language file captions and what --textfile names reach the terminal escaped too: the
// rows of get --lang, and the line that says the textfile was not replaced.
void CtlFleetTest::captionsAndTheTextfileNameAreShownEscaped()
{
    AnsweringService service;
    // In UTF-8 (the byte order mark first), so that it can hold a format character.
    const QString language =
        g_home->writeFile("XX.TXT", "\xEF\xBB\xBF" + NumberedLanguageText("e\x1b[2J\xE2\x80\xAEx"));
    const CtlRun get = Run({"get", "--lang", language, "-s", service.address()});
    QCOMPARE(get.exitCode, 0);
    QVERIFY2(get.out.contains("   0  e\\x1b[2J\\u202ex48: e\\x1b[2J\\u202ex16 "),
             get.out.constData());

    QVERIFY(QDir(g_home->path()).mkdir("textfiles"));
    const QString textFile = g_home->filePath(QStringLiteral(u"textfiles/a\x1b[2J\u202eb.prom"));
    AnsweringService silent;
    silent.answersConfiguration = false;
    CtlProgram watch({"watch", "-s", silent.address(), "--textfile", textFile, "--timeout", "3",
                      "--test-delays", kDelays},
                     Environment());
    // Once the round has begun, a folder takes the textfile's name, which no file can replace.
    QTRY_VERIFY(silent.scripted.reads.contains("#CMD:CONFIG"));
    QVERIFY(QDir().mkdir(textFile));
    QVERIFY2(watch.errorContains(" not replaced: "), watch.err().constData());
    watch.signal(SIGINT);
    QVERIFY(watch.finished(10000));
    QCOMPARE(watch.exitCode(), 1);
    QVERIFY2(watch.err().contains("textfiles/a\\x1b[2J\\u202eb.prom not replaced: the new file "
                                  "cannot take its name: Is a directory"),
             watch.err().constData());

    for (const QByteArray &shown : {get.out, watch.err()})
        QVERIFY2(!shown.contains('\x1b') && !shown.contains("\xE2\x80\xAE"), shown.constData());
}

void CtlFleetTest::messagesAreEnglishWhateverTheLanguageFile()
{
    AnsweringService service;
    service.freeText = "a\x81z";
    // A language file that cannot be opened is said in English.
    const QString missing = g_home->filePath("lang/FR.txt");
    const CtlRun unreadable = Run({"get", "--lang", missing, "-s", service.address()});
    QCOMPARE(unreadable.exitCode, 2);
    QCOMPARE(unreadable.err, "gorvath-ctl: --lang: " + missing.toUtf8() + ": no such file\n");
    const CtlRun folder = Run({"get", "--lang", g_home->path(), "-s", service.address()});
    QCOMPARE(folder.err,
             "gorvath-ctl: --lang: " + g_home->path().toUtf8() + ": not a plain file\n");
    QVERIFY(Untouched(service));

    // Without --lang, the captions are English; with one, that language's; the free text's
    // control character escaped either way.
    const CtlRun english = Run({"get", "-s", service.address()});
    QCOMPARE(english.exitCode, 0);
    QVERIFY2(english.out.contains("   0  Guests: Bad language "), english.out.constData());
    QVERIFY2(english.out.contains("\"a\\x81z\""), english.out.constData());
    const CtlRun french =
        Run({"get", "--lang", ShippedLanguageFolder() + "/fr.TXT", "-s", service.address()});
    QCOMPARE(french.exitCode, 0);
    QVERIFY2(french.out.contains("   0  Invit"), french.out.constData());
}

void CtlFleetTest::withoutABusTheKeyringSaysWhatIsMissing()
{
    AnsweringService service;
    QProcessEnvironment environment = Environment();
    environment.remove("GORVATH_PASSWORD");
    const CtlRun ran = Run({"status", "-s", service.address()}, environment);
    QCOMPARE(ran.exitCode, 2);
    QCOMPARE(OutputLines(ran.err).size(), 1);
    QVERIFY2(ran.err.contains("; keyring: no D-Bus session bus to reach one through"),
             ran.err.constData());
    // On a terminal it says so in one line, then asks.
    const auto prompted = CtlProgram::OnTerminal(
        {"status", "-s", service.address(), "--test-delays", kDelays}, environment);
    QVERIFY2(prompted->outputContains("keyring: no D-Bus session bus to reach one through (log in "
                                      "to a desktop session, or start one with dbus-run-session); "
                                      "the password is asked for instead\r\nPassword for "),
             prompted->out().constData());
    prompted->write("pw\n");
    QVERIFY(prompted->finished());
    QCOMPARE(prompted->exitCode(), 0);
}

// Under with_keyring.sh: three services' passwords kept; a run on one of them reads that one's
// secret, and no other, from the keyring (as the bus shows a monitor).
void CtlFleetTest::keyringIsReadForTheServicesAtHandOnly()
{
    if (qEnvironmentVariable("GV_PRIVATE_KEYRING") != u"unlocked")
        QSKIP("runs under with_keyring.sh only");
    QProcessEnvironment environment = Environment(true);
    environment.remove("GORVATH_PASSWORD");
    std::vector<std::unique_ptr<AnsweringService>> services;
    for (const char *password : {"pw-a", "pw-b", "pw-c"}) {
        services.push_back(std::make_unique<AnsweringService>());
        services.back()->password = password;
        const QString file = g_home->writeFile(QStringLiteral("pw%1").arg(services.size()),
                                               QByteArray(password) + '\n');
        const CtlRun stored =
            RunCtl({"password", "store", services.back()->address(), "--password-file", file},
                   environment);
        QVERIFY2(stored.exitCode == 0, stored.err.constData());
    }

    // The keyring's calls, and the bus's word when a client leaves it.
    CtlProgram monitor({"--session", "interface='org.freedesktop.Secret.Service'",
                        "interface='org.freedesktop.Secret.Item'",
                        "interface='org.freedesktop.Secret.Prompt'",
                        "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'"},
                       environment, QStringLiteral("dbus-monitor"));
    QVERIFY2(monitor.outputContains("NameLost"), monitor.err().constData());
    const CtlRun status = Run({"status", "-s", services[1]->address()}, environment);
    QVERIFY2(status.exitCode == 0, status.err.constData());
    QCOMPARE(services[1]->scripted.reads.value(0), QByteArray("#PASS:pw-b"));
    // The monitor shows the call for secrets, then, once every call the tool made has passed,
    // its name leaving the bus: "string NAME", the old owner NAME, and no new owner.
    QVERIFY2(monitor.outputContains("member=GetSecrets"), monitor.out().constData());
    static const QRegularExpression callLine(
        QStringLiteral("^method call .* sender=(\\S+) .*member=GetSecrets$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch caller = callLine.match(QString::fromUtf8(monitor.out()));
    QVERIFY2(caller.hasMatch(), monitor.out().constData());
    const QByteArray tool = caller.captured(1).toUtf8();
    QVERIFY2(monitor.outputContains("   string \"" + tool + "\"\n   string \"" + tool +
                                    "\"\n   string \"\"\n"),
             monitor.out().constData());
    const QByteArray seen = monitor.out();

    // One call for secrets, for one entry; no item asked for its own; nothing unlocked, no
    // prompt.
    QCOMPARE(seen.count("member=GetSecrets"), 1);
    const qsizetype call = seen.indexOf("member=GetSecrets");
    const qsizetype next = seen.indexOf("method call", call + 1);
    const QByteArray arguments = seen.mid(call, next < 0 ? -1 : next - call);
    QCOMPARE(arguments.count("object path \"/org/freedesktop/secrets/collection/"), 1);
    QCOMPARE(seen.count("member=GetSecret\n"), 0);
    QCOMPARE(seen.count("member=Unlock"), 0);
    QCOMPARE(seen.count("member=Prompt"), 0);
}

// Under with_keyring.sh with the keyring locked: one line says so, before any password is
// asked for, and no object path; nothing is unlocked.
void CtlFleetTest::lockedKeyringSaysWhatToDoBeforeAskingAnything()
{
    if (qEnvironmentVariable("GV_PRIVATE_KEYRING") != u"locked")
        QSKIP("runs under with_keyring.sh with GV_KEYRING=locked only");
    AnsweringService service;
    QProcessEnvironment environment = Environment(true);
    environment.remove("GORVATH_PASSWORD");
    const QByteArray locked = "keyring: it is locked (unlock it in the desktop's password "
                              "manager, or by logging in to the desktop)";

    const CtlRun status = Run({"status", "-s", service.address()}, environment);
    QCOMPARE(status.exitCode, 2);
    QVERIFY2(status.err.contains("; " + locked + "\n"), status.err.constData());

    // password store says it before it asks for the password, and asks nothing.
    const auto store =
        CtlProgram::OnTerminal({"password", "store", service.address()}, environment);
    QVERIFY(store->finished());
    QCOMPARE(store->exitCode(), 1);
    QCOMPARE(store->out(),
             "gorvath-ctl: " + service.address().toUtf8() + ": not stored: " + locked + "\r\n");

    // On a terminal, the status asks once, after the line.
    const auto prompted = CtlProgram::OnTerminal(
        {"status", "-s", service.address(), "--test-delays", kDelays}, environment);
    QVERIFY2(prompted->outputContains(locked + "; the password is asked for instead\r\n"
                                               "Password for "),
             prompted->out().constData());
    prompted->write("pw\n");
    QVERIFY(prompted->finished());
    QCOMPARE(prompted->exitCode(), 0);
    for (CtlProgram *program : {store.get(), prompted.get()})
        QVERIFY2(!program->out().contains("/org/freedesktop"), program->out().constData());
}

// Under with_keyring.sh with no keyring running, though the bus could start one: the tool says
// so and starts none, so that nothing such a daemon prints can reach the terminal.
void CtlFleetTest::noKeyringRunningIsNotStartedForTheTool()
{
    if (qEnvironmentVariable("GV_PRIVATE_KEYRING") != u"none")
        QSKIP("runs under with_keyring.sh with GV_KEYRING=none only");
    AnsweringService service;
    QProcessEnvironment environment = Environment(true);
    environment.remove("GORVATH_PASSWORD");
    const QByteArray none = "keyring: none runs on the D-Bus session bus (start the desktop's "
                            "keyring, such as gnome-keyring-daemon, and unlock it)";

    const CtlRun status = Run({"status", "-s", service.address()}, environment);
    QCOMPARE(status.exitCode, 2);
    QVERIFY2(status.err.endsWith("; " + none + "\n"), status.err.constData());
    const CtlRun store = RunCtl({"password", "store", service.address(), "--password-file",
                                 g_home->writeFile("pw", "pw\n")},
                                environment);
    QCOMPARE(store.exitCode, 1);
    QCOMPARE(store.err,
             "gorvath-ctl: " + service.address().toUtf8() + ": not stored: " + none + "\n");

    CtlProgram owner({"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                      "string:org.freedesktop.secrets"},
                     environment, QStringLiteral("dbus-send"));
    QVERIFY(owner.finished(10000));
    QVERIFY2(owner.out().contains("boolean false"), owner.out().constData());
}

QTEST_GUILESS_MAIN(CtlFleetTest)
#include "tst_ctl_fleet.moc"
