/*
 * Runs one device's part in a team. A sync fetches the team snapshot, settles the team key, pulls
 * a page of encrypted clips and then loads the boards; the pull comes after the key step because
 * it needs the key version settled there. Sharing uses the same key step when no key is ready,
 * then seals the clip and posts it. Keyring reads and cryptography go through offMain to a single
 * worker thread, and their results come back to the service's own thread, where the team state is
 * changed. Callbacks hold a QPointer because an answer can arrive after the service is gone.
 */
#include "Services/Team/TeamService.h"

#include "Services/AppState/AppSettings.h"
#include "Services/AppState/Keychain.h"
#include "Services/History/HistoryStore.h"
#include "Services/Team/APIClient.h"
#include "Services/Team/DeviceIdentity.h"
#include "Services/Team/TeamClipPayload.h"
#include "Support/Base64.h"

#include <QPointer>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace mirvane {

QString errorDescription(TeamError error)
{
    switch (error) {
    case TeamError::notAvailable:
        return QStringLiteral("This computer isn't connected to a team yet.");
    case TeamError::notInTeam:
        return QStringLiteral(
            "This computer is not in a team. To join, paste the team token in Settings, Sharing.");
    case TeamError::noKey:
        return QStringLiteral("Waiting for another device to share the team key. Keep Mirvane open on a member's computer.");
    case TeamError::secretBlocked:
        return QStringLiteral(
            "Secret guard: this clip looks like a secret and your team policy blocks sharing it.");
    case TeamError::burnNotAllowed:
        return QStringLiteral("One-time sharing is turned off by your team admin.");
    case TeamError::tooLarge:
        return QStringLiteral("This clip is too large to share (10 MB max).");
    case TeamError::filesNotSupported:
        return QStringLiteral("Files and folders can't be shared through the team yet. Share the file itself, "
                              "or copy its contents.");
    }
    return {};
}

namespace {

// Team cryptography carries no text of its own.
const QString kCryptoFailure = QStringLiteral("The operation couldn't be completed.");
// Unlike kBadWrappedKey, this text ends the key step as a failure: without the device key nothing
// can be unwrapped or wrapped.
const QString kKeyringFailure = QStringLiteral("Mirvane can't read its device key from the keyring.");
// Used as a report, not a failure: the sync goes on to pull and boards, and endSync shows this
// text at the end.
const QString kBadWrappedKey
    = QStringLiteral("The team key sent to this device could not be opened. Waiting for a new copy.");

// One pull asks for one page of this size, so a longer backlog is worked off over several syncs as
// the stored cursor moves on.
constexpr int kPageSize = 100;
// The upper bound also keeps the timer value in range: 86,400 s is 86,400,000 ms, well below the
// largest 32-bit int.
constexpr int kMaximumIntervalSeconds = 86'400;
constexpr int kOneTimeLifetimeSeconds = 86'400;

// share takes its ids as int while the rest of the path works with qint64; widening loses nothing.
QList<qint64> wide(const QList<int> &ids)
{
    return QList<qint64>(ids.cbegin(), ids.cend());
}

QJsonArray numbers(const QList<qint64> &ids)
{
    QJsonArray array;
    for (qint64 id : ids)
        array.append(id);
    return array;
}

// A failure of a one-time consume that settles the clip: the server says it
// is gone, or refuses it for good. Sign-in problems and "try later" answers
// (401, 408, 429) and every network or server failure leave it usable.
bool settlesClip(const APIError &error)
{
    // Checked before the status ranges, so the code "gone" settles the clip whatever status came
    // with it.
    if (error.code == QStringLiteral("gone") || error.status == 410)
        return true;
    // These three lie inside the 4xx range tested next, so they must be taken out first; otherwise
    // an expired sign-in would drop a clip that can still be used.
    if (error.status == 401 || error.status == 408 || error.status == 429)
        return false;
    // For example 403 and 404 settle the clip, while 500 does not.
    return error.status >= 400 && error.status < 500;
}

} // namespace

// --- worker results --------------------------------------------------------------

struct TeamService::KeyPlan {
    // Set when the step cannot go on; applyKeyPlan then posts nothing and leaves m_keyVersion and
    // m_hasKey as they were.
    std::optional<QString> failure;
    // A problem worth showing that does not stop the sync; it travels through KeyOutcome to
    // endSync.
    std::optional<QString> report;
    // True when this device made a new version, which the server must accept before it counts;
    // false when it adopts the server's version.
    bool creating = false;
    qint64 version = 0;
    // Meaningful when adopting: whether the keyring gave back the key of this version after any
    // unwrapping.
    bool hasKey = false;
    QByteArray newKey; // creating only
    // One object per device, with its id and the team key wrapped for it; this becomes the
    // "wrapped" array of the POST.
    QJsonArray entries;
};

// Pairs the server's record, which supplies the sender, roles and one-time flag, with the content
// decrypted from it.
struct TeamService::PulledClip {
    RemoteClipDTO clip;
    teamclip::Received content;
};

// Carries the opened clips from the worker back to the service's thread, where they enter the
// history.
struct TeamService::PullResult {
    QList<PulledClip> clips;
    // A clip waits for a key this device should still receive.
    bool hold = false;
};

// Either failure holds a text ready for the user, or sealed and size are filled in.
struct TeamService::SealResult {
    std::optional<QString> failure;
    TeamCrypto::SealedClip sealed;
    // Bytes of the decoded ciphertext, tag included: a 100-byte payload gives 116, not the 156
    // characters of its Base64 text.
    qint64 size = 0;
};

// Runs work on the worker thread and then hands its result to then on the thread this object lives
// in. Since work runs elsewhere, callers give it copies of the state it needs, such as the team id
// and key version, rather than letting it read members that may change meanwhile.
template <typename Work, typename Then>
void TeamService::offMain(Work work, Then then)
{
    m_worker.start([this, work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        // The destructor waits for the worker, so `this` is alive here; a call
        // still queued when the service goes is dropped with it.
        QMetaObject::invokeMethod(
            this, [then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); },
            Qt::QueuedConnection);
    });
}

// --- construction ------------------------------------------------------------------

TeamService::TeamService(APIClient &api, HistoryStore &store, AppSettings &settings, Keychain &keychain,
                         QString deviceID, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_store(store)
    , m_settings(settings)
    , m_keychain(keychain)
    , m_deviceID(deviceID.isEmpty() ? DeviceIdentity::deviceID() : std::move(deviceID))
    , m_deviceKeys(keychain)
{
    // One thread makes the jobs run one after another. The device key store depends on this: it is
    // reached from planKeys and loadDevicePublicKey, both through offMain, and its unsaved key has
    // no lock.
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("team-worker"));
    connect(&m_timer, &QTimer::timeout, this, &TeamService::syncNow);
}

// Jobs use m_keychain, m_store and m_deviceKeys through a raw pointer to this service, so the
// destructor must let them finish before the members are destroyed.
TeamService::~TeamService()
{
    m_worker.waitForDone();
}

// --- state ---------------------------------------------------------------------------

QList<RoleDTO> TeamService::roles() const
{
    return m_team ? m_team->roles : QList<RoleDTO>();
}

// Everyone in the snapshot except this device's own user, matched by user id; empty while there is
// no snapshot.
QList<TeamMemberDTO> TeamService::members() const
{
    QList<TeamMemberDTO> others;
    if (!m_team)
        return others;
    for (const TeamMemberDTO &member : m_team->members) {
        if (member.userId != m_team->me.userId)
            others.append(member);
    }
    return others;
}

std::optional<RoleDTO> TeamService::role(qint64 id) const
{
    if (!m_team)
        return std::nullopt;
    for (const RoleDTO &role : m_team->roles) {
        if (role.id == id)
            return role;
    }
    return std::nullopt;
}

// The interval actually running, after planTimer's clamping, so it can differ from the one in the
// settings or the policy. Nothing is returned while the timer is stopped.
std::optional<int> TeamService::timerIntervalSeconds() const
{
    if (!m_timer.isActive())
        return std::nullopt;
    return m_timer.interval() / 1000;
}

// Each team and key version has its own keyring account, so older keys remain available for clips
// sealed before a rotation.
QString TeamService::keyAccount(qint64 teamID, qint64 version) const
{
    return Keychain::teamKeyAccount(QString::number(teamID), int(version));
}

// The cursor is kept per team, for example "team.cursor.7" for team 7, so one team's position is
// never applied to another. leftTeam does not erase it, so a device that rejoins the same team
// goes on from where it stopped.
QString TeamService::cursorKey() const
{
    return QStringLiteral("team.cursor.%1").arg(m_team ? m_team->teamId : 0);
}

void TeamService::setLastError(const std::optional<QString> &text)
{
    lastError = text;
    Q_EMIT changed();
}

// --- timer -------------------------------------------------------------------------------

void TeamService::restart()
{
    // Stopping first makes planTimer start a full new interval; with the timer still active and
    // the interval unchanged it would return early and keep the old countdown.
    m_timer.stop();
    QPointer<TeamService> self(this);
    // Queued, so the sync begins from the event loop after the caller has returned. It runs even
    // when automatic sync is off, as planTimer governs the repeats alone.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->syncNow();
        },
        Qt::QueuedConnection);
    planTimer();
}

// Brings the timer in line with the settings, the team policy and the membership. It can be called
// repeatedly, and has to be called after any of these changes, as endSync and leftTeam do.
void TeamService::planTimer()
{
    // A device known to be in no team has nothing to sync: asking the
    // keyring for a token it does not have every interval would only wake
    // the program. Joining syncs, and plans the timer again.
    if (!m_settings.autoSync() || m_inTeam == false) {
        m_timer.stop();
        return;
    }
    // The team's policy outranks the local setting while there is a snapshot. The clamp is done in
    // 64 bits before the cast to int, so a huge value from the server becomes 86,400 instead of
    // wrapping round.
    const qint64 wanted = m_policy ? m_policy->syncIntervalSeconds : qint64(m_settings.syncIntervalSeconds());
    const int seconds = int(std::clamp<qint64>(wanted, minimumIntervalSeconds, kMaximumIntervalSeconds));
    // Starting a running timer again would reset its countdown. With a 300 s interval and a sync
    // that ends 4 s after the tick, the next tick still comes 300 s after the last one, not 304 s.
    if (m_timer.isActive() && m_timer.interval() == seconds * 1000)
        return;
    m_timer.start(seconds * 1000);
}

// --- sync ---------------------------------------------------------------------------------

void TeamService::syncNow()
{
    // Syncs never overlap: a timer tick or a manual call during a sync is dropped, not queued.
    // Each way out must therefore clear m_syncing, or no later sync would start; endSync, leftTeam
    // and stopSync do this.
    if (m_syncing)
        return;
    m_syncing = true;
    Q_EMIT changed();

    // A sync that was under way when this device left its team stops at its
    // next step: nothing it fetched afterwards is shown or kept.
    QPointer<TeamService> self(this);
    // stopSync and leftTeam raise m_generation. Each step below compares it with this copy, so an
    // answer belonging to an abandoned sync returns without reaching endSync and cannot disturb a
    // newer sync.
    const quint64 generation = m_generation;
    const auto current = [self, generation] { return self && self->m_generation == generation; };
    m_api.send<TeamDTO>("GET", QStringLiteral("/team"), std::nullopt, true, [self, current](APIResult<TeamDTO> team) {
        if (!current())
            return;
        // This answer alone clears the team. Any other error, such as a lost connection, goes to
        // endSync, which keeps the last snapshot on show.
        if (!team && team.error().isNotInTeam())
            return self->leftTeam();
        if (!team)
            return self->endSync(team.error().message, std::nullopt);
        // Set before endSync runs, because planTimer keeps the timer stopped while m_inTeam is
        // false; this is how the timer starts again after joining.
        self->m_inTeam = true;
        // The snapshot stays even when a later step fails.
        self->m_team = std::move(*team);
        self->m_policy = self->m_team->policy;
        Q_EMIT self->changed();
        // The key step comes before the pull because pull copies m_keyVersion and m_hasKey to
        // judge which clips have to wait for a key.
        self->ensureKeys([self, current](KeyOutcome keys) {
            if (!current())
                return;
            if (keys.failure)
                return self->endSync(keys.failure, std::nullopt);
            self->pull([self, current, report = keys.report](std::optional<QString> failure) {
                if (!current())
                    return;
                if (failure)
                    return self->endSync(failure, std::nullopt);
                // loadBoards reports no failure, so a sync whose boards did not load still counts
                // as successful and updates m_lastSync.
                self->loadBoards([self, current, report] {
                    if (current())
                        self->endSync(std::nullopt, report);
                });
            });
        });
    });
}

// Fetches the public key once and keeps it. The first flag test stops work after success, the
// second while a request is under way, so this may be called freely, even from a handler of
// changed().
void TeamService::loadDevicePublicKey()
{
    if (m_devicePublicKey || m_devicePublicKeyAsked)
        return;
    m_devicePublicKeyAsked = true;
    offMain([this] { return m_deviceKeys.devicePublicKeyBase64(); },
        [this](Expected<QString, TeamCrypto::DeviceKeyStore::Failure> key) {
            // A keyring that could not answer is asked again next time.
            m_devicePublicKeyAsked = false;
            if (!key)
                return;
            m_devicePublicKey = *key;
            Q_EMIT changed();
        });
}

void TeamService::join(const QString &token, const std::function<void(std::optional<QString>)> &done)
{
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty()) {
        if (done)
            done(QStringLiteral("Paste the team token first."));
        return;
    }
    // The token is written on the worker, since the keyring can be slow to answer. A sync starts
    // only if it was stored, and done hears the outcome before that.
    offMain([this, trimmed] { return m_api.setDeviceToken(trimmed); },
        [this, done](bool stored) {
            if (done)
                done(stored ? std::nullopt : std::optional<QString>(keyringFailureText()));
            if (stored)
                restart();
        });
}

void TeamService::leave(const std::function<void(std::optional<QString>)> &done)
{
    // Nothing more goes out with the token from the moment the user asks.
    m_api.abandonAuthorisedRequests();
    // Raises the generation before the token is removed, so a sync already under way cannot go on
    // to its next step while the keyring works.
    stopSync();
    offMain([this] { return m_api.setDeviceToken(std::nullopt); },
        [this, done](bool removed) {
            if (done)
                done(removed ? std::nullopt : std::optional<QString>(keyringFailureText()));
            // The team state is cleared only once the token is really gone. If the keyring
            // refuses, the snapshot stays and the user can try again.
            if (removed)
                leftTeam();
        });
}

QString TeamService::keyringFailureText()
{
    return QStringLiteral("The keyring could not be reached. Unlock it and try again.");
}

void TeamService::stopSync()
{
    // Raised even when no sync is running, which is harmless: the number is only compared with
    // copies taken by running syncs.
    ++m_generation;
    if (m_syncing) {
        // The interrupted sync will not reach endSync, so its flag is cleared here; otherwise
        // syncNow would refuse to run from then on.
        m_syncing = false;
        Q_EMIT changed();
    }
}

void TeamService::leftTeam()
{
    // leave gets here after stopSync has already raised the number, but a "not in team" answer
    // during a sync comes straight here, so it is raised in both places.
    ++m_generation;
    // Nothing of a team this device no longer belongs to stays on show.
    m_inTeam = false;
    m_team.reset();
    m_policy.reset();
    m_boards.clear();
    m_hasKey = false;
    m_keyVersion = 0;
    m_lastSync.reset();
    lastError.reset();
    m_syncing = false;
    // Must follow m_inTeam = false, which is what makes planTimer stop the timer.
    planTimer();
    Q_EMIT changed();
    Q_EMIT syncFinished();
}

void TeamService::endSync(const std::optional<QString> &failure, const std::optional<QString> &report)
{
    if (failure) {
        // m_lastSync is left alone, so it keeps telling when the last successful sync ended.
        lastError = failure;
    } else {
        m_lastSync = QDateTime::currentDateTimeUtc();
        // With no report this clears the error of an earlier sync.
        lastError = report;
    }
    m_syncing = false;
    // The policy of the snapshot just fetched decides the next interval.
    planTimer();
    Q_EMIT changed();
    Q_EMIT syncFinished();
}

// --- team key ---------------------------------------------------------------------------

void TeamService::ensureKeys(std::function<void(KeyOutcome)> done)
{
    // One key step at a time: a caller arriving while one runs gets its
    // outcome, so a share during a sync never creates a second key.
    m_keyWaiters.append(std::move(done));
    // Only the first waiter starts the step. The list stays filled until finishKeys, so every path
    // out of runKeyStep and applyKeyPlan must end there while the service lives, or later callers
    // would wait for ever.
    if (m_keyWaiters.size() == 1)
        runKeyStep();
}

void TeamService::finishKeys(KeyOutcome outcome)
{
    // The list is emptied before any waiter runs, so a waiter that calls ensureKeys again starts a
    // new step instead of joining the one that has just ended.
    const QList<std::function<void(KeyOutcome)>> waiters = std::exchange(m_keyWaiters, {});
    for (const auto &waiter : waiters)
        waiter(outcome);
}

void TeamService::runKeyStep()
{
    // The team can be gone by now. The empty outcome means no failure, so callers check m_team
    // again themselves, as pull and continueShare do.
    if (!m_team)
        return finishKeys({});
    const qint64 teamID = m_team->teamId;
    QPointer<TeamService> self(this);
    m_api.send<TeamKeysDTO>("GET", QStringLiteral("/team/keys"), std::nullopt, true,
                            [self, teamID](APIResult<TeamKeysDTO> keys) {
                                if (!self)
                                    return;
                                if (!keys)
                                    return self->finishKeys({keys.error().message, std::nullopt});
                                // The worker gets a raw pointer, which the destructor keeps valid
                                // by waiting; the QPointer is for the callback on the service's
                                // thread.
                                self->offMain([self = self.data(), teamID, keys = *keys] { return self->planKeys(teamID, keys); },
                                              [self, teamID, keys = *keys](KeyPlan plan) {
                                                  if (self)
                                                      self->applyKeyPlan(teamID, keys, std::move(plan));
                                              });
                            });
}

// Wraps the team key for one other device, or returns nothing when its public key is not strict
// Base64 or has the wrong length, or when the random generator fails.
std::optional<QJsonObject> TeamService::wrapFor(const QByteArray &teamKey, const PendingDeviceDTO &device) const
{
    const std::optional<QByteArray> publicKey = base64::decodeStrict(QStringView(device.publicKey));
    if (!publicKey)
        return std::nullopt;
    // A fresh ephemeral key and nonce for every device, so no two wrappings share a wrapping key
    // and nonce.
    const std::optional<TeamCrypto::PrivateKey> ephemeral = TeamCrypto::PrivateKey::generate();
    const std::optional<QByteArray> nonce = TeamCrypto::newNonce();
    if (!ephemeral || !nonce)
        return std::nullopt;
    const TeamCryptoResult<QString> wrapped = TeamCrypto::wrap(teamKey, *publicKey, *ephemeral, *nonce);
    if (!wrapped)
        return std::nullopt;
    return QJsonObject{{QStringLiteral("device_id"), device.deviceId}, {QStringLiteral("wrapped_key"), *wrapped}};
}

// Worker thread: keyring and cryptography of the key step.
TeamService::KeyPlan TeamService::planKeys(qint64 teamID, const TeamKeysDTO &keys)
{
    KeyPlan plan;
    const auto deviceKey = m_deviceKeys.deviceKey();
    if (!deviceKey) {
        plan.failure = deviceKey.error() == TeamCrypto::DeviceKeyStore::Failure::keyringUnavailable
            ? (m_keychain.timedOut() ? kKeyringFailure + QLatin1Char(' ') + Keychain::noAnswerText() : kKeyringFailure)
            : kCryptoFailure;
        return plan;
    }
    // Adds an entry for each waiting device but this one, whose own copy is handled separately:
    // unwrapped when adopting a version, wrapped first when creating one.
    const auto others = [&](const QByteArray &teamKey) {
        for (const PendingDeviceDTO &device : keys.pendingDevices) {
            if (device.deviceId == m_deviceID)
                continue;
            // A device whose key is unusable is skipped; the others are served.
            if (const auto entry = wrapFor(teamKey, device))
                plan.entries.append(*entry);
        }
    };

    // Decides between adopting and creating. Version 3 without a rotate request adopts 3; version
    // 3 with rotate set creates 4; version 0, where the team has no key yet, creates 1.
    if (keys.keyVersion != 0 && !keys.rotate.value_or(false)) {
        // Adopt the server's version.
        plan.version = keys.keyVersion;
        const QString account = keyAccount(teamID, plan.version);
        const SecretReadResult stored = m_keychain.fetch(account);
        // Unwraps only when the keyring says it holds no such key. A keyring that merely could not
        // be read is not taken for an empty one, so a stored key is not overwritten.
        if (stored.status == SecretStatus::notFound && keys.wrappedKey) {
            const TeamCryptoResult<QByteArray> key = TeamCrypto::unwrap(*keys.wrappedKey, *deviceKey);
            if (key)
                m_keychain.set(*key, account);
            else
                plan.report = kBadWrappedKey;
        }
        // Read back from the keyring rather than taken from the unwrapping, so hasKey tells
        // whether later reads, by seal and openClips, can find the key.
        const std::optional<QByteArray> key = m_keychain.get(account);
        plan.hasKey = key.has_value();
        if (key)
            others(*key);
        return plan;
    }

    // Create the next version, for this device first.
    plan.creating = true;
    plan.version = keys.keyVersion + 1;
    const std::optional<QByteArray> key = TeamCrypto::newTeamKey();
    const std::optional<TeamCrypto::PrivateKey> ephemeral = TeamCrypto::PrivateKey::generate();
    const std::optional<QByteArray> nonce = TeamCrypto::newNonce();
    if (!key || !ephemeral || !nonce) {
        plan.failure = kCryptoFailure;
        return plan;
    }
    // The device wraps the new key for itself too, so the server holds a copy this device can
    // unwrap if its keyring loses the key.
    const TeamCryptoResult<QString> own = TeamCrypto::wrap(*key, deviceKey->publicKeyRaw(), *ephemeral, *nonce);
    if (!own) {
        plan.failure = kCryptoFailure;
        return plan;
    }
    plan.newKey = *key;
    plan.entries.append(QJsonObject{{QStringLiteral("device_id"), m_deviceID}, {QStringLiteral("wrapped_key"), *own}});
    others(*key);
    return plan;
}

void TeamService::applyKeyPlan(qint64 teamID, const TeamKeysDTO &keys, KeyPlan plan)
{
    if (plan.failure)
        return finishKeys({plan.failure, std::nullopt});
    QPointer<TeamService> self(this);
    const QJsonObject body{{QStringLiteral("key_version"), plan.version}, {QStringLiteral("wrapped"), plan.entries}};

    if (!plan.creating) {
        // Can be taken over before the POST, since the server already has this version; the POST
        // only passes the key on to waiting devices.
        m_keyVersion = int(keys.keyVersion);
        m_hasKey = plan.hasKey;
        Q_EMIT changed();
        if (plan.entries.isEmpty())
            return finishKeys({std::nullopt, plan.report});
        m_api.send<OKDTO>("POST", QStringLiteral("/team/keys"), body, true,
                          [self, report = plan.report](APIResult<OKDTO> posted) {
                              if (!self)
                                  return;
                              // The report goes along with the failure, but syncNow looks at the
                              // failure first and shows that one.
                              if (!posted)
                                  return self->finishKeys({posted.error().message, report});
                              self->finishKeys({std::nullopt, report});
                          });
        return;
    }

    // Nothing is stored or changed until the server took the new version.
    m_api.send<OKDTO>(
        "POST", QStringLiteral("/team/keys"), body, true,
        [self, teamID, version = plan.version, key = plan.newKey](APIResult<OKDTO> posted) {
            if (!self)
                return;
            // The new key is dropped here with the plan. The next key step asks the server again
            // and either adopts a version made elsewhere in the meantime or makes a fresh key.
            if (!posted)
                return self->finishKeys({posted.error().message, std::nullopt});
            // The key goes to the keyring before m_hasKey is set and the waiters run, because a
            // waiting share reads it from there in seal.
            self->offMain(
                [self = self.data(), teamID, version, key] {
                    self->m_keychain.set(key, self->keyAccount(teamID, version));
                    return true;
                },
                [self, version](bool) {
                    if (!self)
                        return;
                    self->m_keyVersion = int(version);
                    self->m_hasKey = true;
                    Q_EMIT self->changed();
                    self->finishKeys({});
                });
        });
}

// --- pull --------------------------------------------------------------------------------------

void TeamService::pull(std::function<void(std::optional<QString>)> done)
{
    // Without a team there is nothing to pull, and this counts as success.
    if (!m_team)
        return done(std::nullopt);
    const qint64 teamID = m_team->teamId;
    const qint64 me = m_team->me.userId;
    const QString key = cursorKey();
    const QString cursor = m_settings.defaults().value(key).toString();
    // Every character but the unreserved ones is escaped, so an opaque
    // cursor holding "&", "+" or "=" reaches the server as it is.
    const QString path = QStringLiteral("/clips?since=%1&limit=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(cursor)))
                             .arg(kPageSize);
    QPointer<TeamService> self(this);
    m_api.send<ClipsDTO>(
        "GET", path, std::nullopt, true,
        [self, done, teamID, me, key, version = m_keyVersion, hasKey = m_hasKey](APIResult<ClipsDTO> page) {
            if (!self)
                return;
            if (!page)
                return done(page.error().message);
            self->offMain(
                [self = self.data(), teamID, me, version, hasKey, page = *page] {
                    return self->openClips(teamID, me, version, hasKey, page);
                },
                [self, done, key, page = *page](PullResult result) {
                    if (!self)
                        return;
                    // Back on the service's thread, where the opened clips enter the history in
                    // the order the server sent them.
                    for (const PulledClip &pulled : result.clips) {
                        SharedInfo info;
                        info.clipID = pulled.clip.id;
                        info.senderName = pulled.clip.senderName;
                        info.roleIDs = pulled.clip.roleIds;
                        info.isBurn = pulled.clip.burn;
                        const std::optional<ClipItem> added
                            = self->m_store.addShared(pulled.content.text, pulled.content.imagePNG, info,
                                                      pulled.content.note, pulled.content.tags,
                                                      pulled.clip.senderName);
                        if (added && self->onReceived)
                            self->onReceived(*added);
                        // onReceived is outside code and may delete this service, so the pointer
                        // is tested again before the next clip.
                        if (!self)
                            return;
                    }
                    // Runs after the additions and also for a held page, so deletions do not wait
                    // for a missing key.
                    if (page.deletedIds && !page.deletedIds->isEmpty())
                        self->m_store.removeShared(*page.deletedIds);
                    // Held: the page comes again at the next sync, after the key
                    // arrived; the clips added now are not added twice.
                    if (page.cursor && !result.hold)
                        self->m_settings.defaults().setValue(key, *page.cursor);
                    // A held page is not a failure: the sync completes, and only the cursor stays
                    // back.
                    done(std::nullopt);
                });
        });
}

// Worker thread: opens the clips of one page.
TeamService::PullResult TeamService::openClips(qint64 teamID, qint64 me, int keyVersion, bool hasKey,
                                               const ClipsDTO &page)
{
    PullResult result;
    for (const RemoteClipDTO &clip : page.clips) {
        // The sender's own clips are skipped; they are already in the history of the device that
        // shared them, marked as outgoing by continueShare.
        if (clip.senderUserId == me)
            continue;
        const std::optional<QByteArray> key = m_keychain.get(keyAccount(teamID, clip.keyVersion));
        if (!key) {
            // The current version (not yet handed to this device) or a newer
            // one will come; an older version this device never had will not.
            if (clip.keyVersion > keyVersion || (clip.keyVersion == keyVersion && !hasKey))
                result.hold = true;
            continue;
        }
        const TeamCryptoResult<QByteArray> plaintext
            = TeamCrypto::open(clip.ciphertext, clip.nonce, *key, teamID, clip.keyVersion);
        // A clip that fails verification, or whose payload does not decode below, is left out
        // without holding the page, so one broken clip cannot stop the ones after it.
        if (!plaintext)
            continue;
        if (std::optional<teamclip::Received> content = teamclip::decode(*plaintext))
            result.clips.append(PulledClip{clip, std::move(*content)});
    }
    return result;
}

// --- boards ---------------------------------------------------------------------------------

void TeamService::loadBoards(std::function<void()> done)
{
    // Fixed at the time of the request, so the boards are built with the id of the team they were
    // asked for.
    const qint64 teamID = m_team ? m_team->teamId : 0;
    QPointer<TeamService> self(this);
    m_api.send<BoardsDTO>("GET", QStringLiteral("/boards"), std::nullopt, true,
                          [self, done, teamID](APIResult<BoardsDTO> boards) {
                              if (!self)
                                  return;
                              // A failed load keeps the boards there were.
                              if (boards) {
                                  QList<Board> loaded;
                                  for (const BoardDTO &record : boards->boards)
                                      loaded.append(teamclip::board(teamID, record));
                                  // changed() is sent only for a real difference, which spares
                                  // listeners a refresh at every sync.
                                  if (loaded != self->m_boards) {
                                      self->m_boards = std::move(loaded);
                                      Q_EMIT self->changed();
                                  }
                              }
                              done();
                          });
}

// --- one-time clips --------------------------------------------------------------------------

void TeamService::consumeBurn(const ClipItem &item, const std::function<void(bool)> &done)
{
    // True tells the caller that the clip may be used. Ordinary clips and the sender's own need no
    // permission, so no request is made. Unlike in share, done is called without a test and must
    // not be empty.
    if (!item.shared || !item.shared->isBurn || item.shared->isOutgoing)
        return done(true);
    QPointer<TeamService> self(this);
    const QString path = QStringLiteral("/clips/%1/consume").arg(item.shared->clipID);
    m_api.send<OKDTO>("POST", path, QJsonObject(), true, [self, done, id = item.id](APIResult<OKDTO> consumed) {
        if (!self)
            return done(false);
        // The content may be used only after the server has accepted the consume; any failure ends
        // in done(false).
        if (consumed)
            return done(true);
        const APIError &error = consumed.error();
        const bool gone = error.code == QStringLiteral("gone") || error.status == 410;
        // Removes the local item when the server's answer is final, and keeps it for another try
        // after a network failure or a 429.
        if (settlesClip(error))
            self->m_store.dropShared(id);
        self->setLastError(gone ? QString::fromLatin1(alreadyUsedText) : error.message);
        done(false);
    });
}

// --- share -------------------------------------------------------------------------------------

void TeamService::share(const ClipItem &item, const QList<int> &roleIDs, const QList<int> &recipientIDs, bool burn,
                        const std::function<void(std::optional<QString>)> &done)
{
    // Used only before share returns, which is why it may hold done by reference; the later
    // callbacks copy it instead.
    const auto refuse = [this, &done](TeamError error) {
        const QString text = errorDescription(error);
        setLastError(text);
        if (done)
            done(text);
    };
    // m_inTeam is false once a sync or a departure has settled that there is no team; otherwise
    // the missing snapshot only means that no sync has succeeded yet.
    if (!m_team)
        return refuse(m_inTeam == false ? TeamError::notInTeam : TeamError::notAvailable);
    if (item.kind == ClipItem::Kind::file)
        return refuse(TeamError::filesNotSupported);
    const SecretPolicyDTO &guard = m_team->policy.secretGuard;
    // blockShare holds whatever the local setting says, while enabled needs the user's own secret
    // guard to be on as well. A one-time share passes this test, but must then be allowed by
    // allowBurn.
    const bool guardBlocks = guard.blockShare || (guard.enabled && m_settings.secretGuardEnabled());
    if (item.isSecret() && guardBlocks && !burn)
        return refuse(TeamError::secretBlocked);
    if (burn && !m_team->policy.allowBurn)
        return refuse(TeamError::burnNotAllowed);

    // The usual case: the last key step left a usable key, so the clip is sealed without asking
    // the server first.
    if (m_keyVersion != 0 && m_hasKey)
        return continueShare(item, wide(roleIDs), wide(recipientIDs), burn, done);
    QPointer<TeamService> self(this);
    // No failure does not mean there is a key: this device may still be waiting for its copy. seal
    // then finds none in the keyring and answers with the noKey text.
    ensureKeys([self, item, roles = wide(roleIDs), recipients = wide(recipientIDs), burn, done](KeyOutcome keys) {
        if (!self)
            return;
        if (keys.failure) {
            self->setLastError(keys.failure);
            if (done)
                done(keys.failure);
            return;
        }
        self->continueShare(item, roles, recipients, burn, done);
    });
}

// Worker thread: reads the key and the image, builds and seals the payload.
TeamService::SealResult TeamService::seal(const ClipItem &item, qint64 teamID, int version)
{
    SealResult result;
    const std::optional<QByteArray> key = m_keychain.get(keyAccount(teamID, version));
    if (!key) {
        result.failure = errorDescription(TeamError::noKey);
        return result;
    }
    std::optional<QByteArray> png;
    if (item.kind == ClipItem::Kind::image) {
        png = m_store.imageData(item);
        if (!png || png->size() > teamclip::maxImageBytes) {
            result.failure = errorDescription(TeamError::tooLarge);
            return result;
        }
    }
    const QByteArray payload = teamclip::encode(item, png);
    const std::optional<QByteArray> nonce = TeamCrypto::newNonce();
    // A missing nonce is turned into a failed result so that both cases end in the same test
    // below; the badKey value itself is not shown to anyone.
    const TeamCryptoResult<TeamCrypto::SealedClip> sealed
        = nonce ? TeamCrypto::seal(payload, *key, teamID, version, *nonce)
                : TeamCryptoResult<TeamCrypto::SealedClip>(TeamCryptoError::badKey);
    if (!sealed) {
        result.failure = kCryptoFailure;
        return result;
    }
    result.sealed = *sealed;
    // Counts the bytes by decoding the Base64 text that is sent, so the size matches the
    // ciphertext the server receives.
    result.size = base64::decodeStrict(QStringView(sealed->ciphertext)).value_or(QByteArray()).size();
    return result;
}

void TeamService::continueShare(const ClipItem &item, const QList<qint64> &roleIDs,
                                const QList<qint64> &recipientIDs, bool burn,
                                const std::function<void(std::optional<QString>)> &done)
{
    // Tested again because share may have waited for the key step, and the team can be left in
    // that time.
    if (!m_team) {
        const QString text
            = errorDescription(m_inTeam == false ? TeamError::notInTeam : TeamError::notAvailable);
        setLastError(text);
        if (done)
            done(text);
        return;
    }
    const qint64 teamID = m_team->teamId;
    // Copied once and used for both the sealing and the posted key_version. Receivers choose the
    // key by that number and verify the clip against it, so a rotation during the share must not
    // change one without the other.
    const int version = m_keyVersion;
    QPointer<TeamService> self(this);
    // Holds copies, as it runs after this method has returned. done is called even when the
    // service is gone, but the error text is set only while it lives.
    const auto fail = [self, done](const QString &text) {
        if (self)
            self->setLastError(text);
        if (done)
            done(text);
    };
    offMain([self = this, item, teamID, version] { return self->seal(item, teamID, version); },
            [self, fail, done, item, roleIDs, recipientIDs, burn, version](SealResult sealed) {
                if (!self)
                    return;
                if (sealed.failure)
                    return fail(*sealed.failure);
                const QString kind = item.kind == ClipItem::Kind::image ? QStringLiteral("image")
                                                                        : QStringLiteral("text");
                // The server sees the kind, size and addressees in the clear, but the content only
                // as ciphertext. expires_in_seconds is 86,400 for a one-time clip and an explicit
                // null for others.
                const QJsonObject body{
                    {QStringLiteral("role_ids"), numbers(roleIDs)},
                    {QStringLiteral("recipient_user_ids"), numbers(recipientIDs)},
                    {QStringLiteral("key_version"), version},
                    {QStringLiteral("nonce"), sealed.sealed.nonce},
                    {QStringLiteral("ciphertext"), sealed.sealed.ciphertext},
                    {QStringLiteral("kind"), kind},
                    {QStringLiteral("size"), sealed.size},
                    {QStringLiteral("burn"), burn},
                    {QStringLiteral("expires_in_seconds"),
                     burn ? QJsonValue(kOneTimeLifetimeSeconds) : QJsonValue(QJsonValue::Null)},
                };
                self->m_api.send<ClipCreatedDTO>(
                    "POST", QStringLiteral("/clips"), body, true,
                    [self, fail, done, id = item.id, roleIDs, burn](APIResult<ClipCreatedDTO> created) {
                        if (!self)
                            return;
                        if (!created)
                            return fail(created.error().message);
                        // A one-time clip leaves no trace in the sender's history.
                        if (!burn) {
                            SharedInfo info;
                            info.clipID = created->clipId;
                            info.senderName = QStringLiteral("You");
                            info.roleIDs = roleIDs;
                            // Marks the clip as sent from here, which lets consumeBurn pass it
                            // without asking the server.
                            info.isOutgoing = true;
                            self->m_store.markShared(id, info);
                        }
                        if (done)
                            done(std::nullopt);
                    });
            });
}

} // namespace mirvane
