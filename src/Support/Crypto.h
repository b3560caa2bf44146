#pragma once

#include "Support/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

using EVP_PKEY = struct evp_pkey_st;

// Small owning wrappers over OpenSSL 3's libcrypto for the program's
// cryptography: SHA-256, HKDF-SHA256, AES-256-GCM, P-256 and X25519 key
// agreement, Ed25519 signatures and secure random bytes. Nothing here implements a primitive itself. Failures
// come back as OpenSSL's own error text.
namespace mirvane::crypto {

template <typename T>
using Result = Expected<T, QString>;

// Bytes from the system's cryptographically secure generator; nothing when
// it reports failure.
std::optional<QByteArray> randomBytes(qsizetype count);

// The 32-byte SHA-256 digest.
QByteArray sha256(QByteArrayView data);

// SHA-256 over data that arrives in pieces (a download, a file read in
// chunks), so it never has to be held whole.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(QByteArrayView data);
    // The 32-byte digest of everything added; the hash starts over after it.
    QByteArray result();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// HKDF (RFC 5869) over SHA-256. An empty salt stands for the hash length of
// zero bytes, as the RFC says.
Result<QByteArray> hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, qsizetype length);

// AES-256-GCM with a 16-byte tag.
namespace aesgcm {
inline constexpr qsizetype keySize = 32;
inline constexpr qsizetype nonceSize = 12;
inline constexpr qsizetype tagSize = 16;

// The ciphertext (as long as the plaintext) followed by the tag. The key
// must be 32 bytes and the nonce 12; never use a nonce twice under one key.
Result<QByteArray> seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView aad);
// The plaintext of ciphertext-with-tag, or an error when the tag does not
// verify (nothing of an unverified text is returned).
Result<QByteArray> open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed, QByteArrayView aad);
} // namespace aesgcm

struct PkeyDeleter {
    void operator()(EVP_PKEY *key) const;
};
using PkeyPointer = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// A P-256 (secp256r1) public key.
class P256PublicKey {
public:
    // Reads the 65-byte X9.63 uncompressed form (04, X, Y). Compressed and
    // hybrid (06/07) forms, other lengths and points off the curve are refused.
    static Result<P256PublicKey> fromX963(QByteArrayView bytes);

    // The 65-byte X9.63 uncompressed form.
    const QByteArray &x963() const { return m_x963; }
    EVP_PKEY *handle() const { return m_key.get(); }

private:
    P256PublicKey(PkeyPointer key, QByteArray x963);

    std::shared_ptr<EVP_PKEY> m_key;
    QByteArray m_x963;
};

// A P-256 private key for key agreement.
class P256PrivateKey {
public:
    static constexpr qsizetype rawSize = 32;

    // A new random key; nothing when the generator fails.
    static std::optional<P256PrivateKey> generate();
    // The key with this private scalar: 32 bytes, big-endian, greater than
    // zero and below the group order. The public key is computed from it.
    static std::optional<P256PrivateKey> fromRaw(QByteArrayView scalar);

    // The 32-byte big-endian private scalar.
    const QByteArray &rawRepresentation() const { return m_raw; }
    // The public key in X9.63 uncompressed form (65 bytes).
    const QByteArray &publicKeyX963() const { return m_publicX963; }

    // ECDH: the 32-byte X coordinate of the shared point.
    Result<QByteArray> sharedSecret(const P256PublicKey &peer) const;

private:
    P256PrivateKey(PkeyPointer key, QByteArray raw, QByteArray publicX963);

    std::shared_ptr<EVP_PKEY> m_key;
    QByteArray m_raw;
    QByteArray m_publicX963;
};

// An X25519 (RFC 7748) public key: any 32 bytes.
class X25519PublicKey {
public:
    static constexpr qsizetype rawSize = 32;

    // Refuses anything but 32 bytes.
    static Result<X25519PublicKey> fromRaw(QByteArrayView bytes);

    const QByteArray &rawRepresentation() const { return m_raw; }
    EVP_PKEY *handle() const { return m_key.get(); }

private:
    X25519PublicKey(PkeyPointer key, QByteArray raw);

    std::shared_ptr<EVP_PKEY> m_key;
    QByteArray m_raw;
};

// An X25519 private key for key agreement.
class X25519PrivateKey {
public:
    static constexpr qsizetype rawSize = 32;

    // A new random key; nothing when the generator fails.
    static std::optional<X25519PrivateKey> generate();
    // The key with these 32 raw bytes (RFC 7748 clamps them when used).
    static std::optional<X25519PrivateKey> fromRaw(QByteArrayView bytes);

    const QByteArray &rawRepresentation() const { return m_raw; }
    // The 32-byte raw public key.
    const QByteArray &publicKeyRaw() const { return m_publicRaw; }

    // The 32-byte X25519 shared secret. Fails for a peer key of small order,
    // whose secret would be all zeros.
    Result<QByteArray> sharedSecret(const X25519PublicKey &peer) const;

private:
    X25519PrivateKey(PkeyPointer key, QByteArray raw, QByteArray publicRaw);

    std::shared_ptr<EVP_PKEY> m_key;
    QByteArray m_raw;
    QByteArray m_publicRaw;
};

// An Ed25519 (RFC 8032) public key, for checking signatures.
class Ed25519PublicKey {
public:
    static constexpr qsizetype rawSize = 32;
    static constexpr qsizetype signatureSize = 64;

    // Refuses anything but 32 bytes that OpenSSL takes as a key.
    static Result<Ed25519PublicKey> fromRaw(QByteArrayView bytes);

    const QByteArray &rawRepresentation() const { return m_raw; }
    // Whether signature (64 bytes) is a valid signature of message under this key.
    bool isValidSignature(QByteArrayView signature, QByteArrayView message) const;

private:
    Ed25519PublicKey(PkeyPointer key, QByteArray raw);

    std::shared_ptr<EVP_PKEY> m_key;
    QByteArray m_raw;
};

// An Ed25519 private key, for making signatures (release signing, tests).
class Ed25519PrivateKey {
public:
    static constexpr qsizetype rawSize = 32;

    // A new random key; nothing when the generator fails.
    static std::optional<Ed25519PrivateKey> generate();
    // The key with this 32-byte seed.
    static std::optional<Ed25519PrivateKey> fromRaw(QByteArrayView seed);

    const QByteArray &rawRepresentation() const { return m_raw; }
    // The 32-byte raw public key.
    const QByteArray &publicKeyRaw() const { return m_publicRaw; }
    // The 64-byte signature of message.
    Result<QByteArray> signature(QByteArrayView message) const;

private:
    Ed25519PrivateKey(PkeyPointer key, QByteArray raw, QByteArray publicRaw);

    std::shared_ptr<EVP_PKEY> m_key;
    QByteArray m_raw;
    QByteArray m_publicRaw;
};

} // namespace mirvane::crypto
