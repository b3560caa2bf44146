#include "Services/History/PinnedSecrets.h"

#include "Services/AppState/Keychain.h"
#include "Services/History/HistoryStore.h"
#include "Support/Uuid.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace mirvane {

PinnedSecrets::PinnedSecrets(HistoryStore &store, Keychain &keychain, std::function<void(const QString &)> log,
                             QObject *parent)
    : QObject(parent), m_store(store), m_keychain(keychain), m_log(std::move(log))
{
}

QString PinnedSecrets::account(const QUuid &id)
{
    return QLatin1String(Keychain::pinnedSecretPrefix) + uuid::toText(id);
}

bool PinnedSecrets::isKept(const ClipItem &item)
{
    return item.isPinned && item.kind == ClipItem::Kind::text && item.secretKind && item.text;
}

std::optional<QByteArray> PinnedSecrets::encode(const ClipItem &item)
{
    ClipItem kept = item;
    // Its files, if it had any, are in the history folder; the record names none.
    kept.imageFileName.reset();
    kept.linkImageFileName.reset();
    kept.richFileName.reset();
    QByteArray value = QJsonDocument(kept.toJson()).toJson(QJsonDocument::Compact);
    if (value.size() > maxRecordBytes)
        return std::nullopt;
    return value;
}

std::optional<ClipItem> PinnedSecrets::decode(const QByteArray &value, const QString &account)
{
    if (value.size() > maxRecordBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(value, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    std::optional<ClipItem> item = ClipItem::fromJson(document.object());
    if (!item || PinnedSecrets::account(item->id) != account)
        return std::nullopt;
    item->isPinned = true;
    if (!isKept(*item) || !item->text.hasContent())
        return std::nullopt;
    item->imageFileName.reset();
    item->linkImageFileName.reset();
    item->richFileName.reset();
    return item;
}

void PinnedSecrets::start()
{
    if (m_started)
        return;
    m_started = true;
    connect(&m_store, &HistoryStore::itemsChanged, this, &PinnedSecrets::scheduleSync);
    // Clips pinned before the keyring answers are stored meanwhile.
    scheduleSync();
    m_keychain.readAll(QLatin1String(Keychain::pinnedSecretPrefix), maxItems, this,
                       [this](const SecretListResult &result) { restore(result); });
}

void PinnedSecrets::restore(const SecretListResult &result)
{
    // Restored clips take their places among the history's own: while the
    // history file is still being read, they wait for it.
    if (m_store.isLoading()) {
        connect(&m_store, &HistoryStore::loaded, this, [this, result] { restore(result); },
                Qt::SingleShotConnection);
        return;
    }
    if (result.status == SecretStatus::error) {
        noteKeyring(false, result.errorMessage);
        Q_EMIT restoreFinished();
        return;
    }
    noteKeyring(true);
    QList<ClipItem> clips;
    for (auto it = result.items.cbegin(); it != result.items.cend(); ++it) {
        std::optional<ClipItem> clip = decode(it.value(), it.key());
        if (!clip) {
            // Left where it is: it may be another version's, and it is not ours to judge.
            logOnce(m_saidRefused,
                    QStringLiteral("Mirvane: a pinned secret in the keyring could not be read and was left there."));
            continue;
        }
        // Another clip pinned meanwhile under the same identifier cannot
        // exist; one already known stays as it is.
        if (!m_kept.contains(clip->id))
            clips.append(std::move(*clip));
    }
    for (const ClipItem &clip : m_store.restorePinned(clips)) {
        // What the keyring holds for it, as this run would write it: stored
        // again only when it changes (a repeat copied meanwhile gave it a
        // newer date).
        auto original = std::find_if(clips.cbegin(), clips.cend(),
                                     [&clip](const ClipItem &read) { return read.id == clip.id; });
        if (original != clips.cend()) {
            if (const std::optional<QByteArray> value = encode(*original))
                m_kept.insert(clip.id, HistoryStore::hash(*value));
        }
    }
    scheduleSync();
    Q_EMIT restoreFinished();
}

void PinnedSecrets::scheduleSync()
{
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_syncQueued = false;
        sync();
    });
}

void PinnedSecrets::sync()
{
    QSet<QUuid> present;
    // Completions run only while the keeper exists.
    const auto answered = [this](bool ok) { noteKeyring(ok); };
    for (const ClipItem &item : m_store.items()) {
        if (!isKept(item))
            continue;
        const std::optional<QByteArray> value = encode(item);
        if (!value) {
            logOnce(m_saidTooLarge,
                    QStringLiteral("Mirvane: a pinned secret is too large for the keyring; it lasts until Mirvane quits."));
            continue; // not present: an earlier, smaller value goes
        }
        present.insert(item.id);
        const QString digest = HistoryStore::hash(*value);
        auto kept = m_kept.find(item.id);
        if (kept != m_kept.end() && kept.value() == digest)
            continue;
        m_kept.insert(item.id, digest);
        m_keychain.set(*value, account(item.id), this, answered);
    }
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        m_keychain.remove(account(it.key()), this, answered);
        it = m_kept.erase(it);
    }
}

void PinnedSecrets::noteKeyring(bool answered, const QString &problem)
{
    const Keyring now = answered ? Keyring::available : Keyring::unavailable;
    // A keyring that did not answer in time is said by the keychain itself.
    if (!answered && !m_keychain.timedOut()) {
        QString line = QStringLiteral("Mirvane: the keyring cannot keep pinned secrets; they last until Mirvane quits.");
        if (!problem.isEmpty())
            line += QLatin1Char(' ') + problem;
        logOnce(m_saidUnavailable, line);
    }
    if (now == m_keyring)
        return;
    m_keyring = now;
    Q_EMIT keyringChanged();
}

void PinnedSecrets::logOnce(bool &said, const QString &line)
{
    if (said)
        return;
    said = true;
    if (m_log)
        m_log(line);
    else
        qWarning().noquote() << line;
}

} // namespace mirvane
