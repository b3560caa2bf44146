#pragma once

#include "Support/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The records that cross the network in nearby sharing, the errors of the
// whole feature, and the length-prefixed framing of the TCP stream. Every
// byte written here is read by other devices, so the JSON is fixed: compact,
// "/" escaped as "\/", absent optional fields left out; readers accept any
// standard JSON and ignore unknown keys.
namespace mirvane {

// One clip sent to or received from a nearby device.
struct NearbyPayload {
    enum class Kind { text, image };
    Kind kind = Kind::text;
    std::optional<QString> text;
    std::optional<QByteArray> imagePNG;

    static QString rawValue(Kind kind);
    friend bool operator==(const NearbyPayload &, const NearbyPayload &) = default;
};

// The UDP discovery datagram.
struct NearbyHello {
    static constexpr const char *helloType = "mirvane-hello";
    // The platform word this program announces, in hellos and hello frames.
    static constexpr const char *thisPlatform = "linux";

    QString t = QString::fromLatin1(helloType);
    qint64 v = 1;
    QString id;
    QString name;
    QString platform;
    quint16 port = 0;

    friend bool operator==(const NearbyHello &, const NearbyHello &) = default;
};

// One message of a TCP session; only `t` is required.
struct NearbyFrame {
    QString t;
    std::optional<qint64> v;
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> platform;
    std::optional<QString> pub;
    std::optional<QString> nonce;
    std::optional<QString> ct;
    std::optional<bool> ok;
    std::optional<QString> reason;

    // A frame of this type with every optional field absent.
    static NearbyFrame ofType(QString type)
    {
        NearbyFrame frame;
        frame.t = std::move(type);
        return frame;
    }

    friend bool operator==(const NearbyFrame &, const NearbyFrame &) = default;
};

// The plaintext sealed inside a clip frame.
struct NearbyClipBody {
    QString kind;
    std::optional<QString> text;
    std::optional<QString> imagePNG; // key "image_png", Base64
    std::optional<QString> name;
    QString sentAt;                  // key "sent_at"

    friend bool operator==(const NearbyClipBody &, const NearbyClipBody &) = default;
};

// A failure of nearby sharing that reaches the user.
class NearbyError {
public:
    enum class Case { protocolError, declined, remote, closed, timeout, decrypt, tooLarge, disabled, pairingRejected };

    static NearbyError protocolError(QString token) { return {Case::protocolError, std::move(token)}; }
    static NearbyError declined(QString reason) { return {Case::declined, std::move(reason)}; }
    static NearbyError remote(QString reason) { return {Case::remote, std::move(reason)}; }
    static NearbyError closed() { return {Case::closed, {}}; }
    static NearbyError timeout() { return {Case::timeout, {}}; }
    static NearbyError decrypt() { return {Case::decrypt, {}}; }
    static NearbyError tooLarge() { return {Case::tooLarge, {}}; }
    static NearbyError disabled() { return {Case::disabled, {}}; }
    static NearbyError pairingRejected() { return {Case::pairingRejected, {}}; }

    Case kind() const { return m_case; }
    // The text of protocolError, declined and remote; empty for the others.
    const QString &payload() const { return m_payload; }
    QString errorDescription() const;

    friend bool operator==(const NearbyError &, const NearbyError &) = default;

private:
    NearbyError(Case c, QString payload) : m_case(c), m_payload(std::move(payload)) {}

    Case m_case;
    QString m_payload;
};

// Why a nearby operation failed: one of the NearbyError cases, or an error
// of a layer below (JSON reader, cryptography, network) with that layer's
// own description.
struct NearbyFailure {
    enum class Source { nearby, json, crypto, transport };

    Source source = Source::nearby;
    std::optional<NearbyError> error; // set when source is nearby
    QString message;                  // the lower layer's description

    NearbyFailure(NearbyError e) : source(Source::nearby), error(std::move(e)) {}
    static NearbyFailure json(QString message) { return {Source::json, std::move(message)}; }
    static NearbyFailure crypto(QString message) { return {Source::crypto, std::move(message)}; }
    static NearbyFailure transport(QString message) { return {Source::transport, std::move(message)}; }

    bool is(const NearbyError &e) const { return error && *error == e; }
    QString description() const { return error ? error->errorDescription() : message; }

private:
    NearbyFailure(Source s, QString m) : source(s), message(std::move(m)) {}
};

template <typename T>
using NearbyResult = Expected<T, NearbyFailure>;

namespace nearbyjson {
QByteArray encode(const NearbyHello &hello);
QByteArray encode(const NearbyFrame &frame);
QByteArray encode(const NearbyClipBody &body);
NearbyResult<NearbyHello> decodeHello(QByteArrayView json);
NearbyResult<NearbyFrame> decodeFrame(QByteArrayView json);
NearbyResult<NearbyClipBody> decodeClipBody(QByteArrayView json);
} // namespace nearbyjson

// The 4-byte big-endian length prefix that delimits frames on the stream.
namespace NearbyFraming {
// The largest frame body a reader accepts (16 MiB; that length is allowed).
inline constexpr qint64 maxFrameLength = qint64(1) << 24;

QByteArray encode(const NearbyFrame &frame);
NearbyResult<NearbyFrame> decode(QByteArrayView json);
// The JSON prefixed with its length.
QByteArray frame(QByteArrayView json);
// encode() and frame() together, refusing with tooLarge a frame whose JSON
// is longer than any reader accepts, before anything is sent.
NearbyResult<QByteArray> framed(const NearbyFrame &frame);
} // namespace NearbyFraming

// Cuts frames out of the bytes read from one connection.
class NearbyFrameDecoder {
public:
    void append(QByteArrayView bytes) { m_buffer.append(bytes); }
    // The next complete frame's JSON (without the prefix), nothing while the
    // buffer holds none yet, or tooLarge as soon as a header declares more
    // than the limit (the buffer is then left as it is).
    NearbyResult<std::optional<QByteArray>> next();
    // How many more bytes the frame being collected needs; 4 minus what is
    // buffered while the header is incomplete.
    qint64 missingBytes() const;
    qsizetype bufferedBytes() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
};

} // namespace mirvane
