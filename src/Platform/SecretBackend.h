#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace mirvane {

// The answer of the secret store to one request. `error` means the store could
// not say (bus down, service missing, keyring locked, prompt dismissed...):
// callers must never treat it as "absent".
enum class SecretStatus { found, notFound, error };

struct SecretReadResult {
    SecretStatus status = SecretStatus::error;
    QByteArray value;       // only meaningful when status == found
    QString errorMessage;   // only meaningful when status == error
};

struct SecretWriteResult {
    bool ok = false;
    QString errorMessage;
};

struct SecretRemoveResult {
    // found: the item was deleted; notFound: there was none; error: unknown.
    SecretStatus status = SecretStatus::error;
    QString errorMessage;
};

struct SecretListResult {
    // found: `items` holds what was found (maybe nothing); error: unknown.
    SecretStatus status = SecretStatus::error;
    // Value by account name.
    QHash<QString, QByteArray> items;
    QString errorMessage;
};

// The desktop's secret store: one item per account under one service name,
// holding raw bytes. Implementations are blocking and must be safe to call
// from any thread (Keychain runs them one at a time on a thread of its own).
class SecretBackend {
public:
    virtual ~SecretBackend() = default;

    virtual SecretReadResult read(const QString &account) = 0;
    // Creates the item, or replaces the value of the existing one.
    virtual SecretWriteResult write(const QString &account, const QByteArray &value) = 0;
    virtual SecretRemoveResult remove(const QString &account) = 0;
    // Every item of the service whose account name begins with `prefix`,
    // with its value; at most `limit` of them (which ones is not defined).
    // A store that cannot search answers with an error.
    virtual SecretListResult readAll(const QString &prefix, int limit)
    {
        Q_UNUSED(prefix)
        Q_UNUSED(limit)
        return {SecretStatus::error, {}, QStringLiteral("This keyring cannot be searched.")};
    }

    // Called from another thread: the request in progress (if any) gives up
    // soon and answers with an error. Later requests are not affected.
    virtual void cancel() {}
};

} // namespace mirvane
