#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line
// breaks), read strictly: any other character, a length that is not a
// multiple of four, or padding anywhere but at the end is refused.
namespace mirvane::base64 {

QByteArray encode(QByteArrayView bytes);
QString encodeText(QByteArrayView bytes);
std::optional<QByteArray> decodeStrict(QByteArrayView text);
std::optional<QByteArray> decodeStrict(QStringView text);

} // namespace mirvane::base64
