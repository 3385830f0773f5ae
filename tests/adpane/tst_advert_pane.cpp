// The advertisement pane against a real web engine and a loopback HTTP server: the page is
// requested at start-up and on every tick of Timer4, and nothing of its fate reaches the
// program's error box.
#include "adpane/advert_browser.h"
#include "app/about_box.h"
#include "app/tform1.h"
#include "test_support.h"

#include <QApplication>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <signal.h>
#include <vector>

namespace {

// A loopback HTTP server that answers GET /pub.html with a small page and anything else with
// 404, and notes each request for the page.
class PageServer : public QObject
{
public:
    PageServer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QUrl pageAddress() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/pub.html").arg(m_server.serverPort()));
    }
    // Called at each request for the page, before it is answered.
    std::function<void()> onPageRequest;
    int pageRequests = 0;

private:
    void serve(QTcpSocket *socket)
    {
        socket->setParent(this);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            const QByteArray line = request->left(request->indexOf("\r\n"));
            request->clear();
            QByteArray body;
            QByteArray status = "404 Not Found";
            if (line.startsWith("GET /pub.html ")) {
                ++pageRequests;
                if (onPageRequest)
                    onPageRequest();
                status = "200 OK";
                body = "<html><head><title>Pub</title></head><body>Pub</body></html>";
            }
            socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
};

struct Window
{
    RecordingPrompts prompts;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TAboutBox> about;

    Window()
    {
        form = std::make_unique<TForm1>(prompts);
        about = std::make_unique<TAboutBox>();
    }
    QWebEngineView *view() const { return form->CppWebBrowser1->view(); }
};

// Long enough for a page load on loopback to finish between two ticks.
constexpr int kShortTick = 700;
// The web engine's first start can take a while on a busy machine.
constexpr int kEngineTimeout = 60000;

} // namespace

class AdvertPaneTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageIsRequestedAtStartUpAndOnEveryTick();
    void failedCreationSkipsTheFirstLoadUntilTheTick();
    void serverDownShowsNoErrorBox();
    void deadRenderProcessIsReplacedAtTheNextTick();

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<ScratchFolder> m_folder;
};

void AdvertPaneTest::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    m_folder = std::make_unique<ScratchFolder>();
}

void AdvertPaneTest::cleanup()
{
    SetAdvertisementAddress(QUrl());
    m_folder.reset();
    m_config.reset();
}

void AdvertPaneTest::pageIsRequestedAtStartUpAndOnEveryTick()
{
    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    Window w;
    QSignalSpy ticks(w.form->Timer4, &QTimer::timeout);
    std::vector<qsizetype> ticksAtRequest;
    server.onPageRequest = [&] { ticksAtRequest.push_back(ticks.count()); };

    w.form->show();
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 1, kEngineTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(w.view()->title(), QStringLiteral("Pub"), kEngineTimeout);

    w.form->Timer4->setInterval(kShortTick);
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 3, kEngineTimeout);
    w.form->Timer4->stop();
    // One request before any tick, then one per tick.
    QCOMPARE(ticksAtRequest, (std::vector<qsizetype>{0, 1, 2}));
    QVERIFY(w.prompts.errors.empty());
}

void AdvertPaneTest::failedCreationSkipsTheFirstLoadUntilTheTick()
{
    // No language file: the creation step fails before its last step.
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    Window w;
    QCOMPARE(w.prompts.errors.size(), 1u);
    QSignalSpy ticks(w.form->Timer4, &QTimer::timeout);
    std::vector<qsizetype> ticksAtRequest;
    server.onPageRequest = [&] { ticksAtRequest.push_back(ticks.count()); };

    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    // Drawing the pane is what would start a pending load; nothing is pending.
    w.form->grab();
    QCoreApplication::processEvents();
    QCOMPARE(w.view(), nullptr);

    w.form->Timer4->setInterval(kShortTick);
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 1, kEngineTimeout);
    QVERIFY(ticksAtRequest.at(0) >= 1);
    QCOMPARE(w.prompts.errors.size(), 1u);
}

void AdvertPaneTest::serverDownShowsNoErrorBox()
{
    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    QUrl address;
    {
        PageServer closed;
        address = closed.pageAddress();
    }
    SetAdvertisementAddress(address);
    Window w;
    w.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(w.view() != nullptr, kEngineTimeout);
    QSignalSpy loads(w.view(), &QWebEngineView::loadFinished);

    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, kEngineTimeout);
    QCOMPARE(loads.at(0).at(0).toBool(), false);
    // The hourly reload tries again, just as quietly.
    w.form->Timer4->setInterval(kShortTick);
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 2, kEngineTimeout);
    w.form->Timer4->stop();
    QCOMPARE(loads.at(1).at(0).toBool(), false);
    QVERIFY(w.prompts.errors.empty());
    QVERIFY(w.form->isVisible());
}

void AdvertPaneTest::deadRenderProcessIsReplacedAtTheNextTick()
{
    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("en"));
    PageServer server;
    SetAdvertisementAddress(server.pageAddress());
    Window w;
    w.form->show();
    QTRY_COMPARE_WITH_TIMEOUT(w.view() != nullptr && w.view()->title() == QStringLiteral("Pub"),
                              true, kEngineTimeout);

    QWebEnginePage *page = w.view()->page();
    QSignalSpy terminated(page, &QWebEnginePage::renderProcessTerminated);
    const qint64 renderer = page->renderProcessPid();
    QVERIFY(renderer > 0);
    QCOMPARE(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(terminated.count(), 1, kEngineTimeout);

    w.form->Timer4->setInterval(kShortTick);
    QTRY_COMPARE_WITH_TIMEOUT(server.pageRequests, 2, kEngineTimeout);
    w.form->Timer4->stop();
    QTRY_VERIFY_WITH_TIMEOUT(page->renderProcessPid() > 0 && page->renderProcessPid() != renderer,
                             kEngineTimeout);
    QVERIFY(w.prompts.errors.empty());
    QVERIFY(w.form->isVisible());
}

int main(int argc, char *argv[])
{
    PrepareWebEngine();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    AdvertPaneTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_advert_pane.moc"
