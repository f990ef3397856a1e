#include "keyring/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <QByteArray>

#include <cstring>

#include "core/DebugLog.h"
#include "platform/Paths.h"

namespace {

const char* const kSecretsName = "org.freedesktop.secrets";

const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s;
        std::memset(&s, 0, sizeof s);
        s.name = "com.norvane.Quillo.Password";
        s.flags = SECRET_SCHEMA_NONE;
        const char* const names[] = {"application", "kind", "account", "profile"};
        for (size_t i = 0; i < std::size(names); ++i)
            s.attributes[i] = {names[i], SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// The attributes as libsecret takes them; the caller unrefs the table.
GHashTable* Table(const ISecretStore::Attributes& attributes) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        g_hash_table_insert(table, g_strdup(it.key().toUtf8().constData()), g_strdup(it.value().toUtf8().constData()));
    return table;
}

// Traces and frees a libsecret error.
void Report(const char* operation, GError* error) {
    if (!error)
        return;
    QTRACE("CSecretServiceStore::%s: %s\n", operation, error->message);
    g_error_free(error);
}

// Calls a method of the bus daemon that returns one value.
GVariant* AskBus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  &error);
    Report(method, error);
    return reply;
}

} // namespace

bool CSecretServiceStore::IsAvailable() {
    if (!SessionBusKnown())
        return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        Report("IsAvailable", error);
        return false;
    }
    // The end of the bus must not end the program.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    bool available = false;
    if (GVariant* owned = AskBus(bus, "NameHasOwner", g_variant_new("(s)", kSecretsName), "(b)")) {
        gboolean has = FALSE;
        g_variant_get(owned, "(b)", &has);
        available = has;
        g_variant_unref(owned);
    }
    if (!available) {
        if (GVariant* names = AskBus(bus, "ListActivatableNames", nullptr, "(as)")) {
            GVariantIter* iter = nullptr;
            g_variant_get(names, "(as)", &iter);
            const gchar* name = nullptr;
            while (!available && g_variant_iter_loop(iter, "&s", &name))
                available = std::strcmp(name, kSecretsName) == 0;
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
    }
    g_object_unref(bus);
    return available;
}

bool CSecretServiceStore::Store(const QString& label, const Attributes& attributes, const QString& secret) {
    GHashTable* table = Table(attributes);
    GError* error = nullptr;
    const QByteArray text = secret.toUtf8();
    const gboolean ok = secret_password_storev_sync(Schema(), table, SECRET_COLLECTION_DEFAULT,
                                                    label.toUtf8().constData(), text.constData(), nullptr, &error);
    g_hash_table_unref(table);
    Report("Store", error);
    return ok;
}

std::optional<QString> CSecretServiceStore::Lookup(const Attributes& attributes) {
    GHashTable* table = Table(attributes);
    GError* error = nullptr;
    gchar* found = secret_password_lookupv_sync(Schema(), table, nullptr, &error);
    g_hash_table_unref(table);
    if (error) {
        Report("Lookup", error);
        return std::nullopt;
    }
    const QString secret = found ? QString::fromUtf8(found) : QString();
    if (found)
        secret_password_free(found);
    return secret;
}

bool CSecretServiceStore::Remove(const Attributes& attributes) {
    GHashTable* table = Table(attributes);
    GError* error = nullptr;
    secret_password_clearv_sync(Schema(), table, nullptr, &error);
    g_hash_table_unref(table);
    if (error) {
        Report("Remove", error);
        return false;
    }
    return true;
}
