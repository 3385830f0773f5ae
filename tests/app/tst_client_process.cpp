// The real client program as the other programs of the machine see it.
#include "test_paths.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct User
{
    uid_t uid = 0;
    gid_t gid = 0;
};

// Whom the programs of these tests run as: the test's own user, or nobody when the test runs as
// root, whom the ownership below tells nothing, since a dumpable process of root's belongs to
// root as well.
std::optional<User> UnprivilegedUser()
{
    if (::geteuid() != 0)
        return User{::geteuid(), ::getegid()};
    if (const passwd *nobody = ::getpwnam("nobody"))
        return User{nobody->pw_uid, nobody->pw_gid};
    return std::nullopt;
}

// The owner of a process's entries in /proc: the user it runs as while it may be dumped, root
// once it may not, so that no other program of that user reads its memory. -1 without the
// process.
qint64 ProcOwner(qint64 pid)
{
    struct stat entry = {};
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/mem";
    return ::stat(path.constData(), &entry) == 0 ? qint64(entry.st_uid) : -1;
}

// Starts `program` as `user`, in `folder`.
void StartAs(QProcess &process, const QString &program, const QStringList &arguments,
             const User &user, const QString &folder)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    if (::geteuid() == 0) {
        process.setChildProcessModifier([user] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
                ::_exit(127);
        });
    }
    process.start();
}

void Stop(QProcess &process)
{
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

class ClientProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void clientCannotBeDumped();
};

void ClientProcessTest::clientCannotBeDumped()
{
    const std::optional<User> user = UnprivilegedUser();
    if (!user)
        QSKIP("no unprivileged user to run the client as");
    // A folder the user can enter, holding the client and its languages, as installed.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QFile::setPermissions(
        folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                           QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    const QString client = folder.filePath(QStringLiteral("gorvath-client"));
    QVERIFY(QFile::copy(QString::fromUtf8(kClientProgram), client));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("lang")));
    QVERIFY(QFile::copy(ShippedLanguageFolder() + QStringLiteral("/EN.TXT"),
                        folder.filePath(QStringLiteral("lang/EN.TXT"))));

    // Another program, run the same way, may be dumped: its entries are its user's.
    QProcess other;
    StartAs(other, QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, *user, folder.path());
    QVERIFY(other.waitForStarted());
    QTRY_COMPARE(ProcOwner(other.processId()), qint64(user->uid));
    Stop(other);

    QProcess running;
    StartAs(running, client, {}, *user, folder.path());
    QVERIFY(running.waitForStarted());
    QTRY_COMPARE(ProcOwner(running.processId()), qint64(0));
    QCOMPARE(running.state(), QProcess::Running);
    Stop(running);
}

QTEST_MAIN(ClientProcessTest)
#include "tst_client_process.moc"
