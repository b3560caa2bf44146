#pragma once

#include "Platform/SecretBackend.h"
#include "Services/Nearby/NearbyRecords.h"
#include "Support/Crypto.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

class QSettings;

namespace mirvane {

class Keychain;

// The cryptography of nearby sharing: the long-term P-256 identity, the
// install id, the session key of two devices, the six-digit pairing code and
// the sealing of clip bodies. Every device that takes part computes the same
// values from the same inputs, so each algorithm here is fixed.
namespace NearbyCrypto {

// HKDF salt of the session key and additional data of every sealed body;
// never sent, the same on every device.
inline constexpr char label[] = "mirvane-nearby-v1";
inline constexpr qsizetype labelSize = sizeof(label) - 1;

// The largest image either side sends or accepts (10 MiB; that size itself is allowed).
inline constexpr qsizetype maxImageBytes = 10 * 1024 * 1024;

inline constexpr const char *identityFallbackKey = "nearby.identity.fallback";

using PrivateKey = crypto::P256PrivateKey;

// Where this run's identity came from.
enum class IdentitySource { keyring, fromSettings, created, unavailable };

struct IdentityLoad {
    std::optional<PrivateKey> key;   // none only when source is unavailable
    IdentitySource source = IdentitySource::unavailable;
    bool stored = false;             // the key is in the keyring
};

// The identity from the keyring account "nearby-identity". A stored key in
// the settings under "nearby.identity.fallback" is moved into the keyring
// and removed from the settings. A new key is made only when the keyring
// answers that it holds none (or holds bytes that are not a key); when the
// keyring cannot be read, no new identity replaces the stored one: the
// settings' key (if any) serves this run and stays where it is, else there
// is none. A private key is never written to the settings; when the keyring
// write fails the key lives for this run only.
IdentityLoad loadOrCreateIdentity(QSettings &defaults, Keychain &keychain);

// The same in two steps, for a caller that asks the keyring without waiting:
// the key that serves this run given the keyring's answer, and whether it
// must still be written there; then, once that write answered, the result.
struct IdentityChoice {
    IdentityLoad load;
    bool needsStoring = false;
};
IdentityChoice chooseIdentity(const SecretReadResult &stored, QSettings &defaults);
void identityStored(IdentityLoad &load, bool saved, QSettings &defaults);

// The 65-byte uncompressed public key.
QByteArray publicKeyData(const PrivateKey &key);

// 32 lowercase hexadecimal characters from 16 random bytes.
QString randomInstallID();

// The AES-256 key two devices share: HKDF-SHA256 over their ECDH secret,
// salt `label`, info "<smaller id>|<larger id>" (ordered by UTF-8 bytes).
NearbyResult<QByteArray> sessionKey(const PrivateKey &privateKey, QByteArrayView peerPublic, const QString &myID,
                                    const QString &peerID);

// The six-digit pairing code of two public keys; the same for either order.
QString sas(QByteArrayView first, QByteArrayView second);
// "123 456" for a six-character code; anything else unchanged.
QString formatted(const QString &code);

struct Sealed {
    QByteArray nonce;
    QByteArray ciphertext; // with the 16-byte tag appended
};
// A fresh random 12-byte nonce for a seal.
std::optional<QByteArray> randomNonce();
NearbyResult<Sealed> seal(QByteArrayView plaintext, QByteArrayView key, QByteArrayView nonce);
NearbyResult<QByteArray> open(QByteArrayView nonce, QByteArrayView ciphertext, QByteArrayView key);

// "2026-05-01T12:34:56Z".
QString internetDateTime(const QDateTime &time);
NearbyResult<QByteArray> encodeBody(const NearbyPayload &payload, const std::optional<QString> &name,
                                    const QDateTime &sentAt);
NearbyResult<NearbyPayload> decodeBody(QByteArrayView json);
// The clip a decoded body carries.
NearbyResult<NearbyPayload> payloadOf(const NearbyClipBody &body);

} // namespace NearbyCrypto

} // namespace mirvane
