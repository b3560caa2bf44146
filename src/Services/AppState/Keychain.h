#pragma once

#include "Platform/SecretBackend.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mirvane {

// The program's small secrets (keys and tokens) in the desktop keyring: one
// item per account name under one service name, values as raw bytes.
//
// Reads are cached for the run, and so are accounts known to have no item, so
// repeated reads cost no keyring request after the first; the team token
// alone is read anew every time (another tool may remove it). Only a real "no such
// item" answer is remembered as absent: when the keyring cannot be asked
// (locked, bus not up yet, no answer), nothing is cached and the next read asks again.
//
// Code that creates a key when none is stored must use fetch() and create one
// only on SecretStatus::notFound; get() cannot tell "absent" from "unreadable",
// and writing a new key over an unreadable one destroys the stored one.
//
// The keyring is another process that may never answer (a password prompt
// nobody sees, a service that hangs). Every request runs on a thread of the
// keychain's own, one after the other, and is given `deadline` to answer;
// past it, the request is cancelled and answers with an error, and the
// keyring counts as unresponsive (said once in the log). The blocking forms
// wait at most that long and are for worker threads; the main thread uses the
// forms that take a context object and a completion, which is called on the
// context's thread (never when the context is gone).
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
    // A pinned secret clip: this prefix + the clip's identifier. These
    // values are never cached: a deleted secret leaves memory with its clip.
    static constexpr const char *pinnedSecretPrefix = "pinned-secret-";

    // How long one request may take.
    static constexpr std::chrono::milliseconds defaultDeadline{5000};
    // The error text of a request the keyring did not answer in time.
    static QString noAnswerText();

    // The backend must outlive the keychain.
    explicit Keychain(SecretBackend &backend, std::chrono::milliseconds deadline = defaultDeadline);
    // Cancels the request in progress and drops the queued ones (their
    // completions are not called).
    ~Keychain();

    Keychain(const Keychain &) = delete;
    Keychain &operator=(const Keychain &) = delete;

    // Three-state read: found (with the value), notFound, or error.
    SecretReadResult fetch(const QString &account);

    // The item's value; nothing when absent or when the keyring cannot be read.
    std::optional<QByteArray> get(const QString &account);
    // get() decoded as UTF-8; nothing when absent or not valid UTF-8.
    std::optional<QString> string(const QString &account);
    // Bytes decoded as UTF-8; nothing when not valid UTF-8.
    static std::optional<QString> decodedString(const QByteArray &data);

    // Stores the value; true on success. A failed write changes nothing.
    bool set(const QByteArray &data, const QString &account);
    // set() of the text's UTF-8 bytes.
    bool setString(const QString &string, const QString &account);

    // Deletes the item; true when it is gone (deleted, or there was none).
    // A failed delete does not mark the account absent.
    bool remove(const QString &account);

    // The same requests without waiting: `done` runs on `context`'s thread.
    void fetch(const QString &account, QObject *context, std::function<void(SecretReadResult)> done);
    void set(const QByteArray &data, const QString &account, QObject *context, std::function<void(bool)> done);
    void remove(const QString &account, QObject *context, std::function<void(bool)> done);
    // Every item whose account begins with `prefix` (at most `limit`), in one
    // request that bypasses the cache; only this form exists.
    void readAll(const QString &prefix, int limit, QObject *context, std::function<void(SecretListResult)> done);

    // A request of this run went unanswered past its deadline.
    bool timedOut() const;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace mirvane
