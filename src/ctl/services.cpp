#include "ctl/services.h"

#include "ctl/input_files.h"
#include "ctl/usage_error.h"

#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QStringConverter>

#include <algorithm>
#include <cstddef>

namespace {

// A services file for a fleet of tens of thousands is a few MiB; more is not one.
constexpr std::size_t kServicesFileLimit = std::size_t{16} * 1024 * 1024;

// What a host name or a dotted address never holds. ":" and "=" separate the port and the NAME;
// IPv6 addresses are not supported, as the connection goes to IPv4 only.
bool fitsAddress(const QString &address)
{
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u':' || c == u'=' ||
            c == u'#' || c == u'/' || c == u'\\' || c == u'[' || c == u']')
            return false;
    }
    return !address.isEmpty() && !address.startsWith(u'-');
}

bool fitsName(const QString &name)
{
    for (const QChar c : name) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u':' || c == u'=' ||
            c == u'#')
            return false;
    }
    return !name.isEmpty();
}

std::uint16_t readPort(const QString &text, const QString &where)
{
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    const bool digitsOnly =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!ok || !digitsOnly || port < 1 || port > 65535)
        throw UsageError(QStringLiteral("%1: the port must be a number from 1 to 65535, not \"%2\"")
                             .arg(where, text));
    return static_cast<std::uint16_t>(port);
}

std::vector<ServiceTarget> readServicesFile(const QString &path)
{
    return ParseServicesFile(ReadInputFile(path, kServicesFileLimit), path);
}

} // namespace

QString ServiceTarget::endpoint() const
{
    return address + u':' + QString::number(port);
}

QString ServiceTarget::label() const
{
    return name.isEmpty() ? endpoint() : name;
}

ServiceTarget ParseServiceText(const QString &text, const QString &where)
{
    ServiceTarget target;
    QString rest = text.trimmed();
    if (const qsizetype equals = rest.indexOf(u'='); equals >= 0) {
        target.name = rest.first(equals).trimmed();
        rest = rest.sliced(equals + 1).trimmed();
        if (!fitsName(target.name))
            throw UsageError(QStringLiteral("%1: \"%2\" is no service NAME (no blank, \":\", "
                                            "\"=\" or \"#\" in it)")
                                 .arg(where, target.name));
    }
    if (const qsizetype colon = rest.lastIndexOf(u':'); colon >= 0) {
        target.port = readPort(rest.sliced(colon + 1), where);
        rest.truncate(colon);
    }
    if (!fitsAddress(rest))
        throw UsageError(
            QStringLiteral("%1: \"%2\" is no service; write [NAME=]ADDRESS[:PORT], ADDRESS a "
                           "host name or an IPv4 address")
                .arg(where, text));
    target.address = rest;
    return target;
}

std::vector<ServiceTarget> ParseServicesFile(const QByteArray &content, const QString &path)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(content);
    if (utf8.hasError())
        throw UsageError(QStringLiteral("%1: not UTF-8 text").arg(path));

    std::vector<ServiceTarget> services;
    QHash<QString, int> lineOfName;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i) + 1;
        QString line = lines[i];
        if (const qsizetype comment = line.indexOf(u'#'); comment >= 0)
            line.truncate(comment);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QString where = QStringLiteral("%1:%2").arg(path).arg(lineNumber);
        ServiceTarget target = ParseServiceText(line, where);
        if (!target.name.isEmpty()) {
            if (const auto earlier = lineOfName.constFind(target.name);
                earlier != lineOfName.cend())
                throw UsageError(QStringLiteral("%1: the NAME %2 is already given on line %3")
                                     .arg(where, target.name)
                                     .arg(*earlier));
            lineOfName.insert(target.name, lineNumber);
        }
        services.push_back(std::move(target));
    }
    return services;
}

QString DefaultServicesFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/gorvath-client/services");
}

std::vector<ServiceTarget> SelectServices(const QStringList &serviceArgs,
                                          const QStringList &serviceFiles,
                                          const QString &defaultFile)
{
    std::vector<ServiceTarget> known;
    QStringList files = serviceFiles;
    if (files.isEmpty() && !defaultFile.isEmpty() && QFileInfo::exists(defaultFile))
        files.append(defaultFile);
    QHash<QString, QString> fileOfName;
    for (const QString &file : files) {
        for (ServiceTarget &target : readServicesFile(file)) {
            if (!target.name.isEmpty()) {
                if (fileOfName.contains(target.name))
                    throw UsageError(QStringLiteral("%1: the NAME %2 is already given in %3")
                                         .arg(file, target.name, fileOfName.value(target.name)));
                fileOfName.insert(target.name, file);
            }
            known.push_back(std::move(target));
        }
    }

    std::vector<ServiceTarget> chosen;
    if (serviceArgs.isEmpty()) {
        chosen = std::move(known);
    } else {
        for (const QString &arg : serviceArgs) {
            const auto named =
                std::find_if(known.begin(), known.end(), [&arg](const ServiceTarget &t) {
                    return !t.name.isEmpty() && t.name == arg;
                });
            chosen.push_back(
                named != known.end() ? *named : ParseServiceText(arg, QStringLiteral("--service")));
        }
    }
    if (chosen.empty()) {
        const QString where = files.isEmpty()
                                  ? QStringLiteral("and there is no %1").arg(defaultFile)
                                  : QStringLiteral("and %1 lists none").arg(files.join(u", "));
        throw UsageError(
            QStringLiteral("no service given: use -s ADDRESS[:PORT] or -f FILE, %1").arg(where));
    }
    return chosen;
}
