#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

// Removing tracking parameters from links, and recognising short links.
// Expanding a short link takes a network request: see ShortLinkExpander.
namespace mirvane::linkcleaner {

// Query-parameter names removed wherever they appear (matched exactly, or in
// lower case).
const QSet<QString> &trackingNames();
// Name prefixes removed, matched against the lower-cased name, in order.
const QStringList &trackingPrefixes();
// Hosts of link-shortening services, without "www.".
const QSet<QString> &shortenerHosts();

// Whether a query item with this (decoded) name is a tracking parameter.
bool isTrackingName(const QString &name);

// The address without tracking parameters. The very same value when there is
// nothing to remove; otherwise every other query item is kept exactly as it
// was encoded, in order, and the fragment stays. No "?" is left behind when
// nothing of the query remains.
QUrl clean(const QUrl &url);
// The same on the address as written, so nothing but the removed items changes
// in the text.
QString clean(const QString &urlText);

// Whether the address's host (lower-cased, without "www.") is a known link
// shortener; subdomains do not count.
bool isShortLink(const QUrl &url);

} // namespace mirvane::linkcleaner
