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

// Logs the failure of a keychain call (its message names the operation, never a secret).
void warn(const char* operation, GError* error)
{
    if (!error)
        return;
    qCWarning(lcKeyring, "Keychain %s failed: %s", operation, error->message);
    g_error_free(error);
}

// Deletes the items with these attributes that another schema stored, so that after a write
// exactly one item answers a look-up: ours.
void removeForeignItems(const QByteArray& service, const QByteArray& account)
{
    GError* error = nullptr;
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!secretService) {
        warn("connection", error);
        return;
    }
    GHashTable* attributes = secret_attributes_build(schema(), "service", service.constData(), "account",
                                                     account.constData(), nullptr);
    GList* items = secret_service_search_sync(
        secretService, schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
    warn("search", error);
    for (GList* node = items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        gchar* itemSchema = secret_item_get_schema_name(item);
        const bool foreign = g_strcmp0(itemSchema, schema()->name) != 0;
        g_free(itemSchema);
        if (foreign) {
            GError* deleteError = nullptr;
            secret_item_delete_sync(item, nullptr, &deleteError);
            warn("clean-up", deleteError);
        }
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(secretService);
}

} // namespace

std::optional<QString> LibsecretSecretStore::read(const QString& service, const QString& account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", serviceUtf8.constData(),
                                                "account", accountUtf8.constData(), nullptr);
    if (error) {
        warn("read", error);
        return std::nullopt;
    }
    if (!secret)
        return std::nullopt;
    QString value = QString::fromUtf8(secret);
    secret_password_free(secret); // wipes the memory
    return value;
}

bool LibsecretSecretStore::write(const QString& service, const QString& account, const QString& secret)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    QByteArray secretUtf8 = secret.toUtf8();
    const QByteArray label = (service + QLatin1Char('/') + account).toUtf8();
    GError* error = nullptr;
    // Replaces an item of our schema with the same attributes.
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secretUtf8.constData(), nullptr, &error,
        "service", serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    secretUtf8.fill('\0');
    if (!stored || error) {
        warn("write", error);
        return false;
    }
    removeForeignItems(serviceUtf8, accountUtf8);
    return true;
}

bool LibsecretSecretStore::remove(const QString& service, const QString& account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError* error = nullptr;
    // Removes every matching item, whichever schema stored it.
    secret_password_clear_sync(schema(), nullptr, &error, "service", serviceUtf8.constData(), "account",
                               accountUtf8.constData(), nullptr);
    if (error) {
        warn("remove", error);
        return false;
    }
    return true;
}
