#pragma once

#include "Support/Timestamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace mirvane {

// Refuses clip bodies recorded on the network and sent again. The session
// key of two devices never changes and serves both directions, so a clip
// frame sent again opens like the original, and so does a clip this device
// sent when it comes back claiming to be from the device it went to.
// Without changing the wire, the nonce of every body opened from a device
// and of every body sent to it is remembered for a day, and a repeat is
// refused; so is a body whose "sent_at" differs from this device's clock by
// more than a day (a nonce forgotten after a day can then no longer be
// replayed either).
//
// What is remembered survives a restart through encoded() and restore(): a
// fixed header and then records of a 16-byte digest of the device id and the
// nonce and an 8-byte big-endian count of milliseconds since the reference
// date. At most `maxRemembered` nonces are kept (the oldest go first); only
// bodies that opened with a device's key are remembered, so nobody without
// a key can push one out.
class NearbyReplayGuard {
public:
    static constexpr double windowSeconds = 24 * 60 * 60;
    static constexpr int maxRemembered = 20'000;
    static constexpr qsizetype recordSize = 16 + 8;
    static constexpr QByteArrayView fileHeader = "mvnonce1";
    static constexpr qint64 maxEncodedSize = 8 + qint64(maxRemembered) * recordSize;

    enum class Verdict { fresh, repeated, skewed };

    explicit NearbyReplayGuard(const Clock &clock = SystemClock::instance()) : m_clock(clock) {}

    // Judges one opened body; a fresh one's nonce is remembered. A "sent_at"
    // that cannot be read as an internet date-time is not judged by age.
    Verdict admit(const QString &peerID, const QByteArray &nonce, const QString &sentAt);
    // Remembers the nonce of a body sealed for the device, so the body
    // cannot come back as if that device had sent it.
    void noteSent(const QString &peerID, const QByteArray &nonce);

    // The bytes of the file that keeps what is remembered across restarts.
    QByteArray encoded();
    // Takes back what encoded() wrote; a file of another shape, and records
    // outside the window, are left out.
    void restore(QByteArrayView bytes);
    // True once after each change since the last call.
    bool takeChanged() { return std::exchange(m_changed, false); }
    qsizetype size() const { return m_seen.size(); }

private:
    static QByteArray digest(const QString &peerID, const QByteArray &nonce);
    void remember(const QByteArray &key, Timestamp when);
    void forgetOld(Timestamp now, bool always = false);

    const Clock &m_clock;
    // digest of (device id, nonce) -> when it was opened or sent
    QHash<QByteArray, Timestamp> m_seen;
    Timestamp m_lastPrune = 0;
    bool m_changed = false;
};

} // namespace mirvane
