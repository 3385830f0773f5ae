#include "ctl/password_commands.h"

#include "common/cp1252.h"
#include "common/wipe.h"
#include "ctl/input_files.h"
#include "ctl/inventory.h"
#include "ctl/keyring.h"
#include "ctl/password_sources.h"
#include "ctl/passwords.h"
#include "ctl/rules_json.h"
#include "ctl/services_file_edit.h"
#include "ctl/shown_text.h"
#include "ctl/terminal.h"
#include "ctl/usage_error.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <cstdio>
#include <optional>
#include <utility>

namespace {

void printTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// The one service that `password store|forget` names.
ServiceTarget passwordTarget(const Invocation &invocation)
{
    const Inventory inventory = ReadInventory(invocation.serviceFiles, DefaultServicesFilePath());
    const std::vector<ServiceTarget> targets =
        SelectServices(inventory, {{SelectionWord::Kind::Service, invocation.passwordService}});
    if (targets.size() != 1)
        throw UsageError(QStringLiteral("password takes one service, and %1 names %2")
                             .arg(Quoted(invocation.passwordService))
                             .arg(targets.size()));
    return targets.front();
}

bool keyringReady(const ServiceTarget &target, const char *what)
{
    const KeyringState state = CheckKeyring();
    if (state == KeyringState::Ready)
        return true;
    printTo(stderr, QStringLiteral("gorvath-ctl: %1: %2: %3\n")
                        .arg(target.label(), QString::fromLatin1(what),
                             QString::fromStdString(KeyringAdvice(state))));
    return false;
}

// The password to keep, as text: from a file, standard input, the environment, or typed twice.
QString passwordToKeep(const Invocation &invocation, const ServiceTarget &target)
{
    // Read or not, GORVATH_PASSWORD leaves no copy in the environment.
    const auto dropVariable = qScopeGuard(DropPasswordVariable);
    if (!invocation.passwordFile.isEmpty()) {
        Bytes bytes = ReadPasswordFile(invocation.passwordFile);
        QString text = toQString(bytes);
        WipeBytes(bytes);
        return text;
    }
    if (invocation.passwordStdin) {
        std::optional<QString> line =
            ReadStandardInputLine(QStringLiteral("Password for %1: ").arg(target.label()));
        if (!line)
            throw UsageError(QStringLiteral("--password-stdin: standard input is empty"));
        Bytes checked = PasswordBytes(*line, QStringLiteral("standard input"));
        WipeBytes(checked);
        return std::move(*line);
    }
    if (QString fromEnvironment = PasswordFromEnvironment(); !fromEnvironment.isEmpty()) {
        Bytes checked = PasswordBytes(fromEnvironment, QString::fromLatin1(kPasswordVariable));
        WipeBytes(checked);
        return fromEnvironment;
    }
    if (!StandardInputIsTerminal())
        throw UsageError(QStringLiteral("no password to store: give --password-file FILE, "
                                        "--password-stdin, set %1, or run on a terminal to type "
                                        "it")
                             .arg(QString::fromLatin1(kPasswordVariable)));
    std::optional<QString> typed =
        ReadHiddenLine(QStringLiteral("Password for %1: ").arg(target.label()));
    std::optional<QString> again =
        typed ? ReadHiddenLine(QStringLiteral("The same again: ")) : std::nullopt;
    const bool same = typed && again && *typed == *again;
    if (again)
        WipeText(*again);
    if (!typed || !again) {
        if (typed)
            WipeText(*typed);
        throw UsageError(QStringLiteral("no password typed"));
    }
    if (!same) {
        WipeText(*typed);
        throw UsageError(QStringLiteral("the two passwords differ; nothing stored"));
    }
    Bytes checked = PasswordBytes(*typed, QStringLiteral("the prompt"));
    WipeBytes(checked);
    return std::move(*typed);
}

// Keeps `password` in the keyring, wiping every copy made on the way; says on standard error
// why it could not.
bool keepInKeyring(const ServiceTarget &target, QString &password)
{
    if (password.contains(QChar())) {
        WipeText(password);
        throw UsageError(
            QStringLiteral("a password with a NUL in it cannot be kept in the keyring"));
    }
    std::string why;
    const std::string label =
        QStringLiteral("gorvath-ctl: %1 (%2)").arg(target.label(), target.endpoint()).toStdString();
    std::string utf8 = password.toStdString();
    WipeText(password);
    const bool stored = StorePassword(KeyringKeyOf(target), label, utf8, why);
    WipeBytes(utf8);
    if (!stored)
        printTo(stderr, QStringLiteral("gorvath-ctl: %1: not stored: keyring: %2\n")
                            .arg(target.label(), QString::fromStdString(why)));
    return stored;
}

} // namespace

int StorePasswordCommand(const Invocation &invocation)
{
    const ServiceTarget target = passwordTarget(invocation);
    if (!keyringReady(target, "not stored"))
        return 1;
    QString password = passwordToKeep(invocation, target);
    if (!keepInKeyring(target, password))
        return 1;
    printTo(stdout, QStringLiteral("%1: password kept in the keyring\n").arg(target.label()));
    return 0;
}

namespace {

// The services file, and its line, that give `target`; nothing when no line does.
std::optional<std::pair<QString, int>> lineOf(const Invocation &invocation,
                                              const ServiceTarget &target)
{
    const Inventory inventory = ReadInventory(invocation.serviceFiles, DefaultServicesFilePath());
    const QString identity = ServiceIdentity(target);
    for (const QString &file : inventory.files) {
        for (const ListedService &listed :
             ParseServicesFileLines(ReadInputFile(file, ServicesFileLimit()), file)) {
            if (ServiceIdentity(listed.target) == identity)
                return std::pair(file, listed.line);
        }
    }
    return std::nullopt;
}

void sayKept(const Invocation &invocation, const ServiceTarget &target, const QString &file)
{
    if (invocation.json) {
        QByteArray out = "{\"service\": ";
        AppendJsonString(out, target.label());
        out.append(file.isEmpty() ? ", \"kept\": \"keyring\"" : ", \"kept\": \"file\"");
        if (!file.isEmpty()) {
            out.append(", \"passwordFile\": ");
            AppendJsonString(out, file);
        }
        out.append("}\n");
        std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
        return;
    }
    if (file.isEmpty())
        printTo(stdout, QStringLiteral("%1: password kept in the keyring\n").arg(target.label()));
    else
        printTo(stdout,
                QStringLiteral("%1: password kept in %2\n").arg(target.label(), Shown(file)));
}

// Writes the password, wiped once written, to `file`.
void writePassword(const QString &file, QString &password)
{
    Bytes bytes;
    try {
        bytes = PasswordBytes(password, QStringLiteral("the password given"));
    } catch (...) {
        WipeText(password);
        throw;
    }
    WipeText(password);
    QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    WipeBytes(bytes);
    try {
        WritePasswordFile(file, raw);
    } catch (...) {
        raw.fill('\0');
        throw;
    }
    raw.fill('\0');
}

} // namespace

int SetPasswordCommand(const Invocation &invocation)
{
    const ServiceTarget target = passwordTarget(invocation);
    if (!target.passwordFile.isEmpty()) {
        // A line that someone else could have written chooses no file of the caller's to
        // replace.
        RequireHonouredPasswordFile(target);
        QString password = passwordToKeep(invocation, target);
        writePassword(target.passwordFile, password);
        sayKept(invocation, target, target.passwordFile);
        return 0;
    }
    const KeyringState state = CheckKeyring();
    if (state == KeyringState::Ready) {
        QString password = passwordToKeep(invocation, target);
        if (!keepInKeyring(target, password))
            return 1;
        sayKept(invocation, target, {});
        return 0;
    }
    // No keyring: a file of the tool's own, which the service's line then names. What could
    // stop that is found before the password is read.
    const std::optional<std::pair<QString, int>> line = lineOf(invocation, target);
    if (!line)
        throw UsageError(QStringLiteral("%1: no keyring (%2), and no line of a services file to "
                                        "name a password file on")
                             .arg(target.label(), QString::fromStdString(KeyringAdvice(state))));
    const QString file = OwnPasswordFilePath(target.label());
    if (file.isEmpty())
        throw UsageError(QStringLiteral("no configuration folder is known to keep a password in"));
    const QString word = QStringLiteral("password-file=") + PasswordFileWord(file);
    const QByteArray content = ReadInputFile(line->first, ServicesFileLimit());
    const QByteArray changed = WithWordOnLine(content, line->second, word);
    // The line must read back as the same service, now with that file.
    bool same = false;
    for (const ListedService &listed : ParseServicesFileLines(changed, line->first)) {
        if (listed.line == line->second)
            same = ServiceIdentity(listed.target) == ServiceIdentity(target) &&
                   QFileInfo(listed.target.passwordFile) == QFileInfo(file);
    }
    if (!same)
        throw UsageError(QStringLiteral("%1:%2 would not name the password file as written")
                             .arg(Shown(line->first))
                             .arg(line->second));
    QString password = passwordToKeep(invocation, target);
    writePassword(file, password);
    ReplaceServicesFile(line->first, changed);
    sayKept(invocation, target, file);
    return 0;
}

int ForgetPasswordCommand(const Invocation &invocation)
{
    const ServiceTarget target = passwordTarget(invocation);
    if (!keyringReady(target, "not removed"))
        return 1;
    std::string why;
    switch (ForgetPassword(KeyringKeyOf(target), why)) {
    case ForgetOutcome::Forgotten:
        printTo(stdout,
                QStringLiteral("%1: password removed from the keyring\n").arg(target.label()));
        return 0;
    case ForgetOutcome::NothingStored:
        printTo(stdout,
                QStringLiteral("%1: no password was kept in the keyring\n").arg(target.label()));
        return 0;
    case ForgetOutcome::Failed:
        break;
    }
    printTo(stderr, QStringLiteral("gorvath-ctl: %1: not removed: keyring: %2\n")
                        .arg(target.label(), QString::fromStdString(why)));
    return 1;
}
