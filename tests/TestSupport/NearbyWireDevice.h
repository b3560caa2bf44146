#pragma once

#include "Support/Crypto.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <optional>

namespace mirvane::testsupport {

// Another nearby device, written from the description of the wire alone and
// sharing no code with the program's own sessions: frames are a 4-byte
// big-endian length and compact JSON over a plain socket; the session key is
// HKDF-SHA256 (salt the 17-byte label, info "smaller id|larger id") of the
// P-256 ECDH secret; clip bodies are sealed with AES-256-GCM under that key
// with the label as additional data. Only the primitives come from the
// program's OpenSSL wrappers. Every wait has a generous deadline.
class NearbyWireDevice {
public:
    static constexpr QByteArrayView label = "mirvane-nearby-v1";

    // One connection, either side.
    struct Connection {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray buffer;

        bool isOpen() const { return socket && socket->state() == QAbstractSocket::ConnectedState; }

        bool send(const QJsonObject &frame)
        {
            const QByteArray json = QJsonDocument(frame).toJson(QJsonDocument::Compact);
            QByteArray bytes(4, Qt::Uninitialized);
            qToBigEndian(quint32(json.size()), bytes.data());
            bytes.append(json);
            return socket->write(bytes) == bytes.size() && socket->flush();
        }

        // The next frame; nothing when the connection ends first or the
        // deadline passes.
        std::optional<QJsonObject> read(int timeoutMs = 20'000)
        {
            const auto whole = [this] {
                buffer.append(socket->readAll());
                return buffer.size() >= 4
                    && buffer.size() >= 4 + qint64(qFromBigEndian<quint32>(buffer.constData()));
            };
            if (!QTest::qWaitFor(
                    [&] { return whole() || socket->state() == QAbstractSocket::UnconnectedState; },
                    timeoutMs)
                || !whole())
                return std::nullopt;
            const qint64 length = qFromBigEndian<quint32>(buffer.constData());
            const QJsonDocument doc = QJsonDocument::fromJson(buffer.mid(4, length));
            buffer.remove(0, 4 + length);
            if (!doc.isObject())
                return std::nullopt;
            return doc.object();
        }

        // True once the other side has closed the connection.
        bool waitForClose(int timeoutMs = 20'000)
        {
            return QTest::qWaitFor(
                [this] {
                    buffer.append(socket->readAll());
                    return socket->state() == QAbstractSocket::UnconnectedState;
                },
                timeoutMs);
        }
    };

    explicit NearbyWireDevice(QString deviceName)
        : name(std::move(deviceName))
        , id(QString::fromLatin1(crypto::randomBytes(16).value().toHex()))
        , key(crypto::P256PrivateKey::generate().value())
    {
    }

    QByteArray publicKey() const { return key.publicKeyX963(); }

    // How another device stores its pairing with this one.
    QJsonObject pairingRecord() const
    {
        return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
            { QStringLiteral("platform"), QStringLiteral("linux") },
            { QStringLiteral("pub"), QString::fromLatin1(publicKey().toBase64()) } };
    }

    QJsonObject hello() const
    {
        return QJsonObject { { QStringLiteral("t"), QStringLiteral("hello") }, { QStringLiteral("v"), 1 },
            { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
            { QStringLiteral("platform"), QStringLiteral("linux") },
            { QStringLiteral("pub"), QString::fromLatin1(publicKey().toBase64()) } };
    }

    static QJsonObject frameOfType(const QString &type)
    {
        return QJsonObject { { QStringLiteral("t"), type } };
    }

    // The start of a frame that announces 1000 bytes; a trickle of bytes
    // after it never finishes it.
    static QByteArray unfinishedFrameHeader() { return QByteArray("\0\0\x03\xe8", 4); }

    // A connection towards a device; `from` picks the local address (any
    // address of 127.0.0.0/8 on this computer).
    static Connection connectTo(quint16 port, const QHostAddress &from = {})
    {
        Connection connection { std::make_unique<QTcpSocket>(), {} };
        if (!from.isNull())
            connection.socket->bind(from, 0);
        connection.socket->connectToHost(QHostAddress::LocalHost, port);
        (void)QTest::qWaitFor(
            [&] {
                const auto state = connection.socket->state();
                return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState;
            },
            20'000);
        return connection;
    }

    // Connects and trades hellos; the other device's hello when it answered.
    std::optional<QJsonObject> greet(Connection &connection) const
    {
        if (!connection.isOpen() || !connection.send(hello()))
            return std::nullopt;
        return connection.read();
    }

    // The key of every session with the device whose hello this is.
    QByteArray sessionKey(const QJsonObject &theirHello) const
    {
        const QByteArray theirPub
            = QByteArray::fromBase64(theirHello.value(QStringLiteral("pub")).toString().toLatin1());
        const QString theirID = theirHello.value(QStringLiteral("id")).toString();
        const QByteArray secret = key.sharedSecret(crypto::P256PublicKey::fromX963(theirPub).value()).value();
        const QString info = id < theirID ? id + QLatin1Char('|') + theirID : theirID + QLatin1Char('|') + id;
        return crypto::hkdfSha256(secret, label, info.toUtf8(), 32).value();
    }

    static QJsonObject clipFrame(const QByteArray &sessionKey, const QString &text,
        const QDateTime &sentAt = QDateTime::currentDateTimeUtc())
    {
        const QJsonObject body { { QStringLiteral("kind"), QStringLiteral("text") },
            { QStringLiteral("text"), text },
            { QStringLiteral("sent_at"), sentAt.toUTC().toString(Qt::ISODate) } };
        const QByteArray nonce = crypto::randomBytes(12).value();
        const QByteArray sealed = crypto::aesgcm::seal(
            sessionKey, nonce, QJsonDocument(body).toJson(QJsonDocument::Compact), label)
                                      .value();
        return QJsonObject { { QStringLiteral("t"), QStringLiteral("clip") },
            { QStringLiteral("nonce"), QString::fromLatin1(nonce.toBase64()) },
            { QStringLiteral("ct"), QString::fromLatin1(sealed.toBase64()) } };
    }

    // The text of a clip frame sealed under the key; nothing when it does not open.
    static std::optional<QString> openClip(const QByteArray &sessionKey, const QJsonObject &frame)
    {
        const QByteArray nonce
            = QByteArray::fromBase64(frame.value(QStringLiteral("nonce")).toString().toLatin1());
        const QByteArray sealed
            = QByteArray::fromBase64(frame.value(QStringLiteral("ct")).toString().toLatin1());
        const auto opened = crypto::aesgcm::open(sessionKey, nonce, sealed, label);
        if (!opened)
            return std::nullopt;
        return QJsonDocument::fromJson(*opened).object().value(QStringLiteral("text")).toString();
    }

    // One whole session as the sender of a clip the other device trusts:
    // hellos, the clip frame (made from the session key), the reply.
    std::optional<QJsonObject> sendClip(quint16 port,
        const std::function<QJsonObject(const QByteArray &key)> &clip, const QHostAddress &from = {}) const
    {
        Connection connection = connectTo(port, from);
        const std::optional<QJsonObject> theirs = greet(connection);
        if (!theirs || !connection.send(clip(sessionKey(*theirs))))
            return std::nullopt;
        return connection.read();
    }

    QString name;
    QString id;
    crypto::P256PrivateKey key;
};

} // namespace mirvane::testsupport
