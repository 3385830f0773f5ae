// The folder the client runs in: where it was started when that holds lang/, else the install's
// data folder, found from the client's own folder.
#include "app/start_folder.h"

#include "row_name.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// What a folder holds where lang/ is looked for.
enum class Holds
{
    Nothing,
    LanguageFolder,
    LanguageFile,
    LinkToLanguageFolder,
    Missing
};

struct FolderCase
{
    const char *name;
    Holds start;
    Holds data;
    bool toData; // the client goes to the data folder
};

void PrintTo(const FolderCase &c, std::ostream *out)
{
    *out << c.name;
}

class FolderToRunInTest : public testing::TestWithParam<FolderCase>
{
};

// A folder under `root` named `name`, holding what `holds` says.
QString MakeFolder(const QTemporaryDir &root, const QString &name, Holds holds)
{
    const QString folder = root.filePath(name);
    if (holds == Holds::Missing)
        return folder;
    EXPECT_TRUE(QDir(root.path()).mkdir(name));
    const QString lang = folder + QStringLiteral("/lang");
    switch (holds) {
    case Holds::LanguageFolder:
        EXPECT_TRUE(QDir(folder).mkdir(QStringLiteral("lang")));
        break;
    case Holds::LanguageFile: {
        QFile file(lang);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        break;
    }
    case Holds::LinkToLanguageFolder:
        EXPECT_TRUE(QDir(root.path()).mkpath(name + QStringLiteral("-languages")));
        EXPECT_TRUE(QFile::link(folder + QStringLiteral("-languages"), lang));
        break;
    case Holds::Nothing:
    case Holds::Missing:
        break;
    }
    return folder;
}

TEST_P(FolderToRunInTest, StaysWithItsOwnLanguagesElseGoesToTheData)
{
    const FolderCase &c = GetParam();
    const QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString start = MakeFolder(root, QStringLiteral("start"), c.start);
    const QString data = MakeFolder(root, QStringLiteral("data"), c.data);
    EXPECT_EQ(FolderToRunIn(start, data), c.toData ? std::optional(data) : std::nullopt);
}

const FolderCase kFolderCases[] = {
    // A terminal anywhere: the installed languages.
    {"EmptyFolder", Holds::Nothing, Holds::LanguageFolder, true},
    {"FileNamedLang", Holds::LanguageFile, Holds::LanguageFolder, true},
    {"FolderGoneSinceStart", Holds::Missing, Holds::LanguageFolder, true},
    // The user's own set of language files, as before.
    {"OwnLanguageFolder", Holds::LanguageFolder, Holds::LanguageFolder, false},
    {"LinkToOwnLanguageFolder", Holds::LinkToLanguageFolder, Holds::LanguageFolder, false},
    // Not installed (a build folder): where it started, which reports what it lacks.
    {"NoDataFolder", Holds::Nothing, Holds::Missing, false},
    {"DataFolderWithoutLanguages", Holds::Nothing, Holds::Nothing, false},
    {"DataFolderWithAFileNamedLang", Holds::Nothing, Holds::LanguageFile, false},
};

INSTANTIATE_TEST_SUITE_P(Folders, FolderToRunInTest, testing::ValuesIn(kFolderCases), RowName());

TEST(FolderToRunIn, AnUnknownStartFolderIsNotTheRoot)
{
    // The working folder of a process whose folder was removed reads as empty: not "/".
    const QTemporaryDir data;
    ASSERT_TRUE(QDir(data.path()).mkdir(QStringLiteral("lang")));
    EXPECT_EQ(FolderToRunIn(QString(), data.path()), std::optional(data.path()));
    EXPECT_EQ(FolderToRunIn(data.path(), QString()), std::nullopt);
}

TEST(InstalledDataFolder, IsWhereTheInstallPutsTheLanguagesBesideThePrograms)
{
    EXPECT_EQ(InstalledDataFolder(QStringLiteral("/usr/bin")),
              QStringLiteral("/usr/share/gorvath-client"));
    EXPECT_EQ(InstalledDataFolder(QStringLiteral("/usr/local/bin")),
              QStringLiteral("/usr/local/share/gorvath-client"));
    EXPECT_EQ(InstalledDataFolder(QStringLiteral("/tmp/root/opt/gv/bin")),
              QStringLiteral("/tmp/root/opt/gv/share/gorvath-client"));
}

} // namespace
