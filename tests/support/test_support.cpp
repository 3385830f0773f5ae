#include "test_support.h"

#include "app/about_box.h"
#include "app/tform1.h"

#include "adpane/advert_address.h"
#include "scripted_service.h"
#include "test_paths.h"

#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Tests stay off the network: a shown window's advertisement pane navigates nowhere unless a
// test gives it a loopback page of its own (SetAdvertisementAddress), so the web engine does
// not start in window tests that do not want it.
const bool kNoAdvertisementByDefault = [] {
    SetAdvertisementAddress(QUrl());
    return true;
}();

} // namespace

namespace {

// Counts one box of a kind as open for as long as it lives.
class OpenBox
{
public:
    OpenBox(int &open, int &most) : m_open(open) { most = std::max(most, ++m_open); }
    ~OpenBox() { --m_open; }
    OpenBox(const OpenBox &) = delete;
    OpenBox &operator=(const OpenBox &) = delete;

private:
    int &m_open;
};

} // namespace

void RecordingPrompts::showError(const QString &caption, const QString &text)
{
    errors.push_back({caption, text});
    const OpenBox open(errorsOpen, mostErrorsOpen);
    if (whileErrorOpen)
        whileErrorOpen();
}

void RecordingPrompts::showMessage(const QString &caption, const QString &text)
{
    messages.push_back({caption, text});
    const OpenBox open(messagesOpen, mostMessagesOpen);
    if (whileMessageOpen)
        whileMessageOpen();
}

std::optional<QString> RecordingPrompts::chooseFile(const OpenDialogSettings &,
                                                    const QString &currentFile)
{
    dialogPrefills.push_back(currentFile);
    if (nextFiles.isEmpty())
        return std::nullopt;
    return nextFiles.takeFirst();
}

QStringList RecordingPrompts::errorTexts() const
{
    QStringList texts;
    for (const Box &box : errors)
        texts.append(box.text);
    return texts;
}

bool KeepOpenUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    bool timedOut = false;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if (!done())
        loop.exec();
    return !timedOut || done();
}

TestWindow::TestWindow()
    : form(std::make_unique<TForm1>(prompts)), about(std::make_unique<TAboutBox>()),
      disconnects(std::make_unique<QSignalSpy>(&form->ClientSocket1, &ClientSocket::disconnected)),
      reads(std::make_unique<QSignalSpy>(&form->ClientSocket1, &ClientSocket::dataArrived))
{
}

TestWindow::TestWindow(const QByteArray &language) : folder(std::make_unique<ScratchFolder>())
{
    folder->write(QStringLiteral("lang/EN.TXT"), language);
    form = std::make_unique<TForm1>(prompts);
    about = std::make_unique<TAboutBox>();
    setDelays(kTestLoginDelayMs, kTestCommandDelayMs);
    // After the window's own handlers: when a spy sees a signal, the handler has run.
    disconnects = std::make_unique<QSignalSpy>(&form->ClientSocket1, &ClientSocket::disconnected);
    reads = std::make_unique<QSignalSpy>(&form->ClientSocket1, &ClientSocket::dataArrived);
}

// The window goes before its folder: the working folder it was built in is restored last.
TestWindow::~TestWindow()
{
    reads.reset();
    disconnects.reset();
    about.reset();
    form.reset();
}

void TestWindow::setDelays(int loginMs, int commandMs)
{
    form->Timer1->setInterval(loginMs);
    form->Timer2->setInterval(commandMs);
}

bool TestWindow::showActive()
{
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return false;
    form->activateWindow();
    return QTest::qWaitForWindowActive(form.get());
}

void TestWindow::connectTo(const QString &server, const QString &port, const QString &password)
{
    form->Edit1->setText(server);
    form->Edit2->setText(port);
    form->Edit3->setText(password);
    form->Button1->click();
}

void TestWindow::connectTo(const ScriptedService &service, const QString &password)
{
    connectTo(QStringLiteral("127.0.0.1"), QString::number(service.port()), password);
}

void TestWindow::logIn(ScriptedService &service, const QString &password)
{
    // As the administrator does it: address, port and password typed, Connect clicked.
    QVERIFY(service.listening());
    form->show();
    for (QLineEdit *edit : {form->Edit1, form->Edit2, form->Edit3})
        edit->clear();
    QTest::keyClicks(form->Edit1, QStringLiteral("127.0.0.1"));
    QTest::keyClicks(form->Edit2, QString::number(service.port()));
    QTest::keyClicks(form->Edit3, password);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTRY_COMPARE(service.received, "#PASS:" + password.toLatin1());
    service.send("#CMD:LOGIN OK");
    QTRY_COMPARE(service.received, "#PASS:" + password.toLatin1() + "#CMD:CONFIG");
    service.received.clear();
}

QCheckBox *TestWindow::box(int number) const
{
    return form->CheckBox(number);
}

void TestWindow::click(int number) const
{
    // The boxes of a tab page can be clicked only while their page shows.
    QCheckBox *checkBox = box(number);
    for (int page = 0; page < form->PageControl1->count(); ++page) {
        if (form->PageControl1->widget(page)->isAncestorOf(checkBox))
            form->PageControl1->setCurrentIndex(page);
    }
    // On the indicator: a box takes clicks on its indicator and caption only.
    QTest::mouseClick(checkBox, Qt::LeftButton, {}, QPoint(6, checkBox->height() / 2));
}

QByteArray TestWindow::ticks() const
{
    QByteArray flags;
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number)
        flags += box(number)->isChecked() ? '1' : '0';
    return flags;
}

ScratchFolder::ScratchFolder() : m_previous(QDir::currentPath())
{
    QVERIFY2(m_dir.isValid(), "no temporary folder");
    QDir::setCurrent(m_dir.path());
}

ScratchFolder::~ScratchFolder()
{
    QDir::setCurrent(m_previous);
}

QString ScratchFolder::write(const QString &relativePath, const QByteArray &content) const
{
    const QString full = m_dir.filePath(relativePath);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(full));
    return full;
}

QByteArray NumberedLanguageText(const QByteArray &prefix, int entries)
{
    QByteArray text;
    for (int i = 0; i < entries; ++i) {
        if (i > 0)
            text += ';';
        text += prefix + QByteArray::number(i);
    }
    return text;
}

bool ResetConnection(QTcpSocket *socket)
{
    const linger abortive{1, 0};
    if (::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                     sizeof abortive) != 0)
        return false;
    socket->abort();
    return true;
}

QString ShippedLanguageFolder()
{
    return QString::fromUtf8(kSourceFolder) + QStringLiteral("/lang");
}

ClosedPort::ClosedPort() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    // Without SO_REUSEADDR, which QTcpServer sets: no listener may bind the port beside it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_socket < 0 ||
        ::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

ClientSocket::Resolver HangingResolver::resolver() const
{
    return [gate = m_gate](const Bytes &name) {
        ++gate->lookups;
        ResolveResult result;
        if (!name.starts_with("hang")) {
            result.ipv4 = 0x7F000001u;
            return result;
        }
        ++gate->hanging;
        std::unique_lock lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->released; });
        --gate->hanging;
        result.error = EAI_NONAME;
        result.description = ::gai_strerror(EAI_NONAME);
        return result;
    };
}

void HangingResolver::release()
{
    {
        const std::lock_guard lock(m_gate->mutex);
        m_gate->released = true;
    }
    m_gate->opened.notify_all();
}

std::optional<uid_t> UnusedUserId()
{
    // The one rule of the tree for an id that nothing else holds, as the scripts take theirs.
    QProcess fresh;
    fresh.start(QStringLiteral("bash"),
                {QString::fromUtf8(kSourceFolder) + QStringLiteral("/scripts/fresh-ids.sh")});
    if (!fresh.waitForFinished(30000) || fresh.exitStatus() != QProcess::NormalExit ||
        fresh.exitCode() != 0)
        return std::nullopt;
    bool read = false;
    const uint id = fresh.readAllStandardOutput().trimmed().toUInt(&read);
    if (!read)
        return std::nullopt;
    return static_cast<uid_t>(id);
}

QStringList AsUser(uid_t id, const QStringList &command)
{
    const QString number = QString::number(id);
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=") + number,
                       QStringLiteral("--regid=") + number, QStringLiteral("--clear-groups"),
                       QStringLiteral("--")} +
           command;
}
