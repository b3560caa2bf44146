#pragma once

#include "Services/Nearby/NearbyRecords.h"
#include "Support/Timestamp.h"

#include <QList>
#include <QString>

#include <limits>

namespace mirvane {

// One device seen on the network or paired with this one.
struct NearbyPeer {
    // lastSeen of a paired device not heard in this run.
    static constexpr Timestamp distantPast = -std::numeric_limits<double>::max();

    QString id;
    QString name;
    QString platform;
    QString host;       // address it was last heard from; empty when unknown
    quint16 port = 47822;
    bool isPaired = false;
    Timestamp lastSeen = distantPast;

    friend bool operator==(const NearbyPeer &, const NearbyPeer &) = default;
};

// Sorts by name, caseless and in the user's collation; equal names keep
// their order.
void sortByName(QList<NearbyPeer> &list);

// The devices heard on the network in this run, sorted by name, each
// forgotten once it has been silent for longer than `silenceSeconds`.
class NearbyPeerList {
public:
    static constexpr double silenceSeconds = 10.0;

    const QList<NearbyPeer> &peers() const { return m_peers; }
    // The device with this id, or null.
    const NearbyPeer *find(const QString &id) const;

    // Records a hello heard from `host`. A known device is updated in
    // place; a new one is added in name order (after equal names).
    // True when the device is new.
    bool seen(const NearbyHello &hello, const QString &host, bool isPaired, Timestamp now);
    // Removes every device last heard strictly before now - silenceSeconds;
    // true when one was removed.
    bool expire(Timestamp now);
    void clear() { m_peers.clear(); }
    void setPaired(const QString &id, bool isPaired)
    {
        for (NearbyPeer &peer : m_peers) {
            if (peer.id == id)
                peer.isPaired = isPaired;
        }
    }

private:
    QList<NearbyPeer> m_peers;
};

} // namespace mirvane
