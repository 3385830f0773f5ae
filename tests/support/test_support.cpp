#include "test_support.h"

#include "app/about_box.h"
#include "app/tform1.h"

#include "adpane/advert_address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTest>

#include <netdb.h>
#include <sys/socket.h>

namespace {

// Tests stay off the network: a shown window's advertisement pane navigates nowhere unless a
// test gives it a loopback page of its own (SetAdvertisementAddress), so the web engine does
// not start in window tests that do not want it.
const bool kNoAdvertisementByDefault = [] {
    SetAdvertisementAddress(QUrl());
    return true;
}();

} // namespace

void RecordingPrompts::showError(const QString &caption, const QString &text)
{
    errors.push_back({caption, text});
}

void RecordingPrompts::showMessage(const QString &caption, const QString &text)
{
    messages.push_back({caption, text});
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

TestWindow::TestWindow()
    : form(std::make_unique<TForm1>(prompts)), about(std::make_unique<TAboutBox>())
{
}

TestWindow::~TestWindow() = default;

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
    if (::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                     &abortive, sizeof abortive) != 0)
        return false;
    socket->abort();
    return true;
}

QString ShippedLanguageFolder()
{
    return QStringLiteral(GV_SOURCE_DIR "/lang");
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
