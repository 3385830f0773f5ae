/*
 * Checks the text that monitoring programs read and the replacement of the file it is written to.
 * RecordOutcome puts the result of a session into a MetricsService, a MetricsRound gathers such
 * services, and MetricsText turns the round into lines, which Parse takes apart again for
 * comparison. The other half calls ReplaceFileWhole on real files, where an empty string means
 * success and other text is the reason of the refusal. ReplaceWay runs its tests twice by means of
 * a switch outside the fixture that has to be reset after each test, and RootFolderTest does its
 * work only as root.
 */
#include "common/safe_replace.h"
#include "ctl/check.h"
#include "ctl/metrics.h"

#include "row_name.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One text with two expected forms, as the two outputs treat it differently. A label value escapes
// backslash, double quote and line feed and puts U+FFFD in place of other control and format
// characters; the plugin's output keeps backslash and quote but writes such characters as hex
// escapes.
struct EscapeCase
{
    std::string name;
    QString text;
    QString label;  // as a metrics label value
    QString plugin; // as the plugin's output shows it
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase>
{
};

TEST_P(EscapeTest, KeepsTheTextOneValueOnOneLine)
{
    const EscapeCase &c = GetParam();
    EXPECT_EQ(MetricsLabelValue(c.text), c.label);
    EXPECT_EQ(PluginEscaped(c.text), c.plugin);
}

// The plugin's escapes have two digits below U+0100 and four above, so "a\x0ab" is a line feed
// followed by the letter b. The bar is escaped for the plugin only, because there it begins the
// performance data. The last row shows that letters outside ASCII pass through both unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTest,
    ::testing::Values(EscapeCase{"plain", "web-1.eu", "web-1.eu", "web-1.eu"},
                      EscapeCase{"backslash", "a\\b", "a\\\\b", "a\\b"},
                      EscapeCase{"doubleQuote", "say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
                      EscapeCase{"lineFeed", "a\nb", "a\\nb", "a\\x0ab"},
                      EscapeCase{"bar", "a|'x'=1", "a|'x'=1", "a\\x7c'x'=1"},
                      EscapeCase{"escape", QStringLiteral(u"\x1b]0;t\x07"),
                                 QStringLiteral(u"\uFFFD]0;t\uFFFD"), "\\x1b]0;t\\x07"},
                      EscapeCase{"c1", QStringLiteral(u"a\u0085b"), QStringLiteral(u"a\uFFFDb"),
                                 "a\\x85b"},
                      EscapeCase{"rightToLeftOverride", QStringLiteral(u"a\u202Eb"),
                                 QStringLiteral(u"a\uFFFDb"), "a\\u202eb"},
                      EscapeCase{"lineSeparator", QStringLiteral(u"a\u2028b"),
                                 QStringLiteral(u"a\uFFFDb"), "a\\u2028b"},
                      EscapeCase{"lettersKept", QStringLiteral(u"Zürich-東京"),
                                 QStringLiteral(u"Zürich-東京"), QStringLiteral(u"Zürich-東京")}),
    RowName());

// Makes a service with a fixed address and a duration of 250 ms, which appears as "0.250" in the
// expected series. Groups, expectation and last success stay unset, so a test that wants their
// series must set them itself.
MetricsService Service(const char *name, bool up, bool running, std::optional<bool> match = {})
{
    MetricsService service;
    service.service = QString::fromLatin1(name);
    service.address = QStringLiteral("10.0.0.1:1200");
    service.up = up;
    service.running = running;
    service.rulesMatch = match;
    // Only a service that did not answer gets a failure, which keeps up and failure consistent in
    // the rounds built from this.
    if (!up)
        service.failure = FailureKind::Refused;
    service.duration = std::chrono::milliseconds(250);
    return service;
}

// The metrics text split into what the tests compare: names from the TYPE lines and the sample
// lines, both in the order of the text.
struct Parsed
{
    QList<QByteArray> types;
    // Whole lines, with labels and value.
    QList<QByteArray> series;
};

Parsed Parse(const QByteArray &text)
{
    Parsed parsed;
    for (const QByteArray &line : text.split('\n')) {
        // The prefix is 7 characters long, and the name runs from there to the next space. Other
        // lines that begin with "#" are dropped, which is why the closing "# EOF" has to be
        // checked on the text itself.
        if (line.startsWith("# TYPE "))
            parsed.types.append(line.sliced(7).split(' ').value(0));
        else if (!line.startsWith('#') && !line.isEmpty())
            parsed.series.append(line);
    }
    return parsed;
}

// Wraps services in a round with fixed values, so the expected lines can be written out: 7093 ms
// becomes 7.093 seconds.
MetricsRound Round(std::vector<MetricsService> services)
{
    MetricsRound round;
    round.watch = QStringLiteral("eu");
    round.version = QStringLiteral("1.2.0");
    round.services = std::move(services);
    // Turns on the series about the desired rules; a service still needs a rulesMatch of its own
    // to get one.
    round.withRules = true;
    round.duration = std::chrono::milliseconds(7093);
    // Milliseconds since the epoch, with a fraction to show that it survives: 1750000000250 ms is
    // written as 1750000000.250.
    round.ended = SessionOutcome::Clock::time_point(std::chrono::milliseconds(1750000000250));
    return round;
}

TEST(MetricsText, EachMetricOnceWithItsSeriesAndTwinsLeftOut)
{
    // The one service with everything set: groups, expectation, rules and last success. It is
    // therefore the only one with a series for the expectation and for the last success.
    MetricsService a = Service("a", true, true, true);
    a.groups = QStringList{"eu", "web"};
    a.expectRunning = true;
    a.lastSuccess = SessionOutcome::Clock::time_point(std::chrono::milliseconds(1750000000125));
    // The second "a" differs from the first in its running state and its rules, so the values in
    // the output show which of the two was kept. "c" answered with a stopped state and rules that
    // do not match, and must get series of value 0, not be left out like "b".
    const MetricsRound round =
        Round({a, Service("b", false, false), Service("a", true, false, false),
               Service("c", true, false, false)});
    const QByteArray text = MetricsText(round);
    const Parsed parsed = Parse(text);
    // A name listed twice would show up here, as would a metric without any series. The watch
    // interval is missing because this round has none.
    EXPECT_EQ(parsed.types,
              (QList<QByteArray>{"gorvath_up", "gorvath_running", "gorvath_rules_match",
                                 "gorvath_expected_running", "gorvath_failure",
                                 "gorvath_service_duration_seconds",
                                 "gorvath_last_success_timestamp_seconds", "gorvath_service_info",
                                 "gorvath_last_round_timestamp_seconds",
                                 "gorvath_run_duration_seconds", "gorvath_build_info"}));
    // The second "a" would be the first one's series twice, which a scrape refuses whole; "b"
    // did not answer, so it has no running state and no rules, and has its failure instead.
    const QByteArray a_ = "{watch=\"eu\",service=\"a\"}";
    const QByteArray b_ = "{watch=\"eu\",service=\"b\"}";
    const QByteArray c_ = "{watch=\"eu\",service=\"c\"}";
    // The series of one metric stand together, and within it the services keep the order of the
    // round. "b" has no running or rules series but does have a duration and an info line, since
    // those do not depend on an answer. Times are written with three decimals, and a service
    // without groups has an empty label.
    EXPECT_EQ(parsed.series,
              (QList<QByteArray>{
                  "gorvath_up" + a_ + " 1",
                  "gorvath_up" + b_ + " 0",
                  "gorvath_up" + c_ + " 1",
                  "gorvath_running" + a_ + " 1",
                  "gorvath_running" + c_ + " 0",
                  "gorvath_rules_match" + a_ + " 1",
                  "gorvath_rules_match" + c_ + " 0",
                  "gorvath_expected_running" + a_ + " 1",
                  "gorvath_failure{watch=\"eu\",service=\"b\",kind=\"refused\"} 1",
                  "gorvath_service_duration_seconds" + a_ + " 0.250",
                  "gorvath_service_duration_seconds" + b_ + " 0.250",
                  "gorvath_service_duration_seconds" + c_ + " 0.250",
                  "gorvath_last_success_timestamp_seconds" + a_ + " 1750000000.125",
                  "gorvath_service_info{watch=\"eu\",service=\"a\",address=\"10.0.0.1:1200\","
                  "groups=\"eu,web\"} 1",
                  "gorvath_service_info{watch=\"eu\",service=\"b\",address=\"10.0.0.1:1200\","
                  "groups=\"\"} 1",
                  "gorvath_service_info{watch=\"eu\",service=\"c\",address=\"10.0.0.1:1200\","
                  "groups=\"\"} 1",
                  "gorvath_last_round_timestamp_seconds{watch=\"eu\"} 1750000000.250",
                  "gorvath_run_duration_seconds{watch=\"eu\"} 7.093",
                  "gorvath_build_info{watch=\"eu\",version=\"1.2.0\"} 1",
              }));
    // The marker must be the very last line and end in a line feed: a reader of the OpenMetrics
    // format takes a text without it as cut off.
    EXPECT_TRUE(text.endsWith("\n# EOF\n"));

    // Without the desired rules, an expectation, a failure or an answer: none of their series.
    MetricsRound plain = Round({Service("c", true, false)});
    // The service has no rulesMatch either, so this round gives neither cause for a rules series.
    plain.withRules = false;
    // Setting the interval adds one metric, placed before the build info, and 60 seconds are
    // written as "60.000".
    plain.interval = std::chrono::seconds(60);
    const Parsed few = Parse(MetricsText(plain));
    EXPECT_EQ(few.types, (QList<QByteArray>{
                             "gorvath_up", "gorvath_running", "gorvath_service_duration_seconds",
                             "gorvath_service_info", "gorvath_last_round_timestamp_seconds",
                             "gorvath_run_duration_seconds", "gorvath_watch_interval_seconds",
                             "gorvath_build_info"}));
    EXPECT_TRUE(few.series.contains("gorvath_watch_interval_seconds{watch=\"eu\"} 60.000"));
}

TEST(MetricsText, ALastSuccessOutlivesTheRoundsThatFail)
{
    // The same object goes through both calls, so the second has to clear what the first one left,
    // except for the last success.
    MetricsService service;
    RuleConfiguration desired;
    SessionOutcome answered;
    // Both configurations start from their defaults and only the running state is set afterwards,
    // so the rules agree.
    answered.fetched = RuleConfiguration{};
    answered.fetched->running = 1;
    answered.time = SessionOutcome::Clock::time_point(std::chrono::seconds(1000));
    answered.duration = std::chrono::milliseconds(1500);
    RecordOutcome(service, answered, &desired);
    EXPECT_TRUE(service.up);
    EXPECT_TRUE(service.running);
    EXPECT_EQ(service.rulesMatch, std::optional<bool>(true));
    EXPECT_EQ(service.failure, std::nullopt);

    // Has a failure and a time but nothing fetched, and its duration keeps its default.
    SessionOutcome failed;
    failed.failure = FailureKind::TimedOut;
    failed.time = SessionOutcome::Clock::time_point(std::chrono::seconds(1060));
    RecordOutcome(service, failed, &desired);
    EXPECT_FALSE(service.up);
    EXPECT_EQ(service.rulesMatch, std::nullopt);
    EXPECT_EQ(service.failure, std::optional(FailureKind::TimedOut));
    // Still 1000 seconds, the time of the answer, not the 1060 of the failed round.
    EXPECT_EQ(service.lastSuccess, answered.time);
    // The duration is that of the latest round: the 1500 ms of the round before must not remain.
    EXPECT_EQ(service.duration, std::chrono::nanoseconds(0));
}

TEST(WatchLabel, IsTheNameGivenElseTheFilesElseTheAddress)
{
    // Each step adds a field to the same invocation and leaves the earlier ones set, so each new
    // label also shows that its source goes before those already there.
    Invocation invocation;
    EXPECT_EQ(WatchLabel(invocation), "gorvath-ctl");
    invocation.listen = QStringLiteral("127.0.0.1:9120");
    EXPECT_EQ(WatchLabel(invocation), "127.0.0.1:9120");
    invocation.textFile = QStringLiteral("/var/lib/node-exporter/gorvath-eu.prom");
    // The folder and the ending ".prom" are taken off. Another ending stays, as in "metrics.txt"
    // below.
    EXPECT_EQ(WatchLabel(invocation), "gorvath-eu");
    invocation.textFile = QStringLiteral("/srv/metrics.txt");
    EXPECT_EQ(WatchLabel(invocation), "metrics.txt");
    invocation.watchName = QStringLiteral("eu");
    EXPECT_EQ(WatchLabel(invocation), "eu");
}

TEST(ReplaceFileWhole, ReplacesTheFileAndLeavesNothingElse)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("gorvath.prom");
    EXPECT_EQ(ReplaceFileWhole(path, "first\n"), QString());
    // The second call meets an existing file and has to replace its content, not add to it.
    EXPECT_EQ(ReplaceFileWhole(path, "second\n"), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second\n");
    // Hidden files are listed as well, so a temporary file left behind under a name with a leading
    // dot would be found.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"gorvath.prom"});

    // A missing folder is reported and not created.
    const QString why = ReplaceFileWhole(folder.filePath("gone/gorvath.prom"), "x");
    EXPECT_EQ(why, "its folder does not exist");
    EXPECT_FALSE(QFile::exists(folder.filePath("gone/gorvath.prom")));
}

// Every case of the replace both ways: the new file made without a name (O_TMPFILE), and under
// a random one, as on a file system that refuses O_TMPFILE.
class ReplaceWay : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter true makes the replacement act as if unnamed files were refused, which leads
    // it to the random name. The switch is set before each test.
    void SetUp() override
    {
        SetUnnamedFilesRefused(GetParam());
        ASSERT_TRUE(m_folder.isValid());
    }
    // The switch outlives the fixture, so without this the tests that follow would run in the
    // wrong way. GoogleTest calls TearDown even after a failed ASSERT in the test.
    void TearDown() override { SetUnnamedFilesRefused(false); }

    QString path(const char *name) const { return m_folder.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_folder;
};

// The text in brackets keeps a file that cannot be opened apart from an empty one, whose content
// is an empty array.
QByteArray ContentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Uses lstat, which describes a link itself and not the file it points to; with stat, a link to a
// plain file would pass for a plain file. If nothing has that name the mode is 0, which fails
// every check of the file type. The word struct is needed because the function stat hides the type
// of the same name.
struct stat LinkStatus(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        status.st_mode = 0;
    return status;
}

// Lists what is in the folder, sorted by name. Hidden brings in names with a leading dot, and
// System brings in links that point nowhere, so leftovers of either kind are seen.
QStringList EntriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// What node_exporter relies on: a reader that opened the file before the replace reads the old
// text to its end, never a mixture, while the name gives the new one. A file truncated and
// written again in place would show the reader the new text.
TEST_P(ReplaceWay, AReaderOfTheOldFileKeepsItsTextAndTheNameGivesTheNew)
{
    const QString file = path("gorvath.prom");
    ASSERT_EQ(ReplaceFileWhole(file, "first text\n"), QString());
    // Opened before the replacement and kept open across it: the descriptor stays with the old
    // file even after its name has gone to the new one.
    const int reader = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Longer than the first text and different from its first letter on, so a file rewritten in
    // place would be noticed.
    EXPECT_EQ(ReplaceFileWhole(file, "second, longer text\n"), QString());

    char read[64] = {};
    // Reads from offset 0 with room for either text. A failed read gives -1, which becomes a
    // length of 0 in the comparison below and so fails it.
    const ssize_t got = ::pread(reader, read, sizeof read, 0);
    ::close(reader);
    EXPECT_EQ(QByteArray(read, static_cast<qsizetype>(std::max<ssize_t>(got, 0))), "first text\n");
    EXPECT_EQ(ContentOf(file), "second, longer text\n");
    EXPECT_EQ(EntriesOf(m_folder.path()), QStringList{"gorvath.prom"});
}

// A link at the name, to a file that must not be written (as root: one of another user, and
// one only root may read): the file it points to keeps its text, mode and owner; the link
// itself is replaced by a plain file.
TEST_P(ReplaceWay, ALinkAtTheNameIsReplacedNeverFollowed)
{
    // A folder apart from the fixture's, so what happens to the targets can be told from what
    // happens at the name.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString rootOnly = elsewhere.filePath("shadow");
    const QString othersFile = elsewhere.filePath("theirs");
    for (const QString &target : {rootOnly, othersFile}) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not to be written\n");
        file.close();
        // Set explicitly, so that the mode compared later does not depend on the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    }
    const uid_t other = 4242421;
    const bool root = ::geteuid() == 0;
    // Only root may give a file away. For anyone else both targets belong to the user who runs the
    // test, and the checks on content and mode still apply. The number needs no account behind it,
    // since chown takes any id.
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(othersFile).constData(), other, other), 0);
    }

    for (const QString &target : {rootOnly, othersFile}) {
        const QString name = path("gorvath.prom");
        // QFile::link takes the target first and the name of the new link second.
        ASSERT_TRUE(QFile::link(target, name));
        EXPECT_EQ(ReplaceFileWhole(name, "# EOF\n"), QString());

        EXPECT_EQ(ContentOf(target), "not to be written\n");
        const struct stat targetStatus = LinkStatus(target);
        EXPECT_EQ(targetStatus.st_mode & 07777, 0600u);
        // The && binds tighter than the ?:, so the other owner is expected only for the file that
        // was given away, and only as root.
        EXPECT_EQ(targetStatus.st_uid, target == othersFile && root ? other : ::geteuid());
        const struct stat replaced = LinkStatus(name);
        EXPECT_TRUE(S_ISREG(replaced.st_mode)) << "mode " << replaced.st_mode;
        EXPECT_EQ(ContentOf(name), "# EOF\n");
        // The name must be free again, or the link of the next round could not be made.
        ASSERT_TRUE(QFile::remove(name));
    }
}

// A link to where nothing is: nothing is made there.
TEST_P(ReplaceWay, ADanglingLinkMakesNothingWhereItPoints)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString nowhere = elsewhere.filePath("made-by-the-link");
    const QString name = path("gorvath.prom");
    ASSERT_TRUE(QFile::link(nowhere, name));

    EXPECT_EQ(ReplaceFileWhole(name, "# EOF\n"), QString());
    // The target did not exist, so writing through the link would have created it and it would be
    // listed here.
    EXPECT_EQ(EntriesOf(elsewhere.path()), QStringList());
    EXPECT_TRUE(S_ISREG(LinkStatus(name).st_mode));
    EXPECT_EQ(ContentOf(name), "# EOF\n");
}

// 0644 for a new file and for one that was private, whatever the umask.
TEST_P(ReplaceWay, ModeIs0644WhateverTheUmask)
{
    // With 077 a file created with mode 0644 ends up as 0600, so the mode has to be set apart from
    // the creation to pass.
    const mode_t before = ::umask(077);
    const QString name = path("gorvath.prom");
    const QString first = ReplaceFileWhole(name, "one\n");
    // Taken now, because the chmod and the second replacement change the mode that could be read
    // later.
    const mode_t fresh = LinkStatus(name).st_mode & 07777;
    // Makes the existing file private, to show that the new one does not take over the mode of the
    // file it replaces.
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0600), 0);
    const QString second = ReplaceFileWhole(name, "two\n");
    ::umask(before);

    EXPECT_EQ(first, QString());
    EXPECT_EQ(second, QString());
    EXPECT_EQ(fresh, 0644u);
    EXPECT_EQ(LinkStatus(name).st_mode & 07777, 0644u);
}

// A folder that is a link is not followed; a name that is a folder is not replaced. Nothing
// stays behind either way.
TEST_P(ReplaceWay, NoFolderThroughALinkAndNoFolderReplaced)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString linked = path("linked");
    ASSERT_TRUE(QFile::link(elsewhere.path(), linked));
    // The folder behind the link could be written to, so the link alone is the reason to refuse.
    EXPECT_EQ(ReplaceFileWhole(linked + "/gorvath.prom", "x"),
              "its folder is a symbolic link, which is not followed");
    EXPECT_EQ(EntriesOf(elsewhere.path()), QStringList());

    ASSERT_TRUE(QDir(m_folder.path()).mkdir("gorvath.prom"));
    // Only the beginning is compared, which leaves the cause that follows it open.
    EXPECT_TRUE(ReplaceFileWhole(path("gorvath.prom"), "x")
                    .startsWith("the new file cannot take its name: "));
    // The folder and the link from the first part are what remains; a new file that could not take
    // its name would be a third entry.
    EXPECT_EQ(EntriesOf(m_folder.path()), (QStringList{"gorvath.prom", "linked"}));
}

// Runs each test of ReplaceWay once with false and once with true.
INSTANTIATE_TEST_SUITE_P(Ways, ReplaceWay, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &way) {
                             // Becomes part of the test's name, where GoogleTest accepts only
                             // letters, digits and underscores.
                             return way.param ? "underARandomName" : "unnamed";
                         });

// A folder described by mode and owner, and what ReplaceFileWhole must say about it when run as
// root.
struct FolderCase
{
    std::string name;
    mode_t mode;
    bool ownedByAnother;
    QString refusal; // empty: the file is written
};

// GoogleTest finds this through the namespace of FolderCase, so it has to stay beside the type.
// Without it a row would be printed as the raw bytes of the struct.
void PrintTo(const FolderCase &c, std::ostream *out)
{
    *out << c.name;
}

class RootFolderTest : public ::testing::TestWithParam<FolderCase>
{
};

// As root, only a folder where no other user could have put a link is written in; a refused one
// is left as it was.
TEST_P(RootFolderTest, OnlyAFolderNoOtherUserCanWriteIn)
{
    // GTEST_SKIP leaves the test at once, so the chown below is reached only by root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the folder rules are root's";
    const FolderCase &c = GetParam();
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    // The folder under test is a child of the temporary one, whose own mode and owner stay as they
    // were made.
    const QString folder = parent.filePath("textfiles");
    ASSERT_TRUE(QDir(parent.path()).mkdir("textfiles"));
    const QByteArray folderName = QFile::encodeName(folder);
    // The mode is set after mkdir, since the umask would otherwise take bits away from it.
    ASSERT_EQ(::chmod(folderName.constData(), c.mode), 0);
    const uid_t other = 4242421;
    if (c.ownedByAnother) {
        ASSERT_EQ(::chown(folderName.constData(), other, other), 0);
    }

    const QString file = folder + "/gorvath.prom";
    const QString why = ReplaceFileWhole(file, "# EOF\n");
    EXPECT_EQ(why, c.refusal);
    // CheckReplaceFolder must come to the same verdict as the replacement itself, given the path
    // of the file and not of the folder.
    EXPECT_EQ(CheckReplaceFolder(file).replaced(), c.refusal.isEmpty());
    EXPECT_EQ(EntriesOf(folder), c.refusal.isEmpty() ? QStringList{"gorvath.prom"} : QStringList());
}

// The sticky bit lets only the owner of a file or of the folder remove or rename an entry. Root's
// own folder of mode 01777 is therefore accepted, while the same mode under another owner is
// refused, as that owner may still change its entries. Without the bit, write permission for the
// group alone is enough to refuse, as 0775 shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, RootFolderTest,
    ::testing::Values(
        FolderCase{"root", 0755, false, {}}, FolderCase{"rootStickyForAll", 01777, false, {}},
        FolderCase{"anotherUser", 0755, true,
                   "its folder belongs to another user (uid 4242421), who could put a link at "
                   "the file's name: as root, no file is written there"},
        FolderCase{"anotherUserSticky", 01777, true,
                   "its folder belongs to another user (uid 4242421), who could put a link at "
                   "the file's name: as root, no file is written there"},
        FolderCase{"othersMayWrite", 0777, false,
                   "its folder's group or others may write in it (mode 0777) and it has no "
                   "sticky bit, so that anyone of them could put a link at the file's name: as "
                   "root, no file is written there"},
        FolderCase{"groupMayWrite", 0775, false,
                   "its folder's group or others may write in it (mode 0775) and it has no "
                   "sticky bit, so that anyone of them could put a link at the file's name: as "
                   "root, no file is written there"}),
    RowName());

} // namespace
