#include "ctl/password_sources.h"

#include "common/wipe.h"
#include "ctl/input_files.h"
#include "ctl/inventory.h"
#include "ctl/keyring.h"
#include "ctl/passwords.h"
#include "ctl/terminal.h"
#include "ctl/usage_error.h"

#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <map>
#include <optional>
#include <string.h>

namespace {

// One Secret for each distinct password.
class Secrets
{
public:
    SharedSecret of(Bytes password)
    {
        for (const SharedSecret &secret : m_secrets) {
            if (secret->bytes() == password) {
                WipeBytes(password);
                return secret;
            }
        }
        m_secrets.push_back(std::make_shared<const Secret>(std::move(password)));
        WipeBytes(password);
        return m_secrets.back();
    }

private:
    std::vector<SharedSecret> m_secrets;
};

std::vector<const ServiceTarget *> everyTarget(const std::vector<ServiceTarget> &targets)
{
    std::vector<const ServiceTarget *> every;
    every.reserve(targets.size());
    for (const ServiceTarget &target : targets)
        every.push_back(&target);
    return every;
}

QString servicesText(const std::vector<const ServiceTarget *> &targets)
{
    if (targets.empty())
        return QStringLiteral("no service");
    QString first = targets.front()->label();
    if (targets.size() == 1)
        return first;
    return QStringLiteral("%1 and %2 more").arg(first).arg(targets.size() - 1);
}

Bytes typedPassword(QString typed, const QString &source)
{
    Bytes bytes;
    try {
        bytes = PasswordBytes(typed, source);
    } catch (...) {
        WipeText(typed);
        throw;
    }
    WipeText(typed);
    return bytes;
}

} // namespace

KeyringKey KeyringKeyOf(const ServiceTarget &target)
{
    return {target.address.toLower().toStdString(), target.port};
}

std::vector<SharedSecret> PasswordsFor(const std::vector<ServiceTarget> &targets,
                                       const PasswordChoice &choice,
                                       const std::function<void(const QString &line)> &note)
{
    // Read or not, GORVATH_PASSWORD leaves no copy in the environment once the passwords are
    // chosen.
    const auto dropVariable = qScopeGuard(DropPasswordVariable);
    Secrets secrets;
    if (!choice.passwordFile.isEmpty())
        return std::vector<SharedSecret>(targets.size(),
                                         secrets.of(ReadPasswordFile(choice.passwordFile)));
    if (choice.fromStandardInput) {
        std::optional<QString> line = ReadStandardInputLine(
            QStringLiteral("Password for %1: ").arg(servicesText(everyTarget(targets))));
        if (!line)
            throw UsageError(QStringLiteral("--password-stdin: standard input is empty"));
        return std::vector<SharedSecret>(
            targets.size(),
            secrets.of(typedPassword(std::move(*line), QStringLiteral("standard input"))));
    }

    std::vector<SharedSecret> passwords(targets.size());
    // A service's own password file, read once however many services name it, and only where
    // its services file may name one.
    QHash<QString, SharedSecret> ofFile;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const ServiceTarget &target = targets[i];
        const QString &file = target.passwordFile;
        if (file.isEmpty())
            continue;
        RequireHonouredPasswordFile(target);
        if (!ofFile.contains(file))
            ofFile.insert(file,
                          secrets.of(ReadServicePasswordFile(file, target.passwordFileWhere)));
        passwords[i] = ofFile.value(file);
    }
    const auto without = [&] {
        std::vector<std::size_t> indexes;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!passwords[i])
                indexes.push_back(i);
        }
        return indexes;
    };
    if (without().empty())
        return passwords;

    if (QString environment = PasswordFromEnvironment(); !environment.isEmpty()) {
        const SharedSecret secret = secrets.of(
            typedPassword(std::move(environment), QString::fromLatin1(kPasswordVariable)));
        for (const std::size_t i : without())
            passwords[i] = secret;
        return passwords;
    }

    const KeyringState keyring = CheckKeyring();
    std::string keyringWhy = KeyringAdvice(keyring);
    if (keyring == KeyringState::Ready) {
        std::vector<KeyringKey> keys;
        for (const std::size_t i : without())
            keys.push_back(KeyringKeyOf(targets[i]));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [](const KeyringKey &a, const KeyringKey &b) {
                                   return !(a < b) && !(b < a);
                               }),
                   keys.end());
        std::string why;
        if (auto stored = StoredPasswords(keys, why)) {
            std::map<KeyringKey, SharedSecret> ofKey;
            for (auto &[key, password] : *stored) {
                Bytes bytes =
                    typedPassword(QString::fromStdString(password), QStringLiteral("the keyring"));
                WipeBytes(password);
                ofKey[key] = secrets.of(std::move(bytes));
            }
            for (const std::size_t i : without()) {
                if (const auto found = ofKey.find(KeyringKeyOf(targets[i])); found != ofKey.end())
                    passwords[i] = found->second;
            }
        } else {
            keyringWhy = "keyring: " + why;
        }
    }

    std::vector<const ServiceTarget *> left;
    for (const std::size_t i : without())
        left.push_back(&targets[i]);
    if (left.empty())
        return passwords;
    if (!StandardInputIsTerminal()) {
        QString text = QStringLiteral("no password for %1: give --password-file FILE, "
                                      "--password-stdin or %2, or keep one with 'gorvath-ctl "
                                      "password store SERVICE'")
                           .arg(servicesText(left), QString::fromLatin1(kPasswordVariable));
        if (!keyringWhy.empty())
            text += QStringLiteral("; %1").arg(QString::fromStdString(keyringWhy));
        throw UsageError(text);
    }
    if (!keyringWhy.empty())
        note(QStringLiteral("%1; the password is asked for instead")
                 .arg(QString::fromStdString(keyringWhy)));
    std::optional<QString> typed =
        ReadHiddenLine(QStringLiteral("Password for %1: ").arg(servicesText(left)));
    if (!typed)
        throw UsageError(QStringLiteral("no password typed"));
    const SharedSecret secret =
        secrets.of(typedPassword(std::move(*typed), QStringLiteral("the prompt")));
    for (const std::size_t i : without())
        passwords[i] = secret;
    return passwords;
}
