// The INI editor on plain bytes and on real files in a scratch folder.
#include "common/failure.h"
#include "common/ini_file.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>

using namespace std::string_literals;

namespace {

struct ReadCase
{
    const char *name;
    Bytes content;
    // std::nullopt means that the key was not found, which differs from a key found with an empty
    // value.
    std::optional<Bytes> expected;
};

// Lets GoogleTest name the row in a failure message in place of printing its raw bytes.
void PrintTo(const ReadCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReadIniValueTest : public testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadIniValueTest, FindsTheKeyOfTheSectionOnly)
{
    // The names asked for are the same for every row; only the file's content varies, so a row in
    // other letter case checks that the file's spelling does not matter.
    EXPECT_EQ(ReadIniValue(GetParam().content, "LANGUAGE", "use"), GetParam().expected);
}

// Rows with a NUL use the s suffix, which keeps the literal's full length; without it the content
// would end at the NUL. In RepeatedSectionCountsAsOne the first [LANGUAGE] holds only x, and the
// use=no under [B] does not count, so the search goes on into the later [language] and gives "C".
const ReadCase kReadCases[] = {
    {"EmptyFile", "", std::nullopt},
    {"Plain", "[LANGUAGE]\nuse=FR.txt\n", "FR.txt"},
    {"MixedCaseNames", "[language]\nUSE=FR.txt\n", "FR.txt"},
    {"OtherMixedCase", "[LaNgUaGe]\r\nUsE=FR.txt\r\n", "FR.txt"},
    {"KeyInAnotherSectionOnly", "[OTHER]\nuse=FR.txt\n[LANGUAGE]\nfoo=1\n", std::nullopt},
    {"KeyBeforeAnySection", "use=FR.txt\n[LANGUAGE]\n", std::nullopt},
    {"SectionWithoutKey", "[LANGUAGE]\n", std::nullopt},
    {"SimilarKeysAreOtherKeys", "[LANGUAGE]\nuser=A\nus=B\nuse_=C\n", std::nullopt},
    {"CommentedOut", "[LANGUAGE]\n;use=A\n  # use=B\n", std::nullopt},
    {"BlanksAroundNamesAndValue", "  [ LANGUAGE ]  \n\t use \t=  FR.txt \t\n", "FR.txt"},
    {"TextAfterTheHeader", "[LANGUAGE] ; the language\nuse=A\n", "A"},
    {"UnclosedHeaderOpensNoSection", "[LANGUAGE\nuse=A\n", std::nullopt},
    {"EqualsInsideTheValue", "[LANGUAGE]\nuse=a=b\n", "a=b"},
    {"EmptyValueIsAValue", "[LANGUAGE]\nuse=\n", ""},
    {"FirstOccurrenceWins", "[LANGUAGE]\nuse=A\nuse=B\n", "A"},
    {"RepeatedSectionCountsAsOne", "[LANGUAGE]\nx=1\n[B]\nuse=no\n[language]\nuse=C\n", "C"},
    {"LastLineWithoutLineEnd", "[LANGUAGE]\r\nuse=A", "A"},
    {"ByteOrderMarkBeforeTheFirstHeader", "\xEF\xBB\xBF[LANGUAGE]\nuse=A\n", "A"},
    {"EightBitBytesKept", "[LANGUAGE]\nuse=\xC9t\xE9.txt\n", "\xC9t\xE9.txt"},
    {"ValueEndsAtNul", "[LANGUAGE]\nuse=AB\0CD\n"s, "AB"},
    {"NulElsewhereIsJustAByte", "\0\xFF\n[LANGUAGE]\nuse=A\n"s, "A"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadIniValueTest, testing::ValuesIn(kReadCases), RowName());

struct WriteCase
{
    const char *name;
    // The file's bytes before the write; an empty text stands for a file that is still to be made.
    Bytes before;
    Bytes after; // with the value "X"
};

void PrintTo(const WriteCase &c, std::ostream *out)
{
    *out << c.name;
}

class WithIniValueTest : public testing::TestWithParam<WriteCase>
{
};

TEST_P(WithIniValueTest, ChangesTheValueAndNothingElse)
{
    // No row holds the value "X" beforehand, so reading it back below shows that the written line
    // is the one a reader finds first.
    const Bytes written = WithIniValue(GetParam().before, "LANGUAGE", "use", "X");
    EXPECT_EQ(written, GetParam().after);
    EXPECT_EQ(ReadIniValue(written, "LANGUAGE", "use"), "X");
}

// A key that is missing goes right behind its section's last key, ahead of the comments and blank
// lines that lead to the next section. New lines take the line end the file uses:
// "[LANGUAGE]\r\nfoo=1" first has its open last line closed with CR LF, then gets "use=X" with CR
// LF. An empty file gets LF.
const WriteCase kWriteCases[] = {
    {"NewFile", "", "[LANGUAGE]\nuse=X\n"},
    {"Replaced", "[LANGUAGE]\nuse=FR.txt\n", "[LANGUAGE]\nuse=X\n"},
    {"SpellingAndSpacingKept", "[language]\r\n  Use = FR.txt  \r\n",
     "[language]\r\n  Use = X  \r\n"},
    {"OtherSectionsKeptByteForByte",
     "; my settings\n[A]\nk = v ; c\n\n[LANGUAGE]\nuse=FR\nfoo=1\n[B]\n\tz=\xE9\n",
     "; my settings\n[A]\nk = v ; c\n\n[LANGUAGE]\nuse=X\nfoo=1\n[B]\n\tz=\xE9\n"},
    {"OnlyTheFirstOccurrence", "[LANGUAGE]\nuse=A\nuse=B\n", "[LANGUAGE]\nuse=X\nuse=B\n"},
    {"EmptyValueFilled", "[LANGUAGE]\nuse=\n", "[LANGUAGE]\nuse=X\n"},
    {"KeyAddedAfterTheSectionsLastKey", "[LANGUAGE]\nfoo=1\n; about B\n\n[B]\nk=v\n",
     "[LANGUAGE]\nfoo=1\nuse=X\n; about B\n\n[B]\nk=v\n"},
    {"KeyAddedUnderAnEmptySection", "[A]\n[LANGUAGE]\n[B]\n", "[A]\n[LANGUAGE]\nuse=X\n[B]\n"},
    {"KeyAddedAfterAnUnterminatedLastLine", "[LANGUAGE]\r\nfoo=1",
     "[LANGUAGE]\r\nfoo=1\r\nuse=X\r\n"},
    {"KeyOfAnotherSectionLeftAlone", "[OTHER]\nuse=FR\n", "[OTHER]\nuse=FR\n[LANGUAGE]\nuse=X\n"},
    {"SectionAddedAfterAnUnterminatedLastLine", "[A]\nk=v", "[A]\nk=v\n[LANGUAGE]\nuse=X\n"},
    {"SectionAddedWithTheFilesLineEnd", "[A]\r\nk=v\r\n", "[A]\r\nk=v\r\n[LANGUAGE]\r\nuse=X\r\n"},
    {"BinaryBytesKept", "\0\x01\xFF\r\x80\n"s, "\0\x01\xFF\r\x80\n[LANGUAGE]\nuse=X\n"s},
    // An LF right after a last line's final CR would join it into a CR LF ending and take the
    // CR from the value: such a line is closed with a whole CR LF of its own.
    {"SectionAddedAfterALoneCr", "[A]\nk=v\r", "[A]\nk=v\r\r\n[LANGUAGE]\nuse=X\n"},
    {"KeyAddedAfterACrRun", "[LANGUAGE]\nfoo=1\r\r", "[LANGUAGE]\nfoo=1\r\r\r\nuse=X\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WithIniValueTest, testing::ValuesIn(kWriteCases), RowName());

// Whatever a file's last line ends in, every other key reads back exactly as it read before.
struct OtherKeyCase
{
    const char *name;
    Bytes before;
    // Section and key must exist in the content, because the test first reads their value as the
    // yardstick.
    const char *section;
    const char *key;
};

void PrintTo(const OtherKeyCase &c, std::ostream *out)
{
    *out << c.name;
}

class OtherKeysTest : public testing::TestWithParam<OtherKeyCase>
{
};

// Reads a key, writes a different one, then reads the first again. The yardstick comes from
// ReadIniValue itself, so the rows need not spell out how a trailing CR is read.
TEST_P(OtherKeysTest, ReadBackAsBefore)
{
    const OtherKeyCase &c = GetParam();
    const std::optional<Bytes> before = ReadIniValue(c.before, c.section, c.key);
    // Two empty optionals would compare equal below, so a row with a mistyped section or key would
    // pass without testing anything.
    ASSERT_TRUE(before.has_value());
    const Bytes written = WithIniValue(c.before, "LANGUAGE", "use", "X");
    EXPECT_EQ(ReadIniValue(written, c.section, c.key), before);
    EXPECT_EQ(ReadIniValue(written, "LANGUAGE", "use"), "X");
}

// In the rows with section x, a whole new [LANGUAGE] section lands behind the line that ends in
// CR. In the last two that line is in [LANGUAGE] itself, so only the new key follows it.
const OtherKeyCase kOtherKeyCases[] = {
    {"LoneCrInAnLfFile", "[x]\nb=\r", "x", "b"},
    {"TwoCrsInAnLfFile", "[x]\nb=\r\r", "x", "b"},
    {"CrRunAfterAValue", "[x]\nb=v\r\r\r", "x", "b"},
    {"LoneCrInACrLfFile", "[x]\r\nb=\r", "x", "b"},
    {"TwoCrsInACrLfFile", "[x]\r\nb=v\r\r", "x", "b"},
    {"CrAfterTheLanguageSectionsLastKey", "[LANGUAGE]\nb=\r", "LANGUAGE", "b"},
    {"CrRunAfterTheLanguageSectionsLastKey", "[LANGUAGE]\r\nb=v\r\r", "LANGUAGE", "b"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OtherKeysTest, testing::ValuesIn(kOtherKeyCases), RowName());

TEST(IsStorableIniValue, RefusesWhatWouldNotReadBack)
{
    EXPECT_TRUE(IsStorableIniValue("FR.txt"));
    // A blank inside the value is kept on reading; only those at its ends are trimmed, which is
    // why " a" and "a " are refused below.
    EXPECT_TRUE(IsStorableIniValue("a b.txt"));
    EXPECT_TRUE(IsStorableIniValue(""));
    // The s suffix matters for "a\0b": as a plain literal it would shrink to "a", which can be
    // stored.
    for (const Bytes &value : {"a\nb"s, "a\rb"s, "a\0b"s, " a"s, "a "s, "a\t"s})
        EXPECT_FALSE(IsStorableIniValue(value)) << value;
}

// Files in a scratch folder: the bytes the user had are never lost.
class IniFileTest : public testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so each starts with an empty scratch folder,
    // which is removed again when the fixture goes.
    QTemporaryDir dir;
    // The subfolder conf does not exist at first. put or the write under test has to make it, and
    // one test blocks its place with a plain file.
    QString path() const { return dir.filePath(QStringLiteral("conf/Orlenta.ini")); }

    // The assertions in here end only this function, not the test that called it; they still mark
    // that test as failed.
    void put(const QByteArray &content) const
    {
        QDir().mkpath(QFileInfo(path()).path());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
    QByteArray content() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    // The failure text of a write that must fail, or "" when it did not fail.
    Bytes failedWrite(const Bytes &value = "X") const
    {
        try {
            // Only a Failure is turned into text. Any other exception leaves this function and is
            // reported by GoogleTest as a failed test.
            WriteIniFileValue(path(), "LANGUAGE", "use", value);
        } catch (const Failure &failure) {
            return failure.description();
        }
        // An empty text cannot start with the expected message, so a write that wrongly succeeds
        // fails in expectFailureNamesTheFile.
        return {};
    }
    void expectFailureNamesTheFile(const Bytes &text) const
    {
        // rfind with position 0 can match only at the very start, so this is a prefix check, and
        // whatever reason follows the file's name is left open. The literal is split after \xE9
        // because the "c" of "crire" is a hex digit and would be drawn into the escape.
        EXPECT_EQ(text.rfind("Impossible d'\xE9"
                             "crire le fichier \"" +
                                 path().toStdString() + "\"",
                             0),
                  0u)
            << text;
    }
};

TEST_F(IniFileTest, MissingFileReadsNothingAndIsCreatedWithItsFolder)
{
    EXPECT_EQ(ReadIniFileValue(path(), "LANGUAGE", "use"), std::nullopt);
    WriteIniFileValue(path(), "LANGUAGE", "use", "FR.txt");
    EXPECT_EQ(content(), QByteArray("[LANGUAGE]\nuse=FR.txt\n"));
    // The names are asked for in the opposite letter case to the one just written.
    EXPECT_EQ(ReadIniFileValue(path(), "language", "USE"), "FR.txt");
}

TEST_F(IniFileTest, RewriteKeepsTheRestAndLeavesNoTemporaryFile)
{
    put("[Other]\r\nkey = value\r\n\r\n[LANGUAGE]\r\nuse=EN.TXT\r\n");
    WriteIniFileValue(path(), "LANGUAGE", "use", "FR.txt");
    EXPECT_EQ(content(), QByteArray("[Other]\r\nkey = value\r\n\r\n[LANGUAGE]\r\nuse=FR.txt\r\n"));
    // The Hidden filter is needed so that a leftover whose name starts with a dot would be listed
    // as well.
    EXPECT_EQ(QDir(QFileInfo(path()).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Orlenta.ini")});
}

TEST_F(IniFileTest, FolderInPlaceOfTheFileReadsNothingAndFailsTheWrite)
{
    // Makes a folder that bears the INI file's own name.
    QDir().mkpath(path());
    EXPECT_EQ(ReadIniFileValue(path(), "LANGUAGE", "use"), std::nullopt);
    expectFailureNamesTheFile(failedWrite());
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(IniFileTest, HugeFileIsNeitherReadNorCutShort)
{
    QByteArray huge = "[LANGUAGE]\nuse=FR.txt\n";
    // The first two lines take 22 bytes, so the file is 22 bytes over the limit. The key stands at
    // the very front: a reader that took just the first part would find FR.txt, and a write based
    // on that part would lose the tail.
    huge += QByteArray(static_cast<qsizetype>(kIniFileLimit), 'z');
    put(huge);
    EXPECT_EQ(ReadIniFileValue(path(), "LANGUAGE", "use"), std::nullopt);
    expectFailureNamesTheFile(failedWrite());
    EXPECT_EQ(content(), huge);
}

TEST_F(IniFileTest, PipeInPlaceOfTheFileDoesNotHang)
{
    QDir().mkpath(QFileInfo(path()).path());
    // Opening a pipe for reading normally waits until a writer comes, and none does here, so a
    // plain open would block the test for good.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    EXPECT_EQ(ReadIniFileValue(path(), "LANGUAGE", "use"), std::nullopt);
    expectFailureNamesTheFile(failedWrite());
}

TEST_F(IniFileTest, FolderThatCannotBeMadeFailsTheWrite)
{
    // A plain file where the folder should be.
    QFile blocker(dir.filePath(QStringLiteral("conf")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    expectFailureNamesTheFile(failedWrite());
}

TEST_F(IniFileTest, ValueThatWouldOpenALineIsRefusedAndTheFileKept)
{
    put("[LANGUAGE]\nuse=EN.TXT\n");
    // Written as it stands, this value would end its line and add a section [Other] with a key k
    // of its own.
    expectFailureNamesTheFile(failedWrite("X\n[Other]\nk=v"));
    EXPECT_EQ(content(), QByteArray("[LANGUAGE]\nuse=EN.TXT\n"));
}

} // namespace
