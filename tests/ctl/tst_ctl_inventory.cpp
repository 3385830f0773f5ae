// gorvath-ctl's inventory and password set, as programs: what a page or a script that edits the
// services file goes by (every service with its file and line, a file checked as the tool will
// read it), and a password kept where the tool reads it first, from standard input only.
#include "ctl_program.h"
#include "test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDelays = QStringLiteral("%1,%2").arg(kTestLoginDelayMs).arg(kTestCommandDelayMs);

std::unique_ptr<CtlHome> g_home;

QJsonObject JsonOf(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object();
}

// The mode bits of a file; -1 when there is none.
int ModeOf(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 07777);
}

QByteArray ContentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The default services file of the test's configuration folder, written with `mode`.
QString WriteDefaultServices(const QByteArray &content, int mode = 0644)
{
    QDir().mkpath(g_home->filePath("config/gorvath-client"));
    return g_home->writeFile("config/gorvath-client/services", content, mode);
}

QProcessEnvironment WithoutPassword(bool withKeyring = false)
{
    QProcessEnvironment environment = g_home->environment(withKeyring);
    environment.remove("GORVATH_PASSWORD");
    return environment;
}

} // namespace

class CtlInventoryTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_home = std::make_unique<CtlHome>();
        QVERIFY(g_home->isValid());
    }
    void cleanup() { g_home.reset(); }

    void inventoryListsEveryServiceWithItsLine();
    void inventoryCheckSaysWhatTheToolWouldRefuse_data();
    void inventoryCheckSaysWhatTheToolWouldRefuse();
    void inventoryCheckWithoutAFileSaysWhereItWouldBe();
    void inventoryInitMakesAPrivateFileOnce();
    void passwordSetWithoutAKeyringWritesAFileTheLineNames();
    void passwordSetWritesTheFileTheLineNamesAlready();
    void passwordSetWritesNoFileThatALineOthersMayWriteNames();
    void passwordSetReplacesALinkAtTheFileNeverItsTarget();
    void passwordSetWithNowhereToKeepItChangesNothing();
    void passwordSetKeepsItInAReadyKeyring();
};

void CtlInventoryTest::inventoryListsEveryServiceWithItsLine()
{
    const QString file = WriteDefaultServices("# the fleet\n"
                                              "eu1 = 10.0.0.1 group=eu,prod # first\n"
                                              "\n"
                                              "10.0.0.2:1300 password-file=/srv/pw\n"
                                              "us1=us.example group=us expect=stopped\n");
    const CtlRun listed = RunCtl({"inventory", "--json"}, g_home->environment());
    QVERIFY2(listed.exitCode == 0, listed.err.constData());
    const QList<QByteArray> lines = OutputLines(listed.out);
    QCOMPARE(lines.size(), 3);
    const QJsonObject eu1 = JsonOf(lines[0]);
    QCOMPARE(eu1.value("service").toString(), "eu1");
    QCOMPARE(eu1.value("address").toString(), "10.0.0.1");
    QCOMPARE(eu1.value("port").toInt(), 1200);
    QCOMPARE(eu1.value("groups").toArray(), (QJsonArray{"eu", "prod"}));
    QVERIFY(!eu1.contains("passwordFile"));
    QVERIFY(!eu1.contains("expect"));
    QCOMPARE(eu1.value("file").toString(), file);
    QCOMPARE(eu1.value("line").toInt(), 2);
    const QJsonObject unnamed = JsonOf(lines[1]);
    QCOMPARE(unnamed.value("service").toString(), "10.0.0.2:1300");
    QCOMPARE(unnamed.value("groups").toArray(), QJsonArray());
    QCOMPARE(unnamed.value("passwordFile").toString(), "/srv/pw");
    QCOMPARE(unnamed.value("line").toInt(), 4);
    QCOMPARE(JsonOf(lines[2]).value("line").toInt(), 5);
    QCOMPARE(JsonOf(lines[2]).value("expect").toString(), "stopped");

    // -g picks as for any command, and the readable form is a line a service.
    const CtlRun us = RunCtl({"inventory", "-g", "us"}, g_home->environment());
    QCOMPARE(us.exitCode, 0);
    QCOMPARE(us.out, QByteArray("us1 us.example:1200 group=us expect=stopped\n"));

    // No services file is nothing to list, not a failure.
    QVERIFY(QFile::remove(file));
    const CtlRun none = RunCtl({"inventory", "--json"}, g_home->environment());
    QCOMPARE(none.exitCode, 0);
    QCOMPARE(none.out, QByteArray());
}

void CtlInventoryTest::inventoryCheckSaysWhatTheToolWouldRefuse_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("complaint");
    QTest::newRow("unknown word") << QByteArray("eu1=10.0.0.1\nus1=10.0.0.2 colour=red\n")
                                  << QByteArray("standard input:2: \"colour=red\"");
    QTest::newRow("name twice") << QByteArray("eu1=10.0.0.1\n# x\neu1=10.0.0.2\n")
                                << QByteArray("standard input:3: the NAME eu1 is already given "
                                              "on line 1");
    QTest::newRow("port") << QByteArray("eu1=10.0.0.1:70000\n") << QByteArray("standard input:1");
    QTest::newRow("markup in a name")
        << QByteArray("<b>x</b>=10.0.0.1\n") << QByteArray("standard input:1");
    QTest::newRow("not UTF-8") << QByteArray("eu1=10.0.0.1 group=\xe9t\xe9\n")
                               << QByteArray("not UTF-8");
}

void CtlInventoryTest::inventoryCheckSaysWhatTheToolWouldRefuse()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, complaint);
    const CtlRun refused =
        RunCtl({"inventory", "check", "-", "--json"}, g_home->environment(), content);
    QCOMPARE(refused.exitCode, 2);
    QCOMPARE(refused.out, QByteArray());
    QVERIFY2(refused.err.contains(complaint), refused.err.constData());

    // A status run on the same file refuses it with the same words, and sends nothing.
    const QString file = g_home->writeFile("fleet", content);
    const CtlRun status = RunCtl({"-f", file, "status"}, g_home->environment());
    QCOMPARE(status.exitCode, 2);
    const CtlRun checked = RunCtl({"inventory", "check", file}, g_home->environment());
    QCOMPARE(checked.exitCode, 2);
    QCOMPARE(checked.err, status.err);

    // What the tool takes, it says so of.
    const CtlRun good = RunCtl({"inventory", "check", "-", "--json"}, g_home->environment(),
                               "# fleet\neu1=10.0.0.1 group=eu # one\n\n10.0.0.2\n");
    QCOMPARE(good.exitCode, 0);
    QCOMPARE(JsonOf(good.out), (QJsonObject{{"file", "-"}, {"exists", true}, {"services", 2}}));
}

void CtlInventoryTest::inventoryCheckWithoutAFileSaysWhereItWouldBe()
{
    const QString where = g_home->filePath("config/gorvath-client/services");
    const CtlRun missing = RunCtl({"inventory", "check", "--json"}, g_home->environment());
    QCOMPARE(missing.exitCode, 0);
    QCOMPARE(JsonOf(missing.out),
             (QJsonObject{{"file", where}, {"exists", false}, {"services", 0}}));
    WriteDefaultServices("eu1=10.0.0.1\n");
    const CtlRun found = RunCtl({"inventory", "check"}, g_home->environment());
    QCOMPARE(found.exitCode, 0);
    QCOMPARE(found.out, (where + QStringLiteral(": 1 service\n")).toUtf8());
}

// The first services file: made for the user alone, in a folder of theirs alone, listing no
// service; made once, a file that is there is never touched.
void CtlInventoryTest::inventoryInitMakesAPrivateFileOnce()
{
    const QString where = g_home->filePath("config/gorvath-client/services");
    const CtlRun made = RunCtl({"inventory", "init", "--json"}, g_home->environment());
    QVERIFY2(made.exitCode == 0, made.err.constData());
    QCOMPARE(JsonOf(made.out),
             (QJsonObject{{"file", where}, {"exists", true}, {"services", 0}, {"made", true}}));
    QCOMPARE(ModeOf(where), 0600);
    QCOMPARE(ModeOf(g_home->filePath("config/gorvath-client")), 0700);
    QVERIFY(ContentOf(where).startsWith("# "));
    QCOMPARE(RunCtl({"inventory", "check"}, g_home->environment()).exitCode, 0);

    QFile::setPermissions(where, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup);
    QVERIFY(!g_home->writeFile("config/gorvath-client/services", "eu1=10.0.0.1\n", 0640).isEmpty());
    const CtlRun again = RunCtl({"inventory", "init"}, g_home->environment());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, (where + QStringLiteral(": there already\n")).toUtf8());
    QCOMPARE(ContentOf(where), QByteArray("eu1=10.0.0.1\n"));
    QCOMPARE(ModeOf(where), 0640);

    // A link planted where the file would be made is not followed.
    QVERIFY(QFile::remove(where));
    const QString target = g_home->filePath("elsewhere");
    QVERIFY(QFile::link(target, where));
    const CtlRun planted = RunCtl({"inventory", "init"}, g_home->environment());
    QVERIFY(!QFile::exists(target));
    QCOMPARE(planted.exitCode, 2);
}

// No keyring: the password goes to a file of mode 0600 in a folder of mode 0700, the service's
// line names it (its comment, and every other line, as they were; the file writable by its
// owner alone), and the next run logs in with it.
void CtlInventoryTest::passwordSetWithoutAKeyringWritesAFileTheLineNames()
{
    AnsweringService service;
    service.password = "s3cret \xe9t\xe9";
    const QByteArray before = "# the fleet\n"
                              "other=10.0.0.9 # not this one\n"
                              "eu1=" +
                              service.address().toUtf8() +
                              " group=eu   # ours\n"
                              "\n";
    const QString services = WriteDefaultServices(before, 0664);
    CtlProgram set({"password", "set", "eu1", "--password-stdin", "--json"}, WithoutPassword());
    set.write(QString::fromLatin1("s3cret \xe9t\xe9\n").toUtf8());
    set.closeInput();
    QVERIFY(set.finished());
    QVERIFY2(set.exitCode() == 0, set.err().constData());
    const QString file = g_home->filePath("config/gorvath-client/passwords/eu1");
    QCOMPARE(JsonOf(set.out()),
             (QJsonObject{{"service", "eu1"}, {"kept", "file"}, {"passwordFile", file}}));
    QCOMPARE(ModeOf(file), 0600);
    QCOMPARE(ModeOf(g_home->filePath("config/gorvath-client/passwords")), 0700);
    // The bytes sent: Windows-1252.
    QCOMPARE(ContentOf(file), QByteArray("s3cret \xe9t\xe9\n"));
    QCOMPARE(ContentOf(services), "# the fleet\n"
                                  "other=10.0.0.9 # not this one\n"
                                  "eu1=" +
                                      service.address().toUtf8() +
                                      " group=eu password-file=" + file.toUtf8() +
                                      "   # ours\n"
                                      "\n");
    QCOMPARE(ModeOf(services), 0644);

    const CtlRun status =
        RunCtl({"status", "-s", "eu1", "--json", "--test-delays", kDelays}, WithoutPassword());
    QVERIFY2(status.exitCode == 0, status.err.constData());
    QCOMPARE(service.scripted.reads.value(0), QByteArray("#PASS:s3cret \xe9t\xe9"));

    // Set again: the same file, rewritten; the line names it once.
    QCOMPARE(
        RunCtl({"password", "set", "eu1", "--password-stdin"}, WithoutPassword(), "new\n").exitCode,
        0);
    QCOMPARE(ContentOf(file), QByteArray("new\n"));
    QCOMPARE(ContentOf(services).count("password-file="), 1);
}

void CtlInventoryTest::passwordSetWritesTheFileTheLineNamesAlready()
{
    const QString own = g_home->writeFile("eu1.password", "old\n");
    const QByteArray content = "eu1=10.0.0.1 password-file=" + own.toUtf8() + "\n";
    const QString services = WriteDefaultServices(content, 0600);
    const CtlRun set =
        RunCtl({"password", "set", "eu1", "--password-stdin"}, WithoutPassword(), "fresh\n");
    QVERIFY2(set.exitCode == 0, set.err.constData());
    QCOMPARE(set.out, ("eu1: password kept in " + own + "\n").toUtf8());
    QCOMPARE(ContentOf(own), QByteArray("fresh\n"));
    QCOMPARE(ModeOf(own), 0600);
    QCOMPARE(ContentOf(services), content);
    QCOMPARE(ModeOf(services), 0600);
}

void CtlInventoryTest::passwordSetWritesNoFileThatALineOthersMayWriteNames()
{
    // Whoever else may write the services file could point the line at any file of the
    // caller's, to have the password written over it.
    const QString precious = g_home->writeFile("precious", "kept as it is\n");
    const QByteArray content = "eu1=10.0.0.1 password-file=" + precious.toUtf8() + "\n";
    const QString services = WriteDefaultServices(content, 0666);
    const CtlRun set =
        RunCtl({"password", "set", "eu1", "--password-stdin"}, WithoutPassword(), "fresh\n");
    QCOMPARE(set.exitCode, 2);
    QVERIFY2(set.err.contains("password-file= is honoured only in a services file"),
             set.err.constData());
    QCOMPARE(ContentOf(precious), QByteArray("kept as it is\n"));
    QCOMPARE(ContentOf(services), content);
}

void CtlInventoryTest::passwordSetReplacesALinkAtTheFileNeverItsTarget()
{
    const QString target = g_home->writeFile("target", "kept as it is\n");
    const QString own = g_home->filePath("eu1.password");
    QVERIFY(QFile::link(target, own));
    WriteDefaultServices("eu1=10.0.0.1 password-file=" + own.toUtf8() + "\n", 0600);
    const CtlRun set =
        RunCtl({"password", "set", "eu1", "--password-stdin"}, WithoutPassword(), "fresh\n");
    QVERIFY2(set.exitCode == 0, set.err.constData());
    QCOMPARE(ContentOf(target), QByteArray("kept as it is\n"));
    QVERIFY(!QFileInfo(own).isSymLink());
    QCOMPARE(ContentOf(own), QByteArray("fresh\n"));
    QCOMPARE(ModeOf(own), 0600);
}

void CtlInventoryTest::passwordSetWithNowhereToKeepItChangesNothing()
{
    // An address that no line gives, and no keyring: nothing to name a file on.
    const QString services = WriteDefaultServices("eu1=10.0.0.1\n");
    const CtlRun set =
        RunCtl({"password", "set", "10.0.0.7:1200", "--password-stdin"}, WithoutPassword(), "pw\n");
    QCOMPARE(set.exitCode, 2);
    QVERIFY2(set.err.contains("no line of a services file"), set.err.constData());
    QVERIFY(!QFile::exists(g_home->filePath("config/gorvath-client/passwords")));
    QCOMPARE(ContentOf(services), QByteArray("eu1=10.0.0.1\n"));
    // An empty standard input is no password, and nothing is written either.
    const CtlRun empty =
        RunCtl({"password", "set", "eu1", "--password-stdin"}, WithoutPassword(), "");
    QCOMPARE(empty.exitCode, 2);
    QVERIFY(!QFile::exists(g_home->filePath("config/gorvath-client/passwords/eu1")));
    QCOMPARE(ContentOf(services), QByteArray("eu1=10.0.0.1\n"));
}

// Under with_keyring.sh: a ready keyring keeps it, and the services file is left as it was.
void CtlInventoryTest::passwordSetKeepsItInAReadyKeyring()
{
    if (qEnvironmentVariable("GV_PRIVATE_KEYRING") != u"unlocked")
        QSKIP("runs under with_keyring.sh only");
    AnsweringService service;
    service.password = "kept";
    const QByteArray content = "eu1=" + service.address().toUtf8() + " # in the keyring\n";
    const QString services = WriteDefaultServices(content);
    const CtlRun set = RunCtl({"password", "set", "eu1", "--password-stdin", "--json"},
                              WithoutPassword(true), "kept\n");
    QVERIFY2(set.exitCode == 0, set.err.constData());
    QCOMPARE(JsonOf(set.out), (QJsonObject{{"service", "eu1"}, {"kept", "keyring"}}));
    QCOMPARE(ContentOf(services), content);
    QVERIFY(!QFile::exists(g_home->filePath("config/gorvath-client/passwords")));
    const CtlRun status =
        RunCtl({"status", "-s", "eu1", "--test-delays", kDelays}, WithoutPassword(true));
    QVERIFY2(status.exitCode == 0, status.err.constData());
    QCOMPARE(service.scripted.reads.value(0), QByteArray("#PASS:kept"));
}

QTEST_GUILESS_MAIN(CtlInventoryTest)
#include "tst_ctl_inventory.moc"
