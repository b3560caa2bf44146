#pragma once

#include "Platform/SecretBackend.h"

#include <QHash>
#include <QMetaType>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace mirvane {

// An in-memory secret store whose requests can be made to fail the way a real
// keyring does (locked, bus not up yet, or no answer until cancelled).
class FakeSecretBackend final : public SecretBackend {
public:
    enum class Fault { none, locked, busDown, noAnswer };

    SecretReadResult read(const QString &account) override;
    SecretWriteResult write(const QString &account, const QByteArray &value) override;
    SecretRemoveResult remove(const QString &account) override;
    // Fails with readFault.
    SecretListResult readAll(const QString &prefix, int limit) override;
    void cancel() override;

    QHash<QString, QByteArray> items;
    std::atomic<Fault> readFault = Fault::none;
    std::atomic<Fault> writeFault = Fault::none;
    std::atomic<Fault> removeFault = Fault::none;
    std::atomic<int> reads = 0;
    std::atomic<int> writes = 0;
    std::atomic<int> removes = 0;
    std::atomic<int> searches = 0;

    std::atomic<int> cancels = 0;

    void setFault(Fault fault) { readFault = writeFault = removeFault = fault; }

private:
    // Waits for cancel() when the fault is noAnswer; the error to answer, if any.
    std::optional<QString> fail(Fault fault);

    std::mutex m_lock;
    std::condition_variable m_cancelled;
    int m_cancelCount = 0;
};

} // namespace mirvane

// Tests take the fault as a data column.
Q_DECLARE_METATYPE(mirvane::FakeSecretBackend::Fault)
