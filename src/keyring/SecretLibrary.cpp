// Forwarders for the few functions of libsecret, GIO and GObject the keyring
// calls (GLib itself comes with Qt). The program is not linked against them:
// libsecret and the libraries under it are opened at the first call, so that
// start-up does not load them. Without libsecret the bus cannot be reached
// and the keyring reports that it is not available.
#include <libsecret/secret.h>

#include "platform/LazyLibrary.h"

namespace {
CLazyLibrary& SecretLibrary() {
    static CLazyLibrary library("libsecret-1.so.0");
    return library;
}

template <typename F>
F Function(const char* name) {
    return reinterpret_cast<F>(SecretLibrary().Symbol(name));
}

} // namespace

#define QUILLO_SECRET_FORWARD(R, name, params, args) QUILLO_LAZY_FORWARD(Function, LazyNoResult, R, name, params, args)

extern "C" {
QUILLO_SECRET_FORWARD(GDBusConnection*, g_bus_get_sync, (GBusType type, GCancellable* cancellable, GError** error),
                      (type, cancellable, error))
QUILLO_SECRET_FORWARD(GVariant*, g_dbus_connection_call_sync,
                      (GDBusConnection * connection, const gchar* busName, const gchar* objectPath,
                       const gchar* interfaceName, const gchar* methodName, GVariant* parameters,
                       const GVariantType* replyType, GDBusCallFlags flags, gint timeoutMs, GCancellable* cancellable,
                       GError** error),
                      (connection, busName, objectPath, interfaceName, methodName, parameters, replyType, flags,
                       timeoutMs, cancellable, error))
QUILLO_SECRET_FORWARD(void, g_dbus_connection_set_exit_on_close, (GDBusConnection * connection, gboolean exitOnClose),
                      (connection, exitOnClose))
QUILLO_SECRET_FORWARD(void, g_object_unref, (gpointer object), (object))
QUILLO_SECRET_FORWARD(gboolean, secret_password_storev_sync,
                      (const SecretSchema* schema, GHashTable* attributes, const gchar* collection, const gchar* label,
                       const gchar* password, GCancellable* cancellable, GError** error),
                      (schema, attributes, collection, label, password, cancellable, error))
QUILLO_SECRET_FORWARD(gchar*, secret_password_lookupv_sync,
                      (const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable, GError** error),
                      (schema, attributes, cancellable, error))
QUILLO_SECRET_FORWARD(gboolean, secret_password_clearv_sync,
                      (const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable, GError** error),
                      (schema, attributes, cancellable, error))
QUILLO_SECRET_FORWARD(void, secret_password_free, (gchar * password), (password))
}
