// Service "secrets": the credential store (the Secret Service of the desktop session, through
// libsecret). Entries are keyed by the application identifier and the key's name.
//   get {name} → the stored text, or null when there is none
//   set {name, value} → null (replaces a stored one)
//   delete {name} → null (deleting a missing entry is no error)
// Without a session bus or a Secret Service on it, every operation fails with an error that says
// so; the value is then kept nowhere. Values never appear in errors or logs.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

struct SchemaUnref {
    void operator()(SecretSchema* s) const { secret_schema_unref(s); }
};
using SchemaPtr = std::unique_ptr<SecretSchema, SchemaUnref>;

SchemaPtr schema_for(const std::string& identifier) {
    return SchemaPtr(secret_schema_new(identifier.c_str(), SECRET_SCHEMA_NONE, "application", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                       "name", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
}

std::string take_message(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

[[noreturn]] void unavailable(const std::string& why) {
    throw ServiceError("the credential store is not available: " + why);
}

// Fails clearly when no Secret Service can answer: no session bus, or no owner of the service's
// name and no way to start one. libsecret alone would report a bare D-Bus error.
void require_secret_service() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) unavailable("no D-Bus session bus (" + take_message(error) + ")");
    auto ask = [&](const char* method, GVariant* params) -> GVariant* {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                           params, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    };
    bool present = false;
    if (GVariant* owned = ask("NameHasOwner", g_variant_new("(s)", kSecretServiceName))) {
        gboolean has = FALSE;
        g_variant_get(owned, "(b)", &has);
        present = has;
        g_variant_unref(owned);
    }
    if (!present) {
        if (GVariant* names = ask("ListActivatableNames", nullptr)) {
            GVariantIter* iter = nullptr;
            const gchar* name = nullptr;
            g_variant_get(names, "(as)", &iter);
            while (!present && g_variant_iter_next(iter, "&s", &name)) present = g_strcmp0(name, kSecretServiceName) == 0;
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
    }
    g_object_unref(bus);
    if (!present) unavailable("no Secret Service (" + std::string(kSecretServiceName) + ") is running on the session bus");
}

// libsecret's blocking calls share one service connection that is not safe to set up or use
// from several threads at once (the page reads both keys together): one call at a time.
std::mutex& credential_store_mutex() {
    static std::mutex m;
    return m;
}

std::string key_name(Call& c) {
    std::string name = arg_string(c, "name");
    if (name.empty()) invalid_arg(c, "name", "the key's name is empty");
    return name;
}

}  // namespace

void register_secrets_service(App& app) {
    Service s("secrets");
    s.op("get", [](Call& c) -> json {
        std::string name = key_name(c);
        std::lock_guard lock(credential_store_mutex());
        require_secret_service();
        const std::string& id = c.app.manifest().identifier;
        auto schema = schema_for(id);
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(schema.get(), nullptr, &error, "application", id.c_str(), "name",
                                                   name.c_str(), nullptr);
        if (error) throw ServiceError("cannot read the key `" + name + "` from the credential store: " + take_message(error));
        if (!value) return nullptr;
        json out = std::string(value);
        secret_password_free(value);  // wipes the copy
        return out;
    }, Run::Background);
    s.op("set", [](Call& c) -> json {
        std::string name = key_name(c);
        std::string value = arg_string(c, "value");
        std::lock_guard lock(credential_store_mutex());
        require_secret_service();
        const std::string& id = c.app.manifest().identifier;
        auto schema = schema_for(id);
        std::string label = c.app.manifest().product_name + ": " + name;
        GError* error = nullptr;
        gboolean stored = secret_password_store_sync(schema.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                     nullptr, &error, "application", id.c_str(), "name", name.c_str(), nullptr);
        std::fill(value.begin(), value.end(), '\0');
        if (!stored)
            throw ServiceError("cannot store the key `" + name + "` in the credential store: " + take_message(error));
        return nullptr;
    }, Run::Background);
    s.op("delete", [](Call& c) -> json {
        std::string name = key_name(c);
        std::lock_guard lock(credential_store_mutex());
        require_secret_service();
        const std::string& id = c.app.manifest().identifier;
        auto schema = schema_for(id);
        GError* error = nullptr;
        secret_password_clear_sync(schema.get(), nullptr, &error, "application", id.c_str(), "name", name.c_str(), nullptr);
        if (error) throw ServiceError("cannot delete the key `" + name + "` from the credential store: " + take_message(error));
        return nullptr;
    }, Run::Background);
    s.install(app);
}

}  // namespace shell::services
