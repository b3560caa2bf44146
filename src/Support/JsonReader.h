#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <optional>

// Strict reading of the program's JSON files: a value is taken only when it
// has exactly the expected JSON type; nothing is coerced or defaulted.
namespace mirvane::jsonreader {

// Reads the keys of one JSON object. A missing key or null is "absent"; a
// value of the wrong type, or one that does not decode, spoils the reader.
class Reader {
public:
    explicit Reader(const QJsonObject &object) : m_object(object) {}

    bool ok() const { return m_ok; }

    // A present, non-null value, or nothing.
    std::optional<QJsonValue> value(QStringView key) const
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return v;
    }

    template <typename T, typename Decode>
    std::optional<T> optional(QStringView key, Decode decode)
    {
        const std::optional<QJsonValue> v = value(key);
        if (!v || !m_ok)
            return std::nullopt;
        std::optional<T> decoded = decode(*v);
        if (!decoded)
            m_ok = false;
        return decoded;
    }

    template <typename T, typename Decode>
    T required(QStringView key, Decode decode)
    {
        // One look-up: a history holds thousands of records.
        const std::optional<QJsonValue> v = value(key);
        if (!v)
            m_ok = false;
        if (!m_ok)
            return T{};
        std::optional<T> decoded = decode(*v);
        if (!decoded) {
            m_ok = false;
            return T{};
        }
        return std::move(*decoded);
    }

private:
    const QJsonObject &m_object;
    bool m_ok = true;
};

std::optional<QString> decodeString(const QJsonValue &v);
std::optional<bool> decodeBool(const QJsonValue &v);
std::optional<double> decodeNumber(const QJsonValue &v);
// A JSON number with no fraction that fits a 64-bit integer.
std::optional<qint64> decodeInteger(const QJsonValue &v);
std::optional<QStringList> decodeStrings(const QJsonValue &v);
std::optional<QList<qint64>> decodeIntegers(const QJsonValue &v);
// The 36-character UUID form in either letter case.
std::optional<QUuid> decodeUuid(const QJsonValue &v);

// A list whose every element decodes; one that does not fails the whole list.
template <typename T, typename Decode>
std::optional<QList<T>> decodeList(const QJsonValue &v, Decode decode)
{
    if (!v.isArray())
        return std::nullopt;
    QList<T> out;
    for (const QJsonValue &element : v.toArray()) {
        std::optional<T> item = decode(element);
        if (!item)
            return std::nullopt;
        out.append(std::move(*item));
    }
    return out;
}

template <typename Enum>
auto decodeEnum(std::optional<Enum> (*fromRaw)(const QString &))
{
    return [fromRaw](const QJsonValue &v) -> std::optional<Enum> {
        if (!v.isString())
            return std::nullopt;
        return fromRaw(v.toString());
    };
}

} // namespace mirvane::jsonreader
