#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

// The desktop's keyring, the Secret Service (through libsecret), where `gorvath-ctl password
// store` keeps a service's password under the service's address and port. Every text here is
// UTF-8, the keyring's own encoding; no password is ever written anywhere else.
struct KeyringKey
{
    std::string address; // as the service is addressed, in small letters
    std::uint16_t port = 0;

    friend bool operator<(const KeyringKey &a, const KeyringKey &b)
    {
        return std::tie(a.address, a.port) < std::tie(b.address, b.port);
    }
};

// Whether a keyring can be asked at all: a D-Bus session is there. Without one, asking would
// start a bus of its own on some desktops; the tool never does.
bool KeyringReachable();

// Every password the tool keeps, by service; nothing, and why in `why`, when the keyring does
// not answer. A locked keyring asks the desktop to unlock it.
std::optional<std::map<KeyringKey, std::string>> StoredPasswords(std::string &why);

// Keeps `password` for the service, replacing one kept before. False, and why, on failure.
bool StorePassword(const KeyringKey &key, const std::string &label, const std::string &password,
                   std::string &why);

enum class ForgetOutcome
{
    Forgotten,
    NothingStored,
    Failed,
};
ForgetOutcome ForgetPassword(const KeyringKey &key, std::string &why);
