/*
 * Maintains the devices heard, one entry per id: seen adds or refreshes an entry and stamps it
 * with the caller's time, and expire drops those whose stamp is too old.
 */
#include "Services/Nearby/NearbyPeers.h"

#include <QCollator>

#include <algorithm>

namespace mirvane {

void sortByName(QList<NearbyPeer> &list)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(),
                     [&collator](const NearbyPeer &a, const NearbyPeer &b) { return collator.compare(a.name, b.name) < 0; });
}

const NearbyPeer *NearbyPeerList::find(const QString &id) const
{
    const auto it = std::find_if(m_peers.cbegin(), m_peers.cend(), [&id](const NearbyPeer &p) { return p.id == id; });
    // Points into m_peers itself, so it holds only until the list next changes.
    return it == m_peers.cend() ? nullptr : &*it;
}

bool NearbyPeerList::seen(const NearbyHello &hello, const QString &host, bool isPaired, Timestamp now)
{
    for (NearbyPeer &peer : m_peers) {
        if (peer.id != hello.id)
            continue;
        peer.name = hello.name;
        peer.platform = hello.platform;
        peer.port = hello.port;
        peer.host = host;
        peer.isPaired = isPaired;
        peer.lastSeen = now;
        return false;
    }
    m_peers.append(NearbyPeer{hello.id, hello.name, hello.platform, host, hello.port, isPaired, now});
    sortByName(m_peers);
    return true;
}

bool NearbyPeerList::expire(Timestamp now)
{
    // With now at 100 the cutoff is 90: a peer heard at 90 stays, one heard at 89.9 goes. Hellos
    // come every 3 seconds, so three in a row can be lost.
    const Timestamp cutoff = now - silenceSeconds;
    return m_peers.removeIf([cutoff](const NearbyPeer &peer) { return peer.lastSeen < cutoff; }) > 0;
}

} // namespace mirvane
