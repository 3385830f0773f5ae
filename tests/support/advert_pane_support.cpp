#include "advert_pane_support.h"

#include "adpane/advert_browser.h"
#include "adpane/pane_line.h"
#include "adpane/pane_protocol.h"
#include "app/tform1.h"
#include "test_paths.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <QRegularExpression>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/types.h>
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
        // A TLS handshake record: a content type of 22, then the protocol's major version, 3.
        if (request->startsWith("\x16\x03")) {
            ++tlsHellos;
            request->clear();
            socket->abort();
            return;
        }
        if (!request->contains("\r\n\r\n"))
            return;
        // "GET /path?query HTTP/1.1"
        const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
        request->clear();
        QByteArray path = words.size() > 1 ? words.at(1) : QByteArray();
        QByteArray query;
        if (const qsizetype mark = path.indexOf('?'); mark >= 0) {
            query = path.mid(mark + 1);
            path.truncate(mark);
        }
        ++m_requests[path];
        m_queries[path] = query;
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

QString PageServer::lastQuery(const QByteArray &path) const
{
    const auto found = m_queries.find(path);
    return found == m_queries.end() ? QString() : QString::fromLatin1(found->second);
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

StandardErrorPipe::StandardErrorPipe()
{
    int ends[2];
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    m_read = ends[0];
    std::fflush(stderr);
    m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    QVERIFY(m_saved >= 0);
    QVERIFY(::dup2(ends[1], STDERR_FILENO) >= 0);
    ::close(ends[1]);
    m_reader = std::thread([this] {
        // The programs that hold the pipe may outlive this object: it reads until told to stop.
        while (!m_stop) {
            pollfd look = {m_read, POLLIN, 0};
            if (::poll(&look, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(m_read, buffer, sizeof buffer);
            if (got <= 0)
                break;
        }
    });
}

StandardErrorPipe::~StandardErrorPipe()
{
    std::fflush(stderr);
    if (m_saved >= 0) {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    ::close(m_read);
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

namespace {

// xdotool waits for a pointer already in place, for 15 s, to move: it is moved only from
// elsewhere.
QStringList pointerMove(QPoint point)
{
    xcb_connection_t *connection = display();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const ReplyPtr<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr),
        &std::free);
    if (pointer != nullptr && QPoint(pointer->root_x, pointer->root_y) == point)
        return {};
    return {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
            QString::number(point.y())};
}

} // namespace

bool click(QPoint point, int button)
{
    const QStringList arguments =
        pointerMove(point) + QStringList{QStringLiteral("click"), QString::number(button)};
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool movePointer(QPoint point)
{
    const QStringList arguments = pointerMove(point);
    return arguments.isEmpty() || QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

std::vector<quint64> shownTopLevelWindows()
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
        if (attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            shown.push_back(window);
    }
    std::sort(shown.begin(), shown.end());
    return shown;
}

bool sameProgram(quint64 window, quint64 other)
{
    xcb_connection_t *connection = display();
    if (connection == nullptr)
        return false;
    const quint64 range = ~quint64(xcb_get_setup(connection)->resource_id_mask);
    return (window & range) == (other & range);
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

namespace {

QByteArray shellQuoted(const QString &text)
{
    return "'" + QFile::encodeName(text).replace("'", "'\\''") + "'";
}

} // namespace

PaneAsAnotherUser::PaneAsAnotherUser()
{
    QVERIFY(m_folder.isValid());
    const QString folder = m_folder.path();
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther));
    const QString pane = folder + QStringLiteral("/gorvath-advert-pane");
    QVERIFY(QFile::copy(QString::fromUtf8(kAdvertPaneProgramForUsers), pane));
    QVERIFY(QFile::setPermissions(pane, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString home = folder + QStringLiteral("/home");
    QVERIFY(QDir().mkdir(home));
    QByteArray becomeTheUser;
    uid_t owner = ::geteuid();
    if (owner == 0) {
        const auto uid = UnusedUserId();
        QVERIFY2(uid.has_value(), "no unused user id");
        owner = *uid;
        QVERIFY(::chown(QFile::encodeName(home).constData(), owner, owner) == 0);
        const QByteArray id = QByteArray::number(owner);
        becomeTheUser = "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups -- ";
    }
    QVERIFY(QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner));
    QByteArray environment = "HOME=" + shellQuoted(home) + " XDG_RUNTIME_DIR=" + shellQuoted(home) +
                             " XDG_CONFIG_HOME=" + shellQuoted(home) +
                             " XDG_CACHE_HOME=" + shellQuoted(home);
    // The display's cookie, which only this process's user may read, the user gets a copy of.
    if (const QString cookie = qEnvironmentVariable("XAUTHORITY"); !cookie.isEmpty()) {
        const QString copy = home + QStringLiteral("/Xauthority");
        QVERIFY(QFile::copy(cookie, copy));
        QVERIFY(::chown(QFile::encodeName(copy).constData(), owner, owner) == 0);
        environment += " XAUTHORITY=" + shellQuoted(copy);
    }
    // In a sanitizer build the leak checker reads its suppressions as that user too.
    static const QRegularExpression suppressions(QStringLiteral("(^|:)suppressions=([^:]*)"));
    QString leakOptions = qEnvironmentVariable("LSAN_OPTIONS");
    if (const auto found = suppressions.match(leakOptions); found.hasMatch()) {
        const QString copy = folder + QStringLiteral("/lsan.supp");
        QVERIFY(QFile::copy(found.captured(2), copy));
        QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        leakOptions.replace(found.capturedStart(2), found.capturedLength(2), copy);
        environment += " LSAN_OPTIONS=" + shellQuoted(leakOptions);
    }
    const QByteArray script = "#!/bin/sh\nexec env -u QTWEBENGINE_DISABLE_SANDBOX " + environment +
                              ' ' + becomeTheUser + shellQuoted(pane) + " \"$@\"\n";
    m_program = folder + QStringLiteral("/run-pane");
    QFile wrapper(m_program);
    QVERIFY(wrapper.open(QIODevice::WriteOnly));
    QVERIFY(wrapper.write(script) == script.size());
    wrapper.close();
    QVERIFY(wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
}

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
