#include "ctl/services_file_edit.h"

#include "common/failure_texts.h"
#include "common/safe_replace.h"
#include "ctl/inventory.h"
#include "ctl/shown_text.h"
#include "ctl/usage_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

constexpr mode_t kOwnerOnly = 0600;

[[noreturn]] void cannotWrite(const QString &path, const QString &why)
{
    throw UsageError(QStringLiteral("%1: not written: %2").arg(Shown(path), why));
}

// Through the one replace that follows no link planted at the name, as every file the tool
// writes; the new file is made with no permission for others before anything is in it.
void replaceWhole(const QString &path, const QByteArray &content, mode_t mode)
{
    const ReplaceResult result = ReplaceFileSafely(
        path, BytesView(content.constData(), static_cast<std::size_t>(content.size())), mode);
    if (!result.replaced())
        cannotWrite(path, ReplaceFailureText(result));
}

} // namespace

QByteArray WithWordOnLine(const QByteArray &content, int line, const QString &word)
{
    QList<QByteArray> lines = content.split('\n');
    if (line < 1 || line > lines.size())
        throw UsageError(QStringLiteral("the services file has no line %1").arg(line));
    QByteArray &text = lines[line - 1];
    qsizetype end = text.indexOf('#');
    if (end < 0)
        end = text.size();
    while (end > 0 && QChar::isSpace(static_cast<unsigned char>(text[end - 1])))
        --end;
    text.insert(end, ' ' + word.toUtf8());
    return lines.join('\n');
}

void ReplaceServicesFile(const QString &path, const QByteArray &content)
{
    mode_t mode = kOwnerOnly;
    struct stat existing = {};
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0)
        mode = existing.st_mode & 0755;
    replaceWhole(path, content, mode);
}

void WritePasswordFile(const QString &path, const QByteArray &password)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            cannotWrite(path, QStringLiteral("its folder could not be made"));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    }
    QByteArray content;
    content.reserve(password.size() + 1);
    content.append(password).append('\n');
    try {
        replaceWhole(path, content, kOwnerOnly);
    } catch (...) {
        content.fill('\0');
        throw;
    }
    content.fill('\0');
}

QString OwnPasswordFilePath(const QString &label)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        return {};
    QString file = label;
    // ADDRESS:PORT is a label too; a file name of it needs no ":".
    file.replace(u':', u'_');
    return folder + QStringLiteral("/gorvath-client/passwords/") + file;
}

QString PasswordFileWord(const QString &path)
{
    QString word = path;
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != u"/" && path.startsWith(home + u'/'))
        word = u'~' + path.sliced(home.size());
    for (const QChar c : word) {
        if (c.isSpace() || c == u'#')
            throw UsageError(QStringLiteral("%1 cannot be named on a services file line: it "
                                            "holds a blank or a \"#\"")
                                 .arg(Quoted(path)));
    }
    return word;
}
