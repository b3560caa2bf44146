/*
 * Recognises a nonce already met from a peer by keeping a short digest of the pair with the time
 * it was noted. admit checks the stated send time, then the memory, and records only what it
 * accepts; noteSent records a pair without any check, so admit later reports it as repeated. Age
 * and a cap on entries bound the memory, and encoded and restore turn it into flat bytes and back.
 */
#include "Services/Nearby/NearbyReplayGuard.h"

#include "Support/Crypto.h"

#include <QDateTime>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mirvane {

QByteArray NearbyReplayGuard::digest(const QString &peerID, const QByteArray &nonce)
{
    QByteArray input = peerID.toUtf8();
    // The zero byte marks where the id ends; without it "ab" with "c" and "a" with "bc" would give
    // the same digest.
    input.append('\0');
    input.append(nonce);
    // encoded and restore rely on this width of 16 bytes.
    return crypto::sha256(input).left(16);
}

NearbyReplayGuard::Verdict NearbyReplayGuard::admit(const QString &peerID, const QByteArray &nonce,
                                                    const QString &sentAt)
{
    const Timestamp now = m_clock.now();
    forgetOld(now);

    // Behind or ahead: a body from a day away in either direction would
    // outlive the memory of its nonce.
    const QDateTime sent = QDateTime::fromString(sentAt, Qt::ISODate);
    if (sent.isValid() && std::abs(now - timestampFromDateTime(sent)) > windowSeconds)
        return Verdict::skewed;

    const QByteArray key = digest(peerID, nonce);
    if (m_seen.contains(key))
        return Verdict::repeated;
    remember(key, now);
    return Verdict::fresh;
}

void NearbyReplayGuard::noteSent(const QString &peerID, const QByteArray &nonce)
{
    const Timestamp now = m_clock.now();
    forgetOld(now);
    remember(digest(peerID, nonce), now);
}

void NearbyReplayGuard::remember(const QByteArray &key, Timestamp when)
{
    m_seen.insert(key, when);
    m_changed = true;
    if (m_seen.size() <= maxRemembered)
        return;
    // Over the cap: the oldest tenth goes in one pass.
    std::vector<Timestamp> times;
    times.reserve(m_seen.size());
    for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it)
        times.push_back(it.value());
    // With a cap of 1000, the 1001st entry puts the cut at index 101, so 101 older entries go and
    // 900 stay if all times differ.
    const auto cut = times.begin() + std::ptrdiff_t(times.size() - maxRemembered * 9 / 10);
    std::nth_element(times.begin(), cut, times.end());
    const Timestamp threshold = *cut;
    // Strictly older entries only: if all times are equal nothing goes here, and the loop below
    // trims to the cap, sparing the key just added.
    m_seen.removeIf([threshold](const auto &entry) { return entry.value() < threshold; });
    // Equal times at the threshold may still leave too many.
    for (auto it = m_seen.begin(); m_seen.size() > maxRemembered && it != m_seen.end();)
        it = it.value() <= threshold && it.key() != key ? m_seen.erase(it) : std::next(it);
}

// When the clock has been set back, now is below m_lastPrune and the pass runs at once instead of
// waiting for the clock to catch up.
void NearbyReplayGuard::forgetOld(Timestamp now, bool always)
{
    // At most once a minute; each pass is linear in what is remembered.
    if (!always && now - m_lastPrune < 60 && now >= m_lastPrune)
        return;
    m_lastPrune = now;
    const Timestamp cutoff = now - windowSeconds;
    if (m_seen.removeIf([cutoff](const auto &entry) { return entry.value() < cutoff; }) > 0)
        m_changed = true;
}

QByteArray NearbyReplayGuard::encoded()
{
    forgetOld(m_clock.now(), true);
    QByteArray out;
    out.reserve(fileHeader.size() + m_seen.size() * recordSize);
    out.append(fileHeader);
    for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it) {
        out.append(it.key());
        char when[8];
        // Stored as whole milliseconds: 12.3456 s becomes 12346.
        qToBigEndian<qint64>(qint64(std::llround(it.value() * 1000)), when);
        out.append(when, sizeof when);
    }
    return out;
}

void NearbyReplayGuard::restore(QByteArrayView bytes)
{
    if (!bytes.startsWith(fileHeader) || bytes.size() > maxEncodedSize)
        return;
    const Timestamp now = m_clock.now();
    // An incomplete record at the end is ignored.
    for (qsizetype at = fileHeader.size(); at + recordSize <= bytes.size(); at += recordSize) {
        const QByteArray key = bytes.sliced(at, 16).toByteArray();
        const Timestamp when = double(qFromBigEndian<qint64>(bytes.data() + at + 16)) / 1000;
        if (!std::isfinite(when) || now - when > windowSeconds)
            continue;
        // A time ahead of this clock (it was set back) counts from now.
        const Timestamp kept = std::min(when, now);
        // Merges with what is already remembered; for a key on both sides the later time wins.
        auto existing = m_seen.find(key);
        if (existing == m_seen.end() || *existing < kept)
            m_seen.insert(key, kept);
    }
    m_lastPrune = now;
}

} // namespace mirvane
