#include "Services/Nearby/NearbyRecords.h"

#include "Support/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtEndian>

#include <cmath>

namespace mirvane {

QString NearbyPayload::rawValue(Kind kind)
{
    return kind == Kind::image ? QStringLiteral("image") : QStringLiteral("text");
}

QString NearbyError::errorDescription() const
{
    switch (m_case) {
    case Case::protocolError:
        return QStringLiteral("Unexpected response from the other device (") + m_payload + QStringLiteral(").");
    case Case::declined:
        return QStringLiteral("The other device declined the clip.");
    case Case::remote:
        return QStringLiteral("The other device reported an error: ") + m_payload + QStringLiteral(".");
    case Case::closed:
        return QStringLiteral("The other device closed the connection.");
    case Case::timeout:
        return QStringLiteral("The other device didn't respond.");
    case Case::decrypt:
        return QStringLiteral("The clip couldn't be decrypted. Try pairing again.");
    case Case::tooLarge:
        return QStringLiteral("That clip is too large to send (10 MB max).");
    case Case::disabled:
        return QStringLiteral("Nearby sharing is turned off.");
    case Case::pairingRejected:
        return QStringLiteral("Pairing was cancelled.");
    }
    return {};
}

// --- JSON --------------------------------------------------------------------

namespace {

// Writes one object field by field, in the order given, leaving out absent
// optional fields.
class ObjectWriter {
public:
    ObjectWriter() { m_out.append('{'); }

    void string(const char *key, const QString &value)
    {
        this->key(key);
        jsonwriter::appendString(m_out, value);
    }
    void string(const char *key, const std::optional<QString> &value)
    {
        if (value)
            string(key, *value);
    }
    void integer(const char *key, qint64 value)
    {
        this->key(key);
        m_out.append(QByteArray::number(value));
    }
    void integer(const char *key, const std::optional<qint64> &value)
    {
        if (value)
            integer(key, *value);
    }
    void boolean(const char *key, const std::optional<bool> &value)
    {
        if (!value)
            return;
        this->key(key);
        m_out.append(*value ? "true" : "false");
    }
    QByteArray finish()
    {
        m_out.append('}');
        return std::move(m_out);
    }

private:
    void key(const char *key)
    {
        if (m_out.size() > 1)
            m_out.append(',');
        jsonwriter::appendString(m_out, QString::fromLatin1(key));
        m_out.append(':');
    }

    QByteArray m_out;
};

// Reads typed fields of one object; the first wrong field is remembered as
// the reader's error. A null value reads as absent.
class ObjectReader {
public:
    static NearbyResult<ObjectReader> parse(QByteArrayView json)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
        if (error.error != QJsonParseError::NoError)
            return NearbyFailure::json(QStringLiteral("The data isn't valid JSON: ") + error.errorString()
                                       + QStringLiteral("."));
        if (!document.isObject())
            return NearbyFailure::json(QStringLiteral("The data isn't a JSON object."));
        return ObjectReader(document.object());
    }

    std::optional<QString> optionalString(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            wrongType(key, "a string");
            return std::nullopt;
        }
        return value.toString();
    }
    QString requiredString(const char *key)
    {
        std::optional<QString> value = optionalString(key);
        if (!value)
            missing(key);
        return value.value_or(QString());
    }
    std::optional<qint64> optionalInteger(const char *key, qint64 min, qint64 max)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        const double number = value.toDouble();
        if (!value.isDouble() || std::trunc(number) != number || number < double(min) || number > double(max)) {
            wrongType(key, "an integer in range");
            return std::nullopt;
        }
        return qint64(number);
    }
    qint64 requiredInteger(const char *key, qint64 min, qint64 max)
    {
        std::optional<qint64> value = optionalInteger(key, min, max);
        if (!value)
            missing(key);
        return value.value_or(0);
    }
    std::optional<bool> optionalBoolean(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isBool()) {
            wrongType(key, "a Boolean");
            return std::nullopt;
        }
        return value.toBool();
    }

    // The first error met, if any.
    const std::optional<NearbyFailure> &failure() const { return m_failure; }

private:
    explicit ObjectReader(QJsonObject object) : m_object(std::move(object)) {}

    void fail(QString message)
    {
        if (!m_failure)
            m_failure = NearbyFailure::json(std::move(message));
    }
    void missing(const char *key) { fail(QStringLiteral("No value for the key \"%1\".").arg(QLatin1String(key))); }
    void wrongType(const char *key, const char *expected)
    {
        fail(QStringLiteral("The value of \"%1\" isn't %2.").arg(QLatin1String(key), QLatin1String(expected)));
    }

    QJsonObject m_object;
    std::optional<NearbyFailure> m_failure;
};

constexpr qint64 kIntMax = std::numeric_limits<qint64>::max() / 2;
constexpr qint64 kIntMin = -kIntMax;

} // namespace

namespace nearbyjson {

QByteArray encode(const NearbyHello &hello)
{
    ObjectWriter w;
    w.string("t", hello.t);
    w.integer("v", hello.v);
    w.string("id", hello.id);
    w.string("name", hello.name);
    w.string("platform", hello.platform);
    w.integer("port", hello.port);
    return w.finish();
}

QByteArray encode(const NearbyFrame &frame)
{
    ObjectWriter w;
    w.string("t", frame.t);
    w.integer("v", frame.v);
    w.string("id", frame.id);
    w.string("name", frame.name);
    w.string("platform", frame.platform);
    w.string("pub", frame.pub);
    w.string("nonce", frame.nonce);
    w.string("ct", frame.ct);
    w.boolean("ok", frame.ok);
    w.string("reason", frame.reason);
    return w.finish();
}

QByteArray encode(const NearbyClipBody &body)
{
    ObjectWriter w;
    w.string("kind", body.kind);
    w.string("text", body.text);
    w.string("image_png", body.imagePNG);
    w.string("name", body.name);
    w.string("sent_at", body.sentAt);
    return w.finish();
}

NearbyResult<NearbyHello> decodeHello(QByteArrayView json)
{
    auto parsed = ObjectReader::parse(json);
    if (!parsed)
        return parsed.error();
    ObjectReader &r = *parsed;
    NearbyHello hello;
    hello.t = r.requiredString("t");
    hello.v = r.requiredInteger("v", kIntMin, kIntMax);
    hello.id = r.requiredString("id");
    hello.name = r.requiredString("name");
    hello.platform = r.requiredString("platform");
    hello.port = quint16(r.requiredInteger("port", 0, 65535));
    if (r.failure())
        return *r.failure();
    return hello;
}

NearbyResult<NearbyFrame> decodeFrame(QByteArrayView json)
{
    auto parsed = ObjectReader::parse(json);
    if (!parsed)
        return parsed.error();
    ObjectReader &r = *parsed;
    NearbyFrame frame;
    frame.t = r.requiredString("t");
    frame.v = r.optionalInteger("v", kIntMin, kIntMax);
    frame.id = r.optionalString("id");
    frame.name = r.optionalString("name");
    frame.platform = r.optionalString("platform");
    frame.pub = r.optionalString("pub");
    frame.nonce = r.optionalString("nonce");
    frame.ct = r.optionalString("ct");
    frame.ok = r.optionalBoolean("ok");
    frame.reason = r.optionalString("reason");
    if (r.failure())
        return *r.failure();
    return frame;
}

NearbyResult<NearbyClipBody> decodeClipBody(QByteArrayView json)
{
    auto parsed = ObjectReader::parse(json);
    if (!parsed)
        return parsed.error();
    ObjectReader &r = *parsed;
    NearbyClipBody body;
    body.kind = r.requiredString("kind");
    body.text = r.optionalString("text");
    body.imagePNG = r.optionalString("image_png");
    body.name = r.optionalString("name");
    body.sentAt = r.requiredString("sent_at");
    if (r.failure())
        return *r.failure();
    return body;
}

} // namespace nearbyjson

// --- framing -----------------------------------------------------------------

namespace NearbyFraming {

QByteArray encode(const NearbyFrame &frame)
{
    return nearbyjson::encode(frame);
}

NearbyResult<NearbyFrame> decode(QByteArrayView json)
{
    return nearbyjson::decodeFrame(json);
}

QByteArray frame(QByteArrayView json)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(json.size()), out.data());
    out.append(json);
    return out;
}

NearbyResult<QByteArray> framed(const NearbyFrame &f)
{
    const QByteArray json = encode(f);
    // An image near the 10 MiB limit grows past what any reader takes once
    // it is Base64-encoded twice; fail here instead of sending it.
    if (json.size() > maxFrameLength)
        return NearbyError::tooLarge();
    return frame(json);
}

} // namespace NearbyFraming

NearbyResult<std::optional<QByteArray>> NearbyFrameDecoder::next()
{
    if (m_buffer.size() < 4)
        return std::optional<QByteArray>();
    const qint64 length = qFromBigEndian<quint32>(m_buffer.constData());
    if (length > NearbyFraming::maxFrameLength)
        return NearbyError::tooLarge();
    if (m_buffer.size() < 4 + length)
        return std::optional<QByteArray>();
    QByteArray frame = m_buffer.mid(4, length);
    m_buffer.remove(0, 4 + length);
    return std::optional<QByteArray>(std::move(frame));
}

qint64 NearbyFrameDecoder::missingBytes() const
{
    if (m_buffer.size() < 4)
        return 4 - m_buffer.size();
    const qint64 length = qFromBigEndian<quint32>(m_buffer.constData());
    return std::max<qint64>(0, 4 + length - m_buffer.size());
}

} // namespace mirvane
