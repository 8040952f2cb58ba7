#include "platform/linux/LibsecretSecretStore.h"

#include "platform/Logging.h"

#include <libsecret/secret.h>

namespace {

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
SecretStore::Status failure(const char* operation, GError* error)
{
    using Status = SecretStore::Status;
    Status status = Status::failed;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        status = Status::cancelled;
    } else if (error->domain == G_DBUS_ERROR) {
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
    } else if (error->domain == G_IO_ERROR) {
        // Without a session bus there is no Secret Service either.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus)
            g_object_unref(bus);
        else
            status = Status::noService;
    }
    if (status == Status::cancelled)
        qCInfo(lcKeyring, "Keychain %s cancelled", operation);
    else
        qCWarning(lcKeyring, "Keychain %s failed: %s", operation, error->message);
    g_error_free(error);
    return status;
}

} // namespace

// A cancellable for one call, known to cancel() while the call runs.
class LibsecretSecretStore::Call {
public:
    explicit Call(LibsecretSecretStore& store) : m_store(store), m_cancellable(g_cancellable_new())
    {
        std::lock_guard lock(m_store.m_mutex);
        m_store.m_running.insert(m_cancellable);
    }
    ~Call()
    {
        {
            std::lock_guard lock(m_store.m_mutex);
            m_store.m_running.erase(m_cancellable);
        }
        g_object_unref(m_cancellable);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    GCancellable* cancellable() const { return m_cancellable; }

private:
    LibsecretSecretStore& m_store;
    GCancellable* m_cancellable;
};

void LibsecretSecretStore::cancel()
{
    std::lock_guard lock(m_mutex);
    for (GCancellable* cancellable : m_running)
        g_cancellable_cancel(cancellable);
}

namespace {

// Deletes the items with these attributes that another schema stored, so that after a write
// exactly one item answers a look-up: ours.
void removeForeignItems(const QByteArray& service, const QByteArray& account, GCancellable* cancellable)
{
    GError* error = nullptr;
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
    if (!secretService) {
        failure("connection", error);
        return;
    }
    GHashTable* attributes = secret_attributes_build(schema(), "service", service.constData(), "account",
                                                     account.constData(), nullptr);
    GList* items = secret_service_search_sync(
        secretService, schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), cancellable, &error);
    if (error)
        failure("search", error);
    for (GList* node = items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        gchar* itemSchema = secret_item_get_schema_name(item);
        const bool foreign = g_strcmp0(itemSchema, schema()->name) != 0;
        g_free(itemSchema);
        if (foreign) {
            GError* deleteError = nullptr;
            if (!secret_item_delete_sync(item, cancellable, &deleteError) && deleteError)
                failure("clean-up", deleteError);
        }
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(secretService);
}

} // namespace

SecretStore::ReadResult LibsecretSecretStore::read(const QString& service, const QString& account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    Call call(*this);
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(schema(), call.cancellable(), &error, "service", serviceUtf8.constData(),
                                    "account", accountUtf8.constData(), nullptr);
    if (error)
        return {failure("read", error), std::nullopt};
    if (!secret) {
        qCInfo(lcKeyring, "Keychain read: no item");
        return {Status::ok, std::nullopt};
    }
    QString value = QString::fromUtf8(secret);
    secret_password_free(secret); // wipes the memory
    qCInfo(lcKeyring, "Keychain read: item found");
    return {Status::ok, value};
}

SecretStore::Status LibsecretSecretStore::write(const QString& service, const QString& account,
                                                const QString& secret)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    QByteArray secretUtf8 = secret.toUtf8();
    const QByteArray label = (service + QLatin1Char('/') + account).toUtf8();
    Call call(*this);
    GError* error = nullptr;
    // Replaces an item of our schema with the same attributes.
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secretUtf8.constData(), call.cancellable(),
        &error, "service", serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    secretUtf8.fill('\0');
    if (error)
        return failure("write", error);
    if (!stored) {
        qCWarning(lcKeyring, "Keychain write refused");
        return Status::failed;
    }
    removeForeignItems(serviceUtf8, accountUtf8, call.cancellable());
    qCInfo(lcKeyring, "Keychain write: stored");
    return Status::ok;
}

SecretStore::Status LibsecretSecretStore::remove(const QString& service, const QString& account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    Call call(*this);
    GError* error = nullptr;
    // Removes every matching item, whichever schema stored it.
    secret_password_clear_sync(schema(), call.cancellable(), &error, "service", serviceUtf8.constData(),
                               "account", accountUtf8.constData(), nullptr);
    if (error)
        return failure("remove", error);
    qCInfo(lcKeyring, "Keychain remove: done");
    return Status::ok;
}
