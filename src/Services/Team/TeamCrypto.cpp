/*
 * Encrypts team clips with a shared team key, and wraps that key for one recipient device at a
 * time. wrap() and unwrap() mirror each other through wrappingKey(), seal() and open() through
 * aad(); a change to one side of a pair must be made to the other, or existing data no longer
 * opens. DeviceKeyStore supplies the device's private key from the keyring, creating one when none
 * is stored.
 */
#include "Services/Team/TeamCrypto.h"

#include "Services/AppState/Keychain.h"
#include "Support/Base64.h"

namespace mirvane::TeamCrypto {

namespace {

// The subtraction drops the string's terminating zero. The same bytes serve as HKDF info and as
// the authenticated data of the wrapped key.
QByteArrayView wrapInfoBytes()
{
    return QByteArrayView(wrapInfo, sizeof(wrapInfo) - 1);
}

TeamCryptoFailure library(const QString &message)
{
    return TeamCryptoFailure::library(message);
}

// HKDF-SHA256 over the agreed secret, salted with both public keys.
crypto::Result<QByteArray> wrappingKey(const PrivateKey &own, QByteArrayView peerPublic, QByteArrayView salt)
{
    const auto peer = crypto::X25519PublicKey::fromRaw(peerPublic);
    if (!peer)
        return peer.error();
    // X25519 gives both sides the same secret: the ephemeral private key with the recipient's
    // public key in wrap(), the recipient's private key with the ephemeral public key in unwrap().
    const auto secret = own.sharedSecret(*peer);
    if (!secret)
        return secret.error();
    return crypto::hkdfSha256(*secret, salt, wrapInfoBytes(), crypto::aesgcm::keySize);
}

} // namespace

std::optional<QByteArray> newTeamKey()
{
    return crypto::randomBytes(teamKeySize);
}

// Each seal under the same key needs a fresh nonce; AES-GCM loses its protection when one is
// repeated.
std::optional<QByteArray> newNonce()
{
    return crypto::randomBytes(crypto::aesgcm::nonceSize);
}

TeamCryptoResult<QString> wrap(QByteArrayView teamKey, QByteArrayView recipientPublicKey,
                               const PrivateKey &ephemeral, QByteArrayView nonce)
{
    if (recipientPublicKey.size() != crypto::X25519PublicKey::rawSize)
        return TeamCryptoError::badKey;
    const QByteArray ephemeralPublic = ephemeral.publicKeyRaw();
    // The order is ephemeral key, then recipient key. unwrap() builds the salt in the same order,
    // though there the recipient's key is its own.
    const QByteArray salt = ephemeralPublic + recipientPublicKey;
    const auto key = wrappingKey(ephemeral, recipientPublicKey, salt);
    if (!key)
        return library(key.error());
    const auto sealed = crypto::aesgcm::seal(*key, nonce, teamKey, wrapInfoBytes());
    if (!sealed)
        return library(sealed.error());
    // The ephemeral public key and the nonce travel in front of the sealed key, so the recipient
    // needs nothing but its private key to unwrap.
    const QByteArray wrapped = ephemeralPublic + nonce + *sealed;
    return base64::encodeText(wrapped);
}

TeamCryptoResult<QByteArray> unwrap(const QString &wrapped, const PrivateKey &key)
{
    const std::optional<QByteArray> bytes = base64::decodeStrict(QStringView(wrapped));
    // The exact size is what makes the fixed offsets below valid: bytes 0 to 31 are the ephemeral
    // public key, 32 to 43 the nonce, and the sealed key starts at 44.
    if (!bytes || bytes->size() != wrappedKeySize)
        return TeamCryptoError::badWrappedKey;
    const QByteArrayView all(*bytes);
    const QByteArrayView ephemeralPublic = all.first(32);
    const QByteArrayView nonce = all.sliced(32, crypto::aesgcm::nonceSize);
    const QByteArrayView sealed = all.sliced(44);
    const QByteArray salt = ephemeralPublic.toByteArray() + key.publicKeyRaw();
    const auto wrapping = wrappingKey(key, ephemeralPublic, salt);
    if (!wrapping)
        return library(wrapping.error());
    // A wrong private key or a changed byte fails the tag check and ends as a library failure, not
    // as badWrappedKey.
    const auto teamKey = crypto::aesgcm::open(*wrapping, nonce, sealed, wrapInfoBytes());
    if (!teamKey)
        return library(teamKey.error());
    return *teamKey;
}

// Ties a clip to its team and key version: team 7 with version 2 gives the label followed by
// "|7|2". A ciphertext presented under another team or version fails to open.
QByteArray aad(qint64 teamID, qint64 keyVersion)
{
    return QByteArray(clipLabel) + '|' + QByteArray::number(teamID) + '|' + QByteArray::number(keyVersion);
}

TeamCryptoResult<SealedClip> seal(QByteArrayView plaintext, QByteArrayView teamKey, qint64 teamID,
                                  qint64 keyVersion, QByteArrayView nonce)
{
    const auto sealed = crypto::aesgcm::seal(teamKey, nonce, plaintext, aad(teamID, keyVersion));
    if (!sealed)
        return library(sealed.error());
    return SealedClip{base64::encodeText(nonce), base64::encodeText(*sealed)};
}

TeamCryptoResult<QByteArray> open(const QString &ciphertext, const QString &nonce, QByteArrayView teamKey,
                                  qint64 teamID, qint64 keyVersion)
{
    const std::optional<QByteArray> sealed = base64::decodeStrict(QStringView(ciphertext));
    // Requires the tag and at least one byte more, so a sealed empty plaintext is refused as well.
    if (!sealed || sealed->size() < crypto::aesgcm::tagSize + 1)
        return TeamCryptoError::badCiphertext;
    const std::optional<QByteArray> nonceBytes = base64::decodeStrict(QStringView(nonce));
    if (!nonceBytes || nonceBytes->size() != crypto::aesgcm::nonceSize)
        return TeamCryptoError::badCiphertext;
    const auto plaintext = crypto::aesgcm::open(teamKey, *nonceBytes, *sealed, aad(teamID, keyVersion));
    if (!plaintext)
        return library(plaintext.error());
    return *plaintext;
}

// --- the device key ----------------------------------------------------------

Expected<PrivateKey, DeviceKeyStore::Failure> DeviceKeyStore::deviceKey()
{
    const QString account = QString::fromLatin1(Keychain::deviceX25519Account);
    const SecretReadResult stored = m_keychain.fetch(account);
    if (stored.status == SecretStatus::found) {
        // Stored bytes that do not form a key fall through to the code below, which replaces them.
        if (auto key = PrivateKey::fromRaw(stored.value))
            return std::move(*key);
    } else if (stored.status == SecretStatus::error) {
        // Unknown is not absent: keep to the key this run already uses, if
        // any, and otherwise make nothing.
        if (m_unsaved)
            return *m_unsaved;
        // A new key made now could overwrite a good one that the keyring merely failed to hand
        // over.
        return Failure::keyringUnavailable;
    }

    // None stored (or bytes that are no key): the key of this run when
    // storing it failed earlier, else a new one.
    std::optional<PrivateKey> key = m_unsaved ? m_unsaved : PrivateKey::generate();
    if (!key)
        return Failure::generatorFailed;
    // Storing is retried on each call that finds no usable key. If the first attempt fails, the
    // key stays in m_unsaved and the next such call returns the same one, so the public key does
    // not change during the run; once stored, the copy is dropped.
    if (m_keychain.set(key->rawRepresentation(), account))
        m_unsaved.reset();
    else
        m_unsaved = key;
    return std::move(*key);
}

// Not a plain getter: through deviceKey() the first call may create and store the key.
Expected<QString, DeviceKeyStore::Failure> DeviceKeyStore::devicePublicKeyBase64()
{
    const auto key = deviceKey();
    if (!key)
        return key.error();
    return base64::encodeText(key->publicKeyRaw());
}

} // namespace mirvane::TeamCrypto
