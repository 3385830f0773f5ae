#include "advert_pane_support.h"

#include "adpane/advert_browser.h"
#include "adpane/pane_line.h"
#include "adpane/pane_protocol.h"
#include "adpane/x11_window_owner.h"
#include "app/tform1.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

PageServer::PageServer(quint16 port, const QByteArray &page)
{
    answer("/pub.html", page);
    QVERIFY(m_server.listen(QHostAddress::LocalHost, port));
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QByteArray PageServer::origin() const
{
    return "http://127.0.0.1:" + QByteArray::number(port());
}

void PageServer::answer(const QByteArray &path, const QByteArray &body, const QByteArray &head,
                        const QByteArray &status)
{
    m_answers[path] = Answer{status, head, body};
}

int PageServer::requests(const QByteArray &path) const
{
    const auto found = m_requests.find(path);
    return found == m_requests.end() ? 0 : found->second;
}

void PageServer::serve(QTcpSocket *socket)
{
    socket->setParent(this);
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
        request->append(socket->readAll());
        if (!request->contains("\r\n\r\n"))
            return;
        // "GET /path?query HTTP/1.1"
        const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
        request->clear();
        QByteArray path = words.size() > 1 ? words.at(1) : QByteArray();
        if (const qsizetype query = path.indexOf('?'); query >= 0)
            path.truncate(query);
        ++m_requests[path];
        if (path == "/pub.html") {
            ++pageRequests;
            if (onPageRequest)
                onPageRequest();
        }
        const auto found = m_answers.find(path);
        const Answer answer = found != m_answers.end()
                                  ? found->second
                                  : Answer{"404 Not Found", "Content-Type: text/html\r\n", {}};
        socket->write("HTTP/1.1 " + answer.status + "\r\n" + answer.head +
                      "Content-Length: " + QByteArray::number(answer.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

StandardErrorCapture::StandardErrorCapture()
{
    QVERIFY(m_file.open());
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    QVERIFY(m_saved >= 0);
    QVERIFY(::dup2(m_file.handle(), STDERR_FILENO) >= 0);
}

QByteArray StandardErrorCapture::written() const
{
    std::fflush(stderr);
    QFile file(m_file.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("(capture unreadable)");
    return file.readAll();
}

QByteArray StandardErrorCapture::finish()
{
    restore();
    return written();
}

void StandardErrorCapture::restore()
{
    if (m_saved < 0)
        return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    m_saved = -1;
}

void tickOnce(TForm1 &form)
{
    QSignalSpy ticks(form.Timer4, &QTimer::timeout);
    const int hour = form.Timer4->interval();
    form.Timer4->setInterval(50);
    QVERIFY(ticks.wait(kEngineTimeout));
    form.Timer4->setInterval(hour);
}

std::vector<qint64> processTree(qint64 root)
{
    std::multimap<qint64, qint64> children;
    QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(proc.filePath(entry) + QStringLiteral("/stat"));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields.at(1).toLongLong(), pid);
    }
    std::vector<qint64> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

StandalonePane::~StandalonePane()
{
    closeLine();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kEngineTimeout);
    }
}

bool StandalonePane::start(const QString &program, const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    const auto line = StartPaneProgram(process, program);
    if (!line)
        return false;
    m_line = *line;
    return process.waitForStarted(kEngineTimeout);
}

void StandalonePane::navigate(const QUrl &address)
{
    QVERIFY(SendPaneLine(m_line, PaneNavigateLine(address)));
}

void StandalonePane::closeLine()
{
    if (m_line >= 0)
        ::close(m_line);
    m_line = -1;
}

FakeUrlOpener::FakeUrlOpener(std::optional<quint64> rogueWindow)
{
    const QString log = m_folder.filePath(QStringLiteral("opened"));
    QByteArray script = "#!/bin/bash\n";
    if (rogueWindow) {
        // Also past descriptors whose reader is gone, which would end it with SIGPIPE.
        script += "trap '' PIPE\n"
                  "for descriptor in /proc/$$/fd/*; do\n"
                  "    { printf 'window %s\\n' " +
                  QByteArray::number(*rogueWindow) +
                  " >&\"${descriptor##*/}\"; } 2>/dev/null\n"
                  "done\n";
    }
    script += "printf '%s\\n' \"$1\" >>'" + QFile::encodeName(log) + "'\n";
    QFile opener(m_folder.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    QVERIFY(opener.write(script) == script.size());
    opener.close();
    QVERIFY(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner));
    m_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_folder.path()) + ':' + m_path);
}

FakeUrlOpener::~FakeUrlOpener()
{
    qputenv("PATH", m_path);
}

QStringList FakeUrlOpener::opened() const
{
    QFile log(m_folder.filePath(QStringLiteral("opened")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList addresses;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            addresses.append(QString::fromLocal8Bit(line));
    }
    return addresses;
}

namespace {

xcb_connection_t *display()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

std::vector<quint64> childrenOf(xcb_connection_t *connection, xcb_window_t window)
{
    const ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    if (tree == nullptr)
        return {};
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    return std::vector<quint64>(children, children + xcb_query_tree_children_length(tree.get()));
}

} // namespace

namespace x11 {

bool click(QPoint point, int button)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                              QString::number(point.x()), QString::number(point.y()),
                              QStringLiteral("click"), QString::number(button)}) == 0;
}

std::vector<quint64> shownTopLevelWindows(qint64 pid)
{
    xcb_connection_t *connection = display();
    if (connection == nullptr)
        return {};
    std::vector<quint64> shown;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    for (const quint64 window : childrenOf(connection, root)) {
        const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, xcb_window_t(window)), nullptr),
            &std::free);
        if (attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            X11WindowOwner(connection, window) == pid)
            shown.push_back(window);
    }
    return shown;
}

std::optional<quint64> embeddedWindow(const AdvertBrowser &pane)
{
    if (pane.embeddedPage() == nullptr)
        return std::nullopt;
    // The pane's container holds the one window of another process that the client has taken.
    for (const QWindow *window : QGuiApplication::allWindows()) {
        if (window->flags().testFlag(Qt::ForeignWindow))
            return quint64(window->winId());
    }
    return std::nullopt;
}

QByteArray windowName(quint64 window)
{
    xcb_connection_t *connection = display();
    if (connection == nullptr)
        return {};
    const ReplyPtr<xcb_get_property_reply_t> name(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, xcb_window_t(window),
                                                XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256),
                               nullptr),
        &std::free);
    if (name == nullptr)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(name.get())),
                      xcb_get_property_value_length(name.get()));
}

} // namespace x11

WindowOfAnotherProgram::WindowOfAnotherProgram()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kScriptedPaneSteps), QStringLiteral("own"));
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(kScriptedPaneProgram), QStringList());
    QVERIFY(process.waitForStarted(kEngineTimeout));
    QVERIFY(QTest::qWaitFor([this] { return process.canReadLine(); }, kEngineTimeout));
    const auto reported = ReadPaneWindowLine(process.readLine());
    QVERIFY(reported.has_value());
    window = *reported;
}

WindowOfAnotherProgram::~WindowOfAnotherProgram()
{
    process.closeWriteChannel();
    if (!process.waitForFinished(kEngineTimeout))
        process.kill();
}
