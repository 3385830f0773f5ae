// Reading a small file whole: what each kind of path gives, the cap, and a file swapped for
// something else between the look at its name and its opening.
#include "common/plain_file.h"

#include "row_name.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <ostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PlainFileTest : public testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &content) const
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QTemporaryDir folder;
};

TEST_F(PlainFileTest, ReadsAPlainFileWholeByteForByte)
{
    const QByteArray content("a\0b\r\n\xFF", 6);
    const PlainFile file = ReadPlainFile(write("f.txt", content), 100, false);
    EXPECT_EQ(file.state, PlainFileState::Read);
    EXPECT_EQ(file.content, content.toStdString());
}

TEST_F(PlainFileTest, StopsAtTheFirstNulWhenAsked)
{
    // What follows the NUL counts neither in the text nor against the cap.
    const QByteArray content = "ab" + QByteArray(1, '\0') + QByteArray(200000, 'x');
    const PlainFile file = ReadPlainFile(write("f.txt", content), 10, true);
    EXPECT_EQ(file.state, PlainFileState::Read);
    EXPECT_EQ(file.content, "ab");
}

TEST_F(PlainFileTest, MoreThanTheCapIsTooLarge)
{
    const QString path = write("f.txt", QByteArray(100001, 'x'));
    EXPECT_EQ(ReadPlainFile(path, 100000, false).state, PlainFileState::TooLarge);
    EXPECT_EQ(ReadPlainFile(path, 100001, false).state, PlainFileState::Read);
}

TEST_F(PlainFileTest, WhatIsNoPlainFileIsNeverOpened)
{
    EXPECT_EQ(ReadPlainFile(folder.filePath("missing"), 10, false).state, PlainFileState::Missing);
    EXPECT_EQ(ReadPlainFile(folder.path(), 10, false).state, PlainFileState::Folder);
    // A pipe with no writer: opening it would wait for ever.
    const QString pipe = folder.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(ReadPlainFile(pipe, 10, false).state, PlainFileState::NotPlainFile);
    EXPECT_EQ(ReadPlainFile("/dev/zero", 10, false).state, PlainFileState::NotPlainFile);
}

// What takes the place of a plain file after its name was looked at, and what reading it gives.
struct Swap
{
    const char *name;
    std::function<void(const QByteArray &path)> swap;
    PlainFileState state;
};

void PrintTo(const Swap &swap, std::ostream *out)
{
    *out << swap.name;
}

class PlainFileSwapTest : public PlainFileTest, public testing::WithParamInterface<Swap>
{
};

TEST_P(PlainFileSwapTest, WhatWasOpenedIsCheckedAndNeverWaitedFor)
{
    const QString path = write("f.txt", "text");
    SetPlainFileSwapPoint([](const QString &checked) {
        const QByteArray name = QFile::encodeName(checked);
        ASSERT_EQ(::unlink(name.constData()), 0);
        GetParam().swap(name);
    });
    const auto restore = qScopeGuard([] { SetPlainFileSwapPoint({}); });

    auto reading = std::async(std::launch::async, [&] { return ReadPlainFile(path, 100, false); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let an open that waits for a pipe's writer go: a writer comes and leaves at once.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        reading.wait();
        FAIL() << "the read waited for what took the file's place";
    }
    EXPECT_EQ(reading.get().state, GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    PlainFile, PlainFileSwapTest,
    testing::Values(
        Swap{"pipe", [](const QByteArray &path) { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); },
             PlainFileState::NotPlainFile},
        Swap{"link_to_a_device",
             [](const QByteArray &path) { ASSERT_EQ(::symlink("/dev/zero", path.constData()), 0); },
             PlainFileState::NotPlainFile},
        Swap{"folder",
             [](const QByteArray &path) { ASSERT_EQ(::mkdir(path.constData(), 0700), 0); },
             PlainFileState::Folder},
        Swap{"nothing", [](const QByteArray &) {}, PlainFileState::Missing}),
    RowName());

} // namespace
