// The language name in the preferences file: where the file is, what is read, and which name
// closing stores.
#include "app/preferences.h"
#include "common/ini_file.h"
#include "i18n/language_text.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>
#include <ostream>
#include <string>

namespace {

// Missing parent folders are made first, because opening a file for writing does not create them.
// The ASSERT macros leave only this function: a failed write marks the test as failed, but the
// caller runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

TEST(PreferencesFilePath, IsTheBareNameInTheUsersConfigurationFolder)
{
    QTemporaryDir config;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    // The variable belongs to the whole process, so it is changed just for the call and put back
    // before the check.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString path = PreferencesFilePath();
    qputenv("XDG_CONFIG_HOME", previous);
    EXPECT_EQ(path, config.filePath(QStringLiteral("Orlenta.ini")));
}

struct NameCase
{
    const char *name;
    std::optional<QByteArray> file; // no value: no file at all
    Bytes expected;
};

// GoogleTest finds this overload through the argument's type and prints the row's name in place of
// the struct's raw bytes.
void PrintTo(const NameCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReadLanguageNameTest : public testing::TestWithParam<NameCase>
{
};

// A row without a value writes nothing, so the path then names no file in a fresh, empty folder. A
// row with an empty value does write its file.
TEST_P(ReadLanguageNameTest, GivesTheStoredNameOrTheDefault)
{
    QTemporaryDir config;
    const QString path = config.filePath(QStringLiteral("Orlenta.ini"));
    if (GetParam().file)
        writeFile(path, *GetParam().file);
    EXPECT_EQ(ReadLanguageNameFrom(path), GetParam().expected);
}

// Section and key match in any case, while the value keeps its own. A key with an empty value
// gives "", and only a missing key or file gives EN.TXT. The long value has 2047 + 3 = 2050 bytes;
// its different last letters show that exactly "bcd" is cut.
const NameCase kNameCases[] = {
    {"NoFile", std::nullopt, "EN.TXT"},
    {"Stored", QByteArray("[LANGUAGE]\nuse=FR.txt\n"), "FR.txt"},
    {"MixedCase", QByteArray("[Language]\nUSE=FR.txt\n"), "FR.txt"},
    {"KeyInAnotherSectionOnly", QByteArray("[OTHER]\nuse=FR.txt\n"), "EN.TXT"},
    {"EmptyValueIsTaken", QByteArray("[LANGUAGE]\nuse=\n"), ""},
    {"LongValueCut", "[LANGUAGE]\nuse=" + QByteArray(2047, 'a') + "bcd\n", Bytes(2047, 'a')},
    {"ValueOfExactlyTheLimit", "[LANGUAGE]\nuse=" + QByteArray(2047, 'a') + "\n", Bytes(2047, 'a')},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadLanguageNameTest, testing::ValuesIn(kNameCases), RowName());

TEST(ReadLanguageName, FolderInPlaceOfTheFileGivesTheDefault)
{
    QTemporaryDir config;
    const QString path = config.filePath(QStringLiteral("Orlenta.ini"));
    // A folder takes the file's name, so the path exists but cannot be read as a file.
    QDir().mkpath(path);
    EXPECT_EQ(ReadLanguageNameFrom(path), "EN.TXT");
}

// A working folder with lang/EN.TXT and lang/FR.txt, and a folder elsewhere.
class LanguageNameToStoreTest : public testing::Test
{
protected:
    // The function under test is given no language folder, so the working folder is moved to where
    // "lang" holds these two files.
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        writeFile(work.filePath(QStringLiteral("lang/EN.TXT")), "en;text");
        writeFile(work.filePath(QStringLiteral("lang/FR.txt")), "fr;texte");
    }
    // This runs before the members are destroyed, so the process has left the temporary folder by
    // the time it is removed.
    void TearDown() override { QDir::setCurrent(previous); }

    QString elsewhere(const QString &name, const QByteArray &content)
    {
        const QString path = other.filePath(name);
        writeFile(path, content);
        return path;
    }
    // Only builds the path; a test that needs another file there must write it.
    QString inLang(const QString &name) const
    {
        return work.filePath(QStringLiteral("lang/") + name);
    }

    QTemporaryDir work;
    QTemporaryDir other;
    QString previous;
};

TEST_F(LanguageNameToStoreTest, NoChoiceKeepsTheNameReadAtStart)
{
    EXPECT_EQ(LanguageNameToStore("FR.txt", std::nullopt, NormaliseLanguageText("fr;texte")),
              "FR.txt");
    // Even one that start-up could not load: the language folder may just be elsewhere today.
    EXPECT_EQ(LanguageNameToStore("XX.txt", std::nullopt, "Memo1"), "XX.txt");
}

TEST_F(LanguageNameToStoreTest, ChoiceFromTheLanguageFolderIsStored)
{
    EXPECT_EQ(LanguageNameToStore("EN.TXT", LanguageChoice{"FR.txt", inLang("FR.txt")},
                                  NormaliseLanguageText("fr;texte")),
              "FR.txt");
}

// The text in effect differs from the file's "fr;texte", but the chosen path is the folder's own
// file, and that is enough.
TEST_F(LanguageNameToStoreTest, ChoiceEditedSinceItWasLoadedIsStillTheSameFile)
{
    EXPECT_EQ(LanguageNameToStore("EN.TXT", LanguageChoice{"FR.txt", inLang("FR.txt")},
                                  NormaliseLanguageText("fr;older text")),
              "FR.txt");
}

// The folder has no DE.txt for the stored name to lead to, so the name read at start is kept.
TEST_F(LanguageNameToStoreTest, ChoiceFromElsewhereThatTheFolderLacksIsNotStored)
{
    const QString chosen = elsewhere(QStringLiteral("DE.txt"), "de;text");
    EXPECT_EQ(LanguageNameToStore("EN.TXT", LanguageChoice{"DE.txt", chosen},
                                  NormaliseLanguageText("de;text")),
              "EN.TXT");
}

// Storing FR.txt here would name the folder's "fr;texte", not the text the user chose.
TEST_F(LanguageNameToStoreTest, ChoiceFromElsewhereNamedLikeAnotherLanguageIsNotStored)
{
    const QString chosen = elsewhere(QStringLiteral("FR.txt"), "my;own;french");
    EXPECT_EQ(LanguageNameToStore("EN.TXT", LanguageChoice{"FR.txt", chosen},
                                  NormaliseLanguageText("my;own;french")),
              "EN.TXT");
}

// The path lies outside the folder, but lang/FR.txt holds the same text, so its name stands for
// the same language.
TEST_F(LanguageNameToStoreTest, CopyOfTheFolderFileChosenElsewhereIsStored)
{
    const QString chosen = elsewhere(QStringLiteral("FR.txt"), "fr;texte");
    EXPECT_EQ(LanguageNameToStore("EN.TXT", LanguageChoice{"FR.txt", chosen},
                                  NormaliseLanguageText("fr;texte")),
              "FR.txt");
}

TEST_F(LanguageNameToStoreTest, LaterChoiceThatFailedToLoadDoesNotHideTheLanguageInEffect)
{
    // FR.txt was loaded from the menu; a later choice of a broken file left its path in the
    // dialog while French stayed in effect.
    const QString broken = other.filePath(QStringLiteral("missing.txt"));
    // The path names a file that was never created, so the match rests on the name and the text in
    // effect.
    EXPECT_EQ(LanguageNameToStore("EN.TXT", LanguageChoice{"FR.txt", broken},
                                  NormaliseLanguageText("fr;texte")),
              "FR.txt");
}

TEST_F(LanguageNameToStoreTest, NameReadAtStartThatCannotBeWrittenBackIsLeftAsItStands)
{
    // Nothing is stored: the file keeps its line exactly as the user left it.
    for (const Bytes &name : {Bytes("FR.txt\r"), Bytes(2046, 'a') + ' ', Bytes(" FR.txt")}) {
        // The second name has 2046 + 1 = 2047 bytes, a length that can still be read, so its final
        // space is what rules it out.
        EXPECT_EQ(LanguageNameToStore(name, std::nullopt, "Memo1"), std::nullopt) << name;
        // The choice's path and text are good, but its name holds a line break. The fallback, the
        // name read at start, cannot be written either, which leaves nothing to store.
        EXPECT_EQ(LanguageNameToStore(name, LanguageChoice{"a\nb.txt", inLang("FR.txt")},
                                      NormaliseLanguageText("fr;texte")),
                  std::nullopt)
            << name;
    }
}

TEST_F(LanguageNameToStoreTest, NameThatWouldNotReadBackIsNotStored)
{
    // These files exist with the text in effect, so only their names can rule the choices out. The
    // empty name has no file: its path is the language folder itself. Here EN.TXT can be written,
    // so it is the result rather than no value.
    writeFile(inLang(QStringLiteral("FR.txt ")), "fr;texte");
    writeFile(inLang(QStringLiteral("a\nb.txt")), "fr;texte");
    for (const Bytes &name : {Bytes("FR.txt "), Bytes("a\nb.txt"), Bytes()}) {
        EXPECT_EQ(LanguageNameToStore("EN.TXT",
                                      LanguageChoice{name, inLang(QString::fromLatin1(name))},
                                      NormaliseLanguageText("fr;texte")),
                  "EN.TXT")
            << name;
    }
}

} // namespace
