// Forwarders for the few functions of libsecret, GIO and GObject the keyring
// calls (GLib itself comes with Qt). The program is not linked against them:
// libsecret and the libraries under it are opened at the first call, so that
// start-up does not load them. Without libsecret the bus cannot be reached
// and the keyring reports that it is not available.
#include <libsecret/secret.h>

#include "platform/LazyLibrary.h"

namespace {
// The library object is a local static, so it is built when the first forwarder runs and not at
// start-up. C++ makes that first construction safe against several threads arriving together,
// which matters because keyring calls may come from different threads.
CLazyLibrary& SecretLibrary() {
    static CLazyLibrary library("libsecret-1.so.0");
    return library;
}

// Looks a symbol up by name and gives it the caller's function type. The cast cannot verify that
// the type fits the symbol, so F has to be the exact signature of the function called name.
template <typename F>
F Function(const char* name) {
    return reinterpret_cast<F>(SecretLibrary().Symbol(name));
}

} // namespace

// The parentheses around params and args let their commas pass through as one macro argument. args
// must repeat the names of params in the same order: label and password of secret_password_storev
// have the same type, so swapping them would compile and store the password as the visible label.
#define QUILLO_SECRET_FORWARD(R, name, params, args) QUILLO_LAZY_FORWARD(Function, LazyNoResult, R, name, params, args)

// A macro in GLib's headers; the function itself is forwarded.
#undef g_object_ref

extern "C" {
// C linkage gives each forwarder the library's own symbol name, so the calls in
// SecretServiceStore.cpp link against these definitions. The headers declare the same functions,
// so a parameter list that differs from theirs does not compile. A further function of libsecret,
// GIO or GObject needs a forwarder here before the keyring can call it, while GLib's own, such as
// g_variant_new, do not. Functions with a variable argument list cannot be forwarded through a
// fixed one; the forms that take a hash table can.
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
QUILLO_SECRET_FORWARD(GCancellable*, g_cancellable_new, (void), ())
QUILLO_SECRET_FORWARD(void, g_cancellable_cancel, (GCancellable * cancellable), (cancellable))
QUILLO_SECRET_FORWARD(gboolean, g_cancellable_is_cancelled, (GCancellable * cancellable), (cancellable))
QUILLO_SECRET_FORWARD(gpointer, g_object_ref, (gpointer object), (object))
QUILLO_SECRET_FORWARD(void, secret_service_search,
                      (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
                       SecretSearchFlags flags, GCancellable* cancellable, GAsyncReadyCallback callback,
                       gpointer userData),
                      (service, schema, attributes, flags, cancellable, callback, userData))
QUILLO_SECRET_FORWARD(GList*, secret_service_search_finish,
                      (SecretService * service, GAsyncResult* result, GError** error), (service, result, error))
QUILLO_SECRET_FORWARD(void, secret_service_disconnect, (void), ())
QUILLO_SECRET_FORWARD(gboolean, secret_item_get_locked, (SecretItem * self), (self))
QUILLO_SECRET_FORWARD(SecretValue*, secret_item_get_secret, (SecretItem * self), (self))
QUILLO_SECRET_FORWARD(const gchar*, secret_value_get_text, (SecretValue * value), (value))
QUILLO_SECRET_FORWARD(void, secret_value_unref, (gpointer value), (value))
QUILLO_SECRET_FORWARD(void, secret_password_storev,
                      (const SecretSchema* schema, GHashTable* attributes, const gchar* collection, const gchar* label,
                       const gchar* password, GCancellable* cancellable, GAsyncReadyCallback callback,
                       gpointer userData),
                      (schema, attributes, collection, label, password, cancellable, callback, userData))
QUILLO_SECRET_FORWARD(gboolean, secret_password_store_finish, (GAsyncResult * result, GError** error), (result, error))
QUILLO_SECRET_FORWARD(void, secret_password_clearv,
                      (const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable,
                       GAsyncReadyCallback callback, gpointer userData),
                      (schema, attributes, cancellable, callback, userData))
QUILLO_SECRET_FORWARD(gboolean, secret_password_clear_finish, (GAsyncResult * result, GError** error), (result, error))
}
