#include "ctl/inventory_commands.h"

#include "ctl/input_files.h"
#include "ctl/inventory.h"
#include "ctl/rules_json.h"
#include "ctl/shown_text.h"
#include "ctl/usage_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cstdio>

namespace {

void printTo(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

struct Place
{
    QString file;
    int line = 0;
};

QByteArray jsonLine(const ServiceTarget &target, const Place &place)
{
    QByteArray out = "{\"service\": ";
    AppendJsonString(out, target.label());
    out.append(", \"address\": ");
    AppendJsonString(out, target.address);
    out.append(", \"port\": ").append(QByteArray::number(target.port));
    out.append(", \"groups\": [");
    for (qsizetype i = 0; i < target.groups.size(); ++i) {
        if (i != 0)
            out.append(", ");
        AppendJsonString(out, target.groups[i]);
    }
    out.append(']');
    if (target.expectRunning)
        out.append(*target.expectRunning ? ", \"expect\": \"running\""
                                         : ", \"expect\": \"stopped\"");
    if (!target.passwordFile.isEmpty()) {
        out.append(", \"passwordFile\": ");
        AppendJsonString(out, target.passwordFile);
    }
    out.append(", \"file\": ");
    AppendJsonString(out, place.file);
    out.append(", \"line\": ").append(QByteArray::number(place.line));
    return out.append("}\n");
}

QByteArray readableLine(const ServiceTarget &target)
{
    QString line = Shown(target.label());
    if (!target.name.isEmpty())
        line += u' ' + Shown(target.endpoint());
    if (!target.groups.isEmpty())
        line += QStringLiteral(" group=") + target.groups.join(u',');
    if (!target.passwordFile.isEmpty())
        line += QStringLiteral(" password-file=") + Shown(target.passwordFile);
    if (target.expectRunning)
        line += *target.expectRunning ? QStringLiteral(" expect=running")
                                      : QStringLiteral(" expect=stopped");
    return (line + u'\n').toUtf8();
}

QByteArray checkLine(bool json, const QString &file, bool exists, std::size_t services)
{
    if (json) {
        QByteArray out = "{\"file\": ";
        AppendJsonString(out, file);
        out.append(", \"exists\": ").append(exists ? "true" : "false");
        out.append(", \"services\": ").append(QByteArray::number(qulonglong{services}));
        return out.append("}\n");
    }
    if (!exists)
        return QStringLiteral("%1: no such file; no services yet\n").arg(Shown(file)).toUtf8();
    return QStringLiteral("%1: %2 %3\n")
        .arg(Shown(file))
        .arg(services)
        .arg(services == 1 ? QStringLiteral("service") : QStringLiteral("services"))
        .toUtf8();
}

} // namespace

int InventoryCommand(const Invocation &invocation)
{
    const Inventory inventory = ReadInventory(invocation.serviceFiles, DefaultServicesFilePath());
    // Where each service is written: what the page that edits the file goes by.
    QHash<QString, Place> places;
    for (const QString &file : inventory.files) {
        for (const ListedService &listed :
             ParseServicesFileLines(ReadInputFile(file, ServicesFileLimit()), file)) {
            const QString identity = ServiceIdentity(listed.target);
            if (!places.contains(identity))
                places.insert(identity, {QFileInfo(file).absoluteFilePath(), listed.line});
        }
    }
    const std::vector<ServiceTarget> services = invocation.select.empty()
                                                    ? inventory.services
                                                    : SelectServices(inventory, invocation.select);
    QByteArray out;
    for (const ServiceTarget &target : services)
        out += invocation.json ? jsonLine(target, places.value(ServiceIdentity(target)))
                               : readableLine(target);
    printTo(stdout, out);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

int CheckInventoryCommand(const Invocation &invocation)
{
    QByteArray out;
    if (invocation.inventoryFile == u"-") {
        const QString shown = QStringLiteral("standard input");
        out = checkLine(invocation.json, QStringLiteral("-"), true,
                        ParseServicesFile(ReadStandardInput(ServicesFileLimit()), shown).size());
    } else if (!invocation.inventoryFile.isEmpty()) {
        const QString &file = invocation.inventoryFile;
        out = checkLine(invocation.json, file, true,
                        ParseServicesFile(ReadInputFile(file, ServicesFileLimit()), file).size());
    } else {
        const Inventory inventory =
            ReadInventory(invocation.serviceFiles, DefaultServicesFilePath());
        if (inventory.files.isEmpty())
            out = checkLine(invocation.json, inventory.defaultFile, false, 0);
        for (const QString &file : inventory.files) {
            out +=
                checkLine(invocation.json, QFileInfo(file).absoluteFilePath(), true,
                          ParseServicesFile(ReadInputFile(file, ServicesFileLimit()), file).size());
        }
    }
    printTo(stdout, out);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

int InitInventoryCommand(const Invocation &invocation)
{
    const QString file = invocation.serviceFiles.isEmpty() ? DefaultServicesFilePath()
                                                           : invocation.serviceFiles.constFirst();
    if (file.isEmpty())
        throw UsageError(QStringLiteral("no configuration folder is known to make the services "
                                        "file in"));
    const QString path = QFileInfo(file).absoluteFilePath();
    bool made = false;
    if (!QFileInfo::exists(path)) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QFileInfo(folder).isDir()) {
            if (!QDir().mkpath(folder))
                throw UsageError(
                    QStringLiteral("%1: its folder could not be made").arg(Shown(path)));
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
        }
        QFile created(path);
        // NewOnly: a file that appeared meanwhile, or a link planted there, is not followed.
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw UsageError(
                QStringLiteral("%1: not made: %2").arg(Shown(path), created.errorString()));
        const QByteArray header =
            "# Services of gorvath-ctl, one a line: " + ServicesLineForm().toUtf8() + '\n';
        if (created.write(header) != header.size() || !created.flush())
            throw UsageError(
                QStringLiteral("%1: not written: %2").arg(Shown(path), created.errorString()));
        made = true;
    }
    const std::size_t services =
        ParseServicesFile(ReadInputFile(path, ServicesFileLimit()), path).size();
    QByteArray out;
    if (invocation.json) {
        out = checkLine(true, path, true, services);
        out.chop(2);
        out.append(made ? ", \"made\": true}\n" : ", \"made\": false}\n");
    } else {
        out = QStringLiteral("%1: %2\n")
                  .arg(Shown(path), made ? QStringLiteral("made") : QStringLiteral("there already"))
                  .toUtf8();
    }
    printTo(stdout, out);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
