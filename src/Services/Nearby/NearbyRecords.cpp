/*
 * Turns the discovery, session and clip records into JSON and back, and splits the TCP byte stream
 * into frames. Writers pass their fields through ObjectWriter; decoders go through parseObject and
 * a Reader whose verdict is taken once at the end, so they return a whole record or a failure. For
 * the stream, framed adds the length prefix and NearbyFrameDecoder strips it. Bytes go in by
 * append, and next must be called until it yields nothing, since one read may bring several
 * frames.
 */
#include "Services/Nearby/NearbyRecords.h"

#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtEndian>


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
    // The reason is left out of this text but stays available through payload().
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
    // Reached only by a value outside the enumeration. With no default label above, the compiler
    // can warn when a new case lacks its text.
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
        // The parameter hides the method of the same name, hence the explicit this.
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
        // Moves the buffer out, so a writer serves for one object only: afterwards the opening
        // brace that key() counts on is gone.
        return std::move(m_out);
    }

private:
    void key(const char *key)
    {
        // The opening brace alone makes the size 1, so the first field gets no comma and each
        // later one does, even when optional fields before it were skipped.
        if (m_out.size() > 1)
            m_out.append(',');
        jsonwriter::appendString(m_out, QString::fromLatin1(key));
        m_out.append(':');
    }

    QByteArray m_out;
};

// The one JSON object of a record, or the reader's error.
NearbyResult<QJsonObject> parseObject(QByteArrayView json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return NearbyFailure::json(QStringLiteral("The data isn't valid JSON: ") + error.errorString()
                                   + QStringLiteral("."));
    // A top-level array is valid JSON and passes the parse, so it has to be turned away here.
    if (!document.isObject())
        return NearbyFailure::json(QStringLiteral("The data isn't a JSON object."));
    return document.object();
}

NearbyFailure invalid(const char *record)
{
    return NearbyFailure::json(QStringLiteral("The data isn't a valid %1: a required key is missing or a value "
                                              "has the wrong type.")
                                   .arg(QLatin1String(record)));
}

// A JSON integer within [min, max].
auto integerIn(qint64 min, qint64 max)
{
    // The bounds are captured by value because the returned function is used after this call has
    // ended.
    return [min, max](const QJsonValue &v) -> std::optional<qint64> {
        const std::optional<qint64> n = jsonreader::decodeInteger(v);
        if (!n || *n < min || *n > max)
            return std::nullopt;
        return n;
    };
}

constexpr auto kString = jsonreader::decodeString;
constexpr auto kBool = jsonreader::decodeBool;
constexpr auto kInteger = jsonreader::decodeInteger;

} // namespace

namespace nearbyjson {

QByteArray encode(const NearbyHello &hello)
{
    // Fields go out in the order of these calls, so moving a line changes the bytes on the wire.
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
    // A frame with nothing but its type set, say "x", comes out as {"t":"x"}.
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
    const auto object = parseObject(json);
    if (!object)
        return object.error();
    jsonreader::Reader r(*object);
    NearbyHello hello;
    // Any string and any integer pass for t and v here; NearbyDiscovery::readHello is what
    // compares them with the expected type and version.
    hello.t = r.required<QString>(u"t", kString);
    hello.v = r.required<qint64>(u"v", kInteger);
    hello.id = r.required<QString>(u"id", kString);
    hello.name = r.required<QString>(u"name", kString);
    hello.platform = r.required<QString>(u"platform", kString);
    // The range is checked before narrowing; otherwise 65537 would wrap round to port 1. Port 0 is
    // accepted.
    hello.port = quint16(r.required<qint64>(u"port", integerIn(0, 65535)));
    // A failed read above does not return by itself, so hello may be only partly filled at this
    // point; this test keeps such a record from getting out.
    if (!r.ok())
        return invalid("hello");
    return hello;
}

NearbyResult<NearbyFrame> decodeFrame(QByteArrayView json)
{
    const auto object = parseObject(json);
    if (!object)
        return object.error();
    jsonreader::Reader r(*object);
    NearbyFrame frame;
    frame.t = r.required<QString>(u"t", kString);
    frame.v = r.optional<qint64>(u"v", kInteger);
    frame.id = r.optional<QString>(u"id", kString);
    frame.name = r.optional<QString>(u"name", kString);
    frame.platform = r.optional<QString>(u"platform", kString);
    frame.pub = r.optional<QString>(u"pub", kString);
    frame.nonce = r.optional<QString>(u"nonce", kString);
    frame.ct = r.optional<QString>(u"ct", kString);
    frame.ok = r.optional<bool>(u"ok", kBool);
    frame.reason = r.optional<QString>(u"reason", kString);
    // Whether the frame has the fields its type calls for is not checked, so callers must test
    // each optional before using it.
    if (!r.ok())
        return invalid("frame");
    return frame;
}

NearbyResult<NearbyClipBody> decodeClipBody(QByteArrayView json)
{
    const auto object = parseObject(json);
    if (!object)
        return object.error();
    jsonreader::Reader r(*object);
    NearbyClipBody body;
    // Any word is accepted as the kind, and text and image_png may both be absent; matching the
    // kind to its content is left to the caller.
    body.kind = r.required<QString>(u"kind", kString);
    body.text = r.optional<QString>(u"text", kString);
    body.imagePNG = r.optional<QString>(u"image_png", kString);
    body.name = r.optional<QString>(u"name", kString);
    body.sentAt = r.required<QString>(u"sent_at", kString);
    if (!r.ok())
        return invalid("clip body");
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
    // The prefix counts the JSON alone, not itself: 300 bytes give 00 00 01 2C and 304 bytes in
    // all. The size must fit in 32 bits, which framed ensures through its much lower limit.
    qToBigEndian(quint32(json.size()), out.data());
    out.append(json);
    return out;
}

NearbyResult<QByteArray> framed(const NearbyFrame &f)
{
    // Each Base64 pass adds a third, so 10 MiB becomes about 17.8 MiB, over the 16 MiB limit, even
    // before keys and escaped slashes are counted.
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
    // Widened to 64 bits so that adding the 4 header bytes below cannot overflow, whatever length
    // the header declares.
    const qint64 length = qFromBigEndian<quint32>(m_buffer.constData());
    // Tested before waiting for the body, so an oversized frame is not collected first. The header
    // stays in the buffer, so every later call fails the same way and the stream cannot be resumed
    // with this decoder.
    if (length > NearbyFraming::maxFrameLength)
        return NearbyError::tooLarge();
    if (m_buffer.size() < 4 + length)
        return std::optional<QByteArray>();
    QByteArray frame = m_buffer.mid(4, length);
    // Drops prefix and body together, leaving the next frame's first bytes in front: of 314
    // buffered bytes with a declared length of 300, 10 remain. A declared length of 0 yields an
    // empty array, which is not the same as no frame.
    m_buffer.remove(0, 4 + length);
    return std::optional<QByteArray>(std::move(frame));
}

qint64 NearbyFrameDecoder::missingBytes() const
{
    if (m_buffer.size() < 4)
        return 4 - m_buffer.size();
    const qint64 length = qFromBigEndian<quint32>(m_buffer.constData());
    // With a declared length of 300 and 104 bytes buffered, 200 are missing. The result is held at
    // 0 when bytes of a following frame are already there. The frame limit is not applied here;
    // next does that.
    return std::max<qint64>(0, 4 + length - m_buffer.size());
}

} // namespace mirvane
