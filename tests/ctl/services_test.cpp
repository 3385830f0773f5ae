#include "ctl/services.h"
#include "ctl/usage_error.h"

#include "row_name.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

ServiceTarget Target(const char *name, const char *address, std::uint16_t port)
{
    return {QString::fromUtf8(name), QString::fromUtf8(address), port};
}

struct ServiceTextCase
{
    std::string name;
    const char *text;
    std::optional<ServiceTarget> expected; // nothing: refused
};

class ServiceTextTest : public ::testing::TestWithParam<ServiceTextCase>
{
};

TEST_P(ServiceTextTest, ReadsOrRefuses)
{
    const ServiceTextCase &c = GetParam();
    if (c.expected) {
        EXPECT_EQ(ParseServiceText(QString::fromUtf8(c.text), "here"), *c.expected);
    } else {
        EXPECT_THROW(ParseServiceText(QString::fromUtf8(c.text), "here"), UsageError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceTextTest,
    ::testing::Values(
        ServiceTextCase{"addressAlone", "10.0.0.5", Target("", "10.0.0.5", 1200)},
        ServiceTextCase{"withPort", "10.0.0.5:1201", Target("", "10.0.0.5", 1201)},
        ServiceTextCase{"hostName", "web.example.org:9", Target("", "web.example.org", 9)},
        ServiceTextCase{"named", "web1=10.0.0.5:1300", Target("web1", "10.0.0.5", 1300)},
        ServiceTextCase{"namedBlanksAround", " web1 = host ", Target("web1", "host", 1200)},
        ServiceTextCase{"internationalName", "bücher.test", Target("", "bücher.test", 1200)},
        ServiceTextCase{"portZero", "host:0", std::nullopt},
        ServiceTextCase{"portTooLarge", "host:65536", std::nullopt},
        ServiceTextCase{"portSigned", "host:+12", std::nullopt},
        ServiceTextCase{"portEmpty", "host:", std::nullopt},
        ServiceTextCase{"noAddress", ":1200", std::nullopt},
        ServiceTextCase{"nameOnly", "web1=", std::nullopt},
        ServiceTextCase{"emptyName", "=host", std::nullopt},
        ServiceTextCase{"blankInAddress", "my host", std::nullopt},
        ServiceTextCase{"ipv6", "::1", std::nullopt},
        ServiceTextCase{"looksLikeAnOption", "-x", std::nullopt},
        ServiceTextCase{"pathInAddress", "host/x", std::nullopt}),
    RowName());

TEST(ServicesFile, IgnoresBlanksAndCommentsAndKeepsTheOrder)
{
    const QByteArray content = "# the fleet\r\n"
                               "\n"
                               "web1=10.0.0.5          # the first\r\n"
                               "   10.0.0.6:1300\n"
                               "db=db.internal:1250";
    const std::vector<ServiceTarget> services = ParseServicesFile(content, "fleet");
    EXPECT_EQ(services, (std::vector<ServiceTarget>{Target("web1", "10.0.0.5", 1200),
                                                    Target("", "10.0.0.6", 1300),
                                                    Target("db", "db.internal", 1250)}));
}

TEST(ServicesFile, NamesTheLineItCannotRead)
{
    try {
        ParseServicesFile("a=1.2.3.4\n\nb=host:99999\n", "fleet");
        FAIL() << "read a port out of range";
    } catch (const UsageError &error) {
        EXPECT_TRUE(error.text().startsWith("fleet:3: ")) << error.what();
    }
}

TEST(ServicesFile, RefusesANameGivenTwiceAndTextThatIsNotUtf8)
{
    try {
        ParseServicesFile("a=1.2.3.4\nb=host\na=other\n", "fleet");
        FAIL() << "took a NAME twice";
    } catch (const UsageError &error) {
        EXPECT_TRUE(error.text().startsWith("fleet:3: ")) << error.what();
        EXPECT_TRUE(error.text().contains("line 1")) << error.what();
    }
    EXPECT_THROW(ParseServicesFile("a=h\xE9llo\n", "fleet"), UsageError);
}

class SelectServicesTest : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QString missing() const { return m_dir.filePath("none"); }

    QTemporaryDir m_dir;
};

TEST_F(SelectServicesTest, NamesAreLookedUpAndAddressesTakenAsGiven)
{
    const QString file = write("services", "web1=10.0.0.5\nweb2=10.0.0.6:1300\n");
    // -s picks from the default file, in the order given, a NAME or an address.
    EXPECT_EQ(
        SelectServices({"web2", "10.0.0.9", "web1"}, {}, file),
        (std::vector<ServiceTarget>{Target("web2", "10.0.0.6", 1300), Target("", "10.0.0.9", 1200),
                                    Target("web1", "10.0.0.5", 1200)}));
    // Without -s, every service of the file.
    EXPECT_EQ(SelectServices({}, {}, file).size(), 2u);
    // A NAME the file does not know is an address.
    EXPECT_EQ(SelectServices({"web3"}, {}, file),
              (std::vector<ServiceTarget>{Target("", "web3", 1200)}));
}

TEST_F(SelectServicesTest, FilesGivenTakeThePlaceOfTheDefaultOne)
{
    const QString fallback = write("default", "web1=10.0.0.5\n");
    const QString a = write("a", "x=1.1.1.1\n");
    const QString b = write("b", "y=2.2.2.2\n");
    EXPECT_EQ(
        SelectServices({}, {a, b}, fallback),
        (std::vector<ServiceTarget>{Target("x", "1.1.1.1", 1200), Target("y", "2.2.2.2", 1200)}));
    // "web1" is a NAME only in the default file, which is not read.
    EXPECT_EQ(SelectServices({"web1"}, {a}, fallback).front().name, QString());
    // A NAME in two files is refused.
    const QString again = write("again", "x=3.3.3.3\n");
    EXPECT_THROW(SelectServices({}, {a, again}, fallback), UsageError);
}

TEST_F(SelectServicesTest, NothingToWorkOnIsAUsageError)
{
    EXPECT_THROW(SelectServices({}, {}, missing()), UsageError);
    EXPECT_THROW(SelectServices({}, {}, write("empty", "# none yet\n")), UsageError);
    EXPECT_THROW(SelectServices({"web1"}, {missing()}, {}), UsageError);
    EXPECT_THROW(SelectServices({}, {m_dir.path()}, {}), UsageError);
}

TEST(DefaultServicesFile, IsInTheUsersConfigurationFolder)
{
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(DefaultServicesFilePath(), "/somewhere/config/gorvath-client/services");
    qputenv("XDG_CONFIG_HOME", before);
}

} // namespace
