/*
 * Judges whether a host may be contacted by testing addresses against tables of IPv4 and IPv6
 * ranges. isPublicAddress makes that test, and both checks that take a callback end there: the URL
 * check first tests scheme and host, then hands over to the host check, which resolves names.
 * mayRequest answers at once and resolves nothing, so its yes for a name says nothing about the
 * addresses behind it.
 */
#include "Support/PublicAddress.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <utility>

namespace mirvane::publicaddress {

namespace {

struct Subnet {
    const char *network;
    int prefix;
};

// IPv4 ranges that never lead to the public internet.
constexpr Subnet kNonPublicV4[] = {
    {"0.0.0.0", 8},       // "this network", the unspecified address
    {"10.0.0.0", 8},      // private
    {"100.64.0.0", 10},   // shared address space (carrier-grade NAT)
    {"127.0.0.0", 8},     // loopback
    {"169.254.0.0", 16},  // link-local
    {"172.16.0.0", 12},   // private
    {"192.168.0.0", 16},  // private
    {"224.0.0.0", 4},     // multicast
    {"240.0.0.0", 4},     // reserved, and the limited broadcast address
};

constexpr Subnet kNonPublicV6[] = {
    {"::", 128},     // unspecified
    {"::1", 128},    // loopback
    {"fc00::", 7},   // unique local (private)
    {"fe80::", 10},  // link-local
    {"fec0::", 10},  // site-local (private, deprecated)
    {"ff00::", 8},   // multicast
};

// Each table holds one address family, and an address of the other family matches none of its
// rows, so the caller must pick the table that fits.
bool inAny(const QHostAddress &address, const Subnet *begin, const Subnet *end)
{
    for (const Subnet *s = begin; s != end; ++s) {
        if (address.isInSubnet(QHostAddress(QString::fromLatin1(s->network)), s->prefix))
            return true;
    }
    return false;
}

// The IPv4 address carried inside an IPv6 one (mapped ::ffff:a.b.c.d, or
// NAT64's 64:ff9b::a.b.c.d), if any.
std::optional<QHostAddress> embeddedIPv4(const QHostAddress &address)
{
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    // Both prefixes are 96 bits long, which leaves the last four bytes for the IPv4 address.
    static const quint8 mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static const quint8 nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    const bool isMapped = std::equal(std::begin(mapped), std::end(mapped), v6.c);
    const bool isNat64 = std::equal(std::begin(nat64), std::end(nat64), v6.c);
    if (!isMapped && !isNat64)
        return std::nullopt;
    // The bytes come in network order: 0a 00 00 05 gives 0x0a000005, which is 10.0.0.5. Each is
    // widened before the shift, since a first byte of 128 or more would otherwise reach the sign
    // bit of an int.
    const quint32 v4 = (quint32(v6[12]) << 24) | (quint32(v6[13]) << 16) | (quint32(v6[14]) << 8) | quint32(v6[15]);
    return QHostAddress(v4);
}

} // namespace

bool isPublicAddress(const QHostAddress &address)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
        return !inAny(address, std::begin(kNonPublicV4), std::end(kNonPublicV4));
    case QAbstractSocket::IPv6Protocol:
        if (const std::optional<QHostAddress> v4 = embeddedIPv4(address))
            return isPublicAddress(*v4);
        return !inAny(address, std::begin(kNonPublicV6), std::end(kNonPublicV6));
    default:
        return false;
    }
}

bool mayRequest(const QUrl &url, const std::function<bool(const QHostAddress &)> &admits)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return false;
    const QString host = url.host().toLower();
    QHostAddress literal;
    // setAddress succeeds just for an address literal, so a name falls through to the test below.
    if (literal.setAddress(host))
        return admits(literal);
    // The leading dot limits the suffix to real subdomains: "app.localhost" is refused,
    // "mylocalhost" is not.
    return host != u"localhost" && !host.endsWith(u".localhost");
}

void checkHostIsPublic(const QString &host, QObject *context, std::function<void(bool)> done)
{
    // QHostAddress does not parse brackets, so "[::1]" is cut to "::1" first.
    QString name = host;
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.sliced(1, name.size() - 2);

    QHostAddress literal;
    if (name.isEmpty() || literal.setAddress(name)) {
        // No lookup needed; still answer later, like a lookup would.
        const bool answer = !name.isEmpty() && isPublicAddress(literal);
        QMetaObject::invokeMethod(
            context, [done = std::move(done), answer] { done(answer); },
            Qt::QueuedConnection);
        return;
    }

    QHostInfo::lookupHost(name, context, [done = std::move(done)](const QHostInfo &info) {
        const QList<QHostAddress> addresses = info.addresses();
        bool allPublic = info.error() == QHostInfo::NoError && !addresses.isEmpty();
        for (const QHostAddress &a : addresses)
            allPublic = allPublic && isPublicAddress(a);
        done(allPublic);
    });
}

void checkUrlIsPublic(const QUrl &url, QObject *context, std::function<void(bool)> done)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        // A refusal is queued too, so done never runs before this function has returned.
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    checkHostIsPublic(url.host(), context, std::move(done));
}

} // namespace mirvane::publicaddress
