#include "Services/AppState/Keychain.h"

#include <QStringDecoder>

namespace mirvane {

QString Keychain::teamKeyAccount(const QString &teamID, int version)
{
    return QStringLiteral("team-key-") + teamID + QStringLiteral("-v") + QString::number(version);
}

Keychain::Keychain(SecretBackend &backend) : backend(backend) {}

namespace {

// The team token is read anew every time: removing it from the keyring
// (leaving the team) takes effect at once, without a restart.
bool isCached(const QString &account)
{
    return account != QLatin1String(Keychain::deviceTokenAccount);
}

} // namespace

SecretReadResult Keychain::fetchLocked(const QString &account)
{
    if (!isCached(account))
        return backend.read(account);
    if (auto it = cache.constFind(account); it != cache.constEnd())
        return {SecretStatus::found, *it, {}};
    if (missing.contains(account))
        return {SecretStatus::notFound, {}, {}};

    SecretReadResult result = backend.read(account);
    switch (result.status) {
    case SecretStatus::found:
        cache.insert(account, result.value);
        break;
    case SecretStatus::notFound:
        missing.insert(account);
        break;
    case SecretStatus::error:
        // Not remembered: the item may well exist once the keyring answers.
        break;
    }
    return result;
}

SecretReadResult Keychain::fetch(const QString &account)
{
    std::lock_guard guard(lock);
    return fetchLocked(account);
}

std::optional<QByteArray> Keychain::get(const QString &account)
{
    std::lock_guard guard(lock);
    SecretReadResult result = fetchLocked(account);
    if (result.status != SecretStatus::found)
        return std::nullopt;
    return result.value;
}

std::optional<QString> Keychain::string(const QString &account)
{
    const std::optional<QByteArray> data = get(account);
    if (!data)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool Keychain::set(const QByteArray &data, const QString &account)
{
    std::lock_guard guard(lock);
    if (!backend.write(account, data).ok)
        return false;
    if (isCached(account))
        cache.insert(account, data);
    missing.remove(account);
    return true;
}

bool Keychain::setString(const QString &string, const QString &account)
{
    return set(string.toUtf8(), account);
}

bool Keychain::remove(const QString &account)
{
    std::lock_guard guard(lock);
    const SecretRemoveResult result = backend.remove(account);
    // Whatever the answer, the cached value is no longer trusted.
    cache.remove(account);
    if (result.status == SecretStatus::error)
        return false;
    missing.insert(account);
    return true;
}

} // namespace mirvane
