// gorvath-ctl as a monitoring system runs it: check as a plugin, the metrics of --format
// openmetrics through Debian's promtool, watch printing what changes, and its metrics file
// served by a real node_exporter. The tool is the real program against scripted loopback
// services and the demo service; the tests' own build of it (kCtlTestsProgram) differs only
// in taking watch intervals under 10 s.
#include "ctl/metrics.h"

#include "ctl_program.h"
#include "demo_program.h"
#include "prometheus_tools.h"
#include "test_paths.h"
#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

const QString kProgram = QString::fromUtf8(kCtlProgram);
const QString kTestsProgram = QString::fromUtf8(kCtlTestsProgram);
// The value of --test-delays, login delay first and command delay second. It comes from the same
// constants as the time bounds below, so changing a constant moves both what the tool waits and
// what the tests expect.
const QString kDelays = QStringLiteral("%1,%2").arg(kTestLoginDelayMs).arg(kTestCommandDelayMs);
// watch at the tests' own build: a round every this many seconds.
const QString kShortInterval = QStringLiteral("0.3");
// How long a scripted service waits before it sends its configuration, where a test checks the
// time the tool measured: a run that fetches one takes the login delay, the command delay and
// this at the least.
constexpr int kConfigurationDelayMs = 100;
constexpr int kFetchMs = kTestLoginDelayMs + kTestCommandDelayMs + kConfigurationDelayMs;

// The home of the running test: init() makes it and cleanup() drops it. Start() and Run()
// dereference it, so they work only inside a test. QTest calls a _data function before init(),
// when this is null, which is why rows that need a path carry a marker such as @same or @home for
// the test to replace.
std::unique_ptr<CtlHome> g_home;

// An empty result stands for an empty file and for one that cannot be opened alike, so callers
// first wait until the file exists.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Leaves the tool running and hands its process to the caller, for the tests that change a
// service, send a signal or measure time while it works. Run() below returns only the finished
// result.
std::unique_ptr<CtlProgram> Start(const QStringList &arguments, const QString &program = kProgram)
{
    return std::make_unique<CtlProgram>(arguments, g_home->environment(), program);
}

CtlRun Run(const QStringList &arguments, const QString &program = kProgram)
{
    return RunCtl(arguments, g_home->environment(), {}, program);
}

// One line of get --json: rules as --desired reads them.
QByteArray RulesLine(const QByteArray &flags, const QByteArray &freeText)
{
    // The third argument picks the overload that takes three. With two, this function would call
    // itself without end.
    return RulesLine(flags, freeText, 0);
}

// A plugin's output, read as a monitoring system reads it.
struct PerfDatum
{
    double value = 0;
    QString unit;
    // ParsePlugin pads this to exactly four entries, so a test can compare the whole list:
    // 'ok'=2;;;0;2 gives "", "", "0", "2".
    QStringList thresholds; // warn, crit, min, max as written, missing ones empty
};
struct PluginOutput
{
    // Set as the last step of ParsePlugin. When it is false, state, summary and part of perfData
    // may already be filled, so a test checks it before it trusts the rest.
    bool parsed = false;
    QString state;
    QString summary;
    // Keyed by the label without its quotes. A label that came twice would keep only its last
    // datum.
    QMap<QString, PerfDatum> perfData;
    QList<QByteArray> serviceLines;
};

// Reads strictly: the first line must match as a whole and so must each datum on it, or the result
// stays unparsed. The lines after the first are kept as they are, for the tests to compare byte
// for byte.
PluginOutput ParsePlugin(const QByteArray &out)
{
    PluginOutput plugin;
    QList<QByteArray> lines = OutputLines(out);
    if (lines.isEmpty())
        return plugin;
    // The summary may hold no bar, so the first bar of the line has to be the one that begins the
    // performance data. The lazy match leaves the blank before that bar to the separator instead
    // of the summary. Output without performance data matches too.
    static const QRegularExpression first(
        QStringLiteral("^GORVATH (OK|WARNING|CRITICAL|UNKNOWN) - ([^|]*?)(?: \\| (.*))?$"));
    const QRegularExpressionMatch match = first.match(QString::fromUtf8(lines.takeFirst()));
    if (!match.hasMatch())
        return plugin;
    plugin.state = match.captured(1);
    plugin.summary = match.captured(2);
    // A quoted label, a number, a unit of letters or a percent sign, then up to four fields that
    // each begin with a semicolon. For 'time'=0.7s the value is 0.7, the unit s and the fourth
    // group empty.
    static const QRegularExpression datum(
        QStringLiteral("^'([^']+)'=(-?[0-9.]+)([a-zA-Z%]*)((?:;[^;]*){0,4})$"));
    // Data are parted by blanks, so a label with a blank in it would not parse. Without
    // performance data the captured text is empty, SkipEmptyParts leaves nothing to loop over, and
    // the output still counts as parsed.
    for (const QString &text : match.captured(3).split(u' ', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch d = datum.match(text);
        if (!d.hasMatch())
            return plugin;
        PerfDatum perf;
        perf.value = d.captured(2).toDouble();
        perf.unit = d.captured(3);
        // The captured text begins with a semicolon, so the first part of the split is always
        // empty and is dropped: ";;;0;2" splits into five parts and leaves "", "", "0", "2". An
        // empty text leaves no part at all, and the loop below fills in all four.
        perf.thresholds = d.captured(4).split(u';').mid(1);
        while (perf.thresholds.size() < 4)
            perf.thresholds.append(QString());
        plugin.perfData.insert(d.captured(1), perf);
    }
    // The first line was taken out of the list above, so only the lines about single services are
    // left here.
    plugin.serviceLines = lines;
    plugin.parsed = true;
    return plugin;
}

// The series of a metrics text: "name{labels}" -> value, HELP and TYPE lines left out.
QMap<QString, double> Series(const QByteArray &text)
{
    QMap<QString, double> series;
    for (const QByteArray &line : OutputLines(text)) {
        if (line.startsWith('#') || line.isEmpty())
            continue;
        // The last blank parts the name from the value, because label values may hold blanks of
        // their own. This relies on samples without a timestamp: one at the end of the line would
        // be read as the value.
        const qsizetype blank = line.lastIndexOf(' ');
        // Two lines of the same series become one entry with the later value, so a test that must
        // notice twins counts them by other means. Text that is no number reads as 0, which is one
        // reason lookups pass -1 as the default: it tells a missing series from one that is 0.
        series.insert(QString::fromUtf8(line.first(blank)), line.sliced(blank + 1).toDouble());
    }
    return series;
}

// The key under which Series() holds a sample the tool wrote: watch first, then service. Keys are
// compared as plain text, so the order of the labels counts, and names with special characters
// have to be passed in their escaped form. The default is the watch label of a run that names
// none.
QString SeriesName(const char *metric, const QString &service,
                   const QString &watch = QStringLiteral("gorvath-ctl"))
{
    return QStringLiteral("%1{watch=\"%2\",service=\"%3\"}")
        .arg(QLatin1String(metric), watch, service);
}

// node_exporter writes the labels of a series in the order of their names.
QString ExportedName(const char *metric, const QString &service,
                     const QString &watch = QStringLiteral("gorvath"))
{
    // The default is the watch label that goes with a file called gorvath.prom, the name the tests
    // with a single metrics file use.
    return QStringLiteral("%1{service=\"%2\",watch=\"%3\"}")
        .arg(QLatin1String(metric), service, watch);
}

// A series' name with its labels in the order of their names, as node_exporter serves them:
// the same series, whoever wrote it.
QString Canonical(const QString &series)
{
    // Turns gorvath_up{watch="a",service="b"} into gorvath_up{service="b",watch="a"}. A name
    // without braces has nothing to sort and comes back unchanged.
    const qsizetype open = series.indexOf(u'{');
    if (open < 0)
        return series;
    QStringList labels;
    QString label;
    bool quoted = false;
    // Begins behind the opening brace and stops before the last character, which is the closing
    // one.
    for (qsizetype i = open + 1; i < series.size() - 1; ++i) {
        const QChar c = series[i];
        // An escaped character is copied together with its backslash, so an escaped quote inside a
        // value does not end the value.
        if (quoted && c == u'\\') {
            label += c;
            label += series[++i];
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        // Only a comma outside quotes parts two labels. The one in groups="eu,web" stays in its
        // value.
        if (c == u',' && !quoted) {
            labels.append(label);
            label.clear();
            continue;
        }
        label += c;
    }
    // No comma follows the last label, so the loop has not stored it yet.
    labels.append(label);
    // Sorts whole name="value" texts. A label name occurs once in a series, so the values do not
    // decide the order.
    labels.sort();
    return series.first(open) + u'{' + labels.join(u',') + u'}';
}

// A line of watch's readable form without the time it begins with.
QByteArray WithoutTime(const QByteArray &line)
{
    // The time is one word without blanks, so everything behind the first blank is the message. A
    // line without a blank is returned whole, and the comparison that follows shows it.
    const qsizetype blank = line.indexOf(' ');
    return blank < 0 ? line : line.sliced(blank + 1);
}

} // namespace

// QTest runs each private slot as a test, once for each row where a slot of the same name with
// _data exists. The tests steer the tool from both sides: by its arguments, and by changing the
// fields of the scripted services between or during its rounds, then reading back what those
// services received.
class CtlMonitoringTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before each row, not just before each test function, so no row sees the files
        // another one wrote.
        g_home = std::make_unique<CtlHome>();
        QVERIFY(g_home->isValid());
    }
    // Runs after a failed test too. The programs a test started are locals of the test function
    // and are destroyed before it, so the home outlives them.
    void cleanup() { g_home.reset(); }

    void checkSaysEachState_data();
    void checkSaysEachState();
    void checkIsItsWorstService();
    void checkTakesEachServicesExpectation();
    void checkAgainstTheDemoService();
    void checkAgainstAWholeBackup();
    void checkEndsAtItsDeadline();
    void checkUsageErrorsAreUnknown_data();
    void checkUsageErrorsAreUnknown();
    void metricsPassPromtool();
    void hostileLabelValuesSurviveTheTextfileCollector();
    void watchPrintsOnlyWhatChanged();
    void watchInJson();
    void watchEndsCleanlyOnASignal_data();
    void watchEndsCleanlyOnASignal();
    void watchFollowsALongRoundAtOnce();
    void watchAtTheRealInterval();
    void watchTextfileServedByNodeExporter();
    void twoWatchesShareATextfileFolder();
    void watchRefusesWhatItCannotDo_data();
    void watchRefusesWhatItCannotDo();
};

// The rows vary three things: what the service reports, how it misbehaves and what the check
// expects. exitCode follows state: 0 for OK, 1 for WARNING, 2 for CRITICAL. The line column leaves
// out the address, since the port is known only once the service listens.
void CtlMonitoringTest::checkSaysEachState_data()
{
    QTest::addColumn<QByteArray>("running");  // the service's running state
    QTest::addColumn<QString>("behaviour");   // "", "refuses", "silent", "garbled", "closed"
    QTest::addColumn<QStringList>("options"); // @desired: a file of other rules
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QByteArray>("line"); // the service's line after the first, or none
    // The least the run takes, in ms: the delays it waits out before its verdict.
    QTest::addColumn<int>("leastMs");

    const QStringList none;
    QTest::newRow("running, as expected")
        << QByteArray("1") << "" << none << 0 << "OK" << QByteArray() << kFetchMs;
    QTest::newRow("stopped, expected running")
        << QByteArray("0") << "" << none << 1 << "WARNING"
        << QByteArray(": WARNING: stopped, expected running") << kFetchMs;
    QTest::newRow("stopped, as --expect stopped asks")
        << QByteArray("0") << "" << QStringList{"--expect", "stopped"} << 0 << "OK" << QByteArray()
        << kFetchMs;
    QTest::newRow("running, expected stopped")
        << QByteArray("1") << "" << QStringList{"--expect", "stopped"} << 1 << "WARNING"
        << QByteArray(": WARNING: running, expected stopped") << kFetchMs;
    // @same and @other stand for files the test writes itself, because no home exists yet while
    // the rows are made.
    QTest::newRow("rules as desired") << QByteArray("1") << "" << QStringList{"--desired", "@same"}
                                      << 0 << "OK" << QByteArray() << kFetchMs;
    // The line names both differences the test builds into @other: field 4 set to 1, and another
    // free text as field 57.
    QTest::newRow("rules differ from the desired ones")
        << QByteArray("1") << "" << QStringList{"--desired", "@other"} << 1 << "WARNING"
        << QByteArray(": WARNING: rules differ from the desired ones: field 4 (Guests: Colour "
                      "codes): 0, desired 1; field 57 (Other rules: Kick message): \"free text\", "
                      "desired \"other text\"")
        << kFetchMs;
    // The refusal comes at once, once the login delay is over.
    QTest::newRow("refused") << QByteArray("1") << "refuses" << none << 2 << "CRITICAL"
                             << QByteArray(": CRITICAL: refused: the service refused the password")
                             << kTestLoginDelayMs;
    // The 500 ms in the least time are the --timeout 0.5 the test passes: the login delay passes
    // first, then the wait for an answer that does not come.
    QTest::newRow("timed out") << QByteArray("1") << "silent" << none << 2 << "CRITICAL"
                               << QByteArray(": CRITICAL: timed out: no answer to the login "
                                             "within 0.5 s")
                               << kTestLoginDelayMs + 500;
    // Field 5 is the flag that the test overwrites with an x. The configuration is fetched in full
    // before it is found bad, so this row takes as long as a good one.
    QTest::newRow("bad configuration")
        << QByteArray("1") << "garbled" << none << 2 << "CRITICAL"
        << QByteArray(": CRITICAL: bad configuration: field 5 is no whole number: \"x\"")
        << kFetchMs;
    // Nothing to wait out.
    QTest::newRow("unreachable") << QByteArray("1") << "closed" << none << 2 << "CRITICAL"
                                 << QByteArray(": CRITICAL: unreachable: Connection refused") << 0;
}

void CtlMonitoringTest::checkSaysEachState()
{
    QFETCH(QByteArray, running);
    QFETCH(QString, behaviour);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, state);
    QFETCH(QByteArray, line);
    QFETCH(int, leastMs);

    AnsweringService service;
    service.running = running;
    service.configurationDelayMs = kConfigurationDelayMs;
    service.answersLogin = behaviour != u"silent";
    // The home's environment supplies the password pw, so any other one on the side of the service
    // makes it refuse the login.
    if (behaviour == u"refuses")
        service.password = "other";
    if (behaviour == u"garbled")
        service.flags[5] = 'x';
    // Differs from the service's own flags in field 4 alone, so the check has exactly one flag to
    // report besides the free text.
    QByteArray other = service.flags;
    other[4] = '1';
    // replaceInStrings changes the marker wherever it stands in the options and does nothing in
    // the rows without one. Both files are written for every row, used or not.
    options.replaceInStrings("@same",
                             g_home->writeFile("same.json", RulesLine(service.flags, "free text")));
    options.replaceInStrings("@other",
                             g_home->writeFile("other.json", RulesLine(other, "other text")));
    // Lives to the end of the test, so its port stays at hand while the tool tries to connect. The
    // scripted service runs in the closed row too, but nothing is told its address.
    const ClosedPort closed;
    const QString address = behaviour == u"closed"
                                ? QStringLiteral("127.0.0.1:%1").arg(closed.port())
                                : service.address();

    // The timeout of 0.5 s keeps the silent row short. kConfigurationDelayMs, at 100 ms, has to
    // stay well below it, or the rows that should succeed would time out as well.
    const CtlRun ran =
        Run(QStringList{"check", "-s", address, "--test-delays", kDelays, "--timeout", "0.5"} +
            options);
    QCOMPARE(ran.exitCode, exitCode);
    QCOMPARE(ran.err, QByteArray());
    const PluginOutput plugin = ParsePlugin(ran.out);
    // Everything below reads fields of the parsed output, so a failed parse ends the test here and
    // shows the raw text.
    QVERIFY2(plugin.parsed, ran.out.constData());
    QCOMPARE(plugin.state, state);
    // The service was given as a bare address, so that address is its name in the summary and on
    // its own line.
    QVERIFY2(plugin.summary.startsWith(address + u' '), qPrintable(plugin.summary));
    const bool ok = exitCode == 0;
    // There is one service, so exactly one of the three counts is 1 and the others are 0.
    QCOMPARE(plugin.perfData.value("services").value, 1.0);
    QCOMPARE(plugin.perfData.value("ok").value, ok ? 1.0 : 0.0);
    QCOMPARE(plugin.perfData.value("warning").value, exitCode == 1 ? 1.0 : 0.0);
    QCOMPARE(plugin.perfData.value("critical").value, exitCode == 2 ? 1.0 : 0.0);
    // Thresholds say what the counts mean: any warning warns, any critical is critical.
    QCOMPARE(plugin.perfData.value("warning").thresholds, (QStringList{"0", "", "0", "1"}));
    QCOMPARE(plugin.perfData.value("critical").thresholds, (QStringList{"", "0", "0", "1"}));
    // The upper bound of 30 also catches a wrong unit: a run of 600 ms written as 600 would fail
    // it.
    const PerfDatum time = plugin.perfData.value("time");
    QCOMPARE(time.unit, QStringLiteral("s"));
    // The run's own time, which cannot be less than what it waited for.
    QVERIFY2(time.value > 0 && time.value >= leastMs / 1000.0 && time.value < 30,
             qPrintable(QString::number(time.value)));
    if (line.isEmpty())
        QCOMPARE(plugin.serviceLines, QList<QByteArray>());
    else
        QCOMPARE(plugin.serviceLines, QList<QByteArray>{address.toUtf8() + line});
    // A check only looks: never a command, never a save.
    for (const QByteArray &read : service.scripted.reads)
        QVERIFY2(read.startsWith("#PASS:") || read == "#CMD:CONFIG", read.constData());
}

// One service for each outcome: one OK, one WARNING and three kinds of CRITICAL. The exit code has
// to be that of the worst, whatever the order they are given in.
void CtlMonitoringTest::checkIsItsWorstService()
{
    AnsweringService running;
    running.running = "1";
    AnsweringService stopped;
    AnsweringService refusing;
    refusing.password = "other";
    // A field that would end the plugin's text and begin performance data of its own.
    AnsweringService garbled;
    // Five zeros fill fields 0 to 4, the forged text is field 5, and 51 zeros fill fields 6 to 56.
    // The free text is then field 57, its usual place, so the bad number in field 5 is the only
    // thing to complain about.
    garbled.configuration = [] {
        return "#CONFIG:" + QByteArray("0#").repeated(5) + "1|'forged'=1#" +
               QByteArray("0#").repeated(51) + "free text#1";
    };
    const ClosedPort closed;
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(closed.port());
    // writeFile gives the path of the file, and an empty one counts as failure. Without this check
    // a missing services file would show up later as a puzzling complaint of the tool.
    QVERIFY(!g_home
                 ->writeFile("services", "run=" + running.address().toUtf8() +
                                             "\nstop=" + stopped.address().toUtf8() +
                                             "\nrefusing=" + refusing.address().toUtf8() +
                                             "\ngarbled=" + garbled.address().toUtf8() + "\n")
                 .isEmpty());

    const QStringList common{"-f", g_home->filePath("services"), "--test-delays", kDelays};
    // The first four names come from the services file, while the last is an address the file does
    // not hold. This order differs from the one in the summary, so the test can tell the two
    // orders apart.
    const CtlRun all = Run(QStringList{"check", "-s", "run", "-s", "stop", "-s", "refusing", "-s",
                                       "garbled", "-s", nowhere} +
                           common);
    QCOMPARE(all.exitCode, 2);
    const PluginOutput plugin = ParsePlugin(all.out);
    QVERIFY2(plugin.parsed, all.out.constData());
    QCOMPARE(plugin.state, QStringLiteral("CRITICAL"));
    // The criticals are named before the warnings.
    QCOMPARE(plugin.summary,
             QStringLiteral("3 critical, 1 warning of 5 services: refusing refused, garbled bad "
                            "configuration, %1 unreachable, stop stopped")
                 .arg(nowhere));
    // The five are services, ok, warning, critical and time. A sixth would be a datum that came
    // from the text of a service.
    QCOMPARE(plugin.perfData.size(), 5);
    QCOMPARE(plugin.perfData.value("services").value, 5.0);
    QCOMPARE(plugin.perfData.value("ok").value, 1.0);
    QCOMPARE(plugin.perfData.value("warning").value, 1.0);
    QCOMPARE(plugin.perfData.value("critical").value, 3.0);
    // The last threshold is the maximum, here the number of services. The warn and crit fields are
    // empty because a count of good services raises no alarm.
    QCOMPARE(plugin.perfData.value("ok").thresholds, (QStringList{"", "", "0", "5"}));
    // A line for each service that is not OK, in the order of the services.
    QCOMPARE(plugin.serviceLines,
             (QList<QByteArray>{"stop: WARNING: stopped, expected running",
                                "refusing: CRITICAL: refused: the service refused the password",
                                "garbled: CRITICAL: bad configuration: field 5 is no whole number: "
                                "\"1\\x7c'forged'=1\"",
                                nowhere.toUtf8() + ": CRITICAL: unreachable: Connection refused"}));

    // Without the critical ones, the worst is a warning.
    const CtlRun warning = Run(QStringList{"check", "-s", "run", "-s", "stop"} + common);
    QCOMPARE(warning.exitCode, 1);
    QVERIFY2(warning.out.startsWith("GORVATH WARNING - 1 warning of 2 services: stop stopped | "),
             warning.out.constData());
    // The same scripted service under a second name, given on the command line as name=address.
    // The two count as two services although they share one address.
    const CtlRun ok =
        Run(QStringList{"check", "-s", "run", "-s", "again=" + running.address()} + common);
    QCOMPARE(ok.exitCode, 0);
    QVERIFY2(ok.out.startsWith("GORVATH OK - 2 services running | 'services'=2;;;0 'ok'=2;;;0;2 "
                               "'warning'=0;0;;0;2 'critical'=0;;0;0;2 'time'="),
             ok.out.constData());
    // With everything OK there is no line for any service, so the first line is the whole output.
    QCOMPARE(OutputLines(ok.out).size(), 1);
}

// A service stopped on purpose says so on its line: OK stopped, and a WARNING if it runs.
void CtlMonitoringTest::checkTakesEachServicesExpectation()
{
    AnsweringService up;
    up.running = "1";
    AnsweringService down;
    AnsweringService wrong;
    wrong.running = "1";
    AnsweringService plain;
    const QString services = g_home->writeFile(
        "services", "up=" + up.address().toUtf8() + " expect=running\n" +
                        "down=" + down.address().toUtf8() + " expect=stopped\n" +
                        "wrong=" + wrong.address().toUtf8() + " group=w expect=stopped\n" +
                        "plain=" + plain.address().toUtf8() + "\n");
    // Without -s the tool takes every service of the file. The runs below that add -s take only
    // the ones named.
    const QStringList common{"check", "-f", services, "--test-delays", kDelays};

    const CtlRun good = Run(common + QStringList{"-s", "up", "-s", "down"});
    QCOMPARE(good.exitCode, 0);
    QVERIFY2(good.out.startsWith("GORVATH OK - 2 services as expected: 1 running, 1 stopped | "),
             good.out.constData());
    // --expect is for the lines without expect=; a line's own word wins.
    const CtlRun all = Run(common + QStringList{"--expect", "stopped"});
    QCOMPARE(all.exitCode, 1);
    // Of the four, up runs and down is stopped as their lines say, and plain is stopped as
    // --expect stopped asks. Only wrong runs against its own expect=stopped, hence one warning of
    // four.
    const PluginOutput plugin = ParsePlugin(all.out);
    QVERIFY2(plugin.parsed, all.out.constData());
    QCOMPARE(plugin.summary, QStringLiteral("1 warning of 4 services: wrong running"));
    QCOMPARE(plugin.serviceLines, QList<QByteArray>{"wrong: WARNING: running, expected stopped"});
    // Without --expect a line that says nothing is expected to run, so plain now warns, while down
    // keeps the word of its own line.
    const CtlRun byDefault = Run(common + QStringList{"-s", "plain", "-s", "down"});
    QCOMPARE(byDefault.exitCode, 1);
    QCOMPARE(ParsePlugin(byDefault.out).serviceLines,
             QList<QByteArray>{"plain: WARNING: stopped, expected running"});
}

void CtlMonitoringTest::checkAgainstTheDemoService()
{
    DemoProgram demo("demo-pw");
    // The port is 0 until the demo program has said where it listens, so the services file cannot
    // be written earlier.
    QTRY_VERIFY_WITH_TIMEOUT(demo.port() != 0, 10000);
    QFile password(g_home->filePath("pw"));
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write("demo-pw\n");
    // Closing writes out what QFile still buffers. Without it the tool could find an empty
    // password file.
    password.close();
    // Leaves the file to its owner alone, as a file with a password in it is kept.
    QVERIFY(password.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(!g_home->writeFile("services", "demo=127.0.0.1:" + QByteArray::number(demo.port()))
                 .isEmpty());
    // The demo service has a password of its own, so --password-file has to win over the
    // GORVATH_PASSWORD in the environment, which holds the one the scripted services take.
    const QStringList common{"-f",
                             g_home->filePath("services"),
                             "--password-file",
                             password.fileName(),
                             "--test-delays",
                             kDelays};

    // Its rules now are what it should keep.
    const CtlRun backup = Run(QStringList{"get", "--json"} + common);
    // The output becomes the desired file as it is, which also shows that check reads what get
    // --json writes.
    QCOMPARE(backup.exitCode, 0);
    const QString desired = g_home->writeFile("desired.json", backup.out);
    const CtlRun stopped =
        Run(QStringList{"check", "--expect", "stopped", "--desired", desired} + common);
    QCOMPARE(stopped.exitCode, 0);
    QVERIFY2(stopped.out.startsWith("GORVATH OK - demo stopped, rules as desired | "),
             stopped.out.constData());

    // Starting changes only the running state. The rules saved before it still match, so the next
    // check is OK with the same desired file.
    QCOMPARE(Run(QStringList{"start"} + common).exitCode, 0);
    const CtlRun running = Run(QStringList{"check", "--desired", desired} + common);
    QCOMPARE(running.exitCode, 0);
    const CtlRun expectedStopped = Run(QStringList{"check", "--expect", "stopped"} + common);
    QCOMPARE(expectedStopped.exitCode, 1);
    // value(1) is the second line, the one about the service. If the output is shorter it gives an
    // empty text, and the comparison fails instead of reading past the end.
    QCOMPARE(OutputLines(expectedStopped.out).value(1),
             QByteArray("demo: WARNING: running, expected stopped"));
}

void CtlMonitoringTest::checkAgainstAWholeBackup()
{
    // Each service is compared with its own line of a backup of them all.
    AnsweringService eu1;
    eu1.running = "1";
    AnsweringService eu2;
    eu2.running = "1";
    // eu2 differs from eu1 in field 7 and in its free text, so a check that compared either
    // service with the wrong line of the backup could not pass.
    eu2.flags[7] = '1';
    eu2.freeText = "second";
    QVERIFY(!g_home
                 ->writeFile("services", "eu1=" + eu1.address().toUtf8() +
                                             "\neu2=" + eu2.address().toUtf8() + "\n")
                 .isEmpty());
    const QStringList common{"-f", g_home->filePath("services"), "--test-delays", kDelays};
    const CtlRun backup = Run(QStringList{"get", "--json"} + common);
    QCOMPARE(backup.exitCode, 0);
    // One line for each service, which lets check --desired find the line that belongs to each.
    QCOMPARE(OutputLines(backup.out).size(), 2);
    const QString desired = g_home->writeFile("backup.json", backup.out);

    const CtlRun same = Run(QStringList{"check", "--desired", desired} + common);
    QCOMPARE(same.exitCode, 0);
    QVERIFY2(same.out.startsWith("GORVATH OK - 2 services running, rules as desired | "),
             same.out.constData());

    eu1.flags[7] = '1'; // now as eu2's, which is not what eu1's line says
    const CtlRun drifted =
        Run(QStringList{"check", "--desired", desired, "--format", "openmetrics"} + common);
    // The exit code still says WARNING although the output is metrics instead of plugin text.
    QCOMPARE(drifted.exitCode, 1);
    const QMap<QString, double> series = Series(drifted.out);
    // eu2 still matches its own line. A comparison with any line of the file would call eu1 a
    // match as well, apart from its free text, so both values are checked.
    QCOMPARE(series.value(SeriesName("gorvath_rules_match", "eu1"), -1), 0.0);
    QCOMPARE(series.value(SeriesName("gorvath_rules_match", "eu2"), -1), 1.0);
}

// A plugin's -t bounds the whole check: a frozen service, which would hold it for the 30 s of
// each wait, and one not started yet behind it, both fail timed out when it passes.
void CtlMonitoringTest::checkEndsAtItsDeadline()
{
    AnsweringService frozen;
    frozen.answersLogin = false;
    AnsweringService behind;
    QElapsedTimer clock;
    clock.start();
    // One job at a time keeps the second service waiting behind the frozen one for the whole run.
    // The clock starts before the process does, so the time the process needs to start is part of
    // what is measured.
    const auto check = Start({"check", "-t", "2", "--jobs", "1", "-s", "frozen=" + frozen.address(),
                              "-s", "behind=" + behind.address(), "--test-delays", kDelays});
    // Without the deadline, 30 s for the first service alone; far more than 2 s, as a bound
    // that no loaded machine reaches. The frozen service never answers, so nothing ends the
    // run before its 2 s have passed: sooner, and the deadline was cut short.
    QVERIFY(check->finished(25000));
    QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(clock.elapsed() < 25000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(check->exitCode(), 2);
    const PluginOutput plugin = ParsePlugin(check->out());
    QVERIFY2(plugin.parsed, check->out().constData());
    QCOMPARE(plugin.serviceLines,
             (QList<QByteArray>{"frozen: CRITICAL: timed out: the deadline of 2 s passed while "
                                "logging in",
                                "behind: CRITICAL: timed out: the deadline of 2 s passed before "
                                "it was started"}));
    // The password went out and no command followed it, because the login was never answered.
    QCOMPARE(frozen.scripted.reads, QList<QByteArray>{"#PASS:pw"});
    // The end of the connection may reach the service a little after the tool has ended, so this
    // waits for it.
    QTRY_VERIFY(frozen.scripted.peerClosed);
    QCOMPARE(behind.scripted.connections, 0);
}

// Each complaint is a piece of the message, enough to show that the tool refused for the reason
// the row is about and not for another one.
void CtlMonitoringTest::checkUsageErrorsAreUnknown_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("complaint");
    QTest::newRow("unknown option") << QStringList{"--loud"} << QByteArray("'loud'");
    QTest::newRow("--json") << QStringList{"--json"} << QByteArray("--json");
    QTest::newRow("--expect of another state")
        << QStringList{"--expect", "sleeping"} << QByteArray("--expect");
    // The message names --deadline because -t is the short form of that option.
    QTest::newRow("-t of no time") << QStringList{"-t", "0"} << QByteArray("--deadline needs");
    QTest::newRow("--format of another kind")
        << QStringList{"--format", "xml"} << QByteArray("--format");
    QTest::newRow("a desired file that is none")
        << QStringList{"--desired", "/nonexistent/rules.json"} << QByteArray("no such file");
    // @no-password is not passed to the tool. The test takes it out of the arguments and drops the
    // password from the environment instead.
    QTest::newRow("no password") << QStringList{"@no-password"} << QByteArray("no password");
}

void CtlMonitoringTest::checkUsageErrorsAreUnknown()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, complaint);

    AnsweringService service;
    QProcessEnvironment environment = g_home->environment();
    // removeAll returns how many entries it took out, so only the row with the marker runs without
    // a password.
    if (arguments.removeAll("@no-password") != 0)
        environment.remove("GORVATH_PASSWORD");
    // Calls RunCtl directly because Run() would use the home's unchanged environment. The rest of
    // the command line is valid, so the row's own arguments are what the tool complains about.
    const CtlRun ran =
        RunCtl(QStringList{"check", "-s", service.address(), "--test-delays", kDelays} + arguments,
               environment);
    // As plugins do: UNKNOWN, on standard output, where the monitoring system reads.
    QCOMPARE(ran.exitCode, 3);
    QCOMPARE(OutputLines(ran.out).size(), 1);
    QVERIFY2(ran.out.startsWith("GORVATH UNKNOWN - ") && ran.out.contains(complaint),
             ran.out.constData());
    // Lets events run a little longer, so that a connection the tool should not have made would be
    // counted before the check for none.
    QTest::qWait(50);
    QCOMPARE(service.scripted.connections, 0);
}

// Three services cover the cases the metrics must tell apart: run has groups and an expectation,
// stop has neither, and the third cannot be reached. Many of the checks are for a series that must
// be missing, because a made-up 0 would read as a real state.
void CtlMonitoringTest::metricsPassPromtool()
{
    AnsweringService running;
    running.running = "1";
    running.configurationDelayMs = kConfigurationDelayMs;
    AnsweringService stopped;
    const ClosedPort closed;
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(closed.port());
    QVERIFY(!g_home
                 ->writeFile("services", "run=" + running.address().toUtf8() +
                                             " group=eu,web expect=running\nstop=" +
                                             stopped.address().toUtf8() + "\n")
                 .isEmpty());
    const QString desired =
        g_home->writeFile("desired.json", RulesLine(running.flags, "free text"));
    // Cut to whole seconds, so it can only be earlier than the true start and is a sound lower
    // bound for the timestamps below.
    const auto before = QDateTime::currentSecsSinceEpoch();
    const QStringList services{"-f",
                               g_home->filePath("services"),
                               "-s",
                               "run",
                               "-s",
                               "stop",
                               "-s",
                               nowhere,
                               "--test-delays",
                               kDelays};

    const CtlRun status = Run(QStringList{"status", "--format", "openmetrics"} + services);
    // The exit status tells of the service that failed, while the metrics are still printed in
    // full.
    QCOMPARE(status.exitCode, 1);
    // The complaint goes to standard error, so standard output holds nothing but metrics and can
    // be given to promtool as it is.
    QCOMPARE(status.err, nowhere.toUtf8() + ": unreachable: Connection refused\n");
    const PromtoolVerdict statusVerdict = PromtoolCheckMetrics(status.out);
    QVERIFY2(statusVerdict.exitCode == 0, (status.out + statusVerdict.said).constData());
    const QMap<QString, double> series = Series(status.out);
    QCOMPARE(series.value(SeriesName("gorvath_up", "run"), -1), 1.0);
    QCOMPARE(series.value(SeriesName("gorvath_up", "stop"), -1), 1.0);
    // Being unreachable is a value of 0 and not a missing series, so an alert on gorvath_up can
    // fire.
    QCOMPARE(series.value(SeriesName("gorvath_up", nowhere), -1), 0.0);
    QCOMPARE(series.value(SeriesName("gorvath_running", "run"), -1), 1.0);
    QCOMPARE(series.value(SeriesName("gorvath_running", "stop"), -1), 0.0);
    // A service that did not answer has no running state to say.
    QVERIFY(!series.contains(SeriesName("gorvath_running", nowhere)));
    // The run lasts as long as its slowest service, which waits out its delays.
    QVERIFY2(series.value("gorvath_run_duration_seconds{watch=\"gorvath-ctl\"}") >=
                 kFetchMs / 1000.0,
             status.out.constData());
    // The run was given no --desired, so there is nothing the rules could match.
    QVERIFY(!status.out.contains("gorvath_rules_match"));
    QVERIFY(status.out.contains("# TYPE gorvath_up gauge\n"));
    QVERIFY(status.out.endsWith("# EOF\n"));
    // Where each series comes from, and how old it is.
    QCOMPARE(series.value(SeriesName("gorvath_expected_running", "run"), -1), 1.0);
    QVERIFY(!series.contains(SeriesName("gorvath_expected_running", "stop")));
    QCOMPARE(series.value("gorvath_failure{watch=\"gorvath-ctl\",service=\"" + nowhere +
                              "\",kind=\"unreachable\"}",
                          -1),
             1.0);
    // Counted in the raw text, where twins would show. HELP and TYPE lines have a blank after the
    // name instead of a brace and are not counted.
    QCOMPARE(status.out.count("gorvath_failure{"), 1);
    QCOMPARE(series.value("gorvath_service_info{watch=\"gorvath-ctl\",service=\"run\",address=\"" +
                              running.address() + "\",groups=\"eu,web\"}",
                          -1),
             1.0);
    for (const QString &name : {QStringLiteral("run"), QStringLiteral("stop"), nowhere})
        QVERIFY(series.value(SeriesName("gorvath_service_duration_seconds", name), -1) >= 0);
    // The extra second below allows for fractions: a success at 100.7 may be compared with a clock
    // that reads 100, and 101 still admits it.
    const double success =
        series.value(SeriesName("gorvath_last_success_timestamp_seconds", "run"));
    QVERIFY2(success >= before && success <= QDateTime::currentSecsSinceEpoch() + 1,
             qPrintable(QString::number(success, 'f')));
    QVERIFY(!series.contains(SeriesName("gorvath_last_success_timestamp_seconds", nowhere)));
    const double round =
        series.value("gorvath_last_round_timestamp_seconds{watch=\"gorvath-ctl\"}");
    // A round ends only after its services have answered, so its time cannot lie before a success
    // within it.
    QVERIFY(round >= success);
    // Takes everything behind the first blank of what --version prints, so the label is compared
    // with what this very program says and no version is fixed in the test.
    const QString version = QString::fromUtf8(Run({"--version"}).out).trimmed().section(u' ', 1);
    QVERIFY(!version.isEmpty());
    QCOMPARE(
        series.value("gorvath_build_info{watch=\"gorvath-ctl\",version=\"" + version + "\"}", -1),
        1.0);
    // A single run has no interval. The series belongs to watch, and
    // twoWatchesShareATextfileFolder checks that it is there.
    QVERIFY(!status.out.contains("gorvath_watch_interval_seconds"));

    // check keeps its exit status; --desired adds whether the rules match.
    stopped.flags[0] = '1';
    // The desired file holds one line, made from run's flags, and is applied to both services.
    // After the change of field 0 run still matches and stop no longer does. The quotes in the
    // watch name make its label need escaping.
    const CtlRun check = Run(QStringList{"check", "--format", "openmetrics", "--desired", desired,
                                         "--watch-name", "eu \"check\""} +
                             services);
    // The unreachable service makes the check critical. Unlike status, check reports it without a
    // word on standard error.
    QCOMPARE(check.exitCode, 2);
    QCOMPARE(check.err, QByteArray());
    const PromtoolVerdict checkVerdict = PromtoolCheckMetrics(check.out);
    QVERIFY2(checkVerdict.exitCode == 0, (check.out + checkVerdict.said).constData());
    const QMap<QString, double> checked = Series(check.out);
    // The name as it stands in the text, with a backslash before each quote. Series() does not
    // undo the escaping, so the keys are built from this form.
    const QString named = QStringLiteral("eu \\\"check\\\"");
    QCOMPARE(checked.value(SeriesName("gorvath_rules_match", "run", named), -1), 1.0);
    QCOMPARE(checked.value(SeriesName("gorvath_rules_match", "stop", named), -1), 0.0);
    QVERIFY(!checked.contains(SeriesName("gorvath_rules_match", nowhere, named)));
    // Every series of the check carries its watch label.
    for (auto i = checked.cbegin(); i != checked.cend(); ++i)
        QVERIFY2(i.key().contains("{watch=\"" + named + "\""), qPrintable(i.key()));
    QVERIFY2(checked.value("gorvath_run_duration_seconds{watch=\"" + named + "\"}") >=
                 kFetchMs / 1000.0,
             check.out.constData());
    // Without --format openmetrics there is no label to name, so the option is a usage error. Its
    // exit code of 2 differs from the 1 that status gives for the same services otherwise.
    QCOMPARE(Run(QStringList{"status", "--watch-name", "x"} + services).exitCode, 2);
}

// Calls the tool's own MetricsText and ReplaceFileWhole without running the tool, then lets
// promtool and a real node_exporter read the result. The collector parses the text and writes it
// anew, so a value that survives was understood and not merely passed through.
void CtlMonitoringTest::hostileLabelValuesSurviveTheTextfileCollector()
{
    // The names come from a services file that others may write: each of the characters the
    // format escapes, and some it cannot.
    struct Case
    {
        QString name;
        QString exported; // as the collector serves the value, escaped again
    };
    // The fourth name tries to close its label, end the line and begin a sample of its own. In the
    // fifth, the escape character, the bell and the mark that reverses the reading direction
    // cannot be kept, and each is replaced by one U+FFFD.
    const QList<Case> cases{
        {QStringLiteral("back\\slash"), QStringLiteral("back\\\\slash")},
        {QStringLiteral("double\"quote"), QStringLiteral("double\\\"quote")},
        {QStringLiteral("line\nfeed"), QStringLiteral("line\\nfeed")},
        {QStringLiteral("}\"} 1\ngorvath_up{service=\"forged"),
         QStringLiteral("}\\\"} 1\\ngorvath_up{service=\\\"forged")},
        {QStringLiteral(u"esc\x1b]0;title\x07 and \u202Eright"),
         QStringLiteral(u"esc\uFFFD]0;title\uFFFD and \uFFFDright")},
    };
    MetricsRound round;
    round.watch = QStringLiteral("gorvath");
    round.duration = std::chrono::milliseconds(1500);
    for (const Case &c : cases) {
        MetricsService service;
        service.service = c.name;
        service.address = QStringLiteral("10.0.0.1:1200");
        // A group is a NAME, but the label is escaped all the same.
        service.groups = QStringList{c.name};
        service.up = service.running = true;
        round.services.push_back(service);
    }
    const QByteArray text = MetricsText(round);
    const PromtoolVerdict verdict = PromtoolCheckMetrics(text);
    QVERIFY2(verdict.exitCode == 0, (text + verdict.said).constData());

    QVERIFY(QDir(g_home->path()).mkdir("textfiles"));
    const QString folder = g_home->filePath("textfiles");
    // ReplaceFileWhole returns the error as text, so an empty string means the file is in place.
    QCOMPARE(ReplaceFileWhole(folder + "/gorvath.prom", text), QString());
    NodeExporter exporter(folder);
    // The port stays 0 until the exporter listens. Its log is shown if that takes longer than 10
    // s.
    QTRY_VERIFY2_WITH_TIMEOUT(exporter.port() != 0, exporter.log.constData(), 10000);
    const QByteArray scraped = exporter.scrape();
    // The collector sets this to 1 if it could not read a file, so 0 says that it accepted the
    // whole text.
    QVERIFY2(scraped.contains("node_textfile_scrape_error 0"), scraped.constData());
    const QMap<QString, double> series = Series(scraped);
    for (const Case &c : cases) {
        QCOMPARE(series.value(ExportedName("gorvath_up", c.exported), -1), 1.0);
        QCOMPARE(series.value(ExportedName("gorvath_running", c.exported), -1), 1.0);
    }
    // Nothing was forged: one series a name.
    qsizetype up = 0;
    // Counts the names themselves. The lookups above would still succeed if a forged series stood
    // beside the five real ones.
    for (auto i = series.cbegin(); i != series.cend(); ++i)
        up += i.key().startsWith("gorvath_up{") ? 1 : 0;
    QCOMPARE(up, cases.size());
    // The 1500 ms set above, written in seconds as the name of the metric says.
    QCOMPARE(series.value("gorvath_run_duration_seconds{watch=\"gorvath\"}"), 1.5);
}

void CtlMonitoringTest::watchPrintsOnlyWhatChanged()
{
    AnsweringService web;
    AnsweringService db;
    db.running = "1";
    const ClosedPort closed;
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(closed.port());
    QVERIFY(!g_home
                 ->writeFile("services", "web=" + web.address().toUtf8() +
                                             "\ndb=" + db.address().toUtf8() +
                                             "\nnowhere=" + nowhere.toUtf8() + "\n")
                 .isEmpty());
    // The interval of 0.3 s is below the 10 s the installed tool demands, so this needs the tests'
    // own build.
    const auto watch = Start({"watch", "-f", g_home->filePath("services"), "--interval",
                              kShortInterval, "--test-delays", kDelays},
                             kTestsProgram);

    // The first round: every service, in the order of the file.
    QVERIFY2(watch->outputContains("nowhere: "), watch->err().constData());
    QList<QByteArray> lines = OutputLines(watch->out());
    QCOMPARE(lines.size(), 3);
    QCOMPARE(WithoutTime(lines[0]), QByteArray("web: stopped"));
    QCOMPARE(WithoutTime(lines[1]), QByteArray("db: running"));
    QCOMPARE(WithoutTime(lines[2]), QByteArray("nowhere: unreachable: Connection refused"));
    QVERIFY2(
        QDateTime::fromString(QString::fromUtf8(lines[0].first(lines[0].indexOf(' '))), Qt::ISODate)
            .isValid(),
        lines[0].constData());

    // Rounds go by, nothing changes, nothing is printed.
    QTRY_VERIFY_WITH_TIMEOUT(web.scripted.connections >= 4, 10000);
    QTRY_VERIFY(web.scripted.peerClosed);
    QCOMPARE(OutputLines(watch->out()).size(), 3);

    // Each kind of change shows within the next round, and only that service's.
    web.running = "1";
    QVERIFY(watch->outputContains("web: running (was stopped)\n"));
    // Both are set without waiting in between, so one round sees them together and reports them on
    // one line.
    web.flags[3] = '1';
    web.freeText = "new text";
    QVERIFY(watch->outputContains("web: running; changed: field 3 (Guests: Shouting (capital "
                                  "letters)) 0 -> 1, field 57 (Other rules: Kick message) "
                                  "\"free text\" -> "
                                  "\"new text\"\n"));
    db.password = "changed";
    QVERIFY(watch->outputContains("db: refused: the service refused the password (was running)\n"));
    // The rules are the same as before the refusal, so the line tells only of the state and lists
    // no changed field.
    db.password = "pw";
    QVERIFY(watch->outputContains("db: running (was refused)\n"));
    // Counts on from the present number, so three more connections are made after the last change
    // and none of them may add a line.
    const int connections = web.scripted.connections;
    QTRY_VERIFY_WITH_TIMEOUT(web.scripted.connections >= connections + 3, 10000);
    lines = OutputLines(watch->out());
    // Three lines of the first round and four changes: running, the two fields, refused, and
    // running again.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(watch->err(), QByteArray());
}

void CtlMonitoringTest::watchInJson()
{
    AnsweringService web;
    QByteArray desiredFlags = web.flags;
    const QString desired = g_home->writeFile("desired.json", RulesLine(desiredFlags, "free text"));
    // The timeout of 0.5 s matters only at the end, where the service stops answering and the
    // round has to fail soon.
    const auto watch =
        Start({"watch", "--json", "-s", "web=" + web.address(), "--desired", desired, "--interval",
               kShortInterval, "--test-delays", kDelays, "--timeout", "0.5"},
              kTestsProgram);
    // Waits for a line end, so the JSON object is complete when it is parsed.
    QVERIFY(watch->outputContains("\n"));
    const QJsonObject first = QJsonDocument::fromJson(OutputLines(watch->out()).value(0)).object();
    QCOMPARE(first.value("service").toString(), QStringLiteral("web"));
    QCOMPARE(first.value("address").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(first.value("port").toInt(), web.scripted.port());
    QCOMPARE(first.value("ok"), QJsonValue(true));
    QCOMPARE(first.value("running"), QJsonValue(false));
    QCOMPARE(first.value("rulesMatch"), QJsonValue(true));
    QVERIFY(QDateTime::fromString(first.value("time").toString(), Qt::ISODateWithMs).isValid());
    // The first round has no earlier one to compare with, so the key is missing altogether instead
    // of being an empty list.
    QVERIFY(!first.contains("changes"));

    web.running = "1";
    web.flags[2] = '1';
    QTRY_COMPARE_WITH_TIMEOUT(OutputLines(watch->out()).size(), 2, 10000);
    const QJsonObject second = QJsonDocument::fromJson(OutputLines(watch->out()).value(1)).object();
    QCOMPARE(second.value("running"), QJsonValue(true));
    QCOMPARE(second.value("rulesMatch"), QJsonValue(false));
    const QJsonArray changes = second.value("changes").toArray();
    // One round sees both changes but reports three, since the new flag also ends the match with
    // the desired rules.
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes[0].toObject(),
             (QJsonObject{{"field", "running"}, {"was", false}, {"now", true}}));
    QCOMPARE(changes[1].toObject(),
             (QJsonObject{{"field", "rulesMatch"}, {"was", true}, {"now", false}}));
    // A rule is named by its number and carries a caption, while running and rulesMatch above are
    // named by a text. A reader of this output has to accept both types in field.
    QCOMPARE(
        changes[2].toObject(),
        (QJsonObject{{"field", 2}, {"caption", "Guests: Advertising"}, {"was", 0}, {"now", 1}}));

    web.answersLogin = false;
    QTRY_COMPARE_WITH_TIMEOUT(OutputLines(watch->out()).size(), 3, 10000);
    const QJsonObject third = QJsonDocument::fromJson(OutputLines(watch->out()).value(2)).object();
    QCOMPARE(third.value("ok"), QJsonValue(false));
    QCOMPARE(third.value("error").toObject().value("kind").toString(), QStringLiteral("timed-out"));
    // The state is unknown after a failed round, so it is left out instead of repeating the last
    // known one. Its absence is not listed as a change either: below, only ok has changed.
    QVERIFY(!third.contains("running"));
    QCOMPARE(third.value("changes").toArray(),
             (QJsonArray{QJsonObject{{"field", "ok"}, {"was", true}, {"now", false}}}));
}

void CtlMonitoringTest::watchEndsCleanlyOnASignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("withinARound");
    QTest::newRow("SIGTERM between rounds") << int(SIGTERM) << false;
    QTest::newRow("Ctrl+C between rounds") << int(SIGINT) << false;
    QTest::newRow("SIGTERM within a round") << int(SIGTERM) << true;
}

void CtlMonitoringTest::watchEndsCleanlyOnASignal()
{
    QFETCH(int, signal);
    QFETCH(bool, withinARound);

    AnsweringService service;
    // Within a round, the login waits for an answer that does not come.
    service.answersLogin = !withinARound;
    // With 30 s between rounds the signal surely falls into the pause after the first one. The
    // program must then end within 10 s, so it cannot just sleep the interval out.
    const auto watch =
        Start({"watch", "-s", service.address(), "--interval", "30", "--test-delays", kDelays},
              kTestsProgram);
    // Once the password has arrived the tool has nothing left to do but wait for the answer, so
    // the signal is sure to hit a round at work.
    if (withinARound)
        QTRY_COMPARE(service.scripted.reads, QList<QByteArray>{"#PASS:pw"});
    else
        QVERIFY(watch->outputContains(": stopped\n"));
    // Between rounds, the closed connection shows that the round is over. Within a round there is
    // nothing to wait for, and the first half is true at once.
    QTRY_VERIFY(withinARound || service.scripted.peerClosed);

    watch->signal(signal);
    QVERIFY(watch->finished(10000));
    // A watch is meant to end so: a clean end, as service managers and kubectl users expect,
    // with the connection of a round at work dropped and nothing more sent.
    QCOMPARE(watch->exitCode(), 0);
    QCOMPARE(watch->err(), QByteArray());
    QTRY_VERIFY(service.scripted.peerClosed);
    // A finished round sends the password and the request for the configuration. The interrupted
    // one got no further than the password.
    QCOMPARE(service.scripted.reads.size(), withinARound ? 1 : 2);
    // An interrupted round prints nothing, since a failure caused by the signal would be no news
    // about the service.
    QCOMPARE(OutputLines(watch->out()).size(), withinARound ? 0 : 1);
}

void CtlMonitoringTest::watchFollowsALongRoundAtOnce()
{
    AnsweringService service;
    // Every round takes over a second; the interval is shorter than that.
    service.configurationDelayMs = 1200;
    const auto watch =
        Start({"watch", "-s", service.address(), "--interval", "0.5", "--test-delays", kDelays},
              kTestsProgram);
    // Three connections give two gaps between rounds to measure.
    QTRY_VERIFY_WITH_TIMEOUT(service.scripted.connections >= 3, 20000);
    // The two lists run in step, one entry for each round, so the answer to round i - 1 is
    // compared with the connection of round i. They are references, and the service may go on
    // adding to them.
    const QList<qint64> &connected = service.scripted.connectTimes;
    const QList<qint64> &answered = service.configurationAt;
    // The next round starts once the one before it has its answer, not an interval after.
    for (int i = 1; i < 3; ++i) {
        // A connection before the last answer would mean that two rounds overlap.
        QVERIFY(connected[i] >= answered[i - 1]);
        // The bound lies below the interval of 500 ms: a tool that waited a whole interval after
        // each answer would be at 500 or more and fail.
        QVERIFY2(connected[i] - answered[i - 1] < 400,
                 qPrintable(QString::number(connected[i] - answered[i - 1])));
    }
    QCOMPARE(OutputLines(watch->out()).size(), 1);
}

void CtlMonitoringTest::watchAtTheRealInterval()
{
    // The installed tool, its shortest interval: 10 s.
    AnsweringService service;
    // Takes the default program, the real tool, as the test is about its own lower limit. The
    // option -v makes it write the trace to standard error that is read below.
    const auto watch = Start(
        {"watch", "-v", "-s", service.address(), "--interval", "10", "--test-delays", kDelays});
    QVERIFY(watch->outputContains(": stopped\n"));
    service.running = "1";
    // The default wait might be too short for an interval of 10 s, so this allows 20 s.
    QVERIFY(watch->outputContains(": running (was stopped)\n", 20000));
    QCOMPARE(service.scripted.connectTimes.size(), 2);
    // When each round began, as the tool itself says: its trace of the round's connection, which
    // the round makes as it begins, before any event of the test could come between.
    const QByteArray connecting = ": connecting to " + service.address().toUtf8();
    // Each trace line begins with its time, and only those that end with the connecting text for
    // this address are taken, one for each round.
    QList<QDateTime> rounds;
    for (const QByteArray &line : OutputLines(watch->err())) {
        if (line.endsWith(connecting))
            rounds.append(QDateTime::fromString(QString::fromUtf8(line.first(line.indexOf(' '))),
                                                Qt::ISODateWithMs));
    }
    QCOMPARE(rounds.size(), 2);
    QVERIFY2(rounds[0].isValid() && rounds[1].isValid(), watch->err().constData());
    // The trace's times are cut to the millisecond.
    QVERIFY2(rounds[0].msecsTo(rounds[1]) >= 10000 - 1,
             qPrintable(QString::number(rounds[0].msecsTo(rounds[1]))));
    watch->signal(SIGTERM);
    QVERIFY(watch->finished(10000));
    QCOMPARE(watch->exitCode(), 0);
}

void CtlMonitoringTest::watchTextfileServedByNodeExporter()
{
    AnsweringService web;
    web.running = "1";
    web.configurationDelayMs = kConfigurationDelayMs;
    const ClosedPort closed;
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(closed.port());
    QVERIFY(QDir(g_home->path()).mkdir("textfiles"));
    const QString folder = g_home->filePath("textfiles");
    const QString textFile = folder + "/gorvath.prom";
    QVERIFY(!g_home->writeFile("services", "web=" + web.address().toUtf8() + "\n").isEmpty());
    const QString desired = g_home->writeFile("desired.json", RulesLine(web.flags, "free text"));
    NodeExporter exporter(folder);
    QTRY_VERIFY2_WITH_TIMEOUT(exporter.port() != 0, exporter.log.constData(), 10000);

    const auto watch = Start({"watch", "-f", g_home->filePath("services"), "-s", "web", "-s",
                              nowhere, "--desired", desired, "--textfile", textFile, "--interval",
                              kShortInterval, "--test-delays", kDelays},
                             kTestsProgram);
    // The file is read as soon as it exists, which relies on the tool putting it in place whole
    // and not writing it bit by bit under its final name.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(textFile), 10000);
    const QByteArray written = ReadFile(textFile);
    const PromtoolVerdict verdict = PromtoolCheckMetrics(written);
    QVERIFY2(verdict.exitCode == 0, (written + verdict.said).constData());

    QMap<QString, double> series = Series(exporter.scrape());
    QCOMPARE(series.value(ExportedName("gorvath_up", "web"), -1), 1.0);
    QCOMPARE(series.value(ExportedName("gorvath_running", "web"), -1), 1.0);
    // No --watch-name is given, so the watch label comes from the file: gorvath.prom gives
    // gorvath, the default of ExportedName.
    QCOMPARE(series.value(ExportedName("gorvath_rules_match", "web"), -1), 1.0);
    QCOMPARE(series.value(ExportedName("gorvath_up", nowhere), -1), 0.0);
    // The round's own time, from its first connection to its last result.
    const double duration = series.value("gorvath_run_duration_seconds{watch=\"gorvath\"}", -1);
    QVERIFY2(duration >= kFetchMs / 1000.0, qPrintable(QString::number(duration)));
    QCOMPARE(series.value("node_textfile_scrape_error", -1), 0.0);

    // A round later the file says what changed, and nothing but it lies in the folder.
    web.running = "0";
    web.flags[9] = '1';
    // The macro evaluates its expression again at each try, so every try is a new scrape.
    QTRY_COMPARE_WITH_TIMEOUT(
        Series(exporter.scrape()).value(ExportedName("gorvath_running", "web"), -1), 0.0, 10000);
    series = Series(exporter.scrape());
    QCOMPARE(series.value(ExportedName("gorvath_rules_match", "web"), -1), 0.0);
    QCOMPARE(series.value("node_textfile_scrape_error", -1), 0.0);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"gorvath.prom"});
    watch->signal(SIGTERM);
    QVERIFY(watch->finished(10000));
    QCOMPARE(watch->exitCode(), 0);
}

// Two watches of the same service, each with its file in node_exporter's one folder: every
// series of both files is served, none dropped as a twin, and the collector finds no error.
void CtlMonitoringTest::twoWatchesShareATextfileFolder()
{
    AnsweringService web;
    web.running = "1";
    AnsweringService db;
    // Makes db refuse the login, so the files hold a failure series too. Its expect=stopped is
    // known without an answer and is still written.
    db.password = "other";
    QVERIFY(QDir(g_home->path()).mkdir("textfiles"));
    const QString folder = g_home->filePath("textfiles");
    const QString services =
        g_home->writeFile("services", "web=" + web.address().toUtf8() +
                                          " group=eu expect=running\ndb=" + db.address().toUtf8() +
                                          " expect=stopped\n");
    const QString desired = g_home->writeFile("desired.json", RulesLine(web.flags, "free text"));
    NodeExporter exporter(folder);
    QTRY_VERIFY2_WITH_TIMEOUT(exporter.port() != 0, exporter.log.constData(), 10000);

    // The same services and the same options but for the file: their series differ by the
    // watch label alone.
    const QStringList common{"watch",         "-f",   services, "--interval", kShortInterval,
                             "--test-delays", kDelays};
    // The watch label is taken from the name of the file, here gorvath-eu. That is what keeps the
    // two watches apart without any further option.
    const auto eu =
        Start(common + QStringList{"--textfile", folder + "/gorvath-eu.prom"}, kTestsProgram);
    const auto all = Start(
        common + QStringList{"--desired", desired, "--textfile", folder + "/gorvath-all.prom"},
        kTestsProgram);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + "/gorvath-eu.prom") &&
                                 QFileInfo::exists(folder + "/gorvath-all.prom"),
                             10000);

    // A list and not a set, so a series that stood in both files would count twice and make the
    // final comparison of numbers fail.
    QStringList written;
    for (const char *name : {"gorvath-eu", "gorvath-all"}) {
        const QByteArray text = ReadFile(folder + '/' + name + ".prom");
        const PromtoolVerdict verdict = PromtoolCheckMetrics(text);
        QVERIFY2(verdict.exitCode == 0, (text + verdict.said).constData());
        const QMap<QString, double> series = Series(text);
        // Keeps the loop below from passing on an empty or nearly empty text.
        QVERIFY(series.size() > 10);
        for (auto i = series.cbegin(); i != series.cend(); ++i) {
            QVERIFY2(i.key().contains("watch=\"" + QLatin1String(name) + '"'), qPrintable(i.key()));
            // The tool writes watch before service and node_exporter sorts by name, so the names
            // are brought into one order before they are compared.
            written.append(Canonical(i.key()));
        }
    }
    const QByteArray scraped = exporter.scrape();
    const QMap<QString, double> served = Series(scraped);
    QCOMPARE(served.value("node_textfile_scrape_error", -1), 0.0);
    // Only names are compared. Both watches go on writing rounds between the reading and the
    // scrape, which changes times and durations but not the set of series.
    for (const QString &series : written)
        QVERIFY2(served.contains(series), qPrintable(series + " is not served:\n" + scraped));
    // As many as both files hold: none is the twin of another, which the collector would drop
    // without a word.
    qsizetype ours = 0;
    // The exporter serves many series of its own, so only those with the tool's prefix are
    // counted.
    for (auto i = served.cbegin(); i != served.cend(); ++i)
        ours += i.key().startsWith("gorvath_") ? 1 : 0;
    QCOMPARE(ours, written.size());
    QCOMPARE(served.value(ExportedName("gorvath_up", "web", "gorvath-eu"), -1), 1.0);
    QCOMPARE(served.value(ExportedName("gorvath_up", "web", "gorvath-all"), -1), 1.0);
    // The services file says expect=stopped for db, which is written as 0. A missing series would
    // give -1.
    QCOMPARE(served.value(ExportedName("gorvath_expected_running", "db", "gorvath-all"), -1), 0.0);
    QCOMPARE(
        served.value("gorvath_failure{kind=\"refused\",service=\"db\",watch=\"gorvath-eu\"}", -1),
        1.0);
    QCOMPARE(served.value(ExportedName("gorvath_rules_match", "web", "gorvath-all"), -1), 1.0);
    QVERIFY(served.value("gorvath_watch_interval_seconds{watch=\"gorvath-eu\"}", -1) > 0);

    // A watch that has stopped leaves its file, which says how old it is.
    eu->signal(SIGTERM);
    QVERIFY(eu->finished(10000));
    // The file is read from the folder directly after the watch has ended, so the time in it is
    // that of the last round it finished.
    const double last = Series(ReadFile(folder + "/gorvath-eu.prom"))
                            .value("gorvath_last_round_timestamp_seconds{watch=\"gorvath-eu\"}");
    QVERIFY2(last > 0 && last <= QDateTime::currentSecsSinceEpoch() + 1,
             qPrintable(QString::number(last, 'f')));
    all->signal(SIGTERM);
    QVERIFY(all->finished(10000));
}

void CtlMonitoringTest::watchRefusesWhatItCannotDo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("complaint");
    // The test runs the installed tool, since the tests' own build takes such short intervals. 9.5
    // lies just below the limit, and the message has to repeat it as it was given.
    QTest::newRow("an interval under 10 s") << QStringList{"--interval", "9.5"}
                                            << QByteArray("--interval needs a number of seconds "
                                                          "from 10 to 86400, not \"9.5\"");
    QTest::newRow("an interval of no number")
        << QStringList{"--interval", "often"} << QByteArray("--interval");
    QTest::newRow("a metrics file in no folder")
        << QStringList{"--textfile", "/nonexistent/gorvath.prom"}
        << QByteArray("--textfile: there is no folder /nonexistent");
    // @home becomes the path of the home, a folder that is sure to exist, once the test runs.
    QTest::newRow("a metrics file that is a folder")
        << QStringList{"--textfile", "@home"} << QByteArray("is a folder");
    QTest::newRow("--format") << QStringList{"--format", "openmetrics"} << QByteArray("--format");
    QTest::newRow("--deadline") << QStringList{"--deadline", "5"} << QByteArray("--deadline goes");
}

void CtlMonitoringTest::watchRefusesWhatItCannotDo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, complaint);

    AnsweringService service;
    arguments.replaceInStrings("@home", g_home->path());
    const CtlRun ran =
        Run(QStringList{"watch", "-s", service.address(), "--test-delays", kDelays} + arguments);
    // A usage error of watch ends with 2 and speaks on standard error. check differs: it answers 3
    // on standard output, because a monitoring system reads it there.
    QCOMPARE(ran.exitCode, 2);
    QVERIFY2(ran.err.contains(complaint), ran.err.constData());
    QCOMPARE(ran.out, QByteArray());
    // Gives a connection that should not exist the time to arrive, so the count of 0 below means
    // something.
    QTest::qWait(50);
    QCOMPARE(service.scripted.connections, 0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(CtlMonitoringTest)
#include "tst_ctl_monitoring.moc"
