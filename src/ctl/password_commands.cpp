#include "ctl/password_commands.h"

#include "common/cp1252.h"
#include "common/wipe.h"
#include "ctl/input_files.h"
#include "ctl/inventory.h"
#include "ctl/keyring.h"
#include "ctl/password_sources.h"
#include "ctl/passwords.h"
#include "ctl/shown_text.h"
#include "ctl/terminal.h"
#include "ctl/usage_error.h"

#include <QScopeGuard>

#include <cstdio>
#include <optional>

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

} // namespace

int StorePasswordCommand(const Invocation &invocation)
{
    const ServiceTarget target = passwordTarget(invocation);
    if (!keyringReady(target, "not stored"))
        return 1;
    QString password = passwordToKeep(invocation, target);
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
    if (!stored) {
        printTo(stderr, QStringLiteral("gorvath-ctl: %1: not stored: keyring: %2\n")
                            .arg(target.label(), QString::fromStdString(why)));
        return 1;
    }
    printTo(stdout, QStringLiteral("%1: password kept in the keyring\n").arg(target.label()));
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
