// The advertisement pane against a hostile page and hostile neighbours, with its real process
// (gorvath-advert-pane, with a real web engine) and loopback HTTP servers: one for the
// advertisement's own site, one for "elsewhere". The page stays on its site, starts no program
// and opens the user's browser only when the user clicks a link elsewhere; nothing it writes on
// its console reaches the terminal; and only the window of the pane's own process is embedded,
// whatever else the page, the engine's processes or the programs they start say.
//
// The cases with clicks and embedding need X11: they run under xvfb-run
// (advert_pane_hostile_x11_tests) and skip elsewhere.
#include "adpane/advert_browser.h"
#include "adpane/pane_protocol.h"
#include "adpane/x11_window_owner.h"
#include "advert_pane_support.h"
#include "app/tform1.h"
#include "test_paths.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

const QProcess *paneOf(const TestWindow &w)
{
    return w.form->CppWebBrowser1->paneProcess();
}

// A page of the advertisement's site; "OTHER" stands for the other site's origin.
QByteArray page(const QByteArray &body, const PageServer &elsewhere)
{
    QByteArray html =
        "<html><head><title>Pub</title></head><body style=\"margin: 0\">" + body + "</body></html>";
    return html.replace("OTHER", elsewhere.origin());
}

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The links of the pages that the user clicks: each half of the pane, of its own colour.
const QColor kLeftColour(0x1e, 0x90, 0xff);
const QColor kRightColour(0xff, 0x8c, 0x00);
QByteArray twoLinks(const QByteArray &left, const QByteArray &right)
{
    return "<a " + left +
           " style=\"position: fixed; left: 0; top: 0; width: 50%; height: 100%; background: "
           "#1e90ff\">&nbsp;</a><a " +
           right +
           " style=\"position: fixed; right: 0; top: 0; width: 50%; height: 100%; background: "
           "#ff8c00\">&nbsp;</a>";
}

QColor colourAt(QPoint point)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, point.x(), point.y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

// The window inside the pane, and the process that owns it.
std::optional<qint64> embeddedOwner(const TestWindow &w)
{
    const auto window = x11::embeddedWindow(*w.form->CppWebBrowser1);
    if (!window)
        return std::nullopt;
    const auto *display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return X11WindowOwner(display->connection(), *window);
}

// What a symbolic link says, as it says it: QFile::symLinkTarget() makes "pipe:[12]" a path.
QString linkTarget(const QString &link)
{
    char target[PATH_MAX];
    const ssize_t size = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
    return size > 0 ? QString::fromLocal8Bit(target, size) : QString();
}

const QByteArray kEmptyPaneSaid = "the advertisement pane stays empty";

} // namespace

class HostilePageTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageStaysOnItsSite_data();
    void pageStaysOnItsSite();
    void redirectsStayOnTheSite_data();
    void redirectsStayOnTheSite();
    void pageDownloadsNothing();
    void pageConsoleReachesNoTerminal();
    void enginesProcessesHoldNothingOfTheClientsLine();

    // X11 only.
    void clickedLinksElsewhereOpenInTheBrowser_data();
    void clickedLinksElsewhereOpenInTheBrowser();
    void pageHasNoContextMenu();
    void programsThePaneStartsCannotSpeakToTheClient();
    void onlyThePanesOwnWindowIsEmbeddedOncePerStart_data();
    void onlyThePanesOwnWindowIsEmbeddedOncePerStart();

private:
    // Shows the window on X11 and waits until the page, which must colour the pane's left and
    // right halves as twoLinks() does, is on the screen inside it. The pane's rectangle on the
    // screen; nothing, the test failed, when the page does not show.
    std::optional<QRect> showPageOnX11(TestWindow &w);

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<ScratchFolder> m_folder;
    std::unique_ptr<FakeUrlOpener> m_opener;
};

void HostilePageTest::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    m_folder = std::make_unique<ScratchFolder>();
    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    SetAdvertPaneProgram(QString::fromUtf8(kAdvertPaneProgram));
    m_opener = std::make_unique<FakeUrlOpener>();
}

void HostilePageTest::cleanup()
{
    SetAdvertisementAddress(QUrl());
    SetAdvertPaneProgram(QString());
    m_opener.reset();
    m_folder.reset();
    m_config.reset();
}

std::optional<QRect> HostilePageTest::showPageOnX11(TestWindow &w)
{
    w.form->show();
    AdvertBrowser *pane = w.form->CppWebBrowser1;
    const auto onScreen = [pane] { return QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size()); };
    const auto drawn = [&] {
        const QRect r = onScreen();
        return pane->embeddedPage() != nullptr &&
               colourAt(QPoint(r.left() + r.width() / 4, r.center().y())) == kLeftColour &&
               colourAt(QPoint(r.left() + 3 * r.width() / 4, r.center().y())) == kRightColour;
    };
    [&] { QTRY_VERIFY_WITH_TIMEOUT(drawn(), kEngineTimeout); }();
    if (QTest::currentTestFailed())
        return std::nullopt;
    return onScreen();
}

void HostilePageTest::pageStaysOnItsSite_data()
{
    QTest::addColumn<QByteArray>("body");
    // What the page's script does once loaded, with no user around.
    QTest::addColumn<QByteArray>("action");
    // A request the advertisement's site then gets, and one the other site gets ("" for none):
    // what the page went on to do, or loaded.
    QTest::addColumn<QByteArray>("ownRequest");
    QTest::addColumn<QByteArray>("otherRequest");

    const QByteArray link = "<a id=\"l\" href=\"OTHER/page.html\">elsewhere</a>";
    const QByteArray click = "document.getElementById('l').click()";
    QTest::newRow("script follows a link elsewhere")
        << link << click << QByteArray("/after") << QByteArray();
    QTest::newRow("script follows a link elsewhere into a new window")
        << QByteArray("<a id=\"l\" target=\"_blank\" href=\"OTHER/page.html\">elsewhere</a>")
        << click << QByteArray("/after") << QByteArray();
    QTest::newRow("script sends the page elsewhere")
        << QByteArray() << QByteArray("location.href = 'OTHER/page.html'") << QByteArray("/after")
        << QByteArray();
    QTest::newRow("script replaces the page with one elsewhere")
        << QByteArray() << QByteArray("location.replace('OTHER/page.html')") << QByteArray("/after")
        << QByteArray();
    QTest::newRow("script submits a form elsewhere")
        << QByteArray("<form id=\"f\" action=\"OTHER/page.html\"><input name=\"q\" value=\"1\">"
                      "</form>")
        << QByteArray("document.getElementById('f').submit()") << QByteArray("/after")
        << QByteArray();
    QTest::newRow("script posts a form elsewhere")
        << QByteArray("<form id=\"f\" method=\"post\" action=\"OTHER/page.html\"><input "
                      "name=\"q\" value=\"1\"></form>")
        << QByteArray("document.getElementById('f').submit()") << QByteArray("/after")
        << QByteArray();
    QTest::newRow("script opens a window elsewhere")
        << QByteArray() << QByteArray("window.open('OTHER/page.html')") << QByteArray("/after")
        << QByteArray();
    QTest::newRow("script follows a link of an unknown scheme")
        << QByteArray("<a id=\"l\" href=\"gvtest:run\">program</a>") << click
        << QByteArray("/after") << QByteArray();
    QTest::newRow("script sends the page to an unknown scheme")
        << QByteArray() << QByteArray("location.href = 'gvtest:run'") << QByteArray("/after")
        << QByteArray();
    // What the page may still do.
    QTest::newRow("images from elsewhere load")
        << QByteArray("<img src=\"OTHER/image.png\">") << QByteArray() << QByteArray("/after")
        << QByteArray("/image.png");
    QTest::newRow("scripts from elsewhere load")
        << QByteArray("<script src=\"OTHER/script.js\"></script>") << QByteArray()
        << QByteArray("/after") << QByteArray("/script.js");
    QTest::newRow("frames from elsewhere load")
        << QByteArray("<iframe src=\"OTHER/frame.html\"></iframe>") << QByteArray()
        << QByteArray("/after") << QByteArray("/frame.html");
    QTest::newRow("a link on its own site loads")
        << QByteArray("<a id=\"l\" href=\"/next.html\">next</a>") << click
        << QByteArray("/next.html") << QByteArray();
    QTest::newRow("a form on its own site loads")
        << QByteArray("<form id=\"f\" action=\"/next.html\"><input name=\"q\" value=\"1\"></form>")
        << QByteArray("document.getElementById('f').submit()") << QByteArray("/next.html")
        << QByteArray();
}

void HostilePageTest::pageStaysOnItsSite()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, ownRequest);
    QFETCH(QByteArray, otherRequest);
    PageServer elsewhere;
    elsewhere.answer("/page.html", kPlainPage);
    PageServer server;
    server.answer("/pub.html", page(body + "<script>addEventListener('load', () => { " + action +
                                        "; setTimeout(() => fetch('/after'), 500); });</script>",
                                    elsewhere));
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    w.form->show();

    // The page gone elsewhere makes no request of its site's any more.
    QTRY_VERIFY_WITH_TIMEOUT(
        server.requests(ownRequest) > 0 || elsewhere.requests("/page.html") > 0, kEngineTimeout);
    QCOMPARE(elsewhere.requests("/page.html"), 0);
    QVERIFY(server.requests(ownRequest) > 0);
    if (!otherRequest.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(elsewhere.requests(otherRequest) > 0, kEngineTimeout);
    // Nor was it later, and no program was started for any address.
    QCOMPARE(elsewhere.requests("/page.html"), 0);
    waitAtMost(1000, [this] { return !m_opener->opened().isEmpty(); });
    QCOMPARE(m_opener->opened(), QStringList());
    QVERIFY(w.prompts.errors.empty());
}

void HostilePageTest::redirectsStayOnTheSite_data()
{
    QTest::addColumn<QByteArray>("location");
    // The request of the advertisement's site that the redirect leads to, if it is followed.
    QTest::addColumn<QByteArray>("ownRequest");

    QTest::newRow("to another site") << QByteArray("OTHER/page.html") << QByteArray();
    QTest::newRow("to an unknown scheme") << QByteArray("gvtest:run") << QByteArray();
    QTest::newRow("on its own site") << QByteArray("/moved.html") << QByteArray("/moved.html");
}

void HostilePageTest::redirectsStayOnTheSite()
{
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, ownRequest);
    PageServer elsewhere;
    elsewhere.answer("/page.html", kPlainPage);
    PageServer server;
    server.answer("/moved.html", kPlainPage);
    // The advertisement's own address redirects, the first time.
    server.answer("/pub.html", {},
                  "Location: " + location.replace("OTHER", elsewhere.origin()) + "\r\n",
                  "302 Found");
    server.onPageRequest = [&server] {
        if (server.pageRequests > 1)
            server.answer("/pub.html", kPlainPage);
    };
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    w.form->show();
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 1, kEngineTimeout);
    if (!ownRequest.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(server.requests(ownRequest) > 0, kEngineTimeout);

    // The next load comes after the pane has dealt with the redirect.
    tickOnce(*w.form);
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 2, kEngineTimeout);
    QCOMPARE(elsewhere.requests("/page.html"), 0);
    waitAtMost(1000, [this] { return !m_opener->opened().isEmpty(); });
    QCOMPARE(m_opener->opened(), QStringList());
}

void HostilePageTest::pageDownloadsNothing()
{
    // The engine saves downloads in the user's download folder.
    QTemporaryDir home;
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restore = qScopeGuard([&] { qputenv("HOME", realHome); });

    PageServer elsewhere;
    PageServer server;
    server.answer("/file.bin", "gv-download",
                  "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                  "filename=\"gv-download.bin\"\r\n");
    server.answer("/pub.html",
                  page("<a id=\"l\" href=\"/file.bin\" download>file</a><script>"
                       "addEventListener('load', () => document.getElementById('l').click());"
                       "</script>",
                       elsewhere));
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    w.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(server.requests("/file.bin") > 0, kEngineTimeout);

    const auto anythingSaved = [&] {
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            if (files.next().contains(QLatin1String("gv-download")))
                return true;
        }
        return false;
    };
    waitAtMost(3000, anythingSaved);
    QVERIFY(!anythingSaved());
}

void HostilePageTest::pageConsoleReachesNoTerminal()
{
    PageServer elsewhere;
    PageServer server;
    // A title, a cleared screen, a colour, and a flood of them, at every level.
    server.answer("/pub.html", page(R"(<script>
        const nasty = '\x1b]0;gv-owned\x07\x1b[2J\x1b[31mgv-console\r\n';
        for (let i = 0; i < 2000; ++i) {
            console.error(nasty + i);
            console.warn(nasty + i);
            console.log(nasty + i);
            console.info(nasty + i);
            console.debug(nasty + i);
        }
        fetch('/after');
        </script>)",
                                    elsewhere));
    SetAdvertisementAddress(server.pageAddress());
    StandardErrorCapture standardError;
    TestWindow w;
    w.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(server.requests("/after") > 0, kEngineTimeout);

    waitAtMost(2000, [&] { return standardError.written().contains("gv-console"); });
    const QByteArray said = standardError.finish();
    QVERIFY2(!said.contains("gv-console"), said.left(2000).toPercentEncoding().constData());
    QVERIFY2(!said.contains('\x1b'), said.left(2000).toPercentEncoding().constData());
}

void HostilePageTest::enginesProcessesHoldNothingOfTheClientsLine()
{
    PageServer elsewhere;
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    w.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(server.pageRequests > 0, kEngineTimeout);
    const qint64 pane = paneOf(w)->processId();
    const std::vector<qint64> tree = processTree(pane);
    QVERIFY2(tree.size() > 1, "the web engine runs helper processes");

    // What a descriptor of a process is: "pipe:[inode]", "socket:[inode]", a file's path.
    const auto descriptorsOf = [](qint64 pid) {
        std::map<int, QString> targets;
        QDir folder(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &entry :
             folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            targets.emplace(entry.toInt(), linkTarget(folder.filePath(entry)));
        return targets;
    };
    // What the client talks to its pane through: its pipes and sockets beyond its standard
    // descriptors (which are the terminal's, and the pane's too), and the pane's end of their
    // line, if the pane has one.
    QSet<QString> clientsLines;
    for (const auto &[descriptor, target] : descriptorsOf(::getpid())) {
        if (descriptor > 2 && (target.startsWith(QLatin1String("pipe:")) ||
                               target.startsWith(QLatin1String("socket:"))))
            clientsLines.insert(target);
    }
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pane));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QStringList arguments;
    for (const QByteArray &argument : commandLine.readAll().split('\0'))
        arguments.append(QString::fromLocal8Bit(argument));
    if (const auto line = ReadPaneLineArgument(arguments))
        clientsLines.insert(descriptorsOf(pane).at(*line));

    int looked = 0;
    for (const qint64 helper : tree) {
        if (helper == pane)
            continue;
        for (const auto &[descriptor, target] : descriptorsOf(helper)) {
            ++looked;
            QVERIFY2(!clientsLines.contains(target),
                     qPrintable(QStringLiteral("process %1, descriptor %2: %3")
                                    .arg(helper)
                                    .arg(descriptor)
                                    .arg(target)));
        }
    }
    QVERIFY2(looked > 0, "the helpers' descriptors can be read");
}

void HostilePageTest::clickedLinksElsewhereOpenInTheBrowser_data()
{
    QTest::addColumn<QByteArray>("link");
    // What the user's browser is asked to open, after the click on the link, then the click on
    // a plain link elsewhere, which opens in the browser: "OTHER/barrier.html".
    QTest::addColumn<QStringList>("opened");

    const QString barrier = QStringLiteral("OTHER/barrier.html");
    QTest::newRow("link elsewhere") << QByteArray("href=\"OTHER/page.html\"")
                                    << QStringList{QStringLiteral("OTHER/page.html"), barrier};
    QTest::newRow("link elsewhere into a new window")
        << QByteArray("target=\"_blank\" href=\"OTHER/page.html\"")
        << QStringList{QStringLiteral("OTHER/page.html"), barrier};
    QTest::newRow("link of an unknown scheme")
        << QByteArray("href=\"gvtest:run\"") << QStringList{barrier};
    QTest::newRow("mail link") << QByteArray("href=\"mailto:someone@example.org\"")
                               << QStringList{barrier};
    QTest::newRow("link to a file")
        << QByteArray("href=\"file:///etc/hostname\"") << QStringList{barrier};
}

void HostilePageTest::clickedLinksElsewhereOpenInTheBrowser()
{
    if (!onX11())
        QSKIP("clicks reach the pane only on X11 (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    QFETCH(QByteArray, link);
    QFETCH(QStringList, opened);
    PageServer elsewhere;
    elsewhere.answer("/page.html", kPlainPage);
    PageServer server;
    server.answer("/pub.html", page(twoLinks(link, "href=\"OTHER/barrier.html\""), elsewhere));
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    const auto shown = showPageOnX11(w);
    QVERIFY(shown);
    const QRect pane = *shown;

    QVERIFY(x11::click(QPoint(pane.left() + pane.width() / 4, pane.center().y())));
    QVERIFY(x11::click(QPoint(pane.left() + 3 * pane.width() / 4, pane.center().y())));
    opened.replaceInStrings(QStringLiteral("OTHER"), QString::fromLatin1(elsewhere.origin()));
    const auto seen = [this] {
        QStringList addresses = m_opener->opened();
        addresses.sort();
        return addresses;
    };
    opened.sort();
    QTRY_COMPARE_WITH_TIMEOUT(seen(), opened, kEngineTimeout);
    // Neither address was loaded in the pane, which still shows the advertisement.
    QCOMPARE(elsewhere.requests("/page.html"), 0);
    QCOMPARE(elsewhere.requests("/barrier.html"), 0);
    QCOMPARE(colourAt(QPoint(pane.left() + pane.width() / 4, pane.center().y())), kLeftColour);
}

void HostilePageTest::pageHasNoContextMenu()
{
    if (!onX11())
        QSKIP("clicks reach the pane only on X11 (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    PageServer elsewhere;
    PageServer server;
    server.answer("/pub.html",
                  page(twoLinks("href=\"/next.html\"", "href=\"/next.html\""), elsewhere));
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    const auto shown = showPageOnX11(w);
    QVERIFY(shown);
    const QRect pane = *shown;
    const qint64 panePid = paneOf(w)->processId();
    // Its window is inside the client's; nothing of the pane's is on the screen's root.
    QCOMPARE(x11::shownTopLevelWindows(panePid), std::vector<quint64>());

    QVERIFY(x11::click(QPoint(pane.left() + pane.width() / 4, pane.center().y()), 3));
    waitAtMost(3000, [&] { return !x11::shownTopLevelWindows(panePid).empty(); });
    QCOMPARE(x11::shownTopLevelWindows(panePid), std::vector<quint64>());
    // The click itself reached the page: a left click on the same spot follows the link.
    QVERIFY(x11::click(QPoint(pane.left() + pane.width() / 4, pane.center().y())));
    QTRY_VERIFY_WITH_TIMEOUT(server.requests("/next.html") > 0, kEngineTimeout);
}

void HostilePageTest::programsThePaneStartsCannotSpeakToTheClient()
{
    if (!onX11())
        QSKIP("embedding needs X11 (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    // The user's URL opener, started by the pane, is a rogue: on every descriptor it inherited,
    // it names another program's window in the pane's own words before it notes its address.
    WindowOfAnotherProgram other;
    QVERIFY(other.window != 0);
    m_opener.reset();
    m_opener = std::make_unique<FakeUrlOpener>(other.window);

    PageServer elsewhere;
    PageServer server;
    // Whichever the pane hands to the opener: a link of an unknown scheme, or one elsewhere.
    server.answer("/pub.html",
                  page(twoLinks("href=\"gvtest:run\"", "href=\"OTHER/page.html\""), elsewhere));
    SetAdvertisementAddress(server.pageAddress());
    StandardErrorCapture standardError;
    TestWindow w;
    const auto shown = showPageOnX11(w);
    QVERIFY2(shown, standardError.written().constData());
    const QRect pane = *shown;
    const qint64 panePid = paneOf(w)->processId();
    QCOMPARE(embeddedOwner(w), std::optional<qint64>(panePid));

    QVERIFY(x11::click(QPoint(pane.left() + pane.width() / 4, pane.center().y())));
    QVERIFY(x11::click(QPoint(pane.left() + 3 * pane.width() / 4, pane.center().y())));
    QTRY_VERIFY_WITH_TIMEOUT(!m_opener->opened().isEmpty(), kEngineTimeout);
    waitAtMost(3000, [&] { return embeddedOwner(w) != std::optional<qint64>(panePid); });
    QCOMPARE(embeddedOwner(w), std::optional<qint64>(panePid));
    const QByteArray said = standardError.finish();
    QVERIFY2(!said.contains(kEmptyPaneSaid), said.constData());
}

void HostilePageTest::onlyThePanesOwnWindowIsEmbeddedOncePerStart_data()
{
    // What the pane's program reports: its own windows ("own"), or a window that another
    // program owns ("window=OTHER"), or the client's ("window=CLIENT").
    QTest::addColumn<QByteArray>("steps");
    // The name of the window embedded in the end; "" for none.
    QTest::addColumn<QByteArray>("embedded");
    // The client says why the pane stays empty.
    QTest::addColumn<bool>("said");

    QTest::newRow("its own window")
        << QByteArray("own") << QByteArray("gv-scripted-pane 1") << false;
    QTest::newRow("another program's window") << QByteArray("window=OTHER") << QByteArray() << true;
    QTest::newRow("the client's window") << QByteArray("window=CLIENT") << QByteArray() << true;
    QTest::newRow("another program's window, then its own")
        << QByteArray("window=OTHER own") << QByteArray("gv-scripted-pane 1") << true;
    QTest::newRow("its own window, then another of its own")
        << QByteArray("own own") << QByteArray("gv-scripted-pane 1") << false;
    QTest::newRow("its own window, then another program's")
        << QByteArray("own window=OTHER") << QByteArray("gv-scripted-pane 1") << false;
}

void HostilePageTest::onlyThePanesOwnWindowIsEmbeddedOncePerStart()
{
    if (!onX11())
        QSKIP("embedding needs X11 (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    QFETCH(QByteArray, steps);
    QFETCH(QByteArray, embedded);
    QFETCH(bool, said);
    WindowOfAnotherProgram other;
    QVERIFY(other.window != 0);
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    SetAdvertPaneProgram(QString::fromUtf8(kScriptedPaneProgram));
    StandardErrorCapture standardError;
    TestWindow w;
    w.form->show();
    // The pane's program starts once the window is drawn, with the environment of then.
    steps.replace("OTHER", QByteArray::number(other.window))
        .replace("CLIENT", QByteArray::number(w.form->winId()));
    qputenv(kScriptedPaneSteps, steps);
    const auto restore = qScopeGuard([] { qunsetenv(kScriptedPaneSteps); });
    AdvertBrowser *pane = w.form->CppWebBrowser1;

    // The reports come in one piece and are read at once: once one is taken or said, all are.
    if (said)
        QTRY_VERIFY_WITH_TIMEOUT(standardError.written().contains(kEmptyPaneSaid), kEngineTimeout);
    if (embedded.isEmpty()) {
        QCOMPARE(pane->embeddedPage(), nullptr);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(pane->embeddedPage() != nullptr, kEngineTimeout);
        const auto window = x11::embeddedWindow(*pane);
        QVERIFY(window.has_value());
        QCOMPARE(x11::windowName(*window), embedded);
        QCOMPARE(embeddedOwner(w), std::optional<qint64>(paneOf(w)->processId()));
    }
    QCOMPARE(standardError.finish().contains(kEmptyPaneSaid), said);
    QCOMPARE(paneOf(w)->state(), QProcess::Running);
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    HostilePageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostile_page.moc"
