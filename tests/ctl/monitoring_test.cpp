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

MetricsService Service(const char *name, bool up, bool running, std::optional<bool> match = {})
{
    MetricsService service;
    service.service = QString::fromLatin1(name);
    service.address = QStringLiteral("10.0.0.1:1200");
    service.up = up;
    service.running = running;
    service.rulesMatch = match;
    if (!up)
        service.failure = FailureKind::Refused;
    service.duration = std::chrono::milliseconds(250);
    return service;
}

struct Parsed
{
    QList<QByteArray> types;
    QList<QByteArray> series;
};

Parsed Parse(const QByteArray &text)
{
    Parsed parsed;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("# TYPE "))
            parsed.types.append(line.sliced(7).split(' ').value(0));
        else if (!line.startsWith('#') && !line.isEmpty())
            parsed.series.append(line);
    }
    return parsed;
}

MetricsRound Round(std::vector<MetricsService> services)
{
    MetricsRound round;
    round.watch = QStringLiteral("eu");
    round.version = QStringLiteral("1.2.0");
    round.services = std::move(services);
    round.withRules = true;
    round.duration = std::chrono::milliseconds(7093);
    round.ended = SessionOutcome::Clock::time_point(std::chrono::milliseconds(1750000000250));
    return round;
}

TEST(MetricsText, EachMetricOnceWithItsSeriesAndTwinsLeftOut)
{
    MetricsService a = Service("a", true, true, true);
    a.groups = QStringList{"eu", "web"};
    a.expectRunning = true;
    a.lastSuccess = SessionOutcome::Clock::time_point(std::chrono::milliseconds(1750000000125));
    const MetricsRound round =
        Round({a, Service("b", false, false), Service("a", true, false, false),
               Service("c", true, false, false)});
    const QByteArray text = MetricsText(round);
    const Parsed parsed = Parse(text);
    EXPECT_EQ(parsed.types,
              (QList<QByteArray>{"gorvath_up", "gorvath_running", "gorvath_rules_match",
                                 "gorvath_expected_running", "gorvath_failure",
                                 "gorvath_service_duration_seconds",
                                 "gorvath_last_success_timestamp_seconds", "gorvath_service_info",
                                 "gorvath_last_round_timestamp_seconds",
                                 "gorvath_run_duration_seconds", "gorvath_build_info"}));
    // The second "a" would be the first one's series twice, which a scrape refuses whole; "b"
    // did not answer, so it has no running state and no rules, and has its failure instead.
    const QByteArray a_ = "{watch=\"eu\",service=\"a\"}";
    const QByteArray b_ = "{watch=\"eu\",service=\"b\"}";
    const QByteArray c_ = "{watch=\"eu\",service=\"c\"}";
    EXPECT_EQ(parsed.series,
              (QList<QByteArray>{
                  "gorvath_up" + a_ + " 1",
                  "gorvath_up" + b_ + " 0",
                  "gorvath_up" + c_ + " 1",
                  "gorvath_running" + a_ + " 1",
                  "gorvath_running" + c_ + " 0",
                  "gorvath_rules_match" + a_ + " 1",
                  "gorvath_rules_match" + c_ + " 0",
                  "gorvath_expected_running" + a_ + " 1",
                  "gorvath_failure{watch=\"eu\",service=\"b\",kind=\"refused\"} 1",
                  "gorvath_service_duration_seconds" + a_ + " 0.250",
                  "gorvath_service_duration_seconds" + b_ + " 0.250",
                  "gorvath_service_duration_seconds" + c_ + " 0.250",
                  "gorvath_last_success_timestamp_seconds" + a_ + " 1750000000.125",
                  "gorvath_service_info{watch=\"eu\",service=\"a\",address=\"10.0.0.1:1200\","
                  "groups=\"eu,web\"} 1",
                  "gorvath_service_info{watch=\"eu\",service=\"b\",address=\"10.0.0.1:1200\","
                  "groups=\"\"} 1",
                  "gorvath_service_info{watch=\"eu\",service=\"c\",address=\"10.0.0.1:1200\","
                  "groups=\"\"} 1",
                  "gorvath_last_round_timestamp_seconds{watch=\"eu\"} 1750000000.250",
                  "gorvath_run_duration_seconds{watch=\"eu\"} 7.093",
                  "gorvath_build_info{watch=\"eu\",version=\"1.2.0\"} 1",
              }));
    EXPECT_TRUE(text.endsWith("\n# EOF\n"));

    // Without the desired rules, an expectation, a failure or an answer: none of their series.
    MetricsRound plain = Round({Service("c", true, false)});
    plain.withRules = false;
    plain.interval = std::chrono::seconds(60);
    const Parsed few = Parse(MetricsText(plain));
    EXPECT_EQ(few.types, (QList<QByteArray>{
                             "gorvath_up", "gorvath_running", "gorvath_service_duration_seconds",
                             "gorvath_service_info", "gorvath_last_round_timestamp_seconds",
                             "gorvath_run_duration_seconds", "gorvath_watch_interval_seconds",
                             "gorvath_build_info"}));
    EXPECT_TRUE(few.series.contains("gorvath_watch_interval_seconds{watch=\"eu\"} 60.000"));
}

TEST(MetricsText, ALastSuccessOutlivesTheRoundsThatFail)
{
    MetricsService service;
    RuleConfiguration desired;
    SessionOutcome answered;
    answered.fetched = RuleConfiguration{};
    answered.fetched->running = 1;
    answered.time = SessionOutcome::Clock::time_point(std::chrono::seconds(1000));
    answered.duration = std::chrono::milliseconds(1500);
    RecordOutcome(service, answered, &desired);
    EXPECT_TRUE(service.up);
    EXPECT_TRUE(service.running);
    EXPECT_EQ(service.rulesMatch, std::optional<bool>(true));
    EXPECT_EQ(service.failure, std::nullopt);

    SessionOutcome failed;
    failed.failure = FailureKind::TimedOut;
    failed.time = SessionOutcome::Clock::time_point(std::chrono::seconds(1060));
    RecordOutcome(service, failed, &desired);
    EXPECT_FALSE(service.up);
    EXPECT_EQ(service.rulesMatch, std::nullopt);
    EXPECT_EQ(service.failure, std::optional(FailureKind::TimedOut));
    EXPECT_EQ(service.lastSuccess, answered.time);
    EXPECT_EQ(service.duration, std::chrono::nanoseconds(0));
}

TEST(WatchLabel, IsTheNameGivenElseTheFilesElseTheAddress)
{
    Invocation invocation;
    EXPECT_EQ(WatchLabel(invocation), "gorvath-ctl");
    invocation.listen = QStringLiteral("127.0.0.1:9120");
    EXPECT_EQ(WatchLabel(invocation), "127.0.0.1:9120");
    invocation.textFile = QStringLiteral("/var/lib/node-exporter/gorvath-eu.prom");
    EXPECT_EQ(WatchLabel(invocation), "gorvath-eu");
    invocation.textFile = QStringLiteral("/srv/metrics.txt");
    EXPECT_EQ(WatchLabel(invocation), "metrics.txt");
    invocation.watchName = QStringLiteral("eu");
    EXPECT_EQ(WatchLabel(invocation), "eu");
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
