#pragma once

#include "Platform/SecretBackend.h"

#include <QByteArray>
#include <QString>

typedef struct _GCancellable GCancellable;

namespace mirvane {

// SecretBackend on the freedesktop Secret Service (GNOME Keyring, KWallet's
// Secret Service, KeePassXC...) through libsecret. Items carry the attributes
// "service" and "account" and are found by those two alone: an item another
// tool stored under them (`secret-tool store`) is read, replaced and removed
// like one of ours. Values are stored as raw bytes with the content type
// "application/octet-stream" (no text encoding on the way). New items go
// to the default collection (the login keyring). A locked item is unlocked
// through the service's own prompt; when it stays locked the read is an error.
// There is no fallback of any kind: when the service cannot be reached every
// request reports an error. A request in progress (a prompt nobody answers, a
// service that hangs) ends with an error once cancel() is called.
class LibsecretBackend final : public SecretBackend {
public:
    explicit LibsecretBackend(QString serviceName);
    ~LibsecretBackend() override;

    LibsecretBackend(const LibsecretBackend &) = delete;
    LibsecretBackend &operator=(const LibsecretBackend &) = delete;

    SecretReadResult read(const QString &account) override;
    SecretWriteResult write(const QString &account, const QByteArray &value) override;
    SecretRemoveResult remove(const QString &account) override;
    // Searches by the "service" attribute alone and keeps the items whose
    // "account" begins with the prefix; values are loaded only for those.
    SecretListResult readAll(const QString &prefix, int limit) override;
    void cancel() override;

private:
    struct Service;
    // The connected service, or nothing with the reason in `error`.
    Service *connect(GCancellable *cancellable, QString &error);

    QString serviceName;
    Service *service = nullptr;
};

} // namespace mirvane
