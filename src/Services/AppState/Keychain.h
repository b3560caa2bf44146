#pragma once

#include "Platform/SecretBackend.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

namespace mirvane {

// The program's small secrets (keys and tokens) in the desktop keyring: one
// item per account name under one service name, values as raw bytes.
//
// Reads are cached for the run, and so are accounts known to have no item, so
// repeated reads cost no keyring request after the first; the team token
// alone is read anew every time (another tool may remove it). Only a real "no such
// item" answer is remembered as absent: when the keyring cannot be asked
// (locked, bus not up yet), nothing is cached and the next read asks again.
//
// Code that creates a key when none is stored must use fetch() and create one
// only on SecretStatus::notFound; get() cannot tell "absent" from "unreadable",
// and writing a new key over an unreadable one destroys the stored one.
//
// Every public operation holds one lock for its whole duration, keyring
// requests included, so it may be called from any thread.
class Keychain {
public:
    // Service name of every item the program keeps.
    static constexpr const char *serviceName = "io.mirvane.Mirvane";

    // Accounts used by the program.
    static constexpr const char *nearbyIdentityAccount = "nearby-identity";
    static constexpr const char *deviceTokenAccount = "device-token";
    static constexpr const char *deviceX25519Account = "device-x25519";
    // "team-key-" + team id + "-v" + key version.
    static QString teamKeyAccount(const QString &teamID, int version);

    // The backend must outlive the keychain.
    explicit Keychain(SecretBackend &backend);

    Keychain(const Keychain &) = delete;
    Keychain &operator=(const Keychain &) = delete;

    // Three-state read: found (with the value), notFound, or error.
    SecretReadResult fetch(const QString &account);

    // The item's value; nothing when absent or when the keyring cannot be read.
    std::optional<QByteArray> get(const QString &account);
    // get() decoded as UTF-8; nothing when absent or not valid UTF-8.
    std::optional<QString> string(const QString &account);

    // Stores the value; true on success. A failed write changes nothing.
    bool set(const QByteArray &data, const QString &account);
    // set() of the text's UTF-8 bytes.
    bool setString(const QString &string, const QString &account);

    // Deletes the item; true when it is gone (deleted, or there was none).
    // A failed delete does not mark the account absent.
    bool remove(const QString &account);

private:
    SecretReadResult fetchLocked(const QString &account);

    std::mutex lock;
    SecretBackend &backend;
    QHash<QString, QByteArray> cache;
    QSet<QString> missing;
};

} // namespace mirvane
