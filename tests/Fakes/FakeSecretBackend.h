#pragma once

#include "Platform/SecretBackend.h"

#include <QHash>

#include <atomic>

namespace mirvane {

// An in-memory secret store whose requests can be made to fail the way a real
// keyring does (locked, bus not up yet).
class FakeSecretBackend final : public SecretBackend {
public:
    enum class Fault { none, locked, busDown };

    SecretReadResult read(const QString &account) override;
    SecretWriteResult write(const QString &account, const QByteArray &value) override;
    SecretRemoveResult remove(const QString &account) override;

    QHash<QString, QByteArray> items;
    Fault readFault = Fault::none;
    Fault writeFault = Fault::none;
    Fault removeFault = Fault::none;
    std::atomic<int> reads = 0;
    std::atomic<int> writes = 0;
    std::atomic<int> removes = 0;

    void setFault(Fault fault) { readFault = writeFault = removeFault = fault; }
};

} // namespace mirvane
