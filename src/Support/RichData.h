#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace mirvane {

// The rich formats of one copy: clipboard type (a MIME type) -> the bytes of
// that type.
using RichData = QMap<QString, QByteArray>;

namespace richdata {

// Total byte count of all values.
qint64 totalSize(const RichData &data);

// The binary property list form of the dictionary (root: a dictionary of
// string keys to data values), or nothing when it cannot be encoded.
std::optional<QByteArray> encodeBinaryPlist(const RichData &data);

// Reads a property list (binary, or XML as any plist reader accepts) whose
// root is a dictionary from string to data. Anything else gives nothing.
std::optional<RichData> decodePlist(const QByteArray &bytes);

} // namespace richdata

} // namespace mirvane
