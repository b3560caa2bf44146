#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace mirvane::uuid {

// The 36-character form: five hyphen-separated groups of 8-4-4-4-12 hex
// digits, in upper case.
QString toText(const QUuid &id);
// Reads exactly that form in either letter case; anything else (braces,
// missing hyphens, other lengths) gives nothing.
std::optional<QUuid> fromText(const QString &text);
// A new random identifier.
QUuid create();

} // namespace mirvane::uuid
