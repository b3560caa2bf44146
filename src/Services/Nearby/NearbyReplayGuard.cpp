#include "Services/Nearby/NearbyReplayGuard.h"

#include <QDateTime>

namespace mirvane {

NearbyReplayGuard::Verdict NearbyReplayGuard::admit(const QString &peerID, const QByteArray &nonce,
                                                    const QString &sentAt)
{
    const Timestamp now = m_clock.now();
    forgetOld(now);

    const QDateTime sent = QDateTime::fromString(sentAt, Qt::ISODate);
    if (sent.isValid() && now - timestampFromDateTime(sent) > windowSeconds)
        return Verdict::stale;

    QHash<QByteArray, Timestamp> &nonces = m_seen[peerID];
    if (nonces.contains(nonce))
        return Verdict::repeated;
    nonces.insert(nonce, now);
    return Verdict::fresh;
}

void NearbyReplayGuard::forgetOld(Timestamp now)
{
    // At most once a minute; each pass is linear in what is remembered.
    if (now - m_lastPrune < 60 && now >= m_lastPrune)
        return;
    m_lastPrune = now;
    const Timestamp cutoff = now - windowSeconds;
    for (auto peer = m_seen.begin(); peer != m_seen.end();) {
        peer->removeIf([cutoff](const auto &entry) { return entry.value() < cutoff; });
        peer = peer->isEmpty() ? m_seen.erase(peer) : std::next(peer);
    }
}

} // namespace mirvane
