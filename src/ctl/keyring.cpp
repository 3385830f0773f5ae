#include "ctl/keyring.h"

// libsecret is GLib: it comes before anything of Qt, whose "signals" macro GLib's headers use as
// a name. Nothing of Qt is needed here.
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace {

constexpr char kSecretsName[] = "org.freedesktop.secrets";
// How long a call to the keyring may take: it answers at once when it runs.
constexpr int kCallTimeoutMs = 10000;

const SecretSchema *passwordSchema()
{
    // Built once and kept for the whole run, since callers get a pointer to it. The
    // value-initialised rest of `attributes` has null names, which is how libsecret knows that the
    // list ends after the port.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.example.GorvathClient.Service";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"address", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER};
        return s;
    }();
    return &schema;
}

// The library's messages would reach the terminal unescaped, with object paths in them: the
// tool says what went wrong in its own words instead.
void keepLibraryQuiet()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_writer_func(
            [](GLogLevelFlags, const GLogField *, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
            nullptr, nullptr);
    });
}

// What went wrong is said in the tool's words; the library's text may name object paths.
void drop(GError *&error)
{
    g_clear_error(&error);
}

struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};

bool busReachable()
{
    if (const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus != nullptr && *bus != 0)
        return true;
    // Where the session bus listens when the system starts one for each user.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    return runtime != nullptr && *runtime != 0 &&
           std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored);
}

// Whether a Secret Service runs now, asked of the bus itself, which starts nothing for it.
std::optional<bool> secretServiceRuns()
{
    GError *error = nullptr;
    const std::unique_ptr<GDBusConnection, GObjectUnref> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        drop(error);
        return std::nullopt;
    }
    GVariant *reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kSecretsName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        drop(error);
        return std::nullopt;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

std::unique_ptr<SecretService, GObjectUnref> openService(SecretServiceFlags flags)
{
    GError *error = nullptr;
    std::unique_ptr<SecretService, GObjectUnref> service(
        secret_service_get_sync(flags, nullptr, &error));
    drop(error);
    return service;
}

} // namespace

KeyringState CheckKeyring()
{
    keepLibraryQuiet();
    if (!busReachable())
        return KeyringState::NoBus;
    const std::optional<bool> runs = secretServiceRuns();
    if (!runs)
        return KeyringState::NoBus;
    if (!*runs)
        return KeyringState::NotRunning;
    const auto service = openService(SECRET_SERVICE_NONE);
    if (!service)
        return KeyringState::Failed;
    GError *error = nullptr;
    const std::unique_ptr<SecretCollection, GObjectUnref> collection(
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                         SECRET_COLLECTION_NONE, nullptr, &error));
    if (error != nullptr) {
        drop(error);
        return KeyringState::Failed;
    }
    if (!collection)
        return KeyringState::NoCollection;
    return secret_collection_get_locked(collection.get()) != FALSE ? KeyringState::Locked
                                                                   : KeyringState::Ready;
}

std::string KeyringAdvice(KeyringState state)
{
    switch (state) {
    case KeyringState::Ready:
        return {};
    case KeyringState::NoBus:
        return "keyring: no D-Bus session bus to reach one through (log in to a desktop session, "
               "or start one with dbus-run-session)";
    case KeyringState::NotRunning:
        return "keyring: none runs on the D-Bus session bus (start the desktop's keyring, such as "
               "gnome-keyring-daemon, and unlock it)";
    case KeyringState::NoCollection:
        return "keyring: it has no default collection to keep passwords in (make one in the "
               "desktop's password manager)";
    case KeyringState::Locked:
        return "keyring: it is locked (unlock it in the desktop's password manager, or by logging "
               "in to the desktop)";
    case KeyringState::Failed:
        return "keyring: it did not answer";
    }
    return {};
}

std::optional<std::map<KeyringKey, std::string>>
StoredPasswords(const std::vector<KeyringKey> &keys, std::string &why)
{
    keepLibraryQuiet();
    const auto service = openService(SECRET_SERVICE_OPEN_SESSION);
    if (!service) {
        why = "it did not answer";
        return std::nullopt;
    }
    // The tool's entries, found by their attributes (a service's address and port), without
    // their secrets; then the secrets of the entries of the services at hand alone, in one call.
    GHashTable *anyAttributes = g_hash_table_new(g_str_hash, g_str_equal);
    GError *error = nullptr;
    GList *items = secret_service_search_sync(service.get(), passwordSchema(), anyAttributes,
                                              SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(anyAttributes);
    if (error != nullptr) {
        drop(error);
        why = "it did not answer a search";
        return std::nullopt;
    }
    const std::set<KeyringKey> wanted(keys.begin(), keys.end());
    GList *atHand = nullptr;
    for (GList *entry = items; entry != nullptr; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        if (secret_item_get_locked(item) != FALSE)
            continue;
        GHashTable *attributes = secret_item_get_attributes(item);
        const auto *address = static_cast<const char *>(g_hash_table_lookup(attributes, "address"));
        const auto *port = static_cast<const char *>(g_hash_table_lookup(attributes, "port"));
        char *end = nullptr;
        const long number = port != nullptr ? std::strtol(port, &end, 10) : 0;
        if (address != nullptr && end != nullptr && *end == 0 && number > 0 && number <= 65535) {
            KeyringKey key{address, static_cast<std::uint16_t>(number)};
            if (wanted.count(key) != 0)
                atHand = g_list_prepend(atHand, item);
        }
        g_hash_table_unref(attributes);
    }
    std::map<KeyringKey, std::string> passwords;
    bool loaded = true;
    if (atHand != nullptr)
        loaded = secret_item_load_secrets_sync(atHand, nullptr, &error) != FALSE;
    if (!loaded) {
        drop(error);
        why = "it did not give the passwords";
    }
    for (GList *entry = atHand; loaded && entry != nullptr; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        GHashTable *attributes = secret_item_get_attributes(item);
        const auto *address = static_cast<const char *>(g_hash_table_lookup(attributes, "address"));
        const auto *port = static_cast<const char *>(g_hash_table_lookup(attributes, "port"));
        SecretValue *value = secret_item_get_secret(item);
        const char *text = value != nullptr ? secret_value_get_text(value) : nullptr;
        if (text != nullptr)
            passwords[{address, static_cast<std::uint16_t>(std::strtol(port, nullptr, 10))}] = text;
        if (value != nullptr)
            secret_value_unref(value);
        g_hash_table_unref(attributes);
    }
    g_list_free(atHand);
    g_list_free_full(items, g_object_unref);
    if (!loaded)
        return std::nullopt;
    return passwords;
}

bool StorePassword(const KeyringKey &key, const std::string &label, const std::string &password,
                   std::string &why)
{
    keepLibraryQuiet();
    GError *error = nullptr;
    const gboolean stored = secret_password_store_sync(
        passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
        &error, "address", key.address.c_str(), "port", static_cast<int>(key.port), nullptr);
    if (stored == FALSE) {
        drop(error);
        why = "it refused to keep it";
        return false;
    }
    return true;
}

ForgetOutcome ForgetPassword(const KeyringKey &key, std::string &why)
{
    keepLibraryQuiet();
    GError *error = nullptr;
    const gboolean removed = secret_password_clear_sync(passwordSchema(), nullptr, &error,
                                                        "address", key.address.c_str(), "port",
                                                        static_cast<int>(key.port), nullptr);
    if (error != nullptr) {
        drop(error);
        why = "it refused to remove it";
        return ForgetOutcome::Failed;
    }
    return removed != FALSE ? ForgetOutcome::Forgotten : ForgetOutcome::NothingStored;
}
