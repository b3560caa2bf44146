#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// Whether the program may send a request to an address on a user's behalf.
// Links come from copied text, so they must not reach this computer or the
// local network (a router's admin page, a local service).
namespace mirvane::publicaddress {

// False for unspecified, loopback, private (RFC 1918, IPv6 unique local and
// site-local), link-local, shared CGNAT (100.64.0.0/10), multicast, broadcast
// and reserved addresses, and for the null address. IPv4 addresses mapped into
// IPv6 (and NAT64's well-known prefix) are judged by their IPv4 address.
bool isPublicAddress(const QHostAddress &address);

// Whether a request to the URL may be sent on, judged at once without a
// lookup: http or https with a host, an address literal only when `admits` it,
// and no name of this computer ("localhost" and names below it). A name that
// passes must still be resolved and checked where the connection is made
// (see CheckingProxy).
bool mayRequest(const QUrl &url, const std::function<bool(const QHostAddress &)> &admits = isPublicAddress);

// Resolves the host (a name or an address literal, with or without brackets)
// and answers, on the context object's thread, whether it has at least one
// address and every one of them is public. A failed lookup answers false. The
// answer is dropped when the context is destroyed first.
void checkHostIsPublic(const QString &host, QObject *context, std::function<void(bool)> done);

// Only http and https addresses with a host may be requested; then the host is
// checked as above.
void checkUrlIsPublic(const QUrl &url, QObject *context, std::function<void(bool)> done);

} // namespace mirvane::publicaddress
