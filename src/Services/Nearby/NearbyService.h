#pragma once

#include "Services/Nearby/NearbyCrypto.h"
#include "Services/Nearby/NearbyDiscovery.h"
#include "Services/Nearby/NearbyPeers.h"
#include "Services/Nearby/NearbyRecords.h"
#include "Services/Nearby/NearbyReplayGuard.h"

#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QSettings;
class QTcpServer;
class QTimer;

namespace mirvane {

class Keychain;
class NearbySession;

// The pending question whether two devices show the same pairing code.
// `waiting` is set once this device's user confirmed and the other device's
// answer is still outstanding: the code stays on screen until it comes.
struct NearbyPairingPrompt {
    QString id;
    QString peerName;
    QString code;
    bool waiting = false;
};

// The pending question whether to take a clip from another device.
struct NearbyIncomingPrompt {
    QString id;
    QString peerName;
    NearbyPayload payload;
};

// Nearby sharing: the user's settings, the TCP listener that takes
// transfers, the discovery and the devices heard through it, the stored
// pairings and the two user prompts, and the sessions over each connection.
// Main thread only; every operation that waits on the network or on the user
// reports through a completion, so the main thread never blocks.
//
// What the network can make it do is bounded. A connection must deliver its
// first whole frame within `firstFrameTimeoutMs` and every frame whole within
// the channel's frame time-out, however its bytes trickle. Connections not
// yet proven to come from a paired device hold at most `maxSessions` slots,
// `maxSessionsPerAddress` of them from one address; when a new one arrives
// past either limit, the oldest unproven one of that address (or of all)
// gives way. Sessions of paired devices hold slots of their own (at most
// `maxPairedSessions`, the oldest giving way), so a paired device is always
// served. At most `maxPeers` devices are remembered, and the user is asked
// at most one pairing question and one clip question at a time (a session
// asking while its kind waits is answered no at once).
class NearbyService : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 firstPort = 47822;
    static constexpr quint16 lastPort = 47830;
    static constexpr int promptTimeoutMs = 120'000;
    static constexpr int openTimeoutMs = 8000;
    static constexpr int maxSessions = 8;
    static constexpr int maxSessionsPerAddress = 2;
    static constexpr int maxPairedSessions = 8;
    static constexpr int firstFrameTimeoutMs = 5000;
    static constexpr int maxPeers = 64;

    struct Options {
        quint16 firstPort = NearbyService::firstPort;
        quint16 lastPort = NearbyService::lastPort;
        QHostAddress listenAddress = QHostAddress::Any;
        NearbyDiscovery::Options discovery;
        int promptTimeoutMs = NearbyService::promptTimeoutMs;
        // How long a connected device may stay silent during a session.
        int idleReadTimeoutMs = 180'000;
        // How long a frame may take from its first byte to its last.
        int frameTimeoutMs = 60'000;
        // How long a new connection has for its first whole frame.
        int firstFrameTimeoutMs = NearbyService::firstFrameTimeoutMs;
        // The private file that keeps the nonces of clips received and sent
        // across restarts; empty keeps them for the run only.
        QString replayFile;
    };

    // One stored pairing.
    struct StoredPeer {
        QString id;
        QString name;
        QString platform;
        QString pub; // Base64 of the 65-byte public key
    };

    using Done = std::function<void(std::optional<NearbyFailure>)>;

    NearbyService(QSettings &defaults, Keychain &keychain, QObject *parent = nullptr);
    NearbyService(QSettings &defaults, Keychain &keychain, Options options, QObject *parent = nullptr);
    ~NearbyService() override;

    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    const QString &deviceName() const { return m_deviceName; }
    void setDeviceName(const QString &name);
    bool autoAcceptFromPaired() const { return m_autoAcceptFromPaired; }
    void setAutoAcceptFromPaired(bool on);

    const QList<NearbyPeer> &peers() const { return m_peers.peers(); }
    const QList<NearbyPeer> &pairedPeers() const { return m_pairedPeers; }
    const std::optional<NearbyPairingPrompt> &pairingPrompt() const { return m_pairingPrompt; }
    const std::optional<NearbyIncomingPrompt> &incomingPrompt() const { return m_incomingPrompt; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    void setLastError(std::optional<QString> text);

    const QString &installID() const { return m_installID; }
    bool isRunning() const { return m_isRunning; }
    bool hasIdentity() const { return m_identity.has_value(); }
    quint16 listenPort() const { return m_listenPort; }
    bool isListening() const;
    int sessionCount() const { return int(m_sessions.size()); }

    void start();
    void stop();

    // Sends one clip; a device not trusted yet is paired in the same exchange.
    void send(const NearbyPayload &payload, const NearbyPeer &peer, Done done);
    // Pairs with a device (or confirms trust) and sends nothing.
    void pair(const NearbyPeer &peer, Done done);
    void unpair(const QString &id);

    void respondToPairing(bool confirmed);
    void respondToIncoming(bool accepted);

    // Called once for every clip accepted from another device.
    std::function<void(const NearbyPayload &, const NearbyPeer &)> onReceive;
    // Called whenever a prompt appears, changes or goes.
    std::function<void()> onPromptsChanged;

    // The bytes this device broadcasts.
    QByteArray helloDatagram() const;

Q_SIGNALS:
    // Any observable property changed.
    void changed();

private:
    friend class NearbySession;

    void handleHello(const NearbyHello &hello, const QString &host);
    void expirePeers();
    // Sets the expiry timer for the first device to fall silent; stops it when none is listed.
    void scheduleExpiry();
    void startListener(quint16 port);
    void onListenerReady(quint16 port);
    void acceptPending();
    void runOutgoing(const NearbyPeer &peer, std::optional<NearbyPayload> payload, Done done);
    void sessionEnded(NearbySession *session);
    // Makes room for a new connection from `host` among unproven sessions.
    void makeRoomFor(const QString &host);
    // A session's device proved to be a paired one.
    void sessionProven(NearbySession *session);
    void loadReplayGuard();
    void saveReplayGuard();

    void loadPairs();
    void persistPairs();
    void rebuildPairedList();
    void storePairing(const StoredPeer &stored);
    bool isStoredKey(const QString &id, const QString &pub) const;

    // The prompt's id, empty when refused at once.
    QString askToConfirmPairing(const QString &peerName, const QString &code, std::function<void(bool)> done);
    void askToAcceptIncoming(const QString &peerName, const NearbyPayload &payload, std::function<void(bool)> done);
    void endPairingWait(const QString &promptID);
    // Takes the pairing question off the screen without answering it: the
    // other device ended the exchange first.
    void withdrawPairingPrompt(const QString &promptID);
    void promptsChanged();
    NearbyPeer peerRecord(const QString &id, const QString &name, const QString &platform, const QString &host) const;

    // Runs `then` once the keyring answered for the device key (at once when known).
    void loadIdentity(std::function<void()> then);
    QString identityErrorText() const;

    QSettings &m_defaults;
    Keychain &m_keychain;
    Options m_options;
    bool m_isEnabled = true;
    QString m_deviceName;
    bool m_autoAcceptFromPaired = true;
    NearbyPeerList m_peers;
    QList<NearbyPeer> m_pairedPeers;
    std::optional<NearbyPairingPrompt> m_pairingPrompt;
    std::optional<NearbyIncomingPrompt> m_incomingPrompt;
    std::function<void(bool)> m_pairingContinuation;
    std::function<void(bool)> m_incomingContinuation;
    std::optional<QString> m_lastError;
    QString m_installID;
    std::optional<NearbyCrypto::PrivateKey> m_identity;
    bool m_identityLoading = false;
    QList<std::function<void()>> m_identityWaiters;
    QByteArray m_publicKey;
    QMap<QString, StoredPeer> m_storedPeers;
    NearbyDiscovery *m_discovery = nullptr;
    QTcpServer *m_listener = nullptr;
    quint16 m_listenPort = firstPort;
    bool m_listenerReady = false;
    QTimer *m_expiryTimer = nullptr;
    bool m_isRunning = false;
    NearbyReplayGuard m_replayGuard;
    QFuture<void> m_replaySave;
    bool m_replaySaving = false;
    bool m_replaySaveAgain = false;
    QList<NearbySession *> m_sessions;
};

} // namespace mirvane
