#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace mirvane {

// The kind of site a link points to. Declaration order is the order of allCases.
enum class LinkKind { video, social, code, reading, shopping, maps, other };

namespace linkkind {
const QList<LinkKind> &allCases();
QString rawValue(LinkKind k);
std::optional<LinkKind> fromRawValue(const QString &value);
QString title(LinkKind k);
QString symbol(LinkKind k);
// The kind of a web address; never fails (other when nothing matches).
LinkKind classify(const QUrl &url);
} // namespace linkkind

} // namespace mirvane
