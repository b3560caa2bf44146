/*
 * Wraps OpenSSL for random bytes, SHA-256, HKDF, AES-256-GCM, key agreement on P-256 and X25519,
 * and Ed25519 signatures. Keys enter as raw bytes through factory functions that check them and
 * build an OpenSSL key; those for private keys also compute the public half, so both halves in an
 * object match. Key agreement for both curves runs through one shared helper. Failures come back
 * as an error text or an empty optional, except that a failing SHA-256 ends the program. OpenSSL
 * queues its errors per thread, so the queue is emptied after a failure is reported, lest a later
 * one pick up an old error.
 */
#include "Support/Crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace mirvane::crypto {

namespace {

// The free function is part of the type, so the smart pointers below store nothing besides the
// pointer itself.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T *p) const
    {
        Free(p);
    }
};

using BnPointer = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BnCtxPointer = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using CipherCtxPointer = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using EcGroupPointer = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using EcPointPointer = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using MdCtxPointer = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using KdfPointer = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF_free>>;
using KdfCtxPointer = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX_free>>;
using ParamBldPointer = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamsPointer = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using PkeyCtxPointer = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;

// Names the same curve as the NID in p256Group(); the two must stay in step, since points are
// computed with one and keys are built with the other.
constexpr const char *kCurveName = SN_X9_62_prime256v1;
// One format byte, 0x04, then 32 bytes each for x and y: 1 + 32 + 32 = 65.
constexpr qsizetype kX963Size = 65;

// OpenSSL's last error as text, clearing its queue; `what` when it has none.
QString lastError(const char *what)
{
    // One failure can queue several errors. The newest is reported and the rest are dropped with
    // it.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return QString::fromLatin1(what);
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLatin1(buffer);
}

// The pointer may be null for an empty view, which is why several callers skip the OpenSSL call
// when there is no data.
const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// The non-const data() detaches a shared array, so writing here does not change other copies. The
// pointer holds until the array is resized.
unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

// Null when OpenSSL cannot provide the curve; callers check for that.
EcGroupPointer p256Group()
{
    return EcGroupPointer(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
}

// An EVP key from the parts OpenSSL's EC key management takes.
PkeyPointer makeKey(const BIGNUM *privateScalar, QByteArrayView publicX963)
{
    // Without a private scalar the result is a public key only. Null means failure and leaves the
    // error in OpenSSL's queue for the caller to report or clear.
    ParamBldPointer builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0)
        || !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicX963.data(),
                                             size_t(publicX963.size()))
        || (privateScalar && !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, privateScalar)))
        return nullptr;
    // Until this call the builder only points to the caller's scalar and public bytes; here they
    // are copied into the parameters.
    ParamsPointer params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyCtxPointer context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0)
        return nullptr;
    EVP_PKEY *key = nullptr;
    // The selection has to match the parts pushed above: a key pair with a scalar, a public key
    // without one.
    if (EVP_PKEY_fromdata(context.get(), &key, privateScalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get())
        <= 0)
        return nullptr;
    return PkeyPointer(key);
}

// Key agreement between our key and the peer's, with OpenSSL's checks (a
// small-order X25519 peer key fails).
Result<QByteArray> deriveSecret(EVP_PKEY *own, EVP_PKEY *peer)
{
    PkeyCtxPointer context(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    size_t length = 0;
    // The last argument of set_peer_ex asks OpenSSL to validate the peer's key. The derive call
    // without a buffer only reports the size needed.
    if (!context || EVP_PKEY_derive_init(context.get()) <= 0
        || EVP_PKEY_derive_set_peer_ex(context.get(), peer, 1) <= 0
        || EVP_PKEY_derive(context.get(), nullptr, &length) <= 0)
        return lastError("key agreement failed");
    QByteArray secret(qsizetype(length), Qt::Uninitialized);
    if (EVP_PKEY_derive(context.get(), bytes(secret), &length) <= 0)
        return lastError("key agreement failed");
    // The first call gives an upper bound, and the second sets the length really written. The
    // result is the raw shared secret, not yet passed through a key derivation.
    secret.resize(qsizetype(length));
    return secret;
}

} // namespace

// Drops one reference; OpenSSL frees the key with the last one.
void PkeyDeleter::operator()(EVP_PKEY *key) const
{
    EVP_PKEY_free(key);
}

// Gives exactly `count` bytes or nothing. A count of 0 yields an empty array rather than a
// failure, and a count must fit an int, which is what RAND_bytes takes.
std::optional<QByteArray> randomBytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(bytes(out), int(count)) != 1) {
        // The caller learns only that it failed, so the queued error is cleared here.
        ERR_clear_error();
        return std::nullopt;
    }
    return out;
}

// Hashes data held in one piece. It has no error result: the caller gets 32 bytes or the program
// ends.
QByteArray sha256(QByteArrayView data)
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), bytes(digest), &length, EVP_sha256(), nullptr) != 1
        || length != 32)
        qFatal("SHA-256 is not available in this OpenSSL");
    return digest;
}

// Keeps the OpenSSL context behind the pointer that Sha256 holds.
struct Sha256::Context {
    MdCtxPointer md{EVP_MD_CTX_new()};
};

// Leaves the digest started, so addData() and result() can be called at once.
Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    if (!m_context->md || EVP_DigestInit_ex(m_context->md.get(), EVP_sha256(), nullptr) != 1)
        qFatal("SHA-256 is not available in this OpenSSL");
}

// Defined here because deleting the context needs its complete type.
Sha256::~Sha256() = default;

// How the data is cut makes no difference: "ab" then "c" hashes like "abc". Empty pieces are
// skipped, so no null pointer is handed over.
void Sha256::addData(QByteArrayView data)
{
    if (!data.isEmpty() && EVP_DigestUpdate(m_context->md.get(), data.data(), size_t(data.size())) != 1)
        qFatal("SHA-256 is not available in this OpenSSL");
}

// Finalising uses up the digest, so it is started again for the next message. A second call
// without new data returns the hash of empty input, not the previous digest.
QByteArray Sha256::result()
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->md.get(), bytes(digest), &length) != 1 || length != 32
        || EVP_DigestInit_ex(m_context->md.get(), EVP_sha256(), nullptr) != 1)
        qFatal("SHA-256 is not available in this OpenSSL");
    return digest;
}

// Runs both HKDF steps, extract and expand. With SHA-256 the output can be at most 255 * 32 = 8160
// bytes; a longer request fails in the derive call.
Result<QByteArray> hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, qsizetype length)
{
    KdfPointer kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    KdfCtxPointer context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context)
        return lastError("HKDF is not available");

    // A writable array, since the parameter constructor takes a non-const pointer. The parameters
    // point to this array and to the caller's views without copying, so all of them must last
    // until the derive call.
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char *>(inputKey.data()),
                                                    size_t(inputKey.size()));
    // Left out when empty: OpenSSL then uses the RFC's zero salt and no info.
    if (!salt.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.data()),
                                                        size_t(salt.size()));
    if (!info.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(info.data()),
                                                        size_t(info.size()));
    // The marker goes right after the last entry used: index 2 without salt and info, index 4 with
    // both.
    params[n] = OSSL_PARAM_construct_end();

    QByteArray out(length, Qt::Uninitialized);
    if (EVP_KDF_derive(context.get(), bytes(out), size_t(length), params) <= 0)
        return lastError("HKDF failed");
    return out;
}

namespace aesgcm {

namespace {

// Does the setup shared by seal() and open(): checks the sizes, sets key and nonce and feeds in
// the additional data. The returned context is ready for the text itself; on null, `error` says
// why.
CipherCtxPointer startCipher(bool encrypt, QByteArrayView key, QByteArrayView nonce, QByteArrayView aad,
                             QString &error)
{
    // OpenSSL gets key and nonce as bare pointers and reads as many bytes as it expects, so a
    // shorter view would be read past its end.
    if (key.size() != keySize) {
        error = QStringLiteral("AES-256-GCM needs a 32-byte key");
        return nullptr;
    }
    if (nonce.size() != nonceSize) {
        error = QStringLiteral("AES-256-GCM needs a 12-byte nonce");
        return nullptr;
    }
    CipherCtxPointer context(EVP_CIPHER_CTX_new());
    // Both functions have the same signature, so one setup serves both directions.
    const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    int outLength = 0;
    // The order matters: choose the cipher, set the nonce length, then give key and nonce.
    // Additional data goes in before the text, and the null output means it is authenticated but
    // not encrypted.
    if (!context || init(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceSize), nullptr) != 1
        || init(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1
        || (!aad.isEmpty()
            && EVP_CipherUpdate(context.get(), nullptr, &outLength, bytes(aad), int(aad.size())) != 1)) {
        error = lastError("AES-GCM setup failed");
        return nullptr;
    }
    return context;
}

} // namespace

// Returns the ciphertext followed by the tag. The nonce is not included, so the caller must keep
// it for open(), and it must not be used twice with the same key.
Result<QByteArray> seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView aad)
{
    QString error;
    CipherCtxPointer context = startCipher(true, key, nonce, aad, error);
    if (!context)
        return error;
    QByteArray out(plaintext.size() + tagSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    // GCM ciphertext is as long as the plaintext, so the tag starts at plaintext.size(), and it
    // can be read only after the final step. Empty plaintext skips the update and gives a tag
    // alone, which still covers the additional data.
    if ((!plaintext.isEmpty()
         && EVP_EncryptUpdate(context.get(), bytes(out), &written, bytes(plaintext), int(plaintext.size())) != 1)
        || EVP_EncryptFinal_ex(context.get(), bytes(out) + written, &finalWritten) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize),
                               bytes(out) + plaintext.size())
            != 1)
        return lastError("AES-GCM encryption failed");
    return out;
}

// Reverses seal(): key, nonce and additional data must be the same as there, or authentication
// fails.
Result<QByteArray> open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed, QByteArrayView aad)
{
    // Checked first, because the split below subtracts the tag size. Input of exactly that size is
    // valid and opens to an empty text.
    if (sealed.size() < tagSize)
        return QStringLiteral("AES-GCM input is shorter than its tag");
    QString error;
    CipherCtxPointer context = startCipher(false, key, nonce, aad, error);
    if (!context)
        return error;
    const QByteArrayView ciphertext = sealed.first(sealed.size() - tagSize);
    // Copied because the control call takes a non-const pointer.
    QByteArray tag = sealed.last(tagSize).toByteArray();
    // Holds decrypted but unverified bytes until the final step succeeds, and is returned only
    // after that.
    QByteArray out(ciphertext.size(), Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    // The expected tag must be set before the final step, which compares it with the computed one.
    if ((!ciphertext.isEmpty()
         && EVP_DecryptUpdate(context.get(), bytes(out), &written, bytes(ciphertext), int(ciphertext.size())) != 1)
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), tag.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), bytes(out) + written, &finalWritten) != 1) {
        // A wrong key, a wrong nonce and changed data all end here with the same message.
        ERR_clear_error();
        return QStringLiteral("AES-GCM authentication failed");
    }
    return out;
}

} // namespace aesgcm

// --- P-256 -----------------------------------------------------------------

P256PublicKey::P256PublicKey(PkeyPointer key, QByteArray x963)
    : m_key(std::move(key)), m_x963(std::move(x963))
{
}

// Accepts a peer's key only if it is a point on the curve, then builds a key without a private
// half.
Result<P256PublicKey> P256PublicKey::fromX963(QByteArrayView data)
{
    // Only the uncompressed form; OpenSSL would also take the compressed and
    // hybrid ones, which no peer sends.
    if (data.size() != kX963Size || data[0] != 0x04)
        return QStringLiteral("not an uncompressed P-256 public key");
    EcGroupPointer group = p256Group();
    EcPointPointer point(group ? EC_POINT_new(group.get()) : nullptr);
    // Decoding fails when x and y do not satisfy the curve equation.
    if (!point || EC_POINT_oct2point(group.get(), point.get(), bytes(data), size_t(data.size()), nullptr) != 1)
        return lastError("not a point on P-256");
    PkeyPointer key = makeKey(nullptr, data);
    if (!key)
        return lastError("not a valid P-256 public key");
    return P256PublicKey(std::move(key), data.toByteArray());
}

// Stores the parts without checking that they belong together; fromRaw() computes them from one
// scalar.
P256PrivateKey::P256PrivateKey(PkeyPointer key, QByteArray raw, QByteArray publicX963)
    : m_key(std::move(key)), m_raw(std::move(raw)), m_publicX963(std::move(publicX963))
{
}

// Lets OpenSSL create a key, takes only its scalar and rebuilds the key through fromRaw().
std::optional<P256PrivateKey> P256PrivateKey::generate()
{
    PkeyPointer generated(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurveName));
    BIGNUM *scalar = nullptr;
    if (!generated || EVP_PKEY_get_bn_param(generated.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    // OpenSSL allocated the number for the caller. This owner frees it and wipes its memory on
    // each path out.
    BnPointer owned(scalar);
    QByteArray raw(rawSize, Qt::Uninitialized);
    // Padded with leading zeros to the full size: a scalar with a zero first byte would otherwise
    // come out as 31 bytes and be refused by fromRaw().
    if (BN_bn2binpad(owned.get(), bytes(raw), int(rawSize)) != int(rawSize))
        return std::nullopt;
    // One path for every key: the public half is always computed here.
    return fromRaw(raw);
}

// Reads the scalar as a big-endian number. Wrong length, a value out of range and an OpenSSL
// failure all give an empty optional.
std::optional<P256PrivateKey> P256PrivateKey::fromRaw(QByteArrayView scalar)
{
    if (scalar.size() != rawSize)
        return std::nullopt;
    EcGroupPointer group = p256Group();
    BnPointer d(BN_bin2bn(bytes(scalar), int(scalar.size()), nullptr));
    BnCtxPointer bnContext(BN_CTX_new());
    if (!group || !d || !bnContext)
        return std::nullopt;
    // The scalar must lie in [1, n-1].
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return std::nullopt;

    EcPointPointer publicPoint(EC_POINT_new(group.get()));
    QByteArray publicX963(kX963Size, Qt::Uninitialized);
    // The scalar is passed as the factor of the curve's generator, so the result is the public
    // point; the two nulls leave out a second term. The point is then written in the 65-byte form
    // that P256PublicKey::fromX963() takes.
    if (!publicPoint
        || EC_POINT_mul(group.get(), publicPoint.get(), d.get(), nullptr, nullptr, bnContext.get()) != 1
        || EC_POINT_point2oct(group.get(), publicPoint.get(), POINT_CONVERSION_UNCOMPRESSED, bytes(publicX963),
                              size_t(kX963Size), bnContext.get())
            != size_t(kX963Size)) {
        ERR_clear_error();
        return std::nullopt;
    }
    PkeyPointer key = makeKey(d.get(), publicX963);
    if (!key) {
        ERR_clear_error();
        return std::nullopt;
    }
    // Keeps its own copy of the scalar, so the caller's view need not outlive this call.
    return P256PrivateKey(std::move(key), scalar.toByteArray(), std::move(publicX963));
}

// Gives the x coordinate of the shared point; both sides get the same bytes from their own private
// and the other's public key.
Result<QByteArray> P256PrivateKey::sharedSecret(const P256PublicKey &peer) const
{
    return deriveSecret(m_key.get(), peer.handle());
}

// --- X25519 ----------------------------------------------------------------

X25519PublicKey::X25519PublicKey(PkeyPointer key, QByteArray raw) : m_key(std::move(key)), m_raw(std::move(raw)) {}

// Checks the length alone; a key that leads to no usable secret shows up only in sharedSecret().
Result<X25519PublicKey> X25519PublicKey::fromRaw(QByteArrayView data)
{
    if (data.size() != rawSize)
        return QStringLiteral("an X25519 public key is 32 bytes");
    PkeyPointer key(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(data), size_t(data.size())));
    if (!key)
        return lastError("not a valid X25519 public key");
    return X25519PublicKey(std::move(key), data.toByteArray());
}

X25519PrivateKey::X25519PrivateKey(PkeyPointer key, QByteArray raw, QByteArray publicRaw)
    : m_key(std::move(key)), m_raw(std::move(raw)), m_publicRaw(std::move(publicRaw))
{
}

// Any 32 bytes make an X25519 private key, so random bytes serve directly, with no range check as
// for P-256.
std::optional<X25519PrivateKey> X25519PrivateKey::generate()
{
    const std::optional<QByteArray> raw = randomBytes(rawSize);
    if (!raw)
        return std::nullopt;
    return fromRaw(*raw);
}

std::optional<X25519PrivateKey> X25519PrivateKey::fromRaw(QByteArrayView data)
{
    if (data.size() != rawSize)
        return std::nullopt;
    PkeyPointer key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(data), size_t(data.size())));
    QByteArray publicRaw(rawSize, Qt::Uninitialized);
    // Holds the buffer's capacity before the call and the number of bytes written after it.
    size_t length = size_t(rawSize);
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), bytes(publicRaw), &length) != 1 || length != size_t(rawSize)) {
        ERR_clear_error();
        return std::nullopt;
    }
    return X25519PrivateKey(std::move(key), data.toByteArray(), std::move(publicRaw));
}

Result<QByteArray> X25519PrivateKey::sharedSecret(const X25519PublicKey &peer) const
{
    return deriveSecret(m_key.get(), peer.handle());
}

// --- Ed25519 ---------------------------------------------------------------

Ed25519PublicKey::Ed25519PublicKey(PkeyPointer key, QByteArray raw)
    : m_key(std::move(key)), m_raw(std::move(raw))
{
}

Result<Ed25519PublicKey> Ed25519PublicKey::fromRaw(QByteArrayView data)
{
    if (data.size() != rawSize)
        return QStringLiteral("an Ed25519 public key is 32 bytes");
    PkeyPointer key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(data), size_t(data.size())));
    if (!key)
        return lastError("not a valid Ed25519 public key");
    return Ed25519PublicKey(std::move(key), data.toByteArray());
}

// A wrong length, a failed setup and a signature that does not match all give false; the caller
// cannot tell them apart.
bool Ed25519PublicKey::isValidSignature(QByteArrayView signature, QByteArrayView message) const
{
    if (signature.size() != signatureSize)
        return false;
    MdCtxPointer context(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no digest is named, and the whole
    // message goes in one call.
    const bool valid = context && EVP_DigestVerifyInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr,
                                                          m_key.get(), nullptr) == 1
        && EVP_DigestVerify(context.get(), bytes(signature), size_t(signature.size()), bytes(message),
                            size_t(message.size()))
            == 1;
    // A mismatch is an ordinary answer here, but it can leave an error queued, which a later
    // lastError() would report as its own.
    ERR_clear_error();
    return valid;
}

Ed25519PrivateKey::Ed25519PrivateKey(PkeyPointer key, QByteArray raw, QByteArray publicRaw)
    : m_key(std::move(key)), m_raw(std::move(raw)), m_publicRaw(std::move(publicRaw))
{
}

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::generate()
{
    const std::optional<QByteArray> raw = randomBytes(rawSize);
    if (!raw)
        return std::nullopt;
    return fromRaw(*raw);
}

// Takes the 32-byte seed, from which OpenSSL derives the signing key and the public key. The seed
// is what is stored as the raw form.
std::optional<Ed25519PrivateKey> Ed25519PrivateKey::fromRaw(QByteArrayView seed)
{
    if (seed.size() != rawSize)
        return std::nullopt;
    PkeyPointer key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed), size_t(seed.size())));
    QByteArray publicRaw(rawSize, Qt::Uninitialized);
    size_t length = size_t(rawSize);
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), bytes(publicRaw), &length) != 1 || length != size_t(rawSize)) {
        ERR_clear_error();
        return std::nullopt;
    }
    return Ed25519PrivateKey(std::move(key), seed.toByteArray(), std::move(publicRaw));
}

// Ed25519 uses no random numbers when signing, so the same key and message give the same signature
// each time.
Result<QByteArray> Ed25519PrivateKey::signature(QByteArrayView message) const
{
    MdCtxPointer context(EVP_MD_CTX_new());
    QByteArray out(Ed25519PublicKey::signatureSize, Qt::Uninitialized);
    // Passes the capacity in and receives the length written; a result of another size counts as a
    // failure.
    size_t length = size_t(out.size());
    if (!context || EVP_DigestSignInit_ex(context.get(), nullptr, nullptr, nullptr, nullptr, m_key.get(), nullptr) != 1
        || EVP_DigestSign(context.get(), bytes(out), &length, bytes(message), size_t(message.size())) != 1
        || length != size_t(out.size()))
        return lastError("Ed25519 signing failed");
    return out;
}

} // namespace mirvane::crypto
