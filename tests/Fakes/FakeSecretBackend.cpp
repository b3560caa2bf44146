/*
 * Keeps secrets in a hash and answers requests from it unless a fault is set. Reading, listing,
 * writing and removing raise their counter first, then ask fail() for an error, and touch the
 * items only if there is none. A noAnswer fault parks the calling thread inside fail() until
 * cancel() arrives from another thread.
 */
#include "FakeSecretBackend.h"

namespace mirvane {

namespace {
QString message(FakeSecretBackend::Fault fault)
{
    return fault == FakeSecretBackend::Fault::locked ? QStringLiteral("The keyring is locked.")
                                                     : QStringLiteral("The session bus is not available.");
}
} // namespace

std::optional<QString> FakeSecretBackend::fail(Fault fault)
{
    if (fault == Fault::none)
        return std::nullopt;
    if (fault == Fault::noAnswer) {
        std::unique_lock guard(m_lock);
        // Cancels that came before this request do not release it: with a count of 2 on entry, the
        // wait ends once the count moves on to 3. Comparing counts also ignores spurious wakeups.
        const int seen = m_cancelCount;
        m_cancelled.wait(guard, [&] { return m_cancelCount != seen; });
        return QStringLiteral("Cancelled.");
    }
    return message(fault);
}

void FakeSecretBackend::cancel()
{
    ++cancels;
    {
        std::lock_guard guard(m_lock);
        ++m_cancelCount;
    }
    m_cancelled.notify_all();
}

SecretReadResult FakeSecretBackend::read(const QString &account)
{
    ++reads;
    if (const std::optional<QString> error = fail(readFault))
        return {SecretStatus::error, {}, *error};
    if (auto it = items.constFind(account); it != items.constEnd())
        return {SecretStatus::found, *it, {}};
    return {SecretStatus::notFound, {}, {}};
}

SecretListResult FakeSecretBackend::readAll(const QString &prefix, int limit)
{
    ++searches;
    if (const std::optional<QString> error = fail(readFault))
        return {SecretStatus::error, {}, *error};
    SecretListResult result{SecretStatus::found, {}, {}};
    // Hash order is unspecified, so when more than limit accounts match, which of them are
    // returned is arbitrary.
    for (auto it = items.cbegin(); it != items.cend() && result.items.size() < limit; ++it) {
        if (it.key().startsWith(prefix))
            result.items.insert(it.key(), it.value());
    }
    return result;
}

SecretWriteResult FakeSecretBackend::write(const QString &account, const QByteArray &value)
{
    ++writes;
    if (const std::optional<QString> error = fail(writeFault))
        return {false, *error};
    items.insert(account, value);
    return {true, {}};
}

SecretRemoveResult FakeSecretBackend::remove(const QString &account)
{
    ++removes;
    if (const std::optional<QString> error = fail(removeFault))
        return {SecretStatus::error, *error};
    return {items.remove(account) ? SecretStatus::found : SecretStatus::notFound, {}};
}

} // namespace mirvane
