#include "Platform/X11/LibsecretBackend.h"

#include <libsecret/secret.h>

#include <QList>

#include <mutex>
#include <optional>

namespace mirvane {

namespace {

// The content type of every stored value: the bytes are kept as they are.
constexpr const char *valueContentType = "application/octet-stream";

const SecretSchema *schema()
{
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "io.mirvane.Mirvane.Secret";
        // Items are found by their two attributes alone, whatever schema
        // stored them: `secret-tool store … service … account …` (the
        // README's way to join a team) stores under the generic schema.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

QString takeError(GError *error, const char *fallback)
{
    if (!error)
        return QString::fromUtf8(fallback);
    QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    return text;
}

// The item attributes of one account, or of every item of the service when
// no account is given; owns the UTF-8 texts the table points at.
class Attributes {
public:
    Attributes(const QString &service, const std::optional<QString> &account)
        : service(service.toUtf8()), account(account.value_or(QString()).toUtf8()),
          table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table, const_cast<char *>("service"), this->service.data());
        if (account)
            g_hash_table_insert(table, const_cast<char *>("account"), this->account.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    GHashTable *get() const { return table; }

private:
    QByteArray service;
    QByteArray account;
    GHashTable *table;
};

} // namespace

struct LibsecretBackend::Service {
    std::mutex lock;
    SecretService *proxy = nullptr;
    // The cancellable of every request in progress.
    std::mutex pendingLock;
    QList<GCancellable *> pending;
};

namespace {

// Deletes the items under these attributes that another schema stored.
void removeForeignItems(SecretService *proxy, const Attributes &attributes, GCancellable *cancellable)
{
    GError *gerror = nullptr;
    GList *items
        = secret_service_search_sync(proxy, schema(), attributes.get(), SECRET_SEARCH_ALL, cancellable, &gerror);
    if (gerror)
        g_error_free(gerror);
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        gchar *name = secret_item_get_schema_name(item);
        if (g_strcmp0(name, schema()->name) != 0) {
            GError *deleteError = nullptr;
            secret_item_delete_sync(item, cancellable, &deleteError);
            if (deleteError)
                g_error_free(deleteError);
        }
        g_free(name);
    }
    g_list_free_full(items, g_object_unref);
}

// One request's cancellable, known to cancel() while the request runs.
class Request {
public:
    Request(std::mutex &lock, QList<GCancellable *> &pending)
        : lock(lock), pending(pending), cancellable(g_cancellable_new())
    {
        std::lock_guard guard(lock);
        pending.append(cancellable);
    }
    ~Request()
    {
        {
            std::lock_guard guard(lock);
            pending.removeOne(cancellable);
        }
        g_object_unref(cancellable);
    }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    GCancellable *get() const { return cancellable; }

private:
    std::mutex &lock;
    QList<GCancellable *> &pending;
    GCancellable *cancellable;
};

} // namespace

LibsecretBackend::LibsecretBackend(QString serviceName)
    : serviceName(std::move(serviceName)), service(new Service)
{
}

LibsecretBackend::~LibsecretBackend()
{
    if (service->proxy)
        g_object_unref(service->proxy);
    delete service;
}

void LibsecretBackend::cancel()
{
    std::lock_guard guard(service->pendingLock);
    for (GCancellable *cancellable : std::as_const(service->pending))
        g_cancellable_cancel(cancellable);
}

LibsecretBackend::Service *LibsecretBackend::connect(GCancellable *cancellable, QString &error)
{
    std::lock_guard guard(service->lock);
    if (service->proxy)
        return service;
    GError *gerror = nullptr;
    const auto flags = static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION);
    SecretService *proxy = secret_service_get_sync(flags, cancellable, &gerror);
    if (!proxy) {
        // Not remembered: the next request tries again (the bus may come up later).
        error = takeError(gerror, "The secret service is not available.");
        return nullptr;
    }
    if (gerror)
        g_error_free(gerror);
    service->proxy = proxy;
    return service;
}

SecretReadResult LibsecretBackend::read(const QString &account)
{
    const Request request(service->pendingLock, service->pending);
    QString error;
    Service *s = connect(request.get(), error);
    if (!s)
        return {SecretStatus::error, {}, error};

    const Attributes attributes(serviceName, account);
    GError *gerror = nullptr;
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList *items = secret_service_search_sync(s->proxy, schema(), attributes.get(), flags, request.get(), &gerror);
    if (gerror) {
        g_list_free_full(items, g_object_unref);
        return {SecretStatus::error, {}, takeError(gerror, "")};
    }

    SecretReadResult result{SecretStatus::notFound, {}, {}};
    for (GList *node = items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        SecretValue *value = secret_item_get_secret(item);
        if (!value) {
            // There is an item, but it stayed locked (prompt dismissed or no
            // prompt possible): the answer is unknown, not "absent".
            if (result.status == SecretStatus::notFound)
                result = {SecretStatus::error, {}, QStringLiteral("The keyring is locked.")};
            continue;
        }
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        result = {SecretStatus::found, QByteArray(bytes, qsizetype(length)), {}};
        secret_value_unref(value);
        break;
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

SecretWriteResult LibsecretBackend::write(const QString &account, const QByteArray &value)
{
    const Request request(service->pendingLock, service->pending);
    QString error;
    Service *s = connect(request.get(), error);
    if (!s)
        return {false, error};

    const Attributes attributes(serviceName, account);
    const QByteArray label = (QStringLiteral("Mirvane: ") + account).toUtf8();
    SecretValue *secret = secret_value_new(value.constData(), value.size(), valueContentType);
    GError *gerror = nullptr;
    // Replaces the value of an existing item with the same attributes.
    const gboolean ok = secret_service_store_sync(s->proxy, schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                  label.constData(), secret, request.get(), &gerror);
    secret_value_unref(secret);
    if (!ok || gerror)
        return {false, takeError(gerror, "The keyring did not store the item.")};
    // The service replaces only an item of the same schema: one another tool
    // stored under these attributes goes now, so the new value is the one read.
    removeForeignItems(s->proxy, attributes, request.get());
    return {true, {}};
}

SecretListResult LibsecretBackend::readAll(const QString &prefix, int limit)
{
    const Request request(service->pendingLock, service->pending);
    QString error;
    Service *s = connect(request.get(), error);
    if (!s)
        return {SecretStatus::error, {}, error};

    // Found without unlocking: a locked keyring is unlocked (which may ask
    // for its password) only when it holds an item asked for.
    const Attributes attributes(serviceName, std::nullopt);
    GError *gerror = nullptr;
    GList *items =
        secret_service_search_sync(s->proxy, schema(), attributes.get(), SECRET_SEARCH_ALL, request.get(), &gerror);
    if (gerror) {
        g_list_free_full(items, g_object_unref);
        return {SecretStatus::error, {}, takeError(gerror, "")};
    }

    // The items of matching accounts, the first of each account, up to the limit.
    const QByteArray wanted = prefix.toUtf8();
    GList *chosen = nullptr;
    QList<QString> accounts;
    for (GList *node = items; node && accounts.size() < limit; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        GHashTable *found = secret_item_get_attributes(item);
        const auto *account = static_cast<const char *>(g_hash_table_lookup(found, "account"));
        if (account && qstrncmp(account, wanted.constData(), uint(wanted.size())) == 0) {
            const QString name = QString::fromUtf8(account);
            if (!accounts.contains(name)) {
                accounts.append(name);
                chosen = g_list_append(chosen, item);
            }
        }
        g_hash_table_unref(found);
    }

    GList *locked = nullptr;
    for (GList *node = chosen; node; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem *>(node->data)))
            locked = g_list_append(locked, node->data);
    }
    if (locked) {
        // An item that stays locked is found out below.
        secret_service_unlock_sync(s->proxy, locked, request.get(), nullptr, &gerror);
        g_list_free(locked);
        if (gerror) {
            g_error_free(gerror);
            gerror = nullptr;
        }
    }
    SecretListResult result{SecretStatus::found, {}, {}};
    if (chosen && !secret_item_load_secrets_sync(chosen, request.get(), &gerror)) {
        result = {SecretStatus::error, {}, takeError(gerror, "The keyring did not give its items.")};
        gerror = nullptr;
    }
    if (gerror)
        g_error_free(gerror);
    qsizetype index = 0;
    for (GList *node = chosen; node && result.status == SecretStatus::found; node = node->next, ++index) {
        SecretValue *value = secret_item_get_secret(static_cast<SecretItem *>(node->data));
        if (!value) {
            // Still locked: what the keyring holds is unknown, not "nothing".
            result = {SecretStatus::error, {}, QStringLiteral("The keyring is locked.")};
            break;
        }
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        result.items.insert(accounts.at(index), QByteArray(bytes, qsizetype(length)));
        secret_value_unref(value);
    }
    g_list_free(chosen);
    g_list_free_full(items, g_object_unref);
    return result;
}

SecretRemoveResult LibsecretBackend::remove(const QString &account)
{
    const Request request(service->pendingLock, service->pending);
    QString error;
    Service *s = connect(request.get(), error);
    if (!s)
        return {SecretStatus::error, error};

    const Attributes attributes(serviceName, account);
    GError *gerror = nullptr;
    const gboolean removed = secret_service_clear_sync(s->proxy, schema(), attributes.get(), request.get(), &gerror);
    if (gerror)
        return {SecretStatus::error, takeError(gerror, "")};
    return {removed ? SecretStatus::found : SecretStatus::notFound, {}};
}

} // namespace mirvane
