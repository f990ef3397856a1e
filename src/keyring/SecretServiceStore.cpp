/*
 * Keeps passwords in the desktop keyring by running libsecret's asynchronous calls as blocking
 * ones with a time limit. Store, Lookup and Remove each turn the attributes into a table, open a
 * CBoundedCall, start the libsecret call with its cancellable and callback, and wait for the
 * result. Each call under way has its cancellable in m_calls, guarded by m_lock, so that
 * CancelCalls can end it from another thread and the destructor can wait for the list to empty.
 * IsAvailable stands apart and asks only the bus daemon.
 */
#include "keyring/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

#include <cstring>

#include "core/DebugLog.h"
#include "platform/Paths.h"

namespace {

const char* const kSecretsName = "org.freedesktop.secrets";

// Built once, on first use; the language makes this initialization thread-safe. The returned
// pointer stays valid for the life of the program.
const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s;
        // libsecret reads the attributes up to the first one without a name, so the entries after
        // the four set here must be zero.
        std::memset(&s, 0, sizeof s);
        s.name = "com.norvane.Quillo.Password";
        // With this flag the schema's name takes part in matching, so items of another schema are
        // not found even if their attributes are equal.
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
    // The table owns its keys and values and frees them with g_free. They must be copies, because
    // the byte arrays from toUtf8 end with the statement.
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        g_hash_table_insert(table, g_strdup(it.key().toUtf8().constData()), g_strdup(it.value().toUtf8().constData()));
    return table;
}

// Traces and frees a libsecret error.
void Report(const char* operation, GError* error) {
    // Accepts null, so callers can pass their error without testing it. The error is freed here
    // and must not be used afterwards.
    if (!error)
        return;
    QTRACE("CSecretServiceStore::%s: %s\n", operation, error->message);
    g_error_free(error);
}

// Calls a method of the bus daemon that returns one value.
GVariant* AskBus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType) {
    // Returns null on failure, which has then been traced already; otherwise the caller unrefs the
    // reply. A reply of another type than replyType counts as a failure, and a silent daemon is
    // given up after 5000 ms.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE(replyType),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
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
    // A service that is not running still counts when the bus can start it on demand.
    if (!available) {
        if (GVariant* names = AskBus(bus, "ListActivatableNames", nullptr, "(as)")) {
            GVariantIter* iter = nullptr;
            g_variant_get(names, "(as)", &iter);
            const gchar* name = nullptr;
            // The "&s" format only borrows each name from the reply, so leaving the loop at the
            // first match leaks nothing.
            while (!available && g_variant_iter_loop(iter, "&s", &name))
                available = std::strcmp(name, kSecretsName) == 0;
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
    }
    g_object_unref(bus);
    return available;
}

// Waiting releases m_lock, which the ending calls need to take themselves off the list. The 3
// seconds exceed the 2 seconds that Wait grants a cancelled call.
CSecretServiceStore::~CSecretServiceStore() {
    CancelCalls();
    // A cancelled call ends at once; the threads that made them may still be inside.
    std::unique_lock<std::mutex> guard(m_lock);
    m_idle.wait_for(guard, std::chrono::seconds(3), [this] { return m_calls.empty(); });
}

// Holding the lock keeps the cancellables alive through the loop, since a call removes its own
// from the list under the same lock before it drops its reference.
void CSecretServiceStore::CancelCalls() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (void* cancellable : m_calls)
        g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
}

// One asynchronous libsecret call run to its end on a main context of this
// thread's own, cancelled after its limit or by CancelCalls.
class CSecretServiceStore::CBoundedCall {
public:
    // Must run on the thread that starts the libsecret call, and before it. The call delivers its
    // callback to the context that is the thread's default at its start, and this is the context
    // that Wait runs.
    CBoundedCall(CSecretServiceStore& store, int limitMs) : m_store(store) {
        m_cancellable = g_cancellable_new();
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        // A limit of zero or less becomes 1 ms. Without the lower bound, -1 would turn into
        // 4294967295 ms, about 49 days.
        m_timer = g_timeout_source_new(guint(std::max(limitMs, 1)));
        g_source_set_callback(m_timer, &CBoundedCall::OnLimit, this, nullptr);
        g_source_attach(m_timer, m_context);
        std::lock_guard<std::mutex> guard(m_store.m_lock);
        m_store.m_calls.push_back(m_cancellable);
    }
    // Leaves the list first, so that CancelCalls can no longer reach the cancellable released at
    // the end. The notification wakes a store that is waiting in its destructor.
    ~CBoundedCall() {
        {
            std::lock_guard<std::mutex> guard(m_store.m_lock);
            m_store.m_calls.erase(std::remove(m_store.m_calls.begin(), m_store.m_calls.end(), m_cancellable),
                                  m_store.m_calls.end());
        }
        m_store.m_idle.notify_all();
        // Destroying the source, not just dropping the reference, keeps OnLimit from running with
        // a pointer to this ended object.
        g_source_destroy(m_timer);
        g_source_unref(m_timer);
        if (m_outcome->result)
            g_object_unref(m_outcome->result);
        if (m_outcome->done)
            delete m_outcome;
        else
            m_outcome->abandoned = true; // a call that ignored its cancellation: its callback frees it
        // The service's proxy belongs to this call's context, which ends here: the next
        // call makes its own, and so follows a keyring that was started again.
        secret_service_disconnect();
        // Undoes the push of the constructor, so the object must end on the thread that made it.
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
        g_object_unref(m_cancellable);
    }
    CBoundedCall(const CBoundedCall&) = delete;
    CBoundedCall& operator=(const CBoundedCall&) = delete;

    GCancellable* Cancellable() const { return m_cancellable; }
    gpointer Data() const { return m_outcome; }
    // Runs inside the iterations made by Wait. The result is referenced because it is otherwise
    // valid only during the callback, while the finish functions are called after Wait has
    // returned.
    static void OnReady(GObject*, GAsyncResult* result, gpointer data) {
        auto* outcome = static_cast<Outcome*>(data);
        if (outcome->abandoned) {
            delete outcome;
            return;
        }
        outcome->result = static_cast<GAsyncResult*>(g_object_ref(result));
        outcome->done = true;
    }
    // The call's result, or none when it did not end even after its cancellation.
    GAsyncResult* Wait() {
        // Stays invalid until the cancellation is first noticed, so the grace period counts from
        // there and not from the start of the call.
        QElapsedTimer cancelled;
        while (!m_outcome->done) {
            // Blocks while the call may still run; the limit's timer ends this stage even if
            // nothing else happens.
            if (!m_timedOut && !g_cancellable_is_cancelled(m_cancellable)) {
                g_main_context_iteration(m_context, TRUE);
                continue;
            }
            if (!cancelled.isValid())
                cancelled.start();
            if (cancelled.elapsed() > 2000)
                return nullptr;
            // From here the timer is spent, so a blocking iteration might never return. The
            // context is polled every 10 ms instead, for 2000 ms: a call with a 500 ms limit that
            // ignores its cancellation gives null after about 2.5 seconds.
            g_main_context_iteration(m_context, FALSE);
            if (!m_outcome->done)
                g_usleep(10000);
        }
        // The outcome keeps the reference, so the result must be used before this object ends.
        return m_outcome->result;
    }
    // Tells the call's own limit from a cancellation by CancelCalls, which leaves this false.
    bool TimedOut() const { return m_timedOut; }

private:
    struct Outcome {
        GAsyncResult* result = nullptr;
        bool done = false;
        bool abandoned = false;
    };
    // Runs on the waiting thread from its own context, so m_timedOut needs no lock. It fires once.
    static gboolean OnLimit(gpointer data) {
        auto* self = static_cast<CBoundedCall*>(data);
        self->m_timedOut = true;
        g_cancellable_cancel(self->m_cancellable);
        return G_SOURCE_REMOVE;
    }

    CSecretServiceStore& m_store;
    GCancellable* m_cancellable;
    GMainContext* m_context;
    GSource* m_timer;
    // Kept on the heap because a late callback holds only this pointer and may come after the call
    // object has ended.
    Outcome* m_outcome = new Outcome;
    bool m_timedOut = false;
};

// The table and both texts are declared outside the inner block, so they outlive the call. An
// error and a missing answer both return false.
bool CSecretServiceStore::Store(const QString& label, const Attributes& attributes, const QString& secret) {
    GHashTable* table = Table(attributes);
    const QByteArray text = secret.toUtf8();
    const QByteArray name = label.toUtf8();
    gboolean ok = FALSE;
    {
        CBoundedCall call(*this, kSecretWriteLimitMs);
        secret_password_storev(Schema(), table, SECRET_COLLECTION_DEFAULT, name.constData(), text.constData(),
                               call.Cancellable(), &CBoundedCall::OnReady, call.Data());
        if (GAsyncResult* result = call.Wait()) {
            GError* error = nullptr;
            ok = secret_password_store_finish(result, &error);
            Report("Store", error);
        } else {
            QTRACE("CSecretServiceStore::Store: no answer\n");
        }
    }
    g_hash_table_unref(table);
    return ok;
}

// When the search ends without an error and without items, read is returned just as it was
// constructed.
CSecretRead CSecretServiceStore::Lookup(const Attributes& attributes, int limitMs) {
    GHashTable* table = Table(attributes);
    CSecretRead read;
    {
        CBoundedCall call(*this, limitMs);
        // The unlocking as a lookup does it, but a locked item stays known as such.
        secret_service_search(nullptr, Schema(), table,
                              SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), call.Cancellable(),
                              &CBoundedCall::OnReady, call.Data());
        GAsyncResult* result = call.Wait();
        GError* error = nullptr;
        GList* items = result ? secret_service_search_finish(nullptr, result, &error) : nullptr;
        // An error after the limit has passed is the result of the cancellation and so counts as
        // no answer. An error after CancelCalls becomes FAILED, and a search that still ended well
        // is used even if the limit has passed.
        if (!result || (error && call.TimedOut())) {
            QTRACE("CSecretServiceStore::Lookup: no answer within %d ms\n", limitMs);
            read.result = CSecretRead::NO_ANSWER;
        } else if (error) {
            read.result = CSecretRead::FAILED;
        } else if (items) {
            // Without the flag for all matches the search returns at most one item, so the first
            // is the only one.
            auto* item = static_cast<SecretItem*>(items->data);
            if (secret_item_get_locked(item)) {
                QTRACE("CSecretServiceStore::Lookup: the item is locked\n");
                read.result = CSecretRead::LOCKED;
            } else if (SecretValue* value = secret_item_get_secret(item)) {
                // The text is null when the secret is not plain text, which is reported as FAILED.
                // It belongs to the value, so it is converted before the value is released.
                const gchar* text = secret_value_get_text(value);
                read = text ? CSecretRead::Found(QString::fromUtf8(text)) : CSecretRead{CSecretRead::FAILED, {}};
                secret_value_unref(value);
            } else {
                read.result = CSecretRead::FAILED;
            }
        }
        Report("Lookup", error);
        g_list_free_full(items, g_object_unref);
    }
    g_hash_table_unref(table);
    return read;
}

// Success means that no error came back. The finish function's own return value is ignored because
// it is also false when nothing matched, and removing an absent item counts as done.
bool CSecretServiceStore::Remove(const Attributes& attributes) {
    GHashTable* table = Table(attributes);
    bool ok = false;
    {
        CBoundedCall call(*this, kSecretWriteLimitMs);
        secret_password_clearv(Schema(), table, call.Cancellable(), &CBoundedCall::OnReady, call.Data());
        if (GAsyncResult* result = call.Wait()) {
            GError* error = nullptr;
            secret_password_clear_finish(result, &error);
            ok = !error;
            Report("Remove", error);
        } else {
            QTRACE("CSecretServiceStore::Remove: no answer\n");
        }
    }
    g_hash_table_unref(table);
    return ok;
}
