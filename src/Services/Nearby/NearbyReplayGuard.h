#pragma once

#include "Support/Timestamp.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace mirvane {

// Refuses clip bodies recorded on the network and sent again. The session
// key of two devices never changes, so a replayed clip frame would open
// like the original. Without changing the wire, each opened body's nonce is
// remembered per peer for a day and a repeat is refused, and so is a body
// whose "sent_at" is more than a day old (a nonce forgotten after a day can
// then no longer be replayed either). The memory lasts for the run only.
class NearbyReplayGuard {
public:
    static constexpr double windowSeconds = 24 * 60 * 60;

    enum class Verdict { fresh, repeated, stale };

    explicit NearbyReplayGuard(const Clock &clock = SystemClock::instance()) : m_clock(clock) {}

    // Judges one opened body; a fresh one's nonce is remembered. A "sent_at"
    // that cannot be read as an internet date-time is not judged by age.
    Verdict admit(const QString &peerID, const QByteArray &nonce, const QString &sentAt);

private:
    void forgetOld(Timestamp now);

    const Clock &m_clock;
    // peer id -> nonce -> when the body was opened
    QHash<QString, QHash<QByteArray, Timestamp>> m_seen;
    Timestamp m_lastPrune = 0;
};

} // namespace mirvane
