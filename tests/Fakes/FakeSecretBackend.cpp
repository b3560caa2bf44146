#include "FakeSecretBackend.h"

namespace mirvane {

namespace {
QString message(FakeSecretBackend::Fault fault)
{
    return fault == FakeSecretBackend::Fault::locked ? QStringLiteral("The keyring is locked.")
                                                     : QStringLiteral("The session bus is not available.");
}
} // namespace

SecretReadResult FakeSecretBackend::read(const QString &account)
{
    ++reads;
    if (readFault != Fault::none)
        return {SecretStatus::error, {}, message(readFault)};
    if (auto it = items.constFind(account); it != items.constEnd())
        return {SecretStatus::found, *it, {}};
    return {SecretStatus::notFound, {}, {}};
}

SecretWriteResult FakeSecretBackend::write(const QString &account, const QByteArray &value)
{
    ++writes;
    if (writeFault != Fault::none)
        return {false, message(writeFault)};
    items.insert(account, value);
    return {true, {}};
}

SecretRemoveResult FakeSecretBackend::remove(const QString &account)
{
    ++removes;
    if (removeFault != Fault::none)
        return {SecretStatus::error, message(removeFault)};
    return {items.remove(account) ? SecretStatus::found : SecretStatus::notFound, {}};
}

} // namespace mirvane
