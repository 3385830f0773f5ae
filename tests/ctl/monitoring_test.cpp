#include "ctl/check.h"
#include "ctl/metrics.h"

#include "row_name.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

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

MetricsSample Sample(const char *service, bool up, bool running, std::optional<bool> match = {})
{
    return {QString::fromLatin1(service), QStringLiteral("10.0.0.1:1200"), up, running, match};
}

TEST(MetricsText, EachMetricOnceWithItsSeriesAndTwinsLeftOut)
{
    const std::vector<MetricsSample> samples{
        Sample("a", true, true, true), Sample("b", false, false), Sample("a", true, false, false),
        Sample("c", true, false, false)};
    const QByteArray text = MetricsText(samples, true, std::chrono::milliseconds(7093));
    const QList<QByteArray> lines = text.split('\n');
    QList<QByteArray> series;
    QList<QByteArray> types;
    for (const QByteArray &line : lines) {
        if (line.startsWith("# TYPE "))
            types.append(line);
        else if (!line.startsWith('#') && !line.isEmpty())
            series.append(line);
    }
    EXPECT_EQ(types, (QList<QByteArray>{"# TYPE gorvath_up gauge", "# TYPE gorvath_running gauge",
                                        "# TYPE gorvath_rules_match gauge",
                                        "# TYPE gorvath_run_duration_seconds gauge"}));
    // The second "a" would be the first one's series twice, which a scrape refuses whole; "b"
    // did not answer, so it has no running state and no rules.
    EXPECT_EQ(series,
              (QList<QByteArray>{"gorvath_up{service=\"a\",address=\"10.0.0.1:1200\"} 1",
                                 "gorvath_up{service=\"b\",address=\"10.0.0.1:1200\"} 0",
                                 "gorvath_up{service=\"c\",address=\"10.0.0.1:1200\"} 1",
                                 "gorvath_running{service=\"a\",address=\"10.0.0.1:1200\"} 1",
                                 "gorvath_running{service=\"c\",address=\"10.0.0.1:1200\"} 0",
                                 "gorvath_rules_match{service=\"a\",address=\"10.0.0.1:1200\"} 1",
                                 "gorvath_rules_match{service=\"c\",address=\"10.0.0.1:1200\"} 0",
                                 "gorvath_run_duration_seconds 7.093"}));
    EXPECT_TRUE(text.endsWith("\n# EOF\n"));
    EXPECT_FALSE(MetricsText(samples, false, {}).contains("gorvath_rules_match"));
}

TEST(ReplaceFileWhole, ReplacesTheFileAndLeavesNothingElse)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("gorvath.prom");
    EXPECT_EQ(ReplaceFileWhole(path, "first\n"), QString());
    EXPECT_EQ(ReplaceFileWhole(path, "second\n"), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second\n");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"gorvath.prom"});

    const QString why = ReplaceFileWhole(folder.filePath("gone/gorvath.prom"), "x");
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(QFile::exists(folder.filePath("gone/gorvath.prom")));
}

} // namespace
