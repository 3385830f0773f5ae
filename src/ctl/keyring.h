#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// The desktop's keyring, the Secret Service (through libsecret), where `gorvath-ctl password
// store` keeps a service's password under the service's address and port. Every text here is
// UTF-8, the keyring's own encoding; no password is ever written anywhere else.
//
// The tool never starts a keyring and never asks the desktop to unlock one: a keyring started
// on the tool's behalf would print to the tool's terminal, and an unlock prompt may have no
// screen to show on. It uses one that runs, unlocked, and says otherwise what is missing. The
// keyring library's own warnings are kept off the terminal too.
struct KeyringKey
{
    std::string address; // as the service is addressed, in small letters
    std::uint16_t port = 0;

    friend bool operator<(const KeyringKey &a, const KeyringKey &b)
    {
        return std::tie(a.address, a.port) < std::tie(b.address, b.port);
    }
};

enum class KeyringState
{
    Ready,        // a Secret Service runs, its default collection unlocked
    NoBus,        // no D-Bus session to reach one through
    NotRunning,   // no Secret Service on the session bus
    NoCollection, // it has no default collection
    Locked,       // its default collection is locked
    Failed,       // it did not answer
};

// Finds out, without starting or unlocking anything, whether the keyring can be used.
KeyringState CheckKeyring();

// One line: what is missing, and what to do. Empty for Ready. Never a D-Bus object path.
std::string KeyringAdvice(KeyringState state);

// The passwords kept for `keys`, and only for those: the keyring is asked for each key's
// entries, and the secrets of those alone are read. Nothing, and why in `why`, when the
// keyring does not answer. Call once CheckKeyring said Ready.
std::optional<std::map<KeyringKey, std::string>>
StoredPasswords(const std::vector<KeyringKey> &keys, std::string &why);

// Keeps `password` for the service in the default collection, replacing one kept before.
// False, and why, on failure. Call once CheckKeyring said Ready.
bool StorePassword(const KeyringKey &key, const std::string &label, const std::string &password,
                   std::string &why);

enum class ForgetOutcome
{
    Forgotten,
    NothingStored,
    Failed,
};
ForgetOutcome ForgetPassword(const KeyringKey &key, std::string &why);
