#include "ctl/passwords.h"
#include "ctl/usage_error.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class PasswordFileTest : public ::testing::Test
{
protected:
    QString write(const QByteArray &content, mode_t mode = 0600)
    {
        const QString path = m_dir.filePath(QString::number(++m_files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

TEST_F(PasswordFileTest, TheFirstLineAsItsExactBytes)
{
    // The rule itself is common/password_file.h's; here, that the tool reads by it.
    EXPECT_EQ(ReadPasswordFile(write("s\xE9same\r\n")), "s\xE9same");
    EXPECT_EQ(ReadPasswordFile(write(" pw \nsecond line\n")), " pw ");
    EXPECT_EQ(ReadPasswordFile(write("\n")), "");
    EXPECT_EQ(ReadPasswordFile(write("a#b;c\tz\n", 0400)), "a#b;c\tz");
}

TEST_F(PasswordFileTest, RefusedWhenGroupOrOthersCanReadIt)
{
    for (const mode_t mode : {0640, 0604, 0644, 0660}) {
        try {
            ReadPasswordFile(write("pw\n", mode));
            ADD_FAILURE() << "read a file of mode " << std::oct << mode;
        } catch (const UsageError &error) {
            EXPECT_TRUE(error.text().contains("chmod go-r")) << error.what();
            EXPECT_FALSE(error.text().contains("pw\n"));
        }
    }
    // Writable by the group, but not readable: nobody else learns the password.
    EXPECT_EQ(ReadPasswordFile(write("pw\n", 0620)), "pw");
}

TEST_F(PasswordFileTest, OnlyAPlainFileOfAPasswordsSize)
{
    EXPECT_THROW(ReadPasswordFile(m_dir.filePath("missing")), UsageError);
    EXPECT_THROW(ReadPasswordFile(m_dir.path()), UsageError);
    EXPECT_THROW(ReadPasswordFile(write(QByteArray(5000, 'x'))), UsageError);
    // A pipe with no writer would block a reader for good; it is refused at once.
    const QString fifo = m_dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THROW(ReadPasswordFile(fifo), UsageError);
}

TEST(PasswordBytes, AreWindows1252)
{
    EXPECT_EQ(PasswordBytes(QStringLiteral(u"sésame €"), "typed"), "s\xE9same \x80");
    try {
        PasswordBytes(QStringLiteral(u"zq\u0100xj"), "GORVATH_PASSWORD");
        FAIL() << "took a character outside the code page";
    } catch (const UsageError &error) {
        EXPECT_TRUE(error.text().contains("GORVATH_PASSWORD")) << error.what();
        EXPECT_FALSE(error.text().contains("zq")) << "the password shows in " << error.what();
    }
}

} // namespace
