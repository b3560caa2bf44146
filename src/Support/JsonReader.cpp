/*
 * Turns single JSON values into typed ones. The type is tested before the conversion, since Qt's
 * own conversions would quietly give a default for a mismatch; here that gives an empty optional.
 * The list decoders pass an element decoder to decodeList.
 */
#include "Support/JsonReader.h"

#include "Support/Uuid.h"

#include <QJsonArray>

namespace mirvane::jsonreader {

std::optional<QString> decodeString(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<bool> decodeBool(const QJsonValue &v)
{
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<double> decodeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<qint64> decodeInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const qint64 n = v.toInteger();
    // toInteger() gives 0 for a number with no integer form, so 1.5 is compared with 0 and
    // refused.
    if (static_cast<double>(n) != v.toDouble())
        return std::nullopt;
    return n;
}

std::optional<QStringList> decodeStrings(const QJsonValue &v)
{
    return decodeList<QString>(v, decodeString);
}

std::optional<QList<qint64>> decodeIntegers(const QJsonValue &v)
{
    return decodeList<qint64>(v, decodeInteger);
}

std::optional<QUuid> decodeUuid(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    return uuid::fromText(v.toString());
}

} // namespace mirvane::jsonreader
