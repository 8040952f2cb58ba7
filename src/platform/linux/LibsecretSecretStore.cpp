/*
 * Keeps secrets in the Secret Service through libsecret, which is opened at run time into a table
 * of function pointers on first use. read(), write() and remove() each load that table, make UTF-8
 * copies of the attributes and make one blocking libsecret call wrapped in a Call. The Call's
 * cancellable sits in m_running under m_mutex, so cancel() on another thread can abort it. Every
 * GError goes through failure(), which sorts it into a Status and frees it. After storing its own
 * item, write() also deletes items of other schemas that have the same attributes.
 */
#include "platform/linux/LibsecretSecretStore.h"

#include "platform/Logging.h"
#include "platform/linux/RuntimeLibrary.h"

#include <libsecret/secret.h>

namespace {

// libsecret's calls (and the GLib, GObject and GIO calls around them) the store makes. The library
// brings GIO and its dependencies with it, so it is opened at the first keychain call (on the
// keyring's own thread), not mapped before the first window.
#define TALVORI_LIBSECRET_FUNCTIONS(F)                                                                       \
    F(secret_password_lookup_sync)                                                                           \
    F(secret_password_store_sync)                                                                            \
    F(secret_password_clear_sync)                                                                            \
    F(secret_password_free)                                                                                  \
    F(secret_service_get_sync)                                                                               \
    F(secret_service_search_sync)                                                                            \
    F(secret_attributes_build)                                                                               \
    F(secret_item_get_schema_name)                                                                           \
    F(secret_item_delete_sync)                                                                               \
    F(g_cancellable_new)                                                                                     \
    F(g_cancellable_cancel)                                                                                  \
    F(g_bus_get_sync)                                                                                        \
    F(g_io_error_quark)                                                                                      \
    F(g_dbus_error_quark)                                                                                    \
    F(g_object_unref)                                                                                        \
    F(g_error_matches)                                                                                       \
    F(g_error_free)                                                                                          \
    F(g_free)                                                                                                \
    F(g_strcmp0)                                                                                             \
    F(g_list_free_full)                                                                                      \
    F(g_hash_table_unref)

// A function table with one field per name in TALVORI_LIBSECRET_FUNCTIONS, typed from libsecret's
// and GLib's headers. Only load() fills it.
struct Libsecret {
// Declares, for example, `decltype(&::g_free) g_free = nullptr;`, so calls through the table
// type-check like direct calls.
#define TALVORI_LIBSECRET_POINTER(name) decltype(&::name) name = nullptr;
    TALVORI_LIBSECRET_FUNCTIONS(TALVORI_LIBSECRET_POINTER)
#undef TALVORI_LIBSECRET_POINTER

    // Null when the library or one of its calls is missing: then there is no keychain.
    static const Libsecret* load()
    {
        // A function-local static is initialised once even when threads race on the first call. A
        // failed load is kept as null too, so no later call retries it during this run.
        static const Libsecret* loaded = []() -> const Libsecret* {
            static Libsecret api;
            RuntimeLibrary library(QStringLiteral("libsecret"));
            library.open(QStringLiteral("libsecret-1.so.0"));
// Resolves each listed name into the field of the same name. library.ok() then tells whether the
// open and every resolve succeeded.
#define TALVORI_LIBSECRET_RESOLVE(name) library.resolve(api.name, #name);
            TALVORI_LIBSECRET_FUNCTIONS(TALVORI_LIBSECRET_RESOLVE)
#undef TALVORI_LIBSECRET_RESOLVE
            if (!library.ok()) {
                qCWarning(lcKeyring, "%s", qPrintable(library.error()));
                return nullptr;
            }
            return &api; // kept open for the rest of the run
        }();
        return loaded;
    }
};

// Items are written under this schema and looked up by its two string attributes. The entry with a
// null name ends the attribute list, and the fields after it are left zero.
const SecretSchema* schema()
{
    // DONT_MATCH_NAME: look-ups ignore the schema name, so items of other programs' schemas (and
    // of secret-tool) with the same two attributes are found too.
    static const SecretSchema kSchema = {
        "com.kova.app.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

// What a failed call came to. Its message names the operation and the D-Bus error, never a secret.
SecretStore::Status failure(const Libsecret* lib, const char* operation, GError* error)
{
    using Status = SecretStore::Status;
    // Stays failed unless the error shows a cancellation or that no Secret Service is reachable.
    Status status = Status::failed;
    // Checked first, because a cancel() through the call's cancellable ends the call with
    // G_IO_ERROR_CANCELLED.
    if (lib->g_error_matches(error, lib->g_io_error_quark(), G_IO_ERROR_CANCELLED)) {
        status = Status::cancelled;
    } else if (error->domain == lib->g_dbus_error_quark()) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            status = Status::noService;
            break;
        default:
            break;
        }
    } else if (error->domain == lib->g_io_error_quark()) {
        // Without a session bus there is no Secret Service either.
        GDBusConnection* bus = lib->g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Any other I/O error with a session bus present stays failed. The bus reference taken for
        // the check is dropped at once.
        if (bus)
            lib->g_object_unref(bus);
        else
            status = Status::noService;
    }
    // A cancellation was asked for, so it is logged as information rather than as a warning.
    if (status == Status::cancelled)
        qCInfo(lcKeyring, "Keychain %s cancelled", operation);
    else
        qCWarning(lcKeyring, "Keychain %s failed: %s", operation, error->message);
    // failure() owns the error it is given, so callers must not touch it after this call.
    lib->g_error_free(error);
    return status;
}

} // namespace

// A cancellable for one call, known to cancel() while the call runs.
class LibsecretSecretStore::Call {
public:
    // Creates the cancellable and registers it under the store's mutex before the libsecret call
    // starts, so any cancel() from then on reaches it.
    Call(LibsecretSecretStore& store, const Libsecret* lib)
        : m_store(store), m_lib(lib), m_cancellable(lib->g_cancellable_new())
    {
        std::lock_guard lock(m_store.m_mutex);
        m_store.m_running.insert(m_cancellable);
    }
    // The cancellable is unregistered under the mutex before the unref. cancel() holds the same
    // mutex while cancelling, so it never reaches a cancellable that is already freed.
    ~Call()
    {
        {
            std::lock_guard lock(m_store.m_mutex);
            m_store.m_running.erase(m_cancellable);
        }
        m_lib->g_object_unref(m_cancellable);
    }
    // A copy would erase and unref the same cancellable a second time.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    GCancellable* cancellable() const { return m_cancellable; }

private:
    LibsecretSecretStore& m_store;
    const Libsecret* m_lib;
    GCancellable* m_cancellable;
};

// Cancels the calls running at this moment on any thread. A call started afterwards gets a new
// cancellable and runs on.
void LibsecretSecretStore::cancel()
{
    std::lock_guard lock(m_mutex);
    // Calls run only once the library is loaded.
    const Libsecret* lib = m_running.empty() ? nullptr : Libsecret::load();
    // Cancelling only makes each running call return early. That call's Call still unregisters and
    // frees its own cancellable.
    for (GCancellable* cancellable : m_running)
        lib->g_cancellable_cancel(cancellable);
}

namespace {

// Deletes the items with these attributes that another schema stored, so that after a write
// exactly one item answers a look-up: ours.
void removeForeignItems(const Libsecret* lib, const QByteArray& service, const QByteArray& account,
                        GCancellable* cancellable)
{
    // Runs under the write's cancellable, so a cancel() also stops the clean-up. Each error is
    // logged through failure() and otherwise ignored, because the write itself has already
    // succeeded.
    GError* error = nullptr;
    SecretService* secretService = lib->secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
    if (!secretService) {
        failure(lib, "connection", error);
        return;
    }
    // The search uses these two attributes alone. With DONT_MATCH_NAME it finds our item and every
    // other schema's items.
    GHashTable* attributes = lib->secret_attributes_build(schema(), "service", service.constData(), "account",
                                                          account.constData(), nullptr);
    // SECRET_SEARCH_ALL returns every match rather than only the first, and SECRET_SEARCH_UNLOCK
    // unlocks locked items, so foreign items in a locked collection are found too.
    GList* items = lib->secret_service_search_sync(
        secretService, schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), cancellable, &error);
    if (error)
        failure(lib, "search", error);
    for (GList* node = items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        gchar* itemSchema = lib->secret_item_get_schema_name(item);
        // g_strcmp0 accepts null, so an item whose schema name is unknown counts as foreign as
        // well.
        const bool foreign = lib->g_strcmp0(itemSchema, schema()->name) != 0;
        lib->g_free(itemSchema);
        // Our own item, just stored, is kept. Only items under another schema name are deleted.
        if (foreign) {
            GError* deleteError = nullptr;
            if (!lib->secret_item_delete_sync(item, cancellable, &deleteError) && deleteError)
                failure(lib, "clean-up", deleteError);
        }
    }
    // The list holds a reference to each item, and g_list_free_full drops them together with the
    // list.
    lib->g_list_free_full(items, lib->g_object_unref);
    lib->g_hash_table_unref(attributes);
    lib->g_object_unref(secretService);
}

} // namespace

// Finding no item is not a failure: the result is ok with no value. A failed look-up carries
// failure()'s status instead.
SecretStore::ReadResult LibsecretSecretStore::read(const QString& service, const QString& account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    // Returns noService when libsecret could not be loaded, without touching the session bus.
    const Libsecret* lib = Libsecret::load();
    if (!lib)
        return {Status::noService, std::nullopt};
    // Lives to the end of the method, so the cancellable stays registered through the blocking
    // call on every return path.
    Call call(*this, lib);
    GError* error = nullptr;
    gchar* secret = lib->secret_password_lookup_sync(schema(), call.cancellable(), &error, "service",
                                                     serviceUtf8.constData(), "account",
                                                     accountUtf8.constData(), nullptr);
    // The error is checked before the value, so on failure the returned pointer is not used.
    if (error)
        return {failure(lib, "read", error), std::nullopt};
    if (!secret) {
        qCInfo(lcKeyring, "Keychain read: no item");
        return {Status::ok, std::nullopt};
    }
    // Copied into a QString before libsecret's buffer is freed.
    QString value = QString::fromUtf8(secret);
    lib->secret_password_free(secret); // wipes the memory
    qCInfo(lcKeyring, "Keychain read: item found");
    return {Status::ok, value};
}

SecretStore::Status LibsecretSecretStore::write(const QString& service, const QString& account,
                                                const QString& secret)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    // Not const, so this copy can be overwritten once the store call is done.
    QByteArray secretUtf8 = secret.toUtf8();
    // The item's label, shown by keyring tools. For example, service "mail" with account "x" gives
    // "mail/x".
    const QByteArray label = (service + QLatin1Char('/') + account).toUtf8();
    const Libsecret* lib = Libsecret::load();
    if (!lib)
        return Status::noService;
    Call call(*this, lib);
    GError* error = nullptr;
    // Replaces an item of our schema with the same attributes.
    const gboolean stored = lib->secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secretUtf8.constData(), call.cancellable(),
        &error, "service", serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    // Zeroed before any return, failure included, so the UTF-8 copy of the secret does not linger
    // in freed memory. The QString argument stays the caller's.
    secretUtf8.fill('\0');
    if (error)
        return failure(lib, "write", error);
    // No GError but a false result means the service declined without saying why.
    if (!stored) {
        qCWarning(lcKeyring, "Keychain write refused");
        return Status::failed;
    }
    // Runs only after our item exists, so a reader always finds an item at every point during the
    // write. A clean-up failure does not change the write's ok result.
    removeForeignItems(lib, serviceUtf8, accountUtf8, call.cancellable());
    qCInfo(lcKeyring, "Keychain write: stored");
    return Status::ok;
}

SecretStore::Status LibsecretSecretStore::remove(const QString& service, const QString& account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    const Libsecret* lib = Libsecret::load();
    if (!lib)
        return Status::noService;
    Call call(*this, lib);
    GError* error = nullptr;
    // Removes every matching item, whichever schema stored it.
    lib->secret_password_clear_sync(schema(), call.cancellable(), &error, "service", serviceUtf8.constData(),
                                    "account", accountUtf8.constData(), nullptr);
    // Only a GError makes removal fail. When no item matched, the result is still ok.
    if (error)
        return failure(lib, "remove", error);
    qCInfo(lcKeyring, "Keychain remove: done");
    return Status::ok;
}
