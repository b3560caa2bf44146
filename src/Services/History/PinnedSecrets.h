#pragma once

#include "Models/ClipItem.h"
#include "Platform/SecretBackend.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace mirvane {

class HistoryStore;
class Keychain;

// Keeps the pinned secret text clips across runs. Their text never goes to
// the history file; each is kept instead as one keyring item (account
// Keychain::pinnedSecretPrefix + the clip's identifier) holding the clip's
// record in the history file's JSON form. The keeper follows the store: a
// clip pinned as a secret is stored, one changed while pinned is stored
// again, one unpinned, deleted, expired or no longer a secret is removed
// from the keyring.
//
// start() asks the keyring for the items kept by earlier runs and puts their
// clips back when it answers; nothing waits for that answer. A keyring that
// does not answer in time loses nothing: those items stay where they are,
// and their clips simply do not show in this run. Only items this run put
// back or stored are ever removed.
//
// Every keyring request goes through the keychain's forms that take a
// completion: the main thread never waits on the keyring.
class PinnedSecrets : public QObject {
    Q_OBJECT

public:
    // Bounds on what the keyring may hand back: a larger record is refused,
    // and no more items than this are read.
    static constexpr qsizetype maxRecordBytes = 1024 * 1024;
    static constexpr int maxItems = 1000;

    enum class Keyring {
        unknown,     // not asked yet, or no answer yet
        available,   // it answered
        unavailable, // no keyring on the bus, locked, or it did not answer in time
    };

    // `log` receives exact lines for the program's log; never a secret.
    PinnedSecrets(HistoryStore &store, Keychain &keychain, std::function<void(const QString &)> log = {},
                  QObject *parent = nullptr);

    // Reads back the kept clips and starts following the store. Once.
    void start();

    Keyring keyring() const { return m_keyring; }
    // False once the keyring turned out unusable this run: a pinned secret
    // then lasts only until the program quits.
    bool keepsAcrossQuits() const { return m_keyring != Keyring::unavailable; }

    // The account of a clip's item.
    static QString account(const QUuid &id);
    // Whether the clip is one this keeper stores.
    static bool isKept(const ClipItem &item);
    // The item value kept for a clip; nothing when it is too large.
    static std::optional<QByteArray> encode(const ClipItem &item);
    // The clip of an item read under `account`; nothing for anything but a
    // secret text clip of that identifier in a record of bounded size.
    static std::optional<ClipItem> decode(const QByteArray &value, const QString &account);

Q_SIGNALS:
    void keyringChanged();
    // The keyring's answer at start was applied (whatever it was).
    void restoreFinished();

private:
    void scheduleSync();
    // Brings the keyring in line with the store's pinned secrets.
    void sync();
    void restore(const SecretListResult &result);
    void noteKeyring(bool answered, const QString &problem = {});
    void logOnce(bool &said, const QString &line);

    HistoryStore &m_store;
    Keychain &m_keychain;
    std::function<void(const QString &)> m_log;
    bool m_started = false;
    bool m_syncQueued = false;
    Keyring m_keyring = Keyring::unknown;
    // SHA-256 of the value last handed to the keyring, by clip; only these
    // items are ever removed.
    QHash<QUuid, QString> m_kept;
    bool m_saidUnavailable = false;
    bool m_saidRefused = false;
    bool m_saidTooLarge = false;
};

} // namespace mirvane
