/*
 * Finds, stores and removes passwords with libsecret's blocking calls, each item being known by
 * its address and port attributes. The three operations take the same path: they stop early if
 * KeyringReachable() sees no session bus, then make their calls with a GError that starts out
 * null, and on failure move its message into `why`. They share one schema, so what one stores the
 * others can find.
 */
#include "ctl/keyring.h"

// libsecret is GLib: it comes before anything of Qt, whose "signals" macro GLib's headers use as
// a name. Nothing of Qt is needed here.
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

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

// Takes the error's text and lets go of it.
std::string taken(GError *error)
{
    std::string text = error != nullptr && error->message != nullptr ? error->message : "failed";
    g_clear_error(&error);
    return text;
}

struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};

} // namespace

bool KeyringReachable()
{
    if (const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus != nullptr && *bus != 0)
        return true;
    // Where the session bus listens when the system starts one for each user.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // With an error code exists() returns false instead of throwing, so a path that cannot be
    // looked at counts as no bus.
    std::error_code ignored;
    return runtime != nullptr && *runtime != 0 &&
           std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored);
}

std::optional<std::map<KeyringKey, std::string>> StoredPasswords(std::string &why)
{
    if (!KeyringReachable()) {
        why = "no D-Bus session to reach a keyring through";
        return std::nullopt;
    }
    GError *error = nullptr;
    const std::unique_ptr<SecretService, GObjectUnref> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service) {
        why = taken(error);
        return std::nullopt;
    }
    // One search for every item of the tool's kind, secrets loaded with it: a few calls in all,
    // whatever the number of services.
    GHashTable *anyAttributes = g_hash_table_new(g_str_hash, g_str_equal);
    // SecretSearchFlags is a set of bits, combined as libsecret's API asks.
    // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      SECRET_SEARCH_LOAD_SECRETS);
    GList *items = secret_service_search_sync(service.get(), passwordSchema(), anyAttributes, flags,
                                              nullptr, &error);
    g_hash_table_unref(anyAttributes);
    // The error decides, not the list: GLib's empty list is a null pointer, so a keyring without
    // passwords looks the same as a failed search, yet must give an empty map.
    if (error != nullptr) {
        why = taken(error);
        return std::nullopt;
    }

    std::map<KeyringKey, std::string> passwords;
    for (GList *entry = items; entry != nullptr; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        GHashTable *attributes = secret_item_get_attributes(item);
        const auto *address = static_cast<const char *>(g_hash_table_lookup(attributes, "address"));
        const auto *port = static_cast<const char *>(g_hash_table_lookup(attributes, "port"));
        SecretValue *value = secret_item_get_secret(item);
        const char *text = value != nullptr ? secret_value_get_text(value) : nullptr;
        char *end = nullptr;
        const long number = port != nullptr ? std::strtol(port, &end, 10) : 0;
        // The whole text must be a port: "8443" passes, "84x" leaves `end` at the x, "" gives 0
        // and "70000" is out of range. With no port attribute `end` stays null. Such an item is
        // skipped without failing the rest, and of two items with one key the later in the list
        // wins.
        if (address != nullptr && text != nullptr && end != nullptr && *end == 0 && number > 0 &&
            number <= 65535)
            passwords[{address, static_cast<std::uint16_t>(number)}] = text;
        // `address` and `text` point into what is released from here on, so the map had to copy
        // them first.
        if (value != nullptr)
            secret_value_unref(value);
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return passwords;
}

bool StorePassword(const KeyringKey &key, const std::string &label, const std::string &password,
                   std::string &why)
{
    if (!KeyringReachable()) {
        why = "no D-Bus session to reach a keyring through";
        return false;
    }
    GError *error = nullptr;
    // The attributes are variadic, name then value, ended by a null; the port goes as the int that
    // its schema type calls for.
    const gboolean stored = secret_password_store_sync(
        passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
        &error, "address", key.address.c_str(), "port", static_cast<int>(key.port), nullptr);
    if (stored == FALSE) {
        why = taken(error);
        return false;
    }
    return true;
}

ForgetOutcome ForgetPassword(const KeyringKey &key, std::string &why)
{
    if (!KeyringReachable()) {
        why = "no D-Bus session to reach a keyring through";
        return ForgetOutcome::Failed;
    }
    GError *error = nullptr;
    const gboolean removed = secret_password_clear_sync(passwordSchema(), nullptr, &error,
                                                        "address", key.address.c_str(), "port",
                                                        static_cast<int>(key.port), nullptr);
    // A false result alone is ambiguous, as libsecret returns it both on error and when no item
    // matched, so the error is looked at first.
    if (error != nullptr) {
        why = taken(error);
        return ForgetOutcome::Failed;
    }
    return removed != FALSE ? ForgetOutcome::Forgotten : ForgetOutcome::NothingStored;
}
