#pragma once

#include "Support/Crypto.h"
#include "Support/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace mirvane {

class Keychain;

// The failures of team cryptography; they carry no user texts.
enum class TeamCryptoError { badKey, badWrappedKey, badCiphertext };

// Why a team cryptography operation failed: one of the TeamCryptoError
// cases, or the crypto library's own error (a failed verification included).
struct TeamCryptoFailure {
    std::optional<TeamCryptoError> error;
    QString libraryMessage;

    TeamCryptoFailure(TeamCryptoError e) : error(e) {}
    static TeamCryptoFailure library(QString message)
    {
        TeamCryptoFailure failure(TeamCryptoError::badKey);
        failure.error.reset();
        failure.libraryMessage = std::move(message);
        return failure;
    }

    bool is(TeamCryptoError e) const { return error == e; }
};

template <typename T>
using TeamCryptoResult = Expected<T, TeamCryptoFailure>;

// End-to-end encryption of team sharing. Each device has a long-term X25519
// key; a team key (32 random bytes per key version) is wrapped for each
// device with an ephemeral X25519 agreement, HKDF-SHA256 and AES-256-GCM, and
// every shared clip is sealed with AES-256-GCM under the team key, bound to
// the team id and key version. Every device of every platform computes the
// same bytes, so each format here is fixed.
namespace TeamCrypto {

// HKDF info of the wrapping key and the additional data of a wrapped key.
inline constexpr char wrapInfo[] = "Mirvane-wrap-v1";
// The first part of the additional data of every team clip.
inline constexpr char clipLabel[] = "Mirvane-clip-v1";
static_assert(sizeof(wrapInfo) - 1 == 15 && sizeof(clipLabel) - 1 == 15);

// A wrapped team key: ephemeral public key (32), nonce (12), encrypted key
// (32), tag (16).
inline constexpr qsizetype wrappedKeySize = 92;
inline constexpr qsizetype teamKeySize = 32;

using PrivateKey = crypto::X25519PrivateKey;

// A new random 32-byte team key; nothing when the system generator fails.
std::optional<QByteArray> newTeamKey();
// A new random 12-byte nonce.
std::optional<QByteArray> newNonce();

// The team key wrapped for the device whose raw X25519 public key is
// `recipientPublicKey` (32 bytes, else badKey), as standard Base64 of 92 bytes.
TeamCryptoResult<QString> wrap(QByteArrayView teamKey, QByteArrayView recipientPublicKey,
                               const PrivateKey &ephemeral, QByteArrayView nonce);
// The team key from a wrapped key text (badWrappedKey unless it is strict
// Base64 of exactly 92 bytes); a failed verification is the library's error.
TeamCryptoResult<QByteArray> unwrap(const QString &wrapped, const PrivateKey &key);

// clipLabel "|" team id "|" key version, in decimal.
QByteArray aad(qint64 teamID, qint64 keyVersion);

struct SealedClip {
    QString nonce;      // Base64 of 12 bytes
    QString ciphertext; // Base64 of the ciphertext followed by the 16-byte tag
};
TeamCryptoResult<SealedClip> seal(QByteArrayView plaintext, QByteArrayView teamKey, qint64 teamID,
                                  qint64 keyVersion, QByteArrayView nonce);
// badCiphertext when the ciphertext is not Base64 of at least 17 bytes or the
// nonce not Base64 of 12; a wrong key, team or version fails verification.
TeamCryptoResult<QByteArray> open(const QString &ciphertext, const QString &nonce, QByteArrayView teamKey,
                                  qint64 teamID, qint64 keyVersion);

// This device's X25519 key, in the keyring account "device-x25519".
//
// A new key is made only when the keyring answers that it holds none (or
// holds bytes that are not a key). When the keyring cannot be read, the
// operation fails and is tried again later: a new key then would replace the
// registered one and cut this device off from every team key wrapped for it.
// When storing a new key fails, it serves the rest of the run (and is stored
// by a later call), so every call of one run gives the same key.
class DeviceKeyStore {
public:
    explicit DeviceKeyStore(Keychain &keychain) : m_keychain(keychain) {}

    enum class Failure { keyringUnavailable, generatorFailed };
    Expected<PrivateKey, Failure> deviceKey();
    // Standard Base64 of the raw 32-byte public key (44 characters).
    Expected<QString, Failure> devicePublicKeyBase64();

private:
    Keychain &m_keychain;
    std::optional<PrivateKey> m_unsaved;
};

} // namespace TeamCrypto

} // namespace mirvane
