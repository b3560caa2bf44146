/*
 * Checks key derivation, authenticated encryption, hashing, key agreement on two curves and strict
 * Base64 reading against known values. Fixed vectors show that the results agree with the
 * standards, which a round trip alone could not, since two matching mistakes would cancel out.
 * Other tests feed in wrong sizes, altered bytes and invalid points and expect a result without a
 * value. The hex and scalar helpers build the inputs, and the curve constants are shared by the
 * P-256 tests.
 */
#include "Support/Base64.h"
#include "Support/Crypto.h"
#include "TestSupport/TestMain.h"

#include <QTest>

using namespace mirvane;
using namespace mirvane::crypto;

namespace {

// fromHex skips characters that are not hex digits, so a typing mistake in a vector shows up as
// wrong or missing bytes and not as an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Builds a 32-byte big-endian number whose value sits in the last byte, so it suits values from 0
// to 255.
QByteArray scalar(int value)
{
    QByteArray raw(32, '\0');
    raw[31] = char(value);
    return raw;
}

// The P-256 base point G and 2G in X9.63 uncompressed form.
const char *kG = "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a7c0f9e162bc"
                 "e33576b315ececbb6406837bf51f5";
// Each point is 130 hex digits: the prefix 04, 64 digits of X and 64 of Y. Tests that cut out X
// count in digits on this text but in bytes after hex().
const char *k2G = "047cf27b188d034f7e8a52380304b51ac3c08969e277f21b35a60b48fc4766997807775510db8ed040293d9ac69f7430dbba7"
                  "dade63ce982299e04b79d227873d1";
// The group order n.
const char *kOrder = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

} // namespace

class CryptoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hkdfMatchesRfc5869_data()
    {
        QTest::addColumn<QByteArray>("ikm");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("okm");
        // SHA-256 yields 32 bytes at a time, so the 42 bytes asked for here take two rounds of
        // expansion, the second one cut short.
        QTest::newRow("case 1") << hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b") << hex("000102030405060708090a0b0c")
                                << hex("f0f1f2f3f4f5f6f7f8f9")
                                << hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
        // The 80-byte salt is longer than the 64-byte block of HMAC-SHA-256, so it has to be
        // hashed before it can serve as the key. The 82 bytes of output take three rounds.
        QTest::newRow("case 2, long inputs")
            << hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
                   "303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f")
            << hex("606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f"
                   "909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf")
            << hex("b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
                   "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
            << hex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
                   "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87");
        QTest::newRow("case 3, no salt, no info") << hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b") << QByteArray()
                                                  << QByteArray()
                                                  << hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                                                         "9d201395faa4b61a96c8");
    }
    void hkdfMatchesRfc5869()
    {
        QFETCH(QByteArray, ikm);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, okm);
        // The length asked for comes from the expected bytes, so a new row needs no separate
        // length column.
        const Result<QByteArray> derived = hkdfSha256(ikm, salt, info, okm.size());
        // The message argument can be evaluated even when the check passes, so error() is asked
        // for only when there is no value.
        QVERIFY2(derived.hasValue(), qPrintable(derived.hasValue() ? QString() : derived.error()));
        // Comparing as hex makes a mismatch readable in the test output.
        QCOMPARE(derived->toHex(), okm.toHex());
    }

    // The sealed column holds the ciphertext followed by a 16-byte tag. An empty plaintext
    // therefore still seals to 16 bytes, and one block of 16 seals to 32.
    void aesGcmMatchesPublishedVectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("nonce");
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<QByteArray>("aad");
        QTest::addColumn<QByteArray>("sealed");
        const QByteArray zeroKey(32, '\0');
        const QByteArray zeroNonce(12, '\0');
        QTest::newRow("test case 13, empty") << zeroKey << zeroNonce << QByteArray() << QByteArray()
                                             << hex("530f8afbc74536b9a963b4f1c4cb738b");
        QTest::newRow("test case 14, one zero block")
            << zeroKey << zeroNonce << QByteArray(16, '\0') << QByteArray()
            << hex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
        // The 60-byte plaintext is not a multiple of the 16-byte block. GCM adds no padding, so
        // the result is 60 + 16 = 76 bytes; the additional data is authenticated but takes up no
        // room in it.
        QTest::newRow("test case 16, with additional data")
            << hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308") << hex("cafebabefacedbaddecaf888")
            << hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
                   "b16aedf5aa0de657ba637b39")
            << hex("feedfacedeadbeeffeedfacedeadbeefabaddad2")
            << hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
                   "c5f61e6393ba7a0abcc9f662"
                   "76fc6ece0f4e1768cddf8853bb2d551b");
    }
    void aesGcmMatchesPublishedVectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, nonce);
        QFETCH(QByteArray, plaintext);
        QFETCH(QByteArray, aad);
        QFETCH(QByteArray, sealed);
        const Result<QByteArray> out = aesgcm::seal(key, nonce, plaintext, aad);
        QVERIFY(out.hasValue());
        QCOMPARE(out->toHex(), sealed.toHex());
        // Opening starts from the published bytes and not from the output above, so it is checked
        // independently of seal.
        const Result<QByteArray> back = aesgcm::open(key, nonce, sealed, aad);
        QVERIFY(back.hasValue());
        QCOMPARE(*back, plaintext);
    }

    void aesGcmRefusesAnyChange()
    {
        const QByteArray key(32, 'k');
        const QByteArray nonce(12, 'n');
        const QByteArray sealed = *aesgcm::seal(key, nonce, "attack at dawn", "label");
        // The 14 letters seal to 30 bytes. One bit is flipped in each of them in turn, so both the
        // ciphertext and the tag are shown to be protected.
        for (int i = 0; i < sealed.size(); ++i) {
            QByteArray changed = sealed;
            changed[i] = char(changed[i] ^ 0x01);
            QVERIFY(!aesgcm::open(key, nonce, changed, "label").hasValue());
        }
        // The label is not part of the sealed bytes, so whoever opens them must supply the same
        // one again.
        QVERIFY(!aesgcm::open(key, nonce, sealed, "other").hasValue());
        QVERIFY(!aesgcm::open(QByteArray(32, 'x'), nonce, sealed, "label").hasValue());
        QVERIFY(!aesgcm::open(key, QByteArray(12, 'm'), sealed, "label").hasValue());
        // Fifteen bytes cannot hold the 16-byte tag, so this input must be refused before a tag is
        // read from it.
        QVERIFY(!aesgcm::open(key, nonce, sealed.left(15), "label").hasValue());
        // A 16-byte key is valid for AES-128, but seal takes 32-byte keys and must not switch to
        // the weaker cipher by itself.
        QVERIFY(!aesgcm::seal(key.left(16), nonce, "x", {}).hasValue());
        QVERIFY(!aesgcm::seal(key, nonce.left(8), "x", {}).hasValue());
    }

    void sha256OfKnownInputs()
    {
        QCOMPARE(sha256("abc").toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(sha256(QByteArray()).toHex(),
                 QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    void randomBytesAreFreshEachTime()
    {
        const auto a = randomBytes(32);
        const auto b = randomBytes(32);
        QVERIFY(a && b);
        QCOMPARE(a->size(), 32);
        // Two equal draws of 256 random bits are too unlikely to matter, so equality here would
        // mean a broken source.
        QVERIFY(*a != *b);
    }

    void publicKeyIsComputedFromTheScalar()
    {
        const auto one = P256PrivateKey::fromRaw(scalar(1));
        const auto two = P256PrivateKey::fromRaw(scalar(2));
        QVERIFY(one && two);
        // Scalar 1 must give the base point itself and scalar 2 its double, which tests the
        // multiplication without a second implementation to compare with.
        QCOMPARE(one->publicKeyX963().toHex(), QByteArray(kG));
        QCOMPARE(two->publicKeyX963().toHex(), QByteArray(k2G));
        // The 31 leading zero bytes must survive; a number written in its shortest form would come
        // back as one byte.
        QCOMPARE(one->rawRepresentation(), scalar(1));
    }

    // Valid scalars run from 1 to n-1 and are exactly 32 bytes long. The order is the first value
    // too large, and the 31-byte and 33-byte rows are refused for their length.
    void privateScalarsOutsideTheGroupAreRefused_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("zero") << QByteArray(32, '\0');
        QTest::newRow("the order") << hex(kOrder);
        // This is above the order, whose second group of four bytes is zero.
        QTest::newRow("all ones") << QByteArray(32, '\xff');
        QTest::newRow("31 bytes") << QByteArray(31, '\x01');
        QTest::newRow("33 bytes") << QByteArray(33, '\x01');
        QTest::newRow("empty") << QByteArray();
    }
    void privateScalarsOutsideTheGroupAreRefused()
    {
        QFETCH(QByteArray, raw);
        QVERIFY(!P256PrivateKey::fromRaw(raw));
    }

    void theLargestScalarIsAccepted()
    {
        QByteArray nMinusOne = hex(kOrder);
        // The order ends in 51, so taking one away gives 50 and no borrow reaches the other bytes.
        nMinusOne[31] = char(nMinusOne[31] - 1);
        const auto key = P256PrivateKey::fromRaw(nMinusOne);
        QVERIFY(key);
        // (n-1)G = -G: same X, mirrored Y.
        QCOMPARE(key->publicKeyX963().mid(1, 32), hex(kG).mid(1, 32));
    }

    void generatedKeysRoundTrip()
    {
        const auto key = P256PrivateKey::generate();
        QVERIFY(key);
        // The key is rebuilt from its scalar alone, so an equal public key shows that the exported
        // form is complete.
        const auto again = P256PrivateKey::fromRaw(key->rawRepresentation());
        QVERIFY(again);
        QCOMPARE(again->publicKeyX963(), key->publicKeyX963());
        // One prefix byte plus two coordinates of 32 bytes.
        QCOMPARE(key->publicKeyX963().size(), 65);
        QVERIFY(P256PrivateKey::generate()->rawRepresentation() != key->rawRepresentation());
    }

    void publicKeysOtherThanUncompressedPointsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray offCurve = hex(kG);
        // For a given X the curve has just two Y values, Y and p - Y. Changing the last byte from
        // f5 to f4 gives neither, so the point is off the curve.
        offCurve[64] = char(offCurve[64] ^ 0x01);
        QByteArray hybrid6 = hex(kG);
        hybrid6[0] = 0x06; // Y of G is odd, so 07 would be its hybrid prefix
        QByteArray hybrid7 = hex(kG);
        hybrid7[0] = 0x07;
        QTest::newRow("off the curve") << offCurve;
        QTest::newRow("hybrid 06") << hybrid6;
        QTest::newRow("hybrid 07 (a valid hybrid encoding of G)") << hybrid7;
        // Y of G is odd, so 03 is the right prefix and this is a valid compressed form of G. It is
        // refused for its format, not for its point.
        QTest::newRow("compressed") << (QByteArray(1, '\x03') + hex(kG).mid(1, 32));
        QTest::newRow("infinity") << QByteArray(1, '\0');
        // The prefix is right but the last byte of Y is gone, so the length has to be checked
        // before the coordinates are read.
        QTest::newRow("64 bytes") << hex(kG).left(64);
        // Length and prefix are right here, so this row reaches the curve check: zero coordinates
        // do not satisfy the P-256 equation.
        QTest::newRow("zero coordinates") << (QByteArray(1, '\x04') + QByteArray(64, '\0'));
        QTest::newRow("empty") << QByteArray();
    }
    void publicKeysOtherThanUncompressedPointsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!P256PublicKey::fromX963(bytes).hasValue());
    }

    void keyAgreementIsSymmetric()
    {
        const auto a = P256PrivateKey::generate();
        const auto b = P256PrivateKey::generate();
        // Each public key goes through its byte form, as it would between two parties, so export
        // and import are covered too.
        const auto aPublic = P256PublicKey::fromX963(a->publicKeyX963());
        const auto bPublic = P256PublicKey::fromX963(b->publicKeyX963());
        QVERIFY(aPublic.hasValue() && bPublic.hasValue());
        const auto ab = a->sharedSecret(*bPublic);
        const auto ba = b->sharedSecret(*aPublic);
        QVERIFY(ab.hasValue() && ba.hasValue());
        // The secret is the X coordinate alone, padded to 32 bytes, and not a whole point.
        QCOMPARE(ab->size(), 32);
        QCOMPARE(*ab, *ba);
    }

    void keyAgreementOfKnownScalars()
    {
        // 1 × 2G = 2 × G: the secret is the X coordinate of 2G.
        const auto one = P256PrivateKey::fromRaw(scalar(1));
        const auto twoG = P256PublicKey::fromX963(hex(k2G));
        // Position 2 skips the digits of the prefix 04, and the 64 digits after it are X.
        QCOMPARE(one->sharedSecret(*twoG)->toHex(), QByteArray(k2G).mid(2, 64));
    }

    void x25519MatchesRfc7748()
    {
        // RFC 7748, section 6.1.
        const auto alice = X25519PrivateKey::fromRaw(hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
        const auto bob = X25519PrivateKey::fromRaw(hex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6"));
        QVERIFY(alice && bob);
        // The public keys are checked before the secret, so a failure shows which of the two steps
        // is wrong.
        QCOMPARE(alice->publicKeyRaw().toHex(),
                 QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
        QCOMPARE(bob->publicKeyRaw().toHex(),
                 QByteArray("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
        const QByteArray shared("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
        // Each side combines its own private key with the other's public key, and both must reach
        // the same published value.
        QCOMPARE(alice->sharedSecret(*X25519PublicKey::fromRaw(bob->publicKeyRaw()))->toHex(), shared);
        QCOMPARE(bob->sharedSecret(*X25519PublicKey::fromRaw(alice->publicKeyRaw()))->toHex(), shared);
    }

    void x25519RefusesWrongSizesAndSmallOrderPeers()
    {
        QVERIFY(!X25519PrivateKey::fromRaw(QByteArray(31, 'a')));
        QVERIFY(!X25519PublicKey::fromRaw(QByteArray(33, 'a')));
        const auto key = X25519PrivateKey::generate();
        QVERIFY(key);
        QVERIFY(X25519PrivateKey::generate()->publicKeyRaw() != key->publicKeyRaw());
        // The zero point has small order: its shared secret would be all zeros.
        const auto zero = X25519PublicKey::fromRaw(QByteArray(32, '\0'));
        // Reading this peer key succeeds and the refusal comes at the agreement, so callers must
        // check the result of sharedSecret as well.
        QVERIFY(zero);
        QVERIFY(!key->sharedSecret(*zero));
    }

    // Valid text has a length that is a multiple of four, uses the standard alphabet and carries
    // at most two pads, at the very end.
    void base64IsReadStrictly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << true << QByteArray();
        // Two letters carry 12 bits: 010000 010000 gives the byte 01000001, which is A, and four
        // spare zero bits.
        QTest::newRow("two pads") << u"QQ=="_qs << true << QByteArray("A");
        QTest::newRow("one pad") << u"QUI="_qs << true << QByteArray("AB");
        QTest::newRow("no pad") << u"QUJD"_qs << true << QByteArray("ABC");
        // Plus is 62 and slash is 63, so the bits 111110 111111 111110 111111 regroup into fb ff
        // bf.
        QTest::newRow("slash and plus") << u"+/+/"_qs << true << hex("fbffbf");
        QTest::newRow("missing padding") << u"QQ"_qs << false << QByteArray();
        QTest::newRow("too much padding") << u"QQ==="_qs << false << QByteArray();
        // The length is a multiple of four and both halves are valid alone, so this is caught by
        // the position of the pads.
        QTest::newRow("padding inside") << u"QQ==QUJD"_qs << false << QByteArray();
        // A single letter carries six bits, too few for one byte.
        QTest::newRow("three pads") << u"Q==="_qs << false << QByteArray();
        QTest::newRow("url alphabet") << u"-_-_"_qs << false << QByteArray();
        QTest::newRow("line break") << u"QUJD\nQUJD"_qs << false << QByteArray();
        QTest::newRow("space") << u"QU JD"_qs << false << QByteArray();
        // The length is right, so the character itself must be refused, though its code of e9
        // would fit into a byte.
        QTest::newRow("non-ASCII") << u"QUJ\u00e9"_qs << false << QByteArray();
        QTest::newRow("lone pad") << u"===="_qs << false << QByteArray();
    }
    void base64IsReadStrictly()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> decoded = base64::decodeStrict(QStringView(text));
        // This comes before the bytes are compared, so an unexpected refusal ends the test here
        // and an empty optional is not read.
        QCOMPARE(decoded.has_value(), valid);
        if (valid)
            QCOMPARE(*decoded, bytes);
    }
};

MIRVANE_TEST_GUILESS_MAIN(CryptoTest)
#include "CryptoTest.moc"
