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

// The links of the pages that the user clicks: each half of the pane, of its own colour, with a
// frame inside its edges while the pointer is on it, which the engine draws once it has seen
// the pointer there (and said which link is under it).
const QColor kLeftColour(0x1e, 0x90, 0xff);
const QColor kRightColour(0xff, 0x8c, 0x00);
const QColor kHoverColour(0x2e, 0x8b, 0x57);
constexpr int kHoverFrame = 6;
QByteArray twoLinks(const QByteArray &left, const QByteArray &right)
{
    return "<style>a:hover { outline: 6px solid #2e8b57; outline-offset: -6px; }</style><a " +
           left +
           " style=\"position: fixed; left: 0; top: 0; width: 50%; height: 100%; background: "
           "#1e90ff\">&nbsp;</a><a " +
           right +
           " style=\"position: fixed; right: 0; top: 0; width: 50%; height: 100%; background: "
           "#ff8c00\">&nbsp;</a>";
}

// The pane's halves on the screen, where twoLinks() puts its links.
QRect leftHalf(const QRect &pane)
{
    return QRect(pane.left(), pane.top(), pane.width() / 2, pane.height());
}
QRect rightHalf(const QRect &pane)
{
    return QRect(pane.left() + pane.width() / 2, pane.top(), pane.width() - pane.width() / 2,
                 pane.height());
}

QColor colourAt(QPoint point)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, point.x(), point.y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

// What a symbolic link says, as it says it: QFile::symLinkTarget() makes "pipe:[12]" a path.
QString linkTarget(const QString &link)
{
    char target[PATH_MAX];
    const ssize_t size = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
    return size > 0 ? QString::fromLocal8Bit(target, size) : QString();
}

const QByteArray kEmptyPaneSaid = "the advertisement pane stays empty";

// Puts the pointer on the middle of the link that fills `half` of the pane, as the user does
// before pressing it, and clicks once the page shows it is there.
bool pointAndClick(const QRect &half)
{
    const QPoint middle = half.center();
    const QPoint frame(half.left() + kHoverFrame / 2, middle.y());
    return x11::movePointer(middle) &&
           QTest::qWaitFor([&] { return colourAt(frame) == kHoverColour; }, kEngineTimeout) &&
           x11::click(middle);
}

// Clicks the link that fills `half` of the pane until the user's browser has been asked for
// `address`: on a busy machine the engine may follow a link later than its press lets it open.
bool clickUntilOpened(const QRect &half, const FakeUrlOpener &opener, const QString &address)
{
    for (int click = 0; click < 5; ++click) {
        if (!pointAndClick(half))
            return false;
        if (QTest::qWaitFor([&] { return opener.opened().contains(address); }, 10000))
            return true;
    }
    return false;
}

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
    void enginesProcessesHoldNothingOfTheClients_data();
    void enginesProcessesHoldNothingOfTheClients();

    // X11 only.
    void clickedLinksElsewhereOpenInTheBrowser_data();
    void clickedLinksElsewhereOpenInTheBrowser();
    void onlyThePressedLinkOpensInTheBrowser_data();
    void onlyThePressedLinkOpensInTheBrowser();
    void pageHasNoContextMenu();
    void pageOpensNoBoxesAndIsGrantedNothing_data();
    void pageOpensNoBoxesAndIsGrantedNothing();
    void leavingThePageAsksNothing();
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
    // The advertisement's host, on the advertisement's site's server. Names under "localhost"
    // are the loopback address to the engine, whatever the name server says.
    QTest::addColumn<QString>("host");
    // Where its own address sends the pane the first time: %1 stands for the site's port, %2
    // for another site's, on the same address.
    QTest::addColumn<QString>("location");
    // Which of the two is asked for that address if the redirect is followed ("own" or
    // "other"), and what it is asked for: a path, or "TLS" for the first words of https, which
    // these servers of plain HTTP do not speak but see.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("followed");

    const QString own = QStringLiteral("own");
    const QString other = QStringLiteral("other");
    const QString address = QStringLiteral("127.0.0.1");
    const QString bare = QStringLiteral("localhost");
    const QString www = QStringLiteral("www.localhost");
    QTest::newRow("on its own site")
        << address << QStringLiteral("/moved.html") << own << QByteArray("/moved.html") << true;
    QTest::newRow("to another site") << address << QStringLiteral("http://127.0.0.1:%2/page.html")
                                     << other << QByteArray("/page.html") << false;
    QTest::newRow("to an unknown scheme")
        << address << QStringLiteral("gvtest:run") << other << QByteArray("/page.html") << false;
    // What web servers do with their own addresses.
    QTest::newRow("up to https") << address << QStringLiteral("https://127.0.0.1:%1/pub.html")
                                 << own << QByteArray("TLS") << true;
    QTest::newRow("to the www form") << bare << QStringLiteral("http://www.localhost:%1/www.html")
                                     << own << QByteArray("/www.html") << true;
    QTest::newRow("from the www form") << www << QStringLiteral("http://localhost:%1/bare.html")
                                       << own << QByteArray("/bare.html") << true;
    QTest::newRow("up to https and to the www form")
        << bare << QStringLiteral("https://www.localhost:%1/pub.html") << own << QByteArray("TLS")
        << true;
    // ... and nothing more.
    QTest::newRow("up to https on another port")
        << address << QStringLiteral("https://127.0.0.1:%2/pub.html") << other << QByteArray("TLS")
        << false;
    QTest::newRow("to the www form on another port")
        << bare << QStringLiteral("http://www.localhost:%2/page.html") << other
        << QByteArray("/page.html") << false;
    QTest::newRow("to another name of the host")
        << bare << QStringLiteral("http://shop.localhost:%1/shop.html") << own
        << QByteArray("/shop.html") << false;
}

void HostilePageTest::redirectsStayOnTheSite()
{
    QFETCH(QString, host);
    QFETCH(QString, location);
    QFETCH(QString, server);
    QFETCH(QByteArray, request);
    QFETCH(bool, followed);
    PageServer elsewhere;
    elsewhere.answer("/page.html", kPlainPage);
    PageServer site;
    for (const char *path : {"/moved.html", "/www.html", "/bare.html", "/shop.html"})
        site.answer(path, kPlainPage);
    // The advertisement's own address redirects, the first time.
    const QByteArray target = location.arg(site.port()).arg(elsewhere.port()).toLatin1();
    site.answer("/pub.html", {}, "Location: " + target + "\r\n", "302 Found");
    site.onPageRequest = [&site] {
        if (site.pageRequests > 1)
            site.answer("/pub.html", kPlainPage);
    };
    PageServer &asked = server == QLatin1String("own") ? site : elsewhere;
    const auto wasAsked = [&] {
        return request == "TLS" ? asked.tlsHellos > 0 : asked.requests(request) > 0;
    };
    SetAdvertisementAddress(
        QUrl(QStringLiteral("http://%1:%2/pub.html").arg(host).arg(site.port())));
    TestWindow w;
    w.form->show();
    QTRY_COMPARE_WITH_TIMEOUT(site.pageRequests, 1, kEngineTimeout);
    if (followed)
        QTRY_VERIFY2_WITH_TIMEOUT(wasAsked(), target.constData(), kEngineTimeout);

    // The next load comes after the pane has dealt with the redirect.
    tickOnce(*w.form);
    QTRY_COMPARE_WITH_TIMEOUT(site.pageRequests, 2, kEngineTimeout);
    QVERIFY2(wasAsked() == followed, target.constData());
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

void HostilePageTest::enginesProcessesHoldNothingOfTheClients_data()
{
    // The pane's program as the client runs it here, or as an ordinary user does (another user
    // when this process is root), with the engine's sandbox on.
    QTest::addColumn<bool>("asAnotherUser");
    QTest::newRow("as this process's user, the sandbox off") << false;
    QTest::newRow("as an ordinary user, with the sandbox on") << true;
}

void HostilePageTest::enginesProcessesHoldNothingOfTheClients()
{
    // Root alone may read the descriptors of the pane, which is not dumpable, and of the
    // engine's sandboxed processes.
    if (::geteuid() != 0)
        QSKIP("reading the descriptors of the pane's processes takes root");
    QFETCH(bool, asAnotherUser);
    std::optional<PaneAsAnotherUser> user;
    if (asAnotherUser) {
        user.emplace();
        QVERIFY(!user->program().isEmpty());
        SetAdvertPaneProgram(user->program());
    }
    // The client's standard error on a pipe, which the client's engine would otherwise hand
    // down to all its processes; and one more pipe that the client keeps open across an exec,
    // as one its own parent left it.
    const StandardErrorPipe standardError;
    int inherited[2];
    QVERIFY(::pipe(inherited) == 0);
    const auto closeInherited = qScopeGuard([&] {
        ::close(inherited[0]);
        ::close(inherited[1]);
    });

    // The page's script runs: its renderer is there.
    PageServer server(0, "<html><body><script>fetch('/loaded')</script></body></html>");
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    w.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(server.requests("/loaded") > 0, kEngineTimeout);
    const qint64 pane = paneOf(w)->processId();

    // What a descriptor of a process is: "pipe:[inode]", "socket:[inode]", a file's path.
    const auto descriptorsOf = [](qint64 pid) {
        std::map<int, QString> targets;
        QDir folder(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &entry :
             folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            targets.emplace(entry.toInt(), linkTarget(folder.filePath(entry)));
        return targets;
    };
    const auto isPipeOrSocket = [](const QString &target) {
        return target.startsWith(QLatin1String("pipe:")) ||
               target.startsWith(QLatin1String("socket:"));
    };
    // Every pipe and socket of the client's, its standard ones too, and the pane's end of their
    // line.
    const std::map<int, QString> clients = descriptorsOf(::getpid());
    QSet<QString> clientsOwn;
    for (const auto &[descriptor, target] : clients) {
        if (isPipeOrSocket(target))
            clientsOwn.insert(target);
    }
    const QString clientsStandardError = clients.at(STDERR_FILENO);
    QVERIFY2(clientsStandardError.startsWith(QLatin1String("pipe:")),
             qPrintable(clientsStandardError));
    QVERIFY(clientsOwn.contains(clients.at(inherited[1])));
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pane));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QStringList arguments;
    for (const QByteArray &argument : commandLine.readAll().split('\0'))
        arguments.append(QString::fromLocal8Bit(argument));
    const auto line = ReadPaneLineArgument(arguments);
    QVERIFY(line.has_value());
    const std::map<int, QString> panes = descriptorsOf(pane);
    const QString panesLine = panes.at(*line);
    clientsOwn.insert(panesLine);

    // Every process under it, the page's renderer among them, holds nothing of the client's.
    const std::vector<qint64> tree = processTree(pane);
    QVERIFY2(tree.size() > 1, "the web engine runs helper processes");
    int looked = 0;
    bool forked = false;
    for (const qint64 helper : tree) {
        if (helper == pane)
            continue;
        // The page's renderer is forked from the engine's zygote, which the pane starts: it
        // keeps the zygote's command line, but has it for a parent.
        QFile status(QStringLiteral("/proc/%1/status").arg(helper));
        if (status.open(QIODevice::ReadOnly) &&
            !status.readAll().contains("\nPPid:\t" + QByteArray::number(pane) + '\n'))
            forked = true;
        for (const auto &[descriptor, target] : descriptorsOf(helper)) {
            ++looked;
            QVERIFY2(!clientsOwn.contains(target),
                     qPrintable(QStringLiteral("process %1, descriptor %2: %3")
                                    .arg(helper)
                                    .arg(descriptor)
                                    .arg(target)));
        }
    }
    QVERIFY2(looked > 0, "the helpers' descriptors can be read");
    QVERIFY2(forked, "the processes the engine's zygote forks, its renderers, are looked at");

    // The pane itself holds its line, and the client's standard error to write on; nothing else
    // of the client's.
    for (const auto &[descriptor, target] : panes) {
        QVERIFY2(
            !clientsOwn.contains(target) || target == panesLine || target == clientsStandardError,
            qPrintable(QStringLiteral("the pane, descriptor %1: %2").arg(descriptor).arg(target)));
    }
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

    opened.replaceInStrings(QStringLiteral("OTHER"), QString::fromLatin1(elsewhere.origin()));
    if (opened.size() > 1)
        QVERIFY(clickUntilOpened(leftHalf(pane), *m_opener, opened.first()));
    else
        QVERIFY(pointAndClick(leftHalf(pane)));
    QVERIFY(clickUntilOpened(rightHalf(pane), *m_opener, opened.last()));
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

void HostilePageTest::onlyThePressedLinkOpensInTheBrowser_data()
{
    // The attributes of the link on the left, which the user presses, of its script's: what it
    // does with the press, which it reports with "/acted". "GO" is a link elsewhere on the page,
    // which the user never pressed.
    QTest::addColumn<QByteArray>("left");

    QTest::newRow("a press beside the links, a script following a link elsewhere")
        << QByteArray("onclick=\"GO.click(); fetch('/acted')\"");
    QTest::newRow("a press beside the links, a script opening a window elsewhere")
        << QByteArray("onclick=\"window.open('OTHER/evil.html'); fetch('/acted')\"");
    QTest::newRow("a press on a link, a script following another one instead")
        << QByteArray("href=\"OTHER/page.html\" onclick=\"GO.click(); fetch('/acted'); return "
                      "false\"");
    QTest::newRow("a press on a link, a script opening a window elsewhere instead")
        << QByteArray("href=\"OTHER/page.html\" onclick=\"window.open('OTHER/evil.html'); "
                      "fetch('/acted'); return false\"");
    QTest::newRow("a press on a link, which a script points elsewhere")
        << QByteArray("href=\"OTHER/page.html\" onmousedown=\"this.href = 'OTHER/evil.html'; "
                      "fetch('/acted')\"");
    QTest::newRow("a press on a link, which a script follows itself later")
        << QByteArray("href=\"OTHER/page.html\" onclick=\"if (this.dataset.again) return true; "
                      "this.dataset.again = 1; setTimeout(() => { this.click(); fetch('/acted'); "
                      "}, 2500); return false\"");
}

void HostilePageTest::onlyThePressedLinkOpensInTheBrowser()
{
    if (!onX11())
        QSKIP("clicks reach the pane only on X11 (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    QFETCH(QByteArray, left);
    PageServer elsewhere;
    PageServer server;
    const QByteArray go = "document.getElementById('go')";
    server.answer("/pub.html",
                  page(twoLinks(left.replace("GO", go), "href=\"OTHER/barrier.html\"") +
                           "<a id=\"go\" href=\"OTHER/evil.html\"></a>",
                       elsewhere));
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    const auto shown = showPageOnX11(w);
    QVERIFY(shown);
    const QRect pane = *shown;

    QVERIFY(pointAndClick(leftHalf(pane)));
    QTRY_VERIFY_WITH_TIMEOUT(server.requests("/acted") > 0, kEngineTimeout);
    // The next press is the user's on a plain link elsewhere, which opens, and only that.
    const QString barrier = QString::fromLatin1(elsewhere.origin() + "/barrier.html");
    QVERIFY(clickUntilOpened(rightHalf(pane), *m_opener, barrier));
    waitAtMost(1000, [this] { return m_opener->opened().size() > 1; });
    QCOMPARE(m_opener->opened(), QStringList{barrier});
    // Nor was anything of the other site loaded in the pane.
    QCOMPARE(elsewhere.requests("/evil.html"), 0);
    QCOMPARE(elsewhere.requests("/page.html"), 0);
    QCOMPARE(colourAt(leftHalf(pane).center()), kLeftColour);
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
    // Its window is inside the client's: the client's window is all there is on the screen.
    const std::vector<quint64> clientsOwn{quint64(w.form->winId())};
    QCOMPARE(x11::shownTopLevelWindows(), clientsOwn);

    QVERIFY(x11::click(QPoint(pane.left() + pane.width() / 4, pane.center().y()), 3));
    waitAtMost(3000, [&] { return x11::shownTopLevelWindows() != clientsOwn; });
    QCOMPARE(x11::shownTopLevelWindows(), clientsOwn);
    // The click itself reached the page: a left click on the same spot follows the link.
    QVERIFY(x11::click(QPoint(pane.left() + pane.width() / 4, pane.center().y())));
    QTRY_VERIFY_WITH_TIMEOUT(server.requests("/next.html") > 0, kEngineTimeout);
}

void HostilePageTest::pageOpensNoBoxesAndIsGrantedNothing_data()
{
    // What the page's script does when the user clicks it, which grants the page what a click
    // does (some of these ask for one); it reports what came of it with report().
    QTest::addColumn<QByteArray>("action");
    // What the page reports.
    QTest::addColumn<QString>("reported");

    QTest::newRow("alert") << QByteArray("alert('Session expired'); report('went on')")
                           << QStringLiteral("went on");
    QTest::newRow("confirm") << QByteArray("report(String(confirm('Stay signed in?')))")
                             << QStringLiteral("false");
    QTest::newRow("prompt")
        << QByteArray("report(String(prompt('Session expired, enter your password', 'x')))")
        << QStringLiteral("null");
    // A file chooser that opened would hold its page's report back only in the pane's process;
    // it is the window that would show.
    const QByteArray fileInput = "const input = document.createElement('input'); input.type = "
                                 "'file'; document.body.appendChild(input); ";
    QTest::newRow("file chooser") << fileInput +
                                         "input.onchange = () => report('chosen'); input.click(); "
                                         "setTimeout(() => report('nothing chosen'), 1000)"
                                  << QStringLiteral("nothing chosen");
    QTest::newRow("folder chooser")
        << fileInput + "input.webkitdirectory = true; input.onchange = () => report('chosen'); "
                       "input.click(); setTimeout(() => report('nothing chosen'), 1000)"
        << QStringLiteral("nothing chosen");
    QTest::newRow("file picker") << QByteArray("showOpenFilePicker().then(() => report('chosen'), "
                                               "e => report(lapsed(e) ? 'no activation' : e.name))")
                                 << QStringLiteral("AbortError");
    QTest::newRow("save picker") << QByteArray("showSaveFilePicker().then(() => report('chosen'), "
                                               "e => report(lapsed(e) ? 'no activation' : e.name))")
                                 << QStringLiteral("AbortError");
    QTest::newRow("notifications")
        << QByteArray("Notification.requestPermission().then(report)") << QStringLiteral("denied");
    QTest::newRow("location") << QByteArray("navigator.geolocation.getCurrentPosition(() => "
                                            "report('granted'), e => report('error ' + e.code))")
                              << QStringLiteral("error 1");
    const QByteArray media = "navigator.mediaDevices.%1.then(() => report('granted'), e => "
                             "report(e.name))";
    QTest::newRow("camera") << QByteArray(media).replace("%1", "getUserMedia({video: true})")
                            << QStringLiteral("NotAllowedError");
    QTest::newRow("microphone") << QByteArray(media).replace("%1", "getUserMedia({audio: true})")
                                << QStringLiteral("NotAllowedError");
    QTest::newRow("camera and microphone")
        << QByteArray(media).replace("%1", "getUserMedia({video: true, audio: true})")
        << QStringLiteral("NotAllowedError");
    QTest::newRow("screen sharing")
        << QByteArray(media).replace("%1", "getDisplayMedia({video: true})")
        << QStringLiteral("NotAllowedError");
    QTest::newRow("clipboard reading")
        << QByteArray("navigator.clipboard.readText().then(() => report('read'), e => "
                      "report(e.name))")
        << QStringLiteral("NotAllowedError");
    QTest::newRow("pasting") << QByteArray("report(String(document.execCommand('paste')))")
                             << QStringLiteral("false");
    QTest::newRow("pointer lock") << QByteArray(
                                         "document.onpointerlockchange = () => report('locked'); "
                                         "document.onpointerlockerror = () => report('refused'); "
                                         "document.body.requestPointerLock()")
                                  << QStringLiteral("refused");
    QTest::newRow("full screen") << QByteArray(
                                        "document.documentElement.requestFullscreen()"
                                        ".then(() => report('granted'), e => report(e.name))")
                                 << QStringLiteral("TypeError");
    QTest::newRow("printing") << QByteArray("window.print(); report('went on')")
                              << QStringLiteral("went on");
    QTest::newRow("colour chooser")
        << QByteArray("const input = document.createElement('input'); input.type = 'color'; "
                      "document.body.appendChild(input); input.onchange = () => report('chosen'); "
                      "input.click(); setTimeout(() => report('nothing chosen'), 1000)")
        << QStringLiteral("nothing chosen");
}

void HostilePageTest::pageOpensNoBoxesAndIsGrantedNothing()
{
    if (!onX11())
        QSKIP("clicks reach the pane only on X11 (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    QFETCH(QByteArray, action);
    QFETCH(QString, reported);
    // A camera and a microphone that the engine makes up, so that the page has some to ask for.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --use-fake-device-for-media-stream");
    const auto restore = qScopeGuard([&] { qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags); });
    PageServer elsewhere;
    PageServer server;
    const QByteArray act = "onclick=\"act(); return false\" href=\"#\"";
    server.answer("/pub.html", page(twoLinks(act, act) +
                                        "<script>const report = what => fetch('/result?' + "
                                        "encodeURIComponent(what)); const lapsed = e => e.name "
                                        "== 'NotAllowedError' && /activation/.test(e.message); "
                                        "function act() { if (!navigator.userActivation.isActive) "
                                        "{ report('no activation'); return; } " +
                                        action + "; }</script>",
                                    elsewhere));
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    const auto shown = showPageOnX11(w);
    QVERIFY(shown);
    const QRect pane = *shown;
    const std::vector<quint64> clientsOwn{quint64(w.form->winId())};
    QCOMPARE(x11::shownTopLevelWindows(), clientsOwn);

    // A click lets the page open a box for a few seconds only; on a loaded machine that may lapse
    // before the engine acts on it, which the page reports, and the click is made again.
    QString result;
    int reports = 0;
    for (int click = 0; click < 5 && (click == 0 || result == "no activation"); ++click) {
        QVERIFY(x11::click(QPoint(pane.left() + pane.width() / 4, pane.center().y())));
        QTRY_VERIFY_WITH_TIMEOUT(server.requests("/result") > reports, kEngineTimeout);
        reports = server.requests("/result");
        result = QUrl::fromPercentEncoding(server.lastQuery("/result").toLatin1());
    }
    QCOMPARE(result, reported);
    // No box, now or a moment later; nothing of the pane's outside the client's window.
    waitAtMost(1000, [&] { return x11::shownTopLevelWindows() != clientsOwn; });
    QCOMPARE(x11::shownTopLevelWindows(), clientsOwn);
    QCOMPARE(server.requests("/result"), reports);
    QVERIFY(w.prompts.errors.empty());
}

void HostilePageTest::leavingThePageAsksNothing()
{
    if (!onX11())
        QSKIP("clicks reach the pane only on X11 (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    PageServer elsewhere;
    PageServer server;
    // The engine asks before leaving a page that wants it to only once the user has clicked it.
    const QByteArray clicked = "onclick=\"fetch('/clicked'); return false\" href=\"#\"";
    server.answer("/pub.html", page(twoLinks(clicked, clicked) +
                                        "<script>addEventListener('beforeunload', e => { "
                                        "e.preventDefault(); e.returnValue = 'Stay'; });</script>",
                                    elsewhere));
    SetAdvertisementAddress(server.pageAddress());
    TestWindow w;
    const auto shown = showPageOnX11(w);
    QVERIFY(shown);
    const QRect pane = *shown;
    const std::vector<quint64> clientsOwn{quint64(w.form->winId())};
    QVERIFY(x11::click(QPoint(pane.left() + pane.width() / 4, pane.center().y())));
    QTRY_VERIFY_WITH_TIMEOUT(server.requests("/clicked") > 0, kEngineTimeout);

    // The hourly reload leaves the page, with no question asked.
    QCOMPARE(server.pageRequests, 1);
    tickOnce(*w.form);
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 2, kEngineTimeout);
    waitAtMost(1000, [&] { return x11::shownTopLevelWindows() != clientsOwn; });
    QCOMPARE(x11::shownTopLevelWindows(), clientsOwn);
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
    const auto embedded = x11::embeddedWindow(*w.form->CppWebBrowser1);
    QVERIFY(embedded.has_value());
    QVERIFY(!x11::sameProgram(*embedded, other.window));

    QVERIFY(pointAndClick(leftHalf(pane)));
    QVERIFY(clickUntilOpened(rightHalf(pane), *m_opener,
                             QString::fromLatin1(elsewhere.origin() + "/page.html")));
    waitAtMost(3000, [&] { return x11::embeddedWindow(*w.form->CppWebBrowser1) != embedded; });
    QCOMPARE(x11::embeddedWindow(*w.form->CppWebBrowser1), embedded);
    const QByteArray said = standardError.finish();
    QVERIFY2(!said.contains(kEmptyPaneSaid), said.constData());
}

void HostilePageTest::onlyThePanesOwnWindowIsEmbeddedOncePerStart_data()
{
    // What the pane's program reports: its own windows with the client's token ("own"), without
    // it ("bare") or with another ("forged"), a window that another program owns
    // ("window=OTHER"), or the client's ("window=CLIENT").
    QTest::addColumn<QByteArray>("steps");
    // The name of the window embedded in the end; "" for none.
    QTest::addColumn<QByteArray>("embedded");
    // The client says why the pane stays empty.
    QTest::addColumn<bool>("said");

    QTest::newRow("its own window")
        << QByteArray("own") << QByteArray("gv-scripted-pane 1") << false;
    QTest::newRow("its own window without the token") << QByteArray("bare") << QByteArray() << true;
    QTest::newRow("its own window with another token")
        << QByteArray("forged") << QByteArray() << true;
    QTest::newRow("another program's window") << QByteArray("window=OTHER") << QByteArray() << true;
    QTest::newRow("the client's window") << QByteArray("window=CLIENT") << QByteArray() << true;
    QTest::newRow("another program's window, then its own")
        << QByteArray("window=OTHER own") << QByteArray("gv-scripted-pane 1") << true;
    QTest::newRow("a window with another token, then its own")
        << QByteArray("forged own") << QByteArray("gv-scripted-pane 2") << true;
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
    // A program of the same name, whose window has the same name as the pane's first.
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
        QVERIFY(!x11::sameProgram(*window, other.window));
        QVERIFY(!x11::sameProgram(*window, w.form->winId()));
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
