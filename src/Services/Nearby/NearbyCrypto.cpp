/*
 * Turns key material, ids and clips into the values that two devices must agree on. The identity's
 * private key and the peer's public key give a session key through sessionKey, and that key serves
 * seal and open. encodeBody makes the JSON plaintext for sealing, and decodeBody reads it back
 * after opening. Nothing is kept between calls; the identity lives in the keyring or the settings,
 * and failures are returned as values.
 */
#include "Services/Nearby/NearbyCrypto.h"

#include "Services/AppState/Keychain.h"
#include "Support/Base64.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QTimeZone>
#include <QtEndian>

#include <algorithm>

namespace mirvane::NearbyCrypto {

namespace {

QByteArrayView labelBytes()
{
    // Leaves out the terminating zero byte, which would otherwise change every session key and
    // tag.
    return QByteArrayView(label, labelSize);
}

} // namespace

// The keyring's key wins, then the settings' key, then a new one. Bytes in the keyring that are
// not a key count as none, so the key chosen next is written over them. needsStoring is set only
// together with a key.
IdentityChoice chooseIdentity(const SecretReadResult &stored, QSettings &defaults)
{
    const QString fallbackKey = QString::fromLatin1(identityFallbackKey);

    if (stored.status == SecretStatus::found) {
        if (auto key = PrivateKey::fromRaw(stored.value)) {
            // The keyring already holds a usable key, so a copy left in the settings is surplus.
            defaults.remove(fallbackKey);
            return {{std::move(key), IdentitySource::keyring, true}, false};
        }
    }

    std::optional<PrivateKey> fallback;
    const bool hasFallback = defaults.contains(fallbackKey);
    if (hasFallback) {
        fallback = PrivateKey::fromRaw(defaults.value(fallbackKey).toByteArray());
        // Bytes that do not form a key can never serve, so they are removed whatever the keyring
        // answered.
        if (!fallback)
            defaults.remove(fallbackKey);
    }

    if (stored.status == SecretStatus::error) {
        // The keyring could not say what it holds: a new key written now
        // would replace the real one and break every pairing. The settings'
        // key serves this run and is kept until it can be moved.
        if (fallback)
            return {{std::move(fallback), IdentitySource::fromSettings, false}, false};
        return {{std::nullopt, IdentitySource::unavailable, false}, false};
    }

    if (fallback)
        return {{std::move(fallback), IdentitySource::fromSettings, false}, true};
    std::optional<PrivateKey> created = PrivateKey::generate();
    // When generation fails there is nothing to store, so the caller must cope with having no key.
    if (!created)
        return {{std::nullopt, IdentitySource::unavailable, false}, false};
    return {{std::move(created), IdentitySource::created, false}, true};
}

void identityStored(IdentityLoad &load, bool saved, QSettings &defaults)
{
    // A created key whose write failed stays usable in this run, but the next run will not find
    // it.
    load.stored = saved;
    // The settings' key is removed only once it is safe in the keyring; a
    // failed move keeps the one copy there is.
    if (saved && load.source == IdentitySource::fromSettings)
        defaults.remove(QString::fromLatin1(identityFallbackKey));
}

IdentityLoad loadOrCreateIdentity(QSettings &defaults, Keychain &keychain)
{
    const QString account = QString::fromLatin1(Keychain::nearbyIdentityAccount);
    IdentityChoice choice = chooseIdentity(keychain.fetch(account), defaults);
    // The key can be dereferenced here because chooseIdentity asks for storing only when it has
    // one.
    if (choice.needsStoring)
        identityStored(choice.load, keychain.set(choice.load.key->rawRepresentation(), account), defaults);
    return std::move(choice.load);
}

QByteArray publicKeyData(const PrivateKey &key)
{
    return key.publicKeyX963();
}

QString randomInstallID()
{
    std::optional<QByteArray> bytes = crypto::randomBytes(16);
    if (!bytes) {
        QByteArray fallback(16, Qt::Uninitialized);
        // Four 32-bit values fill all 16 bytes, so an id is produced even when the first source
        // fails.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(fallback.data()), 4);
        bytes = fallback;
    }
    return QString::fromLatin1(bytes->toHex());
}

NearbyResult<QByteArray> sessionKey(const PrivateKey &privateKey, QByteArrayView peerPublic, const QString &myID,
                                    const QString &peerID)
{
    // The peer's bytes are parsed as a key first; malformed input ends here with a crypto error.
    auto peer = crypto::P256PublicKey::fromX963(peerPublic);
    if (!peer)
        return NearbyFailure::crypto(peer.error());
    auto secret = privateKey.sharedSecret(*peer);
    if (!secret)
        return NearbyFailure::crypto(secret.error());

    // Ordered by UTF-8 bytes, so every platform builds the same info.
    QByteArray a = myID.toUtf8();
    QByteArray b = peerID.toUtf8();
    // Each side passes its own id first, so without the swap the two would derive different keys.
    // Ids "b2" and "a1" give "a1|b2" on both devices.
    if (b < a)
        std::swap(a, b);
    const QByteArray info = a + '|' + b;

    auto key = crypto::hkdfSha256(*secret, labelBytes(), info, 32);
    if (!key)
        return NearbyFailure::crypto(key.error());
    return *key;
}

QString sas(QByteArrayView first, QByteArrayView second)
{
    // Byte-wise unsigned comparison; a proper prefix sorts first.
    const bool firstSmaller = std::lexicographical_compare(
        first.begin(), first.end(), second.begin(), second.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    // Sorting the keys before joining them makes the hash independent of which device computes it.
    const QByteArray input = firstSmaller ? first.toByteArray() + second.toByteArray()
                                          : second.toByteArray() + first.toByteArray();
    const QByteArray digest = crypto::sha256(input);
    // The first four digest bytes are read big-endian on every processor. If they are 00 0F 42 47,
    // the value is 1,000,007, the remainder is 7 and the code is "000007"; the padding keeps
    // leading zeros.
    const quint32 value = qFromBigEndian<quint32>(digest.constData());
    return QStringLiteral("%1").arg(value % 1000000u, 6, 10, QLatin1Char('0'));
}

QString formatted(const QString &code)
{
    if (code.size() != 6)
        return code;
    return code.left(3) + QLatin1Char(' ') + code.right(3);
}

std::optional<QByteArray> randomNonce()
{
    // Gives nothing when the random source fails, with no fallback as in randomInstallID:
    // repeating a nonce under one key breaks AES-GCM.
    return crypto::randomBytes(crypto::aesgcm::nonceSize);
}

NearbyResult<Sealed> seal(QByteArrayView plaintext, QByteArrayView key, QByteArrayView nonce)
{
    // The caller must pass a nonce not yet used with this key. The label is authenticated but not
    // encrypted, so opening with a different one fails.
    auto sealed = crypto::aesgcm::seal(key, nonce, plaintext, labelBytes());
    if (!sealed)
        return NearbyFailure::crypto(sealed.error());
    return Sealed{nonce.toByteArray(), std::move(*sealed)};
}

NearbyResult<QByteArray> open(QByteArrayView nonce, QByteArrayView ciphertext, QByteArrayView key)
{
    // Anything shorter than the tag cannot be a sealed body: 15 bytes are refused here, while 16
    // are the tag of an empty message and go on to be checked.
    if (ciphertext.size() < crypto::aesgcm::tagSize)
        return NearbyError::decrypt();
    auto opened = crypto::aesgcm::open(key, nonce, ciphertext, labelBytes());
    if (!opened)
        return NearbyFailure::crypto(opened.error());
    return std::move(*opened);
}

QString internetDateTime(const QDateTime &time)
{
    // Converting first makes the literal Z true. 12:34:56.789 at two hours ahead of UTC becomes
    // 10:34:56Z, without the milliseconds.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

NearbyResult<QByteArray> encodeBody(const NearbyPayload &payload, const std::optional<QString> &name,
                                    const QDateTime &sentAt)
{
    // The limit applies to the raw PNG bytes, before Base64 makes them about a third larger.
    if (payload.imagePNG && payload.imagePNG->size() > maxImageBytes)
        return NearbyError::tooLarge();
    NearbyClipBody body;
    body.kind = NearbyPayload::rawValue(payload.kind);
    if (payload.kind == NearbyPayload::Kind::text) {
        body.text = payload.text.value_or(QString());
    } else if (payload.imagePNG) {
        // An image payload without bytes leaves this field unset, and payloadOf refuses such a
        // body.
        body.imagePNG = base64::encodeText(*payload.imagePNG);
    }
    body.name = name;
    body.sentAt = internetDateTime(sentAt);
    return nearbyjson::encode(body);
}

NearbyResult<NearbyPayload> decodeBody(QByteArrayView json)
{
    const auto body = nearbyjson::decodeClipBody(json);
    if (!body)
        return body.error();
    // Only the clip is passed on; the name and the sending time in the body are not part of the
    // result.
    return payloadOf(*body);
}

NearbyResult<NearbyPayload> payloadOf(const NearbyClipBody &body)
{
    if (body.kind == QLatin1String("text"))
        return NearbyPayload{NearbyPayload::Kind::text, body.text.value_or(QString()), std::nullopt};
    if (body.kind == QLatin1String("image")) {
        std::optional<QByteArray> image;
        // A missing image and one that is not strict Base64 both leave this empty and give the
        // same protocol error.
        if (body.imagePNG)
            image = base64::decodeStrict(QStringView(*body.imagePNG));
        if (!image)
            return NearbyError::protocolError(QStringLiteral("image"));
        // The size is checked again on the decoded bytes, since the sender's own check cannot be
        // relied on.
        if (image->size() > maxImageBytes)
            return NearbyError::tooLarge();
        return NearbyPayload{NearbyPayload::Kind::image, std::nullopt, std::move(*image)};
    }
    // A kind other than these two is an error, not an empty clip.
    return NearbyError::protocolError(QStringLiteral("kind"));
}

} // namespace mirvane::NearbyCrypto
