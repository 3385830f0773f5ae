#include "ctl/inventory.h"

#include "ctl/input_files.h"
#include "ctl/shown_text.h"
#include "ctl/usage_error.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringConverter>

#include <algorithm>
#include <cstddef>

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A services file for a fleet of tens of thousands is a few MiB; more is not one.
constexpr std::size_t kServicesFileLimit = std::size_t{16} * 1024 * 1024;
// A line is an address and a few words. A longer one is refused before anything is made of it,
// so that a file of one endless line costs no more memory than the file itself.
constexpr qsizetype kLongestLine = 4096;

const QString kLineForm = QStringLiteral("a line is ") + ServicesLineForm();

QString expandedPath(const QString &path, const QString &servicesFile)
{
    if (path == u"~" || path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.sliced(1);
    // Absolute as the system reads it, which opens the file: Qt also takes ":name" for absolute,
    // one of its own resources, which the system would look for in the working folder.
    if (path.startsWith(u'/'))
        return path;
    const QString folder = QFileInfo(servicesFile).absolutePath();
    return folder.endsWith(u'/') ? folder + path : folder + u'/' + path;
}

QStringList readGroups(const QString &value, const QString &where)
{
    QStringList groups = value.split(u',');
    for (const QString &group : groups) {
        if (!IsServiceName(group))
            throw UsageError(QStringLiteral("%1: %2 is no group name: 1 to %3 of the letters A-Z "
                                            "and a-z, the digits, \".\", \"_\" and \"-\"")
                                 .arg(where, Quoted(group))
                                 .arg(kLongestServiceName));
    }
    return groups;
}

// One line of a services file, its comment and the blanks around it gone.
ServiceTarget readLine(const QString &line, const QString &where, const QString &path)
{
    // "NAME = ADDRESS" as well as "NAME=ADDRESS": the blanks around the first "=" go, when no
    // blank stands before it inside the NAME.
    static const QRegularExpression named(QStringLiteral("^([^\\s=]*)\\s*=\\s*"));
    QString text = line;
    QString name;
    bool hasName = false;
    if (const QRegularExpressionMatch match = named.match(text); match.hasMatch()) {
        hasName = true;
        name = match.captured(1);
        text = text.sliced(match.capturedLength());
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty())
        throw UsageError(
            QStringLiteral("%1: %2 has no address; %3").arg(where, Quoted(line), kLineForm));
    ServiceTarget target =
        ParseServiceText(hasName ? name + u'=' + words.front() : words.front(), where);

    bool groupsGiven = false;
    bool passwordGiven = false;
    bool expectGiven = false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &word = words[i];
        if (word.startsWith(QStringLiteral("group=")) && !groupsGiven) {
            target.groups = readGroups(word.sliced(6), where);
            groupsGiven = true;
        } else if (word.startsWith(QStringLiteral("password-file=")) && !passwordGiven &&
                   word.size() > 14) {
            // The system reads a path up to its first NUL: the file opened would be another.
            if (word.contains(QChar(0)))
                throw UsageError(QStringLiteral("%1: %2 holds a NUL, which no path can")
                                     .arg(where, Quoted(word)));
            target.passwordFile = expandedPath(word.sliced(14), path);
            target.passwordFileWhere = where;
            passwordGiven = true;
        } else if (word.startsWith(QStringLiteral("expect=")) && !expectGiven) {
            const QString state = word.sliced(7);
            if (state != u"running" && state != u"stopped")
                throw UsageError(QStringLiteral("%1: %2: expect= takes running or stopped")
                                     .arg(where, Quoted(word)));
            target.expectRunning = state == u"running";
            expectGiven = true;
        } else {
            throw UsageError(QStringLiteral("%1: %2 is not a word a line takes (each once); %3")
                                 .arg(where, Quoted(word), kLineForm));
        }
    }
    return target;
}

// ssh's rule for its own files: a services file may name files of the caller's to send only
// when the caller or root owns it and neither its group nor others may write it. Whoever else
// could write a line could have the tool send the first line of any private file of the
// caller's (~/.pgpass) to an address of theirs, or have `password set` write over one.
QString passwordFileRefusal(const QString &file, uid_t owner, mode_t mode)
{
    QString why;
    if (owner != 0 && owner != ::getuid())
        why = QStringLiteral("%1 is owned by uid %2").arg(Shown(file)).arg(owner);
    else if ((mode & (S_IWGRP | S_IWOTH)) != 0)
        why = QStringLiteral("its group or others may write %1 (mode %2)")
                  .arg(Shown(file))
                  .arg(mode & 07777, 4, 8, QLatin1Char('0'));
    else
        return {};
    return QStringLiteral("password-file= is honoured only in a services file that you or root "
                          "own and that neither its group nor others may write, as ssh asks of "
                          "its own files; %1")
        .arg(why);
}

bool isPattern(const QString &text)
{
    return text.contains(u'*') || text.contains(u'?') || text.contains(u'[');
}

bool matches(const QString &pattern, const QString &name)
{
    return ::fnmatch(pattern.toUtf8().constData(), name.toUtf8().constData(), 0) == 0;
}

// Every selected service once, where it first came.
class Chosen
{
public:
    void add(const ServiceTarget &target)
    {
        if (!m_seen.contains(ServiceIdentity(target))) {
            m_seen.insert(ServiceIdentity(target));
            m_services.push_back(target);
        }
    }
    std::vector<ServiceTarget> take() { return std::move(m_services); }

private:
    QSet<QString> m_seen;
    std::vector<ServiceTarget> m_services;
};

const ServiceTarget *named(const Inventory &inventory, const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    const auto found = std::find_if(inventory.services.begin(), inventory.services.end(),
                                    [&name](const ServiceTarget &t) { return t.name == name; });
    return found != inventory.services.end() ? &*found : nullptr;
}

// An address given on the command line, as the services file's line for it when there is one,
// named or not, with that line's NAME and words (its password-file= too). Throws UsageError,
// quoting `word`, when two lines give that address.
ServiceTarget asListed(const Inventory &inventory, ServiceTarget given, const QString &word)
{
    if (!given.name.isEmpty())
        return given;
    const ServiceTarget *found = nullptr;
    for (const ServiceTarget &target : inventory.services) {
        if (target.port != given.port ||
            target.address.compare(given.address, Qt::CaseInsensitive) != 0)
            continue;
        if (found != nullptr)
            throw UsageError(QStringLiteral("-s %1: the services file gives that address to %2 "
                                            "and to %3: give the NAME")
                                 .arg(Quoted(word), found->label(), target.label()));
        found = &target;
    }
    return found != nullptr ? *found : given;
}

ServiceTarget namedOnTheCommandLine(const Inventory &inventory, const QString &text)
{
    ServiceTarget given = ParseServiceText(text, QStringLiteral("-s"));
    const ServiceTarget *listed = named(inventory, given.name);
    if (listed == nullptr)
        return given;
    if (listed->address.compare(given.address, Qt::CaseInsensitive) != 0 ||
        listed->port != given.port)
        throw UsageError(QStringLiteral("-s %1: the services file gives %2 the address %3")
                             .arg(Quoted(text), given.name, listed->endpoint()));
    return *listed;
}

void selectWord(const Inventory &inventory, const SelectionWord &word, Chosen &chosen)
{
    const QString &text = word.text;
    if (word.kind == SelectionWord::Kind::Group) {
        if (!IsServiceName(text))
            throw UsageError(QStringLiteral("-g %1 is no group name").arg(Quoted(text)));
        bool any = false;
        for (const ServiceTarget &target : inventory.services) {
            if (target.groups.contains(text)) {
                chosen.add(target);
                any = true;
            }
        }
        if (!any)
            throw UsageError(QStringLiteral("-g %1: no service is in that group %2")
                                 .arg(text, inventory.searchedIn()));
        return;
    }
    if (text.contains(u'=')) {
        chosen.add(namedOnTheCommandLine(inventory, text));
        return;
    }
    if (const ServiceTarget *listed = named(inventory, text)) {
        chosen.add(*listed);
        return;
    }
    if (isPattern(text)) {
        bool any = false;
        for (const ServiceTarget &target : inventory.services) {
            if (!target.name.isEmpty() && matches(text, target.name)) {
                chosen.add(target);
                any = true;
            }
        }
        if (!any)
            throw UsageError(QStringLiteral("-s %1: the pattern matches no NAME %2")
                                 .arg(Quoted(text), inventory.searchedIn()));
        return;
    }
    if (text.contains(u':') || IsDottedIPv4(text)) {
        chosen.add(asListed(inventory, ParseServiceText(text, QStringLiteral("-s")), text));
        return;
    }
    const QString hint = IsHostName(text)
                             ? QStringLiteral("to mean a host, give its port: -s %1:%2")
                                   .arg(text)
                                   .arg(kDefaultServicePort)
                             : QStringLiteral("nor is it an address");
    throw UsageError(QStringLiteral("-s %1: no service of that NAME %2; %3")
                         .arg(Quoted(text), inventory.searchedIn(), hint));
}

} // namespace

QString Inventory::searched() const
{
    if (!files.isEmpty())
        return Shown(files.join(QStringLiteral(", ")));
    if (defaultFile.isEmpty())
        return QStringLiteral("no services file (no configuration folder is known)");
    return QStringLiteral("no services file (there is no %1)").arg(Shown(defaultFile));
}

QString Inventory::searchedIn() const
{
    if (!files.isEmpty())
        return QStringLiteral("in ") + Shown(files.join(QStringLiteral(", ")));
    if (defaultFile.isEmpty())
        return QStringLiteral("(there is no services file: no configuration folder is known)");
    return QStringLiteral("(there is no services file: no %1)").arg(Shown(defaultFile));
}

std::vector<ServiceTarget> ParseServicesFile(const QByteArray &content, const QString &path)
{
    std::vector<ServiceTarget> services;
    for (ListedService &listed : ParseServicesFileLines(content, path))
        services.push_back(std::move(listed.target));
    return services;
}

QString ServicesLineForm()
{
    return QStringLiteral("[NAME=]ADDRESS[:PORT] [group=G[,G...]] [password-file=PATH] "
                          "[expect=running|stopped]");
}

std::size_t ServicesFileLimit()
{
    return kServicesFileLimit;
}

std::vector<ListedService> ParseServicesFileLines(const QByteArray &content, const QString &path)
{
    int lineNumber = 1;
    for (qsizetype start = 0; start <= content.size(); ++lineNumber) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        if (end - start > kLongestLine)
            throw UsageError(QStringLiteral("%1:%2: the line is longer than %3 bytes")
                                 .arg(Shown(path))
                                 .arg(lineNumber)
                                 .arg(kLongestLine));
        start = end + 1;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(content);
    if (utf8.hasError())
        throw UsageError(QStringLiteral("%1: not UTF-8 text").arg(Shown(path)));

    std::vector<ListedService> services;
    QHash<QString, int> lineOfName;
    lineNumber = 1;
    for (qsizetype start = 0; start <= text.size(); ++lineNumber) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        QString line = text.mid(start, end - start);
        start = end + 1;
        if (const qsizetype comment = line.indexOf(u'#'); comment >= 0)
            line.truncate(comment);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QString where = QStringLiteral("%1:%2").arg(Shown(path)).arg(lineNumber);
        ServiceTarget target = readLine(line, where, path);
        if (!target.name.isEmpty()) {
            if (const auto earlier = lineOfName.constFind(target.name);
                earlier != lineOfName.cend())
                throw UsageError(QStringLiteral("%1: the NAME %2 is already given on line %3")
                                     .arg(where, target.name)
                                     .arg(*earlier));
            lineOfName.insert(target.name, lineNumber);
        }
        services.push_back({std::move(target), lineNumber});
    }
    return services;
}

Inventory ReadInventory(const QStringList &serviceFiles, const QString &defaultFile)
{
    Inventory inventory;
    inventory.files = serviceFiles;
    if (inventory.files.isEmpty()) {
        inventory.defaultFile = defaultFile;
        if (!defaultFile.isEmpty() && QFileInfo::exists(defaultFile))
            inventory.files.append(defaultFile);
    }
    QHash<QString, QString> fileOfName;
    for (const QString &file : inventory.files) {
        const InputFile read = ReadInputFileWithOwner(file, kServicesFileLimit);
        const QString refusal = passwordFileRefusal(file, read.owner, read.mode);
        for (ServiceTarget &target : ParseServicesFile(read.content, file)) {
            if (!target.passwordFile.isEmpty())
                target.passwordFileRefusal = refusal;
            if (!target.name.isEmpty()) {
                if (const auto earlier = fileOfName.constFind(target.name);
                    earlier != fileOfName.cend())
                    throw UsageError(QStringLiteral("%1: the NAME %2 is already given in %3")
                                         .arg(Shown(file), target.name, Shown(*earlier)));
                fileOfName.insert(target.name, file);
            }
            inventory.services.push_back(std::move(target));
        }
    }
    return inventory;
}

void RequireHonouredPasswordFile(const ServiceTarget &target)
{
    if (!target.passwordFile.isEmpty() && !target.passwordFileRefusal.isEmpty())
        throw UsageError(target.passwordFileWhere + QStringLiteral(": ") +
                         target.passwordFileRefusal);
}

QString DefaultServicesFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/gorvath-client/services");
}

std::vector<ServiceTarget> SelectServices(const Inventory &inventory,
                                          const std::vector<SelectionWord> &words)
{
    if (words.empty()) {
        if (inventory.services.empty() && inventory.files.isEmpty())
            throw UsageError(QStringLiteral("no service given: use -s SERVICE or -f FILE; there "
                                            "is %1")
                                 .arg(inventory.searched()));
        if (inventory.services.empty())
            throw UsageError(
                QStringLiteral("no service given: %1 lists none").arg(inventory.searched()));
        return inventory.services;
    }
    Chosen chosen;
    for (const SelectionWord &word : words)
        selectWord(inventory, word, chosen);
    return chosen.take();
}

std::optional<ServiceTarget> FindServiceByLabel(const Inventory &inventory, const QString &label)
{
    if (const ServiceTarget *listed = named(inventory, label))
        return *listed;
    if (!label.contains(u':') || label.contains(u'='))
        return std::nullopt;
    try {
        return asListed(inventory, ParseServiceText(label, QString()), label);
    } catch (const UsageError &) {
        return std::nullopt;
    }
}

QString ServiceIdentity(const ServiceTarget &target)
{
    if (!target.name.isEmpty())
        return target.name;
    return u'@' + target.address.toLower() + u':' + QString::number(target.port);
}
