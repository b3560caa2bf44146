#pragma once

#include "Models/ClipItem.h"
#include "Models/Snippet.h"
#include "Services/Team/APIRecords.h"
#include "Services/Team/TeamCrypto.h"

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <optional>

namespace mirvane {

class APIClient;
class AppSettings;
class HistoryStore;
class Keychain;
struct APIError;

// The refusals of team sharing that the user reads.
enum class TeamError {
    notAvailable,
    notInTeam,
    noKey,
    secretBlocked,
    burnNotAllowed,
    tooLarge,
    filesNotSupported
};
QString errorDescription(TeamError error);

// This device's view of its team: the last team snapshot, the team key it
// works with, the sync loop and its timer, the team's boards, and the
// operations that move clips between the history and the team.
//
// Everything here lives on the main thread; requests go through the API
// client, which is asynchronous. Keyring reads and writes and every step of
// team cryptography run on one worker thread of the service's own, one at a
// time, so neither a slow keyring nor sealing a large image holds up the
// interface. Results come back to the main thread before they touch any
// state.
class TeamService : public QObject {
    Q_OBJECT

public:
    // `deviceID` empty: this computer's (DeviceIdentity::deviceID()). The
    // API client, store, settings and keychain must outlive the service.
    TeamService(APIClient &api, HistoryStore &store, AppSettings &settings, Keychain &keychain,
                QString deviceID = {}, QObject *parent = nullptr);
    ~TeamService() override;

    // --- observable state (changed() follows every change) ---
    const std::optional<TeamDTO> &team() const { return m_team; }
    const std::optional<PolicyDTO> &policy() const { return m_policy; }
    // The snapshot's roles in server order; the members without this user.
    QList<RoleDTO> roles() const;
    QList<TeamMemberDTO> members() const;
    std::optional<RoleDTO> role(qint64 id) const;
    int keyVersion() const { return m_keyVersion; }
    bool hasKey() const { return m_hasKey; }
    bool isSyncing() const { return m_syncing; }
    // False once a sync found no team token in the keyring: this device has
    // not joined a team, and no team request is made until it does.
    // Nothing before the first sync.
    std::optional<bool> isInTeam() const { return m_inTeam; }
    const std::optional<QDateTime> &lastSync() const { return m_lastSync; }
    // The team's boards, rebuilt by each sync; ids stay the same across syncs.
    const QList<Board> &boards() const { return m_boards; }

    // The text of the last failed sync, consume or share. Set only by the
    // service; read it, never write it.
    std::optional<QString> lastError;
    // Called for each clip a pull added, in page order.
    std::function<void(const ClipItem &)> onReceived;

    // --- operations ---
    // Stops the timer, starts one sync at once and plans the timer again.
    void restart();
    // One sync: the team, its key, one page of shared clips, the boards.
    // Returns at once while a sync runs. Failures land in lastError.
    void syncNow();
    // Shares a clip with roles and members, maybe as a one-time clip. `done`
    // gets nothing on success, else the text of the failure (also set as
    // lastError).
    void share(const ClipItem &item, const QList<int> &roleIDs, const QList<int> &recipientIDs, bool burn,
               const std::function<void(std::optional<QString>)> &done);
    // Before a received one-time clip is pasted: true when the server let this
    // device use it (or the clip is no received one-time clip). A clip the
    // server says is gone, or refuses, leaves the history; after a network or
    // server failure it stays, and may be pasted once the server is reached.
    void consumeBurn(const ClipItem &item, const std::function<void(bool)> &done);

    // What the team's web service must know of this device to let it join:
    // its id and the public half of its X25519 key (standard Base64). The
    // key is read from the keyring (made there the first time) on the
    // worker: nothing until loadDevicePublicKey() has been answered.
    const QString &deviceID() const { return m_deviceID; }
    const std::optional<QString> &devicePublicKey() const { return m_devicePublicKey; }
    void loadDevicePublicKey();
    // Stores the team token in the keyring and syncs; an empty token is
    // refused. `done` gets nothing on success, else the failure's text.
    void join(const QString &token, const std::function<void(std::optional<QString>)> &done = {});
    // Removes the team token from the keyring; nothing more is sent for
    // the team, and what was shown of it goes.
    void leave(const std::function<void(std::optional<QString>)> &done = {});

    // The seconds of the automatic sync timer; nothing while none runs.
    std::optional<int> timerIntervalSeconds() const;

    static constexpr int minimumIntervalSeconds = 10;
    static constexpr const char *alreadyUsedText = "That one-time clip was already used.";

Q_SIGNALS:
    void changed();
    // A sync ended, whatever its outcome.
    void syncFinished();

private:
    // The outcome of a key step: `failure` stops a sync or a share; `report`
    // is a problem worth telling that let the sync go on.
    struct KeyOutcome {
        std::optional<QString> failure;
        std::optional<QString> report;
    };
    struct KeyPlan;
    struct PulledClip;
    struct PullResult;
    struct SealResult;

    void ensureKeys(std::function<void(KeyOutcome)> done);
    void runKeyStep();
    void applyKeyPlan(qint64 teamID, const TeamKeysDTO &keys, KeyPlan plan);
    void finishKeys(KeyOutcome outcome);
    KeyPlan planKeys(qint64 teamID, const TeamKeysDTO &keys);
    std::optional<QJsonObject> wrapFor(const QByteArray &teamKey, const PendingDeviceDTO &device) const;

    void pull(std::function<void(std::optional<QString>)> done);
    PullResult openClips(qint64 teamID, qint64 me, int keyVersion, bool hasKey, const ClipsDTO &page);
    void loadBoards(std::function<void()> done);
    void endSync(const std::optional<QString> &failure, const std::optional<QString> &report);
    void leftTeam();
    // The running sync, if any, stops at its next step.
    void stopSync();
    static QString keyringFailureText();
    void planTimer();

    void continueShare(const ClipItem &item, const QList<qint64> &roleIDs, const QList<qint64> &recipientIDs,
                       bool burn, const std::function<void(std::optional<QString>)> &done);
    SealResult seal(const ClipItem &item, qint64 teamID, int version);

    QString keyAccount(qint64 teamID, qint64 version) const;
    QString cursorKey() const;
    void setLastError(const std::optional<QString> &text);

    // Runs `work` on the worker thread, then `then` with its result on the
    // main thread (never after the service is gone).
    template <typename Work, typename Then>
    void offMain(Work work, Then then);

    APIClient &m_api;
    HistoryStore &m_store;
    AppSettings &m_settings;
    Keychain &m_keychain;
    QString m_deviceID;
    TeamCrypto::DeviceKeyStore m_deviceKeys; // worker thread only

    std::optional<TeamDTO> m_team;
    std::optional<PolicyDTO> m_policy;
    int m_keyVersion = 0;
    bool m_hasKey = false;
    bool m_syncing = false;
    // Changes when the team is left: the steps of a sync begun before stop.
    quint64 m_generation = 0;
    std::optional<bool> m_inTeam;
    std::optional<QString> m_devicePublicKey;
    bool m_devicePublicKeyAsked = false;
    std::optional<QDateTime> m_lastSync;
    QList<Board> m_boards;
    QTimer m_timer;
    // Callers waiting for the running key step; empty while none runs.
    QList<std::function<void(KeyOutcome)>> m_keyWaiters;
    // Declared last: destroyed (and waited for) first.
    QThreadPool m_worker;
};

} // namespace mirvane
