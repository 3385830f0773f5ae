/*
 * Checks how the text of a services file becomes a list of services, and how the user's words then
 * choose from that list. ParseServicesFile is given bytes directly, while ReadInventory gets real
 * files that SelectionTest writes into a temporary folder; the Inventory it returns goes on to
 * SelectServices or FindServiceByLabel. Refusals arrive as UsageError, so several tests call
 * inside a try block, fail if nothing was thrown, and then compare the message. Selections are
 * mostly compared as lists of labels, which makes the order part of the expectation.
 */
#include "ctl/inventory.h"
#include "ctl/usage_error.h"

#include "row_name.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds an expected service for comparison with a parsed one. The fields not set here, such as
// expectRunning, keep the defaults of ServiceTarget, so an expected value made this way also
// stands for a line without those words.
ServiceTarget Target(const char *name, const char *address, std::uint16_t port,
                     QStringList groups = {}, QString passwordFile = {},
                     QString passwordFileWhere = {})
{
    ServiceTarget target;
    target.name = QString::fromUtf8(name);
    target.address = QString::fromUtf8(address);
    target.port = port;
    target.groups = std::move(groups);
    target.passwordFile = std::move(passwordFile);
    target.passwordFileWhere = std::move(passwordFileWhere);
    return target;
}

QStringList Labels(const std::vector<ServiceTarget> &targets)
{
    QStringList labels;
    for (const ServiceTarget &target : targets)
        labels.append(target.label());
    return labels;
}

TEST(ServicesFile, ReadsEveryWordAndKeepsTheOrder)
{
    // Mixes the forms a line may take: CRLF and LF endings, a blank line, a comment after the
    // words, leading spaces, spaces around the first "=", and a line without a NAME. Only the last
    // line holds a word that must be refused.
    const QByteArray content =
        "# the fleet\r\n"
        "\n"
        "eu1=10.0.0.5          # the first\r\n"
        "   10.0.0.6:1300 group=db\n"
        "  eu2 = kick-eu2.example.org:1250 group=eu,web password-file=eu.pw\n"
        "us1=10.1.0.1 password-file=/etc/gv/us password-file-x=1\n";
    // The whole text comes first and must fail at its last line. The comment and the blank line
    // count too, which makes the us1 line number 6.
    try {
        ParseServicesFile(content, "/srv/fleet");
        FAIL() << "took an unknown word";
    } catch (const UsageError &error) {
        EXPECT_TRUE(error.text().startsWith("/srv/fleet:6: \"password-file-x=1\"")) << error.what();
    }
    // Cuts the text just before "us1", so the same five lines are parsed without the one that was
    // refused.
    const std::vector<ServiceTarget> services =
        ParseServicesFile(content.first(content.lastIndexOf("us1")), "/srv/fleet");
    // eu1 gives no port and gets 1200. The relative eu.pw is resolved beside /srv/fleet and
    // becomes /srv/eu.pw, and the place that named it is kept as file and line, "/srv/fleet:5".
    EXPECT_EQ(services, (std::vector<ServiceTarget>{
                            Target("eu1", "10.0.0.5", 1200),
                            Target("", "10.0.0.6", 1300, {"db"}),
                            Target("eu2", "kick-eu2.example.org", 1250, {"eu", "web"}, "/srv/eu.pw",
                                   "/srv/fleet:5"),
                        }));
}

TEST(ServicesFile, ExpectSaysTheRunningStateAServiceShouldBeIn)
{
    // The second line puts expect= between two other words, which shows that it does not disturb
    // its neighbours. The third has none and must stay nullopt, which is different from expecting
    // a stopped service.
    const std::vector<ServiceTarget> services = ParseServicesFile(
        "a=h expect=running\nb=h group=g expect=stopped password-file=/pw\nc=h\n", "/f");
    EXPECT_EQ(services[0].expectRunning, std::optional<bool>(true));
    EXPECT_EQ(services[1].expectRunning, std::optional<bool>(false));
    EXPECT_EQ(services[1].groups, QStringList{"g"});
    EXPECT_EQ(services[2].expectRunning, std::nullopt);
    // An unknown state, an empty one, the word given twice and a capital letter: each must be
    // refused rather than read as no expectation.
    for (const char *line : {"a=h expect=sleeping", "a=h expect=",
                             "a=h expect=running expect=stopped", "a=h expect=Running"}) {
        EXPECT_THROW(ParseServicesFile(line, "/f"), UsageError) << line;
    }
}

TEST(ServicesFile, APasswordFileIsFromHomeOrTheFilesFolder)
{
    // One line for each form of path: "~/" is the home folder, a leading "/" is taken as it
    // stands, and the other two are joined to /etc/gv, the folder of the services file.
    const std::vector<ServiceTarget> services =
        ParseServicesFile("a=h password-file=~/pw\nb=h password-file=/abs/pw\nc=h "
                          "password-file=sub/pw\nd=h password-file=:pw\n",
                          "/etc/gv/services");
    EXPECT_EQ(services[0].passwordFile, QDir::homePath() + "/pw");
    EXPECT_EQ(services[1].passwordFile, "/abs/pw");
    EXPECT_EQ(services[2].passwordFile, "/etc/gv/sub/pw");
    // Not one of Qt's resources, as ":" begins their names, but a file of the folder.
    EXPECT_EQ(services[3].passwordFile, "/etc/gv/:pw");
    // A services file directly in the root folder: joining must give "/pw", without a doubled
    // slash.
    EXPECT_EQ(ParseServicesFile("e=h password-file=pw\n", "/services")[0].passwordFile, "/pw");
}

// One line to be refused and a part of the message expected for it. The line is a QByteArray, not
// a C string, because one row contains a NUL byte.
struct BadLineCase
{
    std::string name;
    QByteArray line;
    // UTF-8 text that must occur somewhere in the message. The file and line prefix is checked
    // apart from it, for all rows alike.
    const char *complaint;
};

class BadLineTest : public ::testing::TestWithParam<BadLineCase>
{
};

// Each refusal names the file and the line, and quotes what is wrong with its control and
// format characters escaped.
TEST_P(BadLineTest, IsRefusedWithItsLineNumberAndEscaped)
{
    const BadLineCase &c = GetParam();
    try {
        ParseServicesFile("ok=10.0.0.1\n# a comment\n" + c.line + "\n", "fleet");
        FAIL() << "took " << c.line.constData();
    } catch (const UsageError &error) {
        EXPECT_TRUE(error.text().startsWith("fleet:3: ")) << error.what();
        EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.complaint))) << error.what();
        // Neither a raw ESC nor a raw right-to-left override may reach the message, whichever row
        // is run; a terminal would act on them instead of showing them.
        EXPECT_FALSE(error.text().contains(u'\x1b')) << error.what();
        EXPECT_FALSE(error.text().contains(u'\u202e')) << error.what();
    }
}

// In bidiInName the literal is split after \xAE, since "c" and "d" are hex digits and would be
// read as part of the escape. In nulInPasswordFile the length 32 is given because a QByteArray
// made from a plain C string ends at the first NUL: 25 bytes up to and including "password-file=",
// 2 for "pw", 1 for the NUL and 4 for ".old". Change that length together with the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadLineTest,
    ::testing::Values(
        BadLineCase{"shellInName", "$(touch${IFS}/tmp/x)=10.0.0.1", "\"$(touch${IFS}/tmp/x)\""},
        BadLineCase{"escapeInName", "a\x1b]0;owned\x07=10.0.0.1", "\"a\\x1b]0;owned\\x07\""},
        BadLineCase{"bidiInName",
                    "ab\xE2\x80\xAE"
                    "cd=10.0.0.1",
                    "\"ab\\u202ecd\""},
        BadLineCase{"nameTwice", "ok=10.0.0.2", "already given on line 1"},
        BadLineCase{"badGroup", "a=10.0.0.1 group=eu,$x", "\"$x\" is no group name"},
        BadLineCase{"emptyGroup", "a=10.0.0.1 group=", "\"\" is no group name"},
        BadLineCase{"groupTwice", "a=10.0.0.1 group=a group=b", "\"group=b\""},
        BadLineCase{"emptyPasswordFile", "a=10.0.0.1 password-file=", "\"password-file=\""},
        // The file opened would be "pw", not the one the line names.
        BadLineCase{"nulInPasswordFile", QByteArray("a=10.0.0.1 password-file=pw\0.old", 32),
                    "\"password-file=pw\\x00.old\" holds a NUL"},
        BadLineCase{"badPort", "b=host:99999", "port"},
        BadLineCase{"notAHost", "b=my_host", "\"my_host\" is neither"}),
    RowName());

// A line is bounded before anything is made of it: a file of one endless line without a NAME
// (which the address check would split at each of its dots) is refused at once, by the line's
// number, with none of its text; a line of 4096 bytes, comment and all, is read.
TEST(ServicesFile, ALineOfMoreThan4096BytesIsRefusedFirst)
{
    // The replace turns each pair "aa" into "a." and keeps the size, so the second line is 16 MiB
    // long with a dot at every other byte. The first line is good, to show that the number
    // reported is that of the long line.
    const QByteArray endless =
        "web=10.0.0.1\n" + QByteArray(16 * 1024 * 1024, 'a').replace("aa", "a.");
    try {
        ParseServicesFile(endless, "fleet");
        FAIL() << "took the line";
    } catch (const UsageError &error) {
        // Compared whole, not by its start, so that none of the line's text can slip into the
        // message.
        EXPECT_EQ(error.text(), "fleet:2: the line is longer than 4096 bytes");
    }
    const QByteArray line = "web=10.0.0.1 # ";
    // The beginning is 15 bytes, so 4081 times "x" brings the line to exactly 4096. The line
    // ending is added later and does not count.
    const QByteArray longest = line + QByteArray(4096 - line.size(), 'x');
    EXPECT_EQ(ParseServicesFile("a=h\r\n" + longest + "\n", "fleet").size(), 2u);
    // One "x" more makes 4097 bytes, the shortest line that is refused, and a good line after it
    // does not change that.
    EXPECT_THROW(ParseServicesFile("a=h\n" + longest + "x\nb=h\n", "fleet"), UsageError);
    // Before the file is read as UTF-8, too.
    try {
        ParseServicesFile("a=h\xE9\n" + longest + "x", "fleet");
        FAIL() << "took the line";
    } catch (const UsageError &error) {
        EXPECT_EQ(error.text(), "fleet:2: the line is longer than 4096 bytes");
    }
}

TEST(ServicesFile, RefusesTextThatIsNotUtf8)
{
    // The byte E9 announces a sequence of three bytes in UTF-8, but "l" cannot continue one.
    EXPECT_THROW(ParseServicesFile("a=h\xE9llo\n", "fleet"), UsageError);
}

// Gives each test an inventory of seven services read from a real file, and a folder in which it
// can write further files. GoogleTest makes a new fixture for each test, so no test sees the files
// of another.
class SelectionTest : public ::testing::Test
{
protected:
    SelectionTest()
    {
        // The lines differ on purpose: two groups that share eu1, names without a group, an
        // address without a NAME, and a last line whose NAME is also its host. The expected orders
        // below follow the order of these lines, and one test counts seven of them.
        m_file = write("services", "eu1=10.0.0.1 group=eu,web\n"
                                   "eu2=10.0.0.2 group=eu\n"
                                   "us1=10.0.1.1 group=us,web\n"
                                   "web1=10.0.2.1\n"
                                   "web2=10.0.2.2\n"
                                   "10.0.3.1:1300 group=db password-file=db.pw\n"
                                   "web1.test=web1.test password-file=web.pw\n");
        // The second argument, the path of the default services file, is empty: only m_file is
        // read.
        m_inventory = ReadInventory({m_file}, {});
    }
    // Writes a file into the test's folder and returns its full path. The QFile is closed when the
    // method returns, which flushes the content, so the path can be read at once. An existing file
    // of that name is overwritten.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, since a failing ASSERT returns without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QStringList select(std::vector<SelectionWord> words) const
    {
        return Labels(SelectServices(m_inventory, words));
    }

    // Declared first, so it exists before the constructor's body writes into it. Its destructor
    // removes the folder and the files in it.
    QTemporaryDir m_dir;
    // Kept as well as the inventory because the messages of failed selections quote this path.
    QString m_file;
    Inventory m_inventory;
};

// Makes a word of the Service kind. A NAME, a pattern, an address or NAME=address all take this
// kind; which of them it is must be found out by SelectServices from the text.
SelectionWord S(const char *text)
{
    return {SelectionWord::Kind::Service, QString::fromUtf8(text)};
}

SelectionWord G(const char *text)
{
    return {SelectionWord::Kind::Group, QString::fromUtf8(text)};
}

TEST_F(SelectionTest, WordsSelectInTheOrderGivenAndEachServiceOnce)
{
    struct Case
    {
        const char *name;
        std::vector<SelectionWord> words;
        QStringList selected;
    };
    // No words select the whole file; otherwise each word adds its matches in turn, and a service
    // already chosen keeps its first place. So "*1" gives eu1, us1 and web1, and the group eu
    // after it adds only eu2. "[eu]?1" needs exactly three characters: it takes eu1 and us1 but
    // not web1. An address is compared after the default port 1200 is filled in and without regard
    // to case, and one that belongs to a line of the file selects that line under its NAME.
    const std::vector<Case> cases = {
        {"everything", {}, {"eu1", "eu2", "us1", "web1", "web2", "10.0.3.1:1300", "web1.test"}},
        {"names in the order given", {S("web2"), S("eu1")}, {"web2", "eu1"}},
        {"a group, in the file's order", {G("web")}, {"eu1", "us1"}},
        {"groups and names interleaved",
         {S("web2"), G("eu"), S("us1")},
         {"web2", "eu1", "eu2", "us1"}},
        {"a pattern", {S("eu*")}, {"eu1", "eu2"}},
        {"a character class", {S("web[12]")}, {"web1", "web2"}},
        {"a pattern of one character", {S("[eu]?1")}, {"eu1", "us1"}},
        {"a name twice", {S("eu1"), S("eu1")}, {"eu1"}},
        {"a name and its group", {S("eu2"), G("eu")}, {"eu2", "eu1"}},
        {"a pattern and a group overlapping", {S("*1"), G("eu")}, {"eu1", "us1", "web1", "eu2"}},
        {"an address and port", {S("10.9.9.9:1201")}, {"10.9.9.9:1201"}},
        {"an IPv4 address alone", {S("10.9.9.9")}, {"10.9.9.9:1200"}},
        {"an address twice, once with the default port",
         {S("10.9.9.9"), S("10.9.9.9:1200")},
         {"10.9.9.9:1200"}},
        {"a host with its port", {S("kick.example.org:1200")}, {"kick.example.org:1200"}},
        {"a new name for an address", {S("new=10.9.9.9")}, {"new"}},
        {"a NAME given with its own address", {S("eu1=10.0.0.1:1200")}, {"eu1"}},
        {"an unnamed line's address", {S("10.0.3.1:1300"), G("db")}, {"10.0.3.1:1300"}},
        {"a named line's address", {S("10.0.0.2:1200")}, {"eu2"}},
        {"a named line's IPv4 address alone", {S("10.0.1.1")}, {"us1"}},
        {"a named line's address and its NAME", {S("10.0.0.1"), S("eu1")}, {"eu1"}},
        {"a named line's address in other letters", {S("WEB1.TEST:1200")}, {"web1.test"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(select(c.words), c.selected) << c.name;
}

TEST_F(SelectionTest, AnAddressOfTheFileKeepsItsLinesWords)
{
    // The first address belongs to a line without a NAME, the second to the line named web1.test.
    const std::vector<ServiceTarget> chosen =
        SelectServices(m_inventory, {S("10.0.3.1:1300"), S("web1.test:1200")});
    // ASSERT, since the elements are indexed next.
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].passwordFile, m_dir.filePath("db.pw"));
    EXPECT_EQ(chosen[0].groups, QStringList{"db"});
    // A named line's address is that line: its NAME, its password file.
    EXPECT_EQ(chosen[1].name, "web1.test");
    EXPECT_EQ(chosen[1].passwordFile, m_dir.filePath("web.pw"));
    EXPECT_EQ(FindServiceByLabel(m_inventory, "10.0.0.1:1200")->name, "eu1");

    // Two lines of one address: which is meant is for the user to say.
    const Inventory twice = ReadInventory({write("twice", "a=10.5.5.5\nb=10.5.5.5:1200\n")}, {});
    try {
        SelectServices(twice, {S("10.5.5.5")});
        FAIL() << "chose one of two";
    } catch (const UsageError &error) {
        EXPECT_EQ(error.text(), "-s \"10.5.5.5\": the services file gives that address to a and "
                                "to b: give the NAME");
    }
    // The clash concerns only the address: by its NAME either line can still be chosen.
    EXPECT_EQ(Labels(SelectServices(twice, {S("b")})), QStringList{"b"});
}

TEST_F(SelectionTest, AWordThatNamesNothingIsAUsageError)
{
    struct Case
    {
        const char *name;
        SelectionWord word;
        QString complaint;
    };
    const std::vector<Case> cases = {
        {"a bare unknown word", S("eu3"), "no service of that NAME in " + m_file},
        {"a mistyped NAME is no host", S("web"), "give its port: -s web:1200"},
        {"a pattern matching nothing", S("ap*"), "the pattern matches no NAME in " + m_file},
        {"an unknown group", G("asia"), "no service is in that group in " + m_file},
        {"a group name that is none", G("a b"), "is no group name"},
        {"a NAME with another address", S("eu1=10.9.9.9"), "gives eu1 the address 10.0.0.1:1200"},
        {"an escape in the word", S("e\x1b[2Ju"), "\"e\\x1b[2Ju\""},
        {"a host name that is none", S("my_host:1200"), "neither an IPv4 address nor a host name"},
    };
    for (const Case &c : cases) {
        try {
            // A good word comes first, so that one bad word must refuse the whole selection
            // instead of being skipped.
            SelectServices(m_inventory, {S("eu1"), c.word});
            // ADD_FAILURE lets the loop go on to the remaining rows; FAIL would leave the test at
            // the first one.
            ADD_FAILURE() << c.name << ": selected something";
        } catch (const UsageError &error) {
            EXPECT_TRUE(error.text().contains(c.complaint)) << c.name << ": " << error.what();
            EXPECT_FALSE(error.text().contains(u'\x1b')) << c.name;
        }
    }
}

TEST_F(SelectionTest, WithoutAServicesFileTheMessageSaysThatNoneWasRead)
{
    // No files are given and the default one does not exist. That is no error at this point, only
    // an empty inventory that remembers where it looked.
    const Inventory none = ReadInventory({}, m_dir.filePath("config/services"));
    try {
        SelectServices(none, {S("web1")});
        FAIL() << "selected web1 from no file";
    } catch (const UsageError &error) {
        EXPECT_TRUE(
            error.text().contains("no service of that NAME (there is no services file: no " +
                                  m_dir.filePath("config/services") + ")"))
            << error.what();
    }
    // An address needs no services file. Without words, however, there must be something to
    // select: no file and a file holding only a comment are both refused, not answered with an
    // empty list.
    EXPECT_EQ(Labels(SelectServices(none, {S("10.0.0.1")})), QStringList{"10.0.0.1:1200"});
    EXPECT_THROW(SelectServices(none, {}), UsageError);
    EXPECT_THROW(SelectServices(ReadInventory({write("empty", "# none yet\n")}, {}), {}),
                 UsageError);
}

TEST_F(SelectionTest, FilesGivenTakeThePlaceOfTheDefaultOne)
{
    const QString a = write("a", "x=1.1.1.1\n");
    const QString b = write("b", "y=2.2.2.2\n");
    // m_file is passed as the default and must be left out, as the files given replace it and are
    // read in their order.
    EXPECT_EQ(Labels(ReadInventory({a, b}, m_file).services), (QStringList{"x", "y"}));
    EXPECT_EQ(ReadInventory({}, m_file).services.size(), 7u);
    // A NAME in two files is refused.
    EXPECT_THROW(ReadInventory({a, write("again", "x=3.3.3.3\n")}, {}), UsageError);
    // A file that was asked for by name must exist and be readable as a file, unlike the default
    // one, whose absence is accepted.
    EXPECT_THROW(ReadInventory({m_dir.filePath("missing")}, {}), UsageError);
    EXPECT_THROW(ReadInventory({m_dir.path()}, {}), UsageError);
}

// A password-file= is marked refused in a services file others may write, and only there;
// the lines without one, and every address, are read all the same.
TEST_F(SelectionTest, PasswordFileWordsOfAServicesFileOthersMayWriteAreRefused)
{
    // The first read expects no refusal, so the umask of the run must deny writing to the group
    // and others, as 022 does.
    const QString shared = write("shared", "a=10.0.0.1 password-file=a.pw\nb=10.0.0.2\n");
    EXPECT_EQ(ReadInventory({shared}, {}).services[0].passwordFileRefusal, QString());
    // The four flags are read and write for owner and group, the 0660 that the message quotes.
    ASSERT_TRUE(QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::WriteGroup));
    const std::vector<ServiceTarget> services = ReadInventory({shared}, {}).services;
    ASSERT_EQ(services.size(), 2u);
    // The place is still recorded when the password file is refused.
    EXPECT_EQ(services[0].passwordFileWhere, shared + ":1");
    EXPECT_EQ(services[0].passwordFileRefusal,
              "password-file= is honoured only in a services file that you or root own and "
              "that neither its group nor others may write, as ssh asks of its own files; its "
              "group or others may write " +
                  shared + " (mode 0660)");
    EXPECT_EQ(services[1].passwordFileRefusal, QString());
    EXPECT_EQ(services[1].address, "10.0.0.2");
}

// A label must match one service exactly: patterns and the NAME=address form find nothing here,
// though SelectServices takes both. An address and port that no line has still gives a service,
// made from the label alone.
TEST_F(SelectionTest, ALabelOfTheOutputFindsItsService)
{
    EXPECT_EQ(FindServiceByLabel(m_inventory, "eu2")->address, "10.0.0.2");
    EXPECT_EQ(FindServiceByLabel(m_inventory, "10.0.3.1:1300")->passwordFile,
              m_dir.filePath("db.pw"));
    EXPECT_EQ(FindServiceByLabel(m_inventory, "10.9.9.9:1200")->label(), "10.9.9.9:1200");
    EXPECT_FALSE(FindServiceByLabel(m_inventory, "eu3"));
    EXPECT_FALSE(FindServiceByLabel(m_inventory, "eu*"));
    EXPECT_FALSE(FindServiceByLabel(m_inventory, "x=10.0.0.1:1"));
    EXPECT_FALSE(FindServiceByLabel(m_inventory, ""));
}

TEST(DefaultServicesFile, IsInTheUsersConfigurationFolder)
{
    // The environment belongs to the whole process, so the value is kept and put back for the
    // tests that run later.
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(DefaultServicesFilePath(), "/somewhere/config/gorvath-client/services");
    qputenv("XDG_CONFIG_HOME", before);
}

} // namespace
