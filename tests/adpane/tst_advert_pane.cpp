// The advertisement pane against its real process (gorvath-advert-pane, with a real web engine)
// and a loopback HTTP server: the page is requested at start-up and on every tick of Timer4,
// nothing of the page's or of the pane process's fate reaches the program's error box, and the
// pane's process does not outlive the window.
#include "adpane/advert_browser.h"
#include "adpane/x11_pane_token.h"
#include "advert_pane_support.h"
#include "app/tform1.h"
#include "test_paths.h"
#include "test_support.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace {

// A page of one colour, edge to edge, to find on screen.
const QColor kPageColour(0x1e, 0x90, 0xff);
const QByteArray kColouredPage = "<html><head><title>Pub</title><style>html, body { margin: 0; "
                                 "background: #1e90ff; }</style></head><body></body></html>";

const QProcess *paneOf(const TestWindow &w)
{
    return w.form->CppWebBrowser1->paneProcess();
}

// A process that has ended, even if nobody has reaped it yet, is no longer running.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) != "Z";
}

// A feature that the web engine turns off on purpose, in every version this builds with:
// enabling it draws a warning from the engine that names it.
constexpr char kFeatureTurnedOff[] = "BackgroundFetch";

// The pane's program on its own, run as the client runs it but with an engine warning
// provoked, navigated once to `address`; its standard error once it has ended. Each message of
// Qt's logging there is led by its type ("[warning] ..."). `loggingRules` is QT_LOGGING_RULES;
// empty, there are none, as in a user's terminal.
QByteArray runPaneAlone(const QUrl &address, const std::function<bool()> &loaded,
                        const QByteArray &loggingRules)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!loggingRules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(loggingRules));
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                       QStringLiteral("[%{type}] %{category}: %{message}"));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                       environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")) +
                           QStringLiteral(" --enable-features=") +
                           QLatin1String(kFeatureTurnedOff));
    StandalonePane pane;
    if (!pane.start(QString::fromUtf8(kAdvertPaneProgram), environment))
        return "(the pane did not start)";
    pane.navigate(address);
    if (!QTest::qWaitFor(loaded, kEngineTimeout))
        return "(the page was never requested)";
    pane.closeLine();
    if (!pane.process.waitForFinished(kEngineTimeout))
        pane.process.kill();
    return pane.process.readAllStandardError();
}

// A line of the warning that runPaneAlone provokes.
QString provokedWarning()
{
    return QStringLiteral("^\\[warning\\] .*") + QLatin1String(kFeatureTurnedOff);
}

bool anyLineMatches(const QByteArray &text, const QRegularExpression &pattern)
{
    const QList<QByteArray> lines = text.split('\n');
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QByteArray &line) {
        return pattern.match(QString::fromLocal8Bit(line)).hasMatch();
    });
}

// Under X11 the pane's process draws with the system's OpenGL driver, which is unloaded when
// the process ends, before a sanitizer build's leak check: what the driver kept until then looks
// lost and, its library gone, cannot be named in a suppression. So the pane's processes that a
// test starts until the guard goes run without the leak check (the offscreen tests check them);
// this process, which does the embedding, keeps it.
auto PaneWithoutLeakCheck()
{
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    if (!sanitizerOptions.isEmpty())
        qputenv("ASAN_OPTIONS", sanitizerOptions + ":detect_leaks=0");
    return qScopeGuard([sanitizerOptions] {
        if (!sanitizerOptions.isEmpty())
            qputenv("ASAN_OPTIONS", sanitizerOptions);
    });
}

} // namespace

class AdvertPaneTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageIsRequestedAtStartUpAndOnEveryTick();
    void failedCreationSkipsTheFirstLoadUntilTheTick();
    void serverDownShowsNoErrorBoxAndTheTickTriesAgain();
    void missingPaneProgramShowsNoErrorBoxAndTheTickTriesAgain();
    void killedPaneIsStartedAgainAtTheNextTick();
    void paneRefusedAsRootIsNotStartedAgainAndSaysWhyOnce();
    void paneKeepsTheEngineWarningsAndDropsItsChatter_data();
    void paneKeepsTheEngineWarningsAndDropsItsChatter();
    void paneWarningsReachTheClientsStandardError();
    void closingTheWindowEndsThePaneAndItsHelpers();
    void pageInTheSandboxDrawsWithTheSystemsFontsQuietly();
    void pageIsEmbeddedInThePaneOnX11();

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<ScratchFolder> m_folder;
};

void AdvertPaneTest::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    m_folder = std::make_unique<ScratchFolder>();
    SetAdvertPaneProgram(QString::fromUtf8(kAdvertPaneProgram));
}

void AdvertPaneTest::cleanup()
{
    SetAdvertisementAddress(QUrl());
    SetAdvertPaneProgram(QString());
    m_folder.reset();
    m_config.reset();
}

void AdvertPaneTest::pageIsRequestedAtStartUpAndOnEveryTick()
{
    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    QSignalSpy ticks(w.form->Timer4, &QTimer::timeout);
    QSignalSpy starts(paneOf(w), &QProcess::started);
    std::vector<qsizetype> ticksAtRequest;
    server.onPageRequest = [&] { ticksAtRequest.push_back(ticks.count()); };

    // Nothing of the pane starts before the window is drawn.
    QCoreApplication::processEvents();
    QCOMPARE(paneOf(w)->state(), QProcess::NotRunning);

    w.form->show();
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 1, kEngineTimeout);
    tickOnce(*w.form);
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 2, kEngineTimeout);
    tickOnce(*w.form);
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 3, kEngineTimeout);
    // One request before any tick, then one per tick, all from the one process.
    QCOMPARE(ticksAtRequest, (std::vector<qsizetype>{0, 1, 2}));
    QCOMPARE(starts.count(), 1);
    QCOMPARE(paneOf(w)->state(), QProcess::Running);
    QVERIFY(w.prompts.errors.empty());
}

void AdvertPaneTest::failedCreationSkipsTheFirstLoadUntilTheTick()
{
    // No language file: the creation step fails before its last step.
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    QCOMPARE(w.prompts.errors.size(), 1u);
    QSignalSpy ticks(w.form->Timer4, &QTimer::timeout);
    std::vector<qsizetype> ticksAtRequest;
    server.onPageRequest = [&] { ticksAtRequest.push_back(ticks.count()); };

    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    // Drawing the pane is what would start a pending load; nothing is pending.
    w.form->grab();
    QCoreApplication::processEvents();
    QCOMPARE(paneOf(w)->state(), QProcess::NotRunning);

    tickOnce(*w.form);
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 1, kEngineTimeout);
    QCOMPARE(ticksAtRequest, std::vector<qsizetype>{1});
    QCOMPARE(w.prompts.errors.size(), 1u);
}

void AdvertPaneTest::serverDownShowsNoErrorBoxAndTheTickTriesAgain()
{
    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    // The page's server is down: it hangs up on every connection, and counts them, so that the
    // test knows each failed load has happened before it goes on.
    QTcpServer down;
    QVERIFY(down.listen(QHostAddress::LocalHost));
    int attempts = 0;
    connect(&down, &QTcpServer::newConnection, &down, [&] {
        while (QTcpSocket *socket = down.nextPendingConnection()) {
            ++attempts;
            socket->abort();
            socket->deleteLater();
        }
    });
    const quint16 port = down.serverPort();
    SetAdvertisementAddress(QUrl(QStringLiteral("http://127.0.0.1:%1/pub.html").arg(port)));
    TestWindow w;
    QSignalSpy starts(paneOf(w), &QProcess::started);
    w.form->show();
    QTRY_COMPARE_WITH_TIMEOUT(starts.count(), 1, kEngineTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(attempts >= 1, kEngineTimeout);
    const int failedAtStart = attempts;
    tickOnce(*w.form);
    QTRY_VERIFY_WITH_TIMEOUT(attempts > failedAtStart, kEngineTimeout);
    QVERIFY(w.prompts.errors.empty());
    QVERIFY(w.form->isVisible());

    // The server comes back: the next tick finds it, from the same pane. (The engine may ask
    // more than once for a page whose last load failed.)
    down.close();
    PageServer server(port);
    tickOnce(*w.form);
    QTRY_VERIFY_WITH_TIMEOUT(server.pageRequests >= 1, kEngineTimeout);
    QCOMPARE(starts.count(), 1);
    QVERIFY(w.prompts.errors.empty());
}

void AdvertPaneTest::missingPaneProgramShowsNoErrorBoxAndTheTickTriesAgain()
{
    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    SetAdvertPaneProgram(m_folder->path() + QStringLiteral("/gorvath-advert-pane"));
    TestWindow w;
    QSignalSpy failures(paneOf(w), &QProcess::errorOccurred);
    w.form->show();
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, kEngineTimeout);
    QCOMPARE(failures.at(0).at(0).value<QProcess::ProcessError>(), QProcess::FailedToStart);
    QVERIFY(w.prompts.errors.empty());
    QVERIFY(w.form->isVisible());
    QVERIFY(w.form->Button1->isEnabled());

    // Every tick tries again; once the program is there, the page comes.
    tickOnce(*w.form);
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 2, kEngineTimeout);
    SetAdvertPaneProgram(QString::fromUtf8(kAdvertPaneProgram));
    tickOnce(*w.form);
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 1, kEngineTimeout);
    QVERIFY(w.prompts.errors.empty());
}

void AdvertPaneTest::killedPaneIsStartedAgainAtTheNextTick()
{
    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    QSignalSpy ends(paneOf(w), &QProcess::finished);
    w.form->show();
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 1, kEngineTimeout);

    const qint64 first = paneOf(w)->processId();
    QVERIFY(first > 0);
    QCOMPARE(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kEngineTimeout);
    QVERIFY(w.prompts.errors.empty());
    QVERIFY(w.form->isVisible());

    tickOnce(*w.form);
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 2, kEngineTimeout);
    QCOMPARE(paneOf(w)->state(), QProcess::Running);
    QVERIFY(paneOf(w)->processId() != first);
    QVERIFY(w.prompts.errors.empty());
}

void AdvertPaneTest::paneRefusedAsRootIsNotStartedAgainAndSaysWhyOnce()
{
    if (::geteuid() != 0)
        QSKIP("the web engine refuses its sandbox only to root");
    // The product's setting: the sandbox on. The test process runs no web engine of its own,
    // so this reaches the pane's process only.
    const QByteArray sandboxOff = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const auto restore = qScopeGuard([&] {
        if (!sandboxOff.isNull())
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandboxOff);
    });

    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    StandardErrorCapture standardError;
    auto w = std::make_unique<TestWindow>();
    QSignalSpy starts(paneOf(*w), &QProcess::started);
    QSignalSpy ends(paneOf(*w), &QProcess::finished);
    w->form->show();
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kEngineTimeout);
    QVERIFY(w->prompts.errors.empty());
    QVERIFY(w->form->isVisible());
    QCOMPARE(w->form->CppWebBrowser1->embeddedPage(), nullptr);

    // The reason does not change while the program runs: neither the hourly tick nor any
    // other navigation starts the pane again.
    tickOnce(*w->form);
    QCOMPARE(paneOf(*w)->state(), QProcess::NotRunning);
    w->form->CppWebBrowser1->Navigate(server.pageAddress());
    QCOMPARE(paneOf(*w)->state(), QProcess::NotRunning);
    tickOnce(*w->form);
    QCOMPARE(paneOf(*w)->state(), QProcess::NotRunning);
    QCOMPARE(starts.count(), 1);
    QCOMPARE(server.pageRequests, 0);
    QVERIFY(w->prompts.errors.empty());

    // The window still works and closes as usual.
    QVERIFY(w->form->close());
    w.reset();

    // The program says why, once, in one line, and nothing else reaches the terminal.
    const QByteArray said = standardError.finish();
    const QByteArray why = QCoreApplication::applicationName().toLocal8Bit() +
                           ": the advertisement pane stays empty: the web engine refuses to run "
                           "as root with its sandbox on\n";
    QCOMPARE(said, why);
}

void AdvertPaneTest::paneKeepsTheEngineWarningsAndDropsItsChatter_data()
{
    // What each version of the engine says differs; by the type of each message, it is the same.
    QTest::addColumn<QByteArray>("loggingRules");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("shown");
    // The engine describes its set-up and notes what it was told, informational all of it.
    QTest::newRow("information") << QByteArray() << QStringLiteral("^\\[info\\] ") << false;
    QTest::newRow("debug output") << QByteArray() << QStringLiteral("^\\[debug\\] ") << false;
    QTest::newRow("Chromium's information") << QByteArray() << QStringLiteral(":INFO:") << false;
    // A warning of the engine's stays.
    QTest::newRow("engine warning") << QByteArray() << provokedWarning() << true;
    // The information is there to be had: what is missing above was dropped, not never said.
    QTest::newRow("information, with QT_LOGGING_RULES")
        << QByteArray("*.info=true") << QStringLiteral("^\\[info\\] ") << true;
}

void AdvertPaneTest::paneKeepsTheEngineWarningsAndDropsItsChatter()
{
    QFETCH(QByteArray, loggingRules);
    QFETCH(QString, pattern);
    QFETCH(bool, shown);
    // One run of the pane for each setting serves all its rows.
    static std::map<QByteArray, QByteArray> runs;
    if (runs.find(loggingRules) == runs.end()) {
        PageServer server;
        runs[loggingRules] = runPaneAlone(
            server.pageAddress(), [&] { return server.pageRequests > 0; }, loggingRules);
    }
    const QByteArray &said = runs[loggingRules];
    // The warning asked for proves that the engine ran: without it, no chatter proves nothing.
    QVERIFY2(anyLineMatches(said, QRegularExpression(provokedWarning())), said.constData());
    QVERIFY2(anyLineMatches(said, QRegularExpression(pattern)) == shown, said.constData());
}

void AdvertPaneTest::paneWarningsReachTheClientsStandardError()
{
    // The pane started by the client writes on the client's standard error itself: what it
    // shows there is what it shows alone.
    const QByteArray pattern = qgetenv("QT_MESSAGE_PATTERN");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QT_MESSAGE_PATTERN", "[%{type}] %{category}: %{message}");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --enable-features=" + kFeatureTurnedOff);
    const auto restore = qScopeGuard([&] {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        if (pattern.isNull())
            qunsetenv("QT_MESSAGE_PATTERN");
        else
            qputenv("QT_MESSAGE_PATTERN", pattern);
    });
    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    StandardErrorCapture standardError;
    auto w = std::make_unique<TestWindow>();
    w->form->show();
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 1, kEngineTimeout);
    const QRegularExpression warning(provokedWarning());
    QTRY_VERIFY2_WITH_TIMEOUT(anyLineMatches(standardError.written(), warning),
                              standardError.written().constData(), kEngineTimeout);
    w.reset();
    const QByteArray said = standardError.finish();
    QVERIFY2(!anyLineMatches(said, QRegularExpression(QStringLiteral("^\\[(info|debug)\\] "))),
             said.constData());
}

void AdvertPaneTest::closingTheWindowEndsThePaneAndItsHelpers()
{
    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    auto w = std::make_unique<TestWindow>();
    w->form->show();
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 1, kEngineTimeout);
    const std::vector<qint64> tree = processTree(paneOf(*w)->processId());
    QVERIFY2(tree.size() > 1, "the web engine runs helper processes");

    QSignalSpy ends(paneOf(*w), &QProcess::finished);
    w.reset();
    // It ended by itself when its input closed, not killed after the grace.
    QCOMPARE(ends.count(), 1);
    QCOMPARE(ends.at(0).at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
    QCOMPARE(ends.at(0).at(0).toInt(), 0);
    for (const qint64 pid : tree)
        QTRY_VERIFY2_WITH_TIMEOUT(!isRunning(pid), qPrintable(QString::number(pid)),
                                  kEngineTimeout);
}

void AdvertPaneTest::pageInTheSandboxDrawsWithTheSystemsFontsQuietly()
{
    // As on the user's desktop: elsewhere the platform's own warnings would be on the terminal.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the desktop's platform is X11 (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    const auto restore = PaneWithoutLeakCheck();
    // The system's own fonts, as the window is drawn with them.
    const QString sans = QStringLiteral("DejaVu Sans");
    const QString mono = QStringLiteral("DejaVu Sans Mono");
    QFont sansFont(sans);
    QFont monoFont(mono);
    sansFont.setPixelSize(40);
    monoFont.setPixelSize(40);
    if (QFontInfo(sansFont).family() != sans || QFontInfo(monoFont).family() != mono)
        QSKIP("DejaVu Sans and DejaVu Sans Mono are not installed (scripts/install-deps.sh)");
    const QString text = QStringLiteral("Advertisement iiiiiiii llllllll 0123");

    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    // The page measures the text in both fonts and says how wide it came out.
    PageServer server(
        0, "<html><body><span id=\"s\" style=\"white-space: nowrap; font: 40px 'DejaVu Sans'\">" +
               text.toUtf8() +
               "</span><br><span id=\"m\" style=\"white-space: nowrap; font: 40px 'DejaVu Sans "
               "Mono'\">" +
               text.toUtf8() +
               "</span><script>const width = id => document.getElementById(id)"
               ".getBoundingClientRect().width; fetch('/widths?sans=' + "
               "width('s') + '&mono=' + width('m'));</script></body></html>");
    SetAdvertisementAddress(server.pageAddress());
    PaneAsAnotherUser user;
    QVERIFY(!user.program().isEmpty());
    SetAdvertPaneProgram(user.program());
    StandardErrorCapture standardError;
    auto w = std::make_unique<TestWindow>();
    w->form->show();
    QTRY_VERIFY2_WITH_TIMEOUT(server.requests("/widths") > 0, standardError.written().constData(),
                              kEngineTimeout);

    // The engine's page processes are in its sandbox: a user namespace of their own, under a
    // system call filter.
    bool sandboxed = false;
    for (const qint64 pid : processTree(paneOf(*w)->processId())) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        const QString user = QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/user").arg(pid));
        if (status.open(QIODevice::ReadOnly) && status.readAll().contains("\nSeccomp:\t2\n") &&
            user != QFile::symLinkTarget(QStringLiteral("/proc/self/ns/user")))
            sandboxed = true;
    }
    QVERIFY(sandboxed);

    // In the sandbox, as outside it: each font as wide as the system draws it, within what
    // two engines' rounding of the glyphs' advances makes.
    const QUrlQuery widths(server.lastQuery("/widths"));
    const double sansWidth = widths.queryItemValue(QStringLiteral("sans")).toDouble();
    const double monoWidth = widths.queryItemValue(QStringLiteral("mono")).toDouble();
    const double sansExpected = QFontMetricsF(sansFont).horizontalAdvance(text);
    const double monoExpected = QFontMetricsF(monoFont).horizontalAdvance(text);
    const QByteArray said = QStringLiteral("DejaVu Sans %1 (the system's %2), DejaVu Sans Mono %3 "
                                           "(the system's %4)")
                                .arg(sansWidth)
                                .arg(sansExpected)
                                .arg(monoWidth)
                                .arg(monoExpected)
                                .toUtf8();
    QVERIFY2(std::abs(sansWidth - sansExpected) < 0.02 * sansExpected, said.constData());
    QVERIFY2(std::abs(monoWidth - monoExpected) < 0.02 * monoExpected, said.constData());
    QVERIFY2(std::abs(sansWidth - monoWidth) > 0.1 * monoWidth, said.constData());

    // The engine's own page for an address it cannot reach, which the product's address is
    // where its host does not resolve, is drawn with the system's fonts too: its page process
    // asks fontconfig for them first, in vain.
    QTcpServer down;
    QVERIFY(down.listen(QHostAddress::LocalHost));
    int attempts = 0;
    connect(&down, &QTcpServer::newConnection, &down, [&] {
        while (QTcpSocket *socket = down.nextPendingConnection()) {
            ++attempts;
            socket->abort();
            socket->deleteLater();
        }
    });
    SetAdvertisementAddress(
        QUrl(QStringLiteral("http://127.0.0.1:%1/pub.html").arg(down.serverPort())));
    tickOnce(*w->form);
    QTRY_VERIFY_WITH_TIMEOUT(attempts > 0, kEngineTimeout);
    waitAtMost(3000, [&] { return !standardError.written().isEmpty(); });

    // Nothing of the engine's reaches the terminal on the way, of no process of it.
    w.reset();
    const QByteArray written = standardError.finish();
    QVERIFY2(written.isEmpty(), written.constData());
}

void AdvertPaneTest::pageIsEmbeddedInThePaneOnX11()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("embedding needs X11 (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    const auto restore = PaneWithoutLeakCheck();

    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    PageServer server(0, kColouredPage);
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    AdvertBrowser *pane = w.form->CppWebBrowser1;
    QScreen *screen = w.form->screen();
    const auto colourAt = [screen](QPoint point) {
        return screen->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    const auto paneOnScreen = [pane] {
        return QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size());
    };
    // The page fills the pane exactly: its colour on the pane's edges, not beyond them.
    const auto pageFillsThePaneNow = [&] {
        const QRect r = paneOnScreen();
        for (const QPoint inside :
             {r.center(), r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
            if (colourAt(inside) != kPageColour)
                return false;
        }
        for (const QPoint outside :
             {r.topLeft() - QPoint(1, 1), r.bottomRight() + QPoint(1, 1),
              r.topRight() + QPoint(1, -1), r.bottomLeft() + QPoint(-1, 1)}) {
            if (colourAt(outside) == kPageColour)
                return false;
        }
        return true;
    };
    // Once seen, it counts: a redraw between two looks may catch the pane half drawn.
    bool filled = false;
    const auto pageFillsThePane = [&] { return filled || (filled = pageFillsThePaneNow()); };

    QTRY_VERIFY_WITH_TIMEOUT(pane->embeddedPage() != nullptr, kEngineTimeout);
    QCOMPARE(pane->embeddedPage()->geometry(), pane->rect());
    QTRY_VERIFY_WITH_TIMEOUT(pageFillsThePane(), kEngineTimeout);

    // The token reached the pane on its line alone: in no process's arguments or environment,
    // which other users of the machine may read.
    const auto window = x11::embeddedWindow(*pane);
    QVERIFY(window.has_value());
    const auto *display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const auto token = X11PaneToken(display->connection(), *window);
    QVERIFY(token.has_value());
    QCOMPARE(token->size(), 32);
    const std::vector<qint64> tree = processTree(::getpid());
    QVERIFY(std::find(tree.cbegin(), tree.cend(), paneOf(w)->processId()) != tree.cend());
    for (const qint64 pid : tree) {
        for (const QString &what : {QStringLiteral("cmdline"), QStringLiteral("environ")}) {
            QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(what));
            if (file.open(QIODevice::ReadOnly))
                QVERIFY2(!file.readAll().contains(*token), qPrintable(file.fileName()));
        }
    }

    // A pane that dies leaves a blank pane; the next tick brings the page back in place.
    QSignalSpy ends(paneOf(w), &QProcess::finished);
    QCOMPARE(::kill(static_cast<pid_t>(paneOf(w)->processId()), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kEngineTimeout);
    QCOMPARE(pane->embeddedPage(), nullptr);
    filled = false;
    QTRY_COMPARE_WITH_TIMEOUT(colourAt(paneOnScreen().center()),
                              pane->palette().color(QPalette::Base), kEngineTimeout);
    tickOnce(*w.form);
    QTRY_VERIFY_WITH_TIMEOUT(pane->embeddedPage() != nullptr, kEngineTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(pageFillsThePane(), kEngineTimeout);
    QVERIFY(w.prompts.errors.empty());
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    AdvertPaneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_advert_pane.moc"
