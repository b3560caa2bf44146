#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace mirvane {

// The text without one leading "www." (case-sensitive); otherwise unchanged.
QString strippingWWW(const QString &text);

namespace linktools {
// A text read as an address the way stored addresses are read: nothing when it
// is empty, holds white space or does not parse; relative addresses parse.
std::optional<QUrl> parsedURL(const QString &text);
// The web address a typed or copied text stands for, or nothing.
std::optional<QUrl> webURL(const QString &text);
// The host text of a web address as written in the original text (QUrl
// lower-cases hosts); nothing when the text does not parse or has no host.
std::optional<QString> hostPreservingCase(const QString &urlText);
// Whether a host name may be loaded for a page preview (a textual check).
bool isPublicHost(const QString &host);
// Distinct http/https addresses in the text, in order of first appearance, at most limit.
QStringList urls(const QString &text, int limit);
} // namespace linktools

} // namespace mirvane
