// Reading a small file whole: what each kind of path gives, and the cap.
#include "common/plain_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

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

} // namespace
