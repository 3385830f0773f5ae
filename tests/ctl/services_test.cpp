#include "ctl/inventory.h"
#include "ctl/services.h"
#include "ctl/usage_error.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

ServiceTarget Target(const char *name, const char *address, std::uint16_t port)
{
    ServiceTarget target;
    target.name = QString::fromUtf8(name);
    target.address = QString::fromUtf8(address);
    target.port = port;
    return target;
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
        return;
    }
    try {
        ParseServiceText(QString::fromUtf8(c.text), "here");
        FAIL() << "took " << c.text;
    } catch (const UsageError &error) {
        EXPECT_TRUE(error.text().startsWith("here: ")) << error.what();
        // What is quoted shows no control character raw.
        for (const QChar ch : error.text())
            EXPECT_NE(ch.category(), QChar::Other_Control) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceTextTest,
    ::testing::Values(
        ServiceTextCase{"addressAlone", "10.0.0.5", Target("", "10.0.0.5", 1200)},
        ServiceTextCase{"withPort", "10.0.0.5:1201", Target("", "10.0.0.5", 1201)},
        ServiceTextCase{"hostName", "web.example.org:9", Target("", "web.example.org", 9)},
        ServiceTextCase{"hostNameEndingInADot", "web.example.org.",
                        Target("", "web.example.org.", 1200)},
        ServiceTextCase{"named", "web1=10.0.0.5:1300", Target("web1", "10.0.0.5", 1300)},
        ServiceTextCase{"nameOfEveryAllowedKind", "Eu-1_a.b=h", Target("Eu-1_a.b", "h", 1200)},
        ServiceTextCase{
            "nameOfSixtyFourCharacters",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa=h",
            Target("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "h", 1200)},
        ServiceTextCase{"nameOfSixtyFiveCharacters",
                        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa=h",
                        std::nullopt},
        ServiceTextCase{"nameWithShellSyntax", "$(touch${IFS}x)=h", std::nullopt},
        ServiceTextCase{"nameWithBraces", "a{b}=h", std::nullopt},
        ServiceTextCase{"nameWithAnEscape", "a\x1b]0;x\x07=h", std::nullopt},
        ServiceTextCase{"nameWithABidiOverride", "a\u202eb=h", std::nullopt},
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
        ServiceTextCase{"pathInAddress", "host/x", std::nullopt},
        ServiceTextCase{"underscoreInHost", "my_host:1", std::nullopt},
        ServiceTextCase{"internationalName", "bücher.test", std::nullopt},
        ServiceTextCase{"escapeInHost", "h\x1b[2J:1", std::nullopt},
        ServiceTextCase{"shortFormOfAnAddress", "127.1:1200", std::nullopt},
        ServiceTextCase{"octalLookingAddress", "010.0.0.1", std::nullopt},
        ServiceTextCase{"addressOutOfRange", "10.0.0.256", std::nullopt}),
    RowName());

TEST(ServiceNames, AreOneToSixtyFourOfLettersDigitsDotsUnderscoresAndHyphens)
{
    EXPECT_TRUE(IsServiceName(u"web1"));
    EXPECT_TRUE(IsServiceName(u"-"));
    EXPECT_FALSE(IsServiceName(u""));
    EXPECT_FALSE(IsServiceName(QString(65, u'a')));
    for (const char16_t c : {u' ', u'$', u'(', u'{', u'*', u'=', u':', u'#', u'/', u'é', u'\t'})
        EXPECT_FALSE(IsServiceName(QStringLiteral("a") + QChar(c))) << int{c};
}

TEST(HostNames, FollowWhatDnsAllows)
{
    EXPECT_TRUE(IsHostName(u"a"));
    EXPECT_TRUE(IsHostName(u"kick-eu1.example.org"));
    EXPECT_TRUE(IsHostName(u"1password.example"));
    EXPECT_TRUE(IsHostName(QString(63, u'a') + QStringLiteral(".org")));
    EXPECT_FALSE(IsHostName(QString(64, u'a') + QStringLiteral(".org"))); // a label of 64
    QString longest;
    while (longest.size() < 251)
        longest += QStringLiteral("abcd.");
    EXPECT_FALSE(IsHostName(longest + QStringLiteral("org")));
    EXPECT_FALSE(IsHostName(u"-a.org"));
    EXPECT_FALSE(IsHostName(u"a-.org"));
    EXPECT_FALSE(IsHostName(u"a..org"));
    EXPECT_FALSE(IsHostName(u"."));
    EXPECT_FALSE(IsHostName(u"10.0.0.999")); // all digits at the end: a mistyped address
}

TEST(HostNames, TakeTheLongestThatDnsAllowsAndNoLonger)
{
    // 63 + 1 + 63 + 1 + 63 + 1 + 61: the longest name, its labels as long as they may be.
    const QString longest = QString(63, u'a') + u'.' + QString(63, u'b') + u'.' +
                            QString(63, u'c') + u'.' + QString(61, u'd');
    ASSERT_EQ(longest.size(), 253);
    EXPECT_TRUE(IsHostName(longest));
    EXPECT_TRUE(IsHostName(longest + u'.')); // the root's dot is not counted
    ServiceTarget expected;
    expected.address = longest;
    expected.port = 1201;
    EXPECT_EQ(ParseServiceText(longest + QStringLiteral(":1201"), "here"), expected);
    expected.name = QStringLiteral("far");
    EXPECT_EQ(ParseServicesFile(("far=" + longest + ":1201\n").toUtf8(), "services"),
              std::vector<ServiceTarget>{expected});

    const QString tooLong = longest + u'd';
    EXPECT_FALSE(IsHostName(tooLong));
    EXPECT_FALSE(IsHostName(tooLong + u'.'));
    EXPECT_THROW(ParseServiceText(tooLong + QStringLiteral(":1201"), "here"), UsageError);
    EXPECT_THROW(ParseServicesFile(("far=" + tooLong + ":1201\n").toUtf8(), "services"),
                 UsageError);

    // A label of 63 is taken wherever it stands, one of 64 nowhere.
    for (const QString &label : {QString(63, u'a'), QString(64, u'a')}) {
        const bool taken = label.size() == 63;
        EXPECT_EQ(IsHostName(label), taken);
        EXPECT_EQ(IsHostName(QStringLiteral("x.") + label + QStringLiteral(".org")), taken);
        EXPECT_EQ(IsHostName(QStringLiteral("x.") + label), taken);
    }
}

} // namespace
