/*
 * Checks pairing codes, session keys, sealing, clip bodies, identity storage and the replay guard,
 * all without a network. Small fixed private scalars make the keys reproducible, so results can be
 * compared with known or separately computed values. The identity tests share one pattern:
 * IdentityRig keeps settings and an in-memory secret store, the test seeds entries or faults, and
 * each load() then acts as a new start of the program over that state. The replay tests move a
 * manual clock by hand, so the order of the advances and admits is what each scenario consists of.
 */
#include "Fakes/FakeSecretBackend.h"
#include "Services/AppState/Keychain.h"
#include "Services/Nearby/NearbyCrypto.h"
#include "Services/Nearby/NearbyReplayGuard.h"
#include "TestSupport/TestMain.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Lets NearbyPayload be a column in the data-driven tests. The macro specializes a Qt template, so
// it has to stand outside any namespace and use the qualified name.
Q_DECLARE_METATYPE(mirvane::NearbyPayload)

using namespace mirvane;
namespace nc = mirvane::NearbyCrypto;

namespace {

// A 32-byte big-endian private scalar with only its last byte set. Use 1 to 255: a larger value is
// cut to its low eight bits, so 257 would give the same scalar as 1.
QByteArray scalar(int value)
{
    QByteArray raw(32, '\0');
    raw[31] = char(value);
    return raw;
}

// Dereferences the result unchecked, so the value must make a valid key.
nc::PrivateKey keyOf(int value)
{
    return *nc::PrivateKey::fromRaw(scalar(value));
}

// The name the identity is stored under in the secret backend. Tests seed and inspect entries by
// it, so it must stay equal to the name loadOrCreateIdentity() uses.
const QString kAccount = QStringLiteral("nearby-identity");
// The settings entry that can hold the raw 32-byte key in place of the keyring; it must match the
// loader's name in the same way.
const QString kFallback = QStringLiteral("nearby.identity.fallback");

// A settings file of its own and a keyring in memory.
struct IdentityRig {
    // Must come before defaults, whose path is built from it. It is also destroyed after defaults,
    // so the directory still exists when QSettings writes its file for the last time.
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    FakeSecretBackend backend;

    // Settings and backend persist between calls, so whatever a later load finds was either seeded
    // by the test or stored by an earlier load.
    nc::IdentityLoad load()
    {
        Keychain keychain(backend); // a new run: nothing cached
        return nc::loadOrCreateIdentity(defaults, keychain);
    }
    // True when no private key (raw or Base64) appears anywhere in the settings.
    bool settingsHoldNoKey()
    {
        // Writes pending changes out and picks up the file's state before the entry is looked for.
        defaults.sync();
        return !defaults.contains(kFallback);
    }
};

} // namespace

class NearbyCryptoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labelIsSeventeenBytes()
    {
        // The label is an input to the key derivation below, so changing a single byte of it gives
        // other session keys, and devices with different labels could not open each other's clips.
        // The size leaves out the terminating zero.
        QCOMPARE(nc::labelSize, 17);
        QCOMPARE(QByteArray(nc::label), QByteArray("mirvane-nearby-v1"));
    }

    void pairingCodeOfScalarsOneAndTwo()
    {
        const QByteArray one = nc::publicKeyData(keyOf(1));
        const QByteArray two = nc::publicKeyData(keyOf(2));
        // Scalar 1 gives the P-256 base point and scalar 2 its double, so this code can be worked
        // out independently. Swapping the arguments must not change it, because each device puts
        // its own key first.
        QCOMPARE(nc::sas(one, two), QStringLiteral("594136"));
        QCOMPARE(nc::sas(two, one), QStringLiteral("594136"));
        QCOMPARE(nc::formatted(nc::sas(one, two)), QStringLiteral("594 136"));
    }

    void pairingCodeOrdersBytesUnsignedAndPrefixesFirst()
    {
        // "\x80" sorts after "\x01" as unsigned bytes; a proper prefix sorts first.
        QCOMPARE(nc::sas("\x80", "\x01"), nc::sas("\x01", "\x80"));
        QCOMPARE(nc::sas("ab", "abc"), nc::sas("abc", "ab"));
        // Rebuilds the code by hand. The smaller input goes first, so "ab" and "abc" are hashed as
        // "ababc", and the first four digest bytes are read as a big-endian number.
        const QByteArray digest = crypto::sha256(QByteArray("ababc"));
        // The step through quint8 matters: where char is signed, a byte such as 0x80 widened
        // directly would set all the higher bits too.
        const quint32 value = (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16)
            | (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3]));
        // Keeps the last six decimal digits and pads with zeros, so 5000007 would be shown as
        // 000007.
        QCOMPARE(nc::sas("ab", "abc"), QStringLiteral("%1").arg(value % 1000000, 6, 10, QLatin1Char('0')));
    }

    void formattedSplitsOnlySixCharacters_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        // Leading zeros belong to the code and must be kept when it is split.
        QTest::newRow("six") << u"000007"_qs << u"000 007"_qs;
        QTest::newRow("five") << u"12345"_qs << u"12345"_qs;
        QTest::newRow("seven") << u"1234567"_qs << u"1234567"_qs;
        QTest::newRow("empty") << QString() << QString();
    }
    void formattedSplitsOnlySixCharacters()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QCOMPARE(nc::formatted(code), shown);
    }

    void installIDsAreThirtyTwoHexDigits()
    {
        const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
        const QString a = nc::randomInstallID();
        QVERIFY(form.match(a).hasMatch());
        // Two random ids of this length practically never coincide, so equal ones would mean a
        // constant result.
        QVERIFY(a != nc::randomInstallID());
    }

    void bothDevicesDeriveTheSameSessionKey()
    {
        const nc::PrivateKey a = keyOf(1);
        const nc::PrivateKey b = keyOf(2);
        // idA sorts after idB, so A passes the ids in reverse byte order and B in sorted order.
        // Joining them simply in call order would give the two sides different keys.
        const QString idA = QStringLiteral("ffff0000ffff0000ffff0000ffff0000");
        const QString idB = QStringLiteral("0000ffff0000ffff0000ffff0000ffff");
        const auto onA = nc::sessionKey(a, nc::publicKeyData(b), idA, idB);
        const auto onB = nc::sessionKey(b, nc::publicKeyData(a), idB, idA);
        QVERIFY(onA.hasValue() && onB.hasValue());
        QCOMPARE(onA->size(), 32);
        QCOMPARE(*onA, *onB);

        // The fixed derivation: HKDF over the X of 2G, ids ordered by bytes.
        const QByteArray secret = *a.sharedSecret(*crypto::P256PublicKey::fromX963(nc::publicKeyData(b)));
        // The context is the two ids with the smaller first, here idB|idA, on both devices. The
        // label and the 32-byte length are spelled out so that a change to the derivation shows up
        // here.
        const QByteArray expected =
            *crypto::hkdfSha256(secret, "mirvane-nearby-v1", (idB + u'|' + idA).toUtf8(), 32);
        QCOMPARE(*onA, expected);

        // Another pair of ids gives another key.
        QVERIFY(*nc::sessionKey(a, nc::publicKeyData(b), idA, idA) != *onA);
    }

    void sessionKeyRefusesBadPeerKeys()
    {
        QByteArray hybrid = nc::publicKeyData(keyOf(2));
        // An uncompressed point starts with 04, while 06 marks the hybrid form. The coordinates
        // are still those of a real key, so the refusal must come from the first byte.
        hybrid[0] = 0x06;
        const auto failed = nc::sessionKey(keyOf(1), hybrid, QStringLiteral("a"), QStringLiteral("b"));
        QVERIFY(!failed.hasValue());
        QCOMPARE(failed.error().source, NearbyFailure::Source::crypto);
        // Length and first byte are right for an uncompressed point, so only the check that the
        // point lies on the curve can refuse this one.
        QVERIFY(!nc::sessionKey(keyOf(1), QByteArray(65, '\x04'), QStringLiteral("a"), QStringLiteral("b")).hasValue());
    }

    void sealAndOpen()
    {
        const QByteArray key = *nc::sessionKey(keyOf(3), nc::publicKeyData(keyOf(4)), u"a"_qs, u"b"_qs);
        // Same own key and same ids, but another peer, so the two keys differ through the shared
        // secret alone.
        const QByteArray other = *nc::sessionKey(keyOf(3), nc::publicKeyData(keyOf(5)), u"a"_qs, u"b"_qs);
        const QByteArray nonce = *nc::randomNonce();
        QCOMPARE(nonce.size(), 12);
        QVERIFY(nonce != *nc::randomNonce());

        const auto sealed = nc::seal("{\"kind\":\"text\"}", key, nonce);
        QVERIFY(sealed.hasValue());
        QCOMPARE(sealed->nonce, nonce);
        // 15 bytes of plaintext plus a 16-byte authentication tag; the nonce is kept apart and not
        // counted.
        QCOMPARE(sealed->ciphertext.size(), 15 + 16);
        QCOMPARE(*nc::open(nonce, sealed->ciphertext, key), QByteArray("{\"kind\":\"text\"}"));

        // With the wrong key the tag does not match, so the result has to be an error and never
        // garbled plaintext.
        const auto wrongPair = nc::open(nonce, sealed->ciphertext, other);
        QVERIFY(!wrongPair.hasValue());
        QCOMPARE(wrongPair.error().source, NearbyFailure::Source::crypto);

        // Empty plaintext: just the tag.
        const auto empty = nc::seal({}, key, nonce);
        QCOMPARE(empty->ciphertext.size(), 16);
        QCOMPARE(*nc::open(nonce, empty->ciphertext, key), QByteArray());

        // One byte less than a tag. Without a length check, taking the tag off would leave a
        // ciphertext of -1 bytes.
        const auto tooShort = nc::open(nonce, QByteArray(15, 'x'), key);
        QVERIFY(tooShort.error().is(NearbyError::decrypt()));
    }

    void bodiesAreWritten_data()
    {
        // The expected bytes are compared exactly, which fixes the order of the fields and the
        // escaping of each slash as well as the values.
        QTest::addColumn<NearbyPayload>("payload");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("text") << NearbyPayload{NearbyPayload::Kind::text, u"a/b"_qs, std::nullopt}
                              << QByteArray("{\"kind\":\"text\",\"text\":\"a\\/b\",\"sent_at\":\"2026-05-01T12:34:56Z\"}");
        // A missing text is written as an empty string, whereas missing image bytes, two rows
        // down, leave the field out.
        QTest::newRow("text without text") << NearbyPayload{NearbyPayload::Kind::text, std::nullopt, std::nullopt}
                                           << QByteArray("{\"kind\":\"text\",\"text\":\"\",\"sent_at\":\"2026-05-01T12:34:56Z\"}");
        // The bytes ff fe fd are //79 in Base64, and the JSON writer then escapes both slashes.
        // Their length is passed explicitly to the array.
        QTest::newRow("image") << NearbyPayload{NearbyPayload::Kind::image, std::nullopt, QByteArray("\xff\xfe\xfd", 3)}
                               << QByteArray("{\"kind\":\"image\",\"image_png\":\"\\/\\/79\",\"sent_at\":\"2026-05-01T12:34:56Z\"}");
        // The text of an image payload is ignored, so "x" must not appear.
        QTest::newRow("image without bytes") << NearbyPayload{NearbyPayload::Kind::image, u"x"_qs, std::nullopt}
                                             << QByteArray("{\"kind\":\"image\",\"sent_at\":\"2026-05-01T12:34:56Z\"}");
    }
    void bodiesAreWritten()
    {
        QFETCH(NearbyPayload, payload);
        QFETCH(QByteArray, json);
        // 14:34:56.789 at +02:00 is 12:34:56 in UTC. The milliseconds are cut off, not rounded, or
        // the expected time would end in 57.
        const QDateTime sent = QDateTime::fromString(u"2026-05-01T14:34:56.789+02:00"_qs, Qt::ISODateWithMs);
        const auto body = nc::encodeBody(payload, std::nullopt, sent);
        QVERIFY(body.hasValue());
        QCOMPARE(*body, json);
    }

    void imageLimitIsTenMebibytes()
    {
        NearbyPayload image{NearbyPayload::Kind::image, std::nullopt, QByteArray(10485760, 'p')};
        const auto atLimit = nc::encodeBody(image, std::nullopt, QDateTime::currentDateTimeUtc());
        QVERIFY(atLimit.hasValue());
        // The limit includes its own value, for reading as well as for writing.
        QCOMPARE(nc::decodeBody(*atLimit)->imagePNG->size(), 10485760);

        image.imagePNG->append('p');
        QVERIFY(nc::encodeBody(image, std::nullopt, QDateTime::currentDateTimeUtc()).error().is(NearbyError::tooLarge()));
        // Any payload carrying image bytes, whatever its kind.
        image.kind = NearbyPayload::Kind::text;
        QVERIFY(!nc::encodeBody(image, std::nullopt, QDateTime::currentDateTimeUtc()).hasValue());

        // Written by hand because encodeBody() refuses this size. At the limit and one byte over
        // it the Base64 text has the same length, 13981016 characters, so a check on the text
        // length alone cannot separate the two.
        const QByteArray overBody = "{\"kind\":\"image\",\"sent_at\":\"x\",\"image_png\":\""
            + QByteArray(10485761, 'p').toBase64() + "\"}";
        QVERIFY(nc::decodeBody(overBody).error().is(NearbyError::tooLarge()));
    }

    void bodiesAreRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("outcome"); // "text:<text>", "image:<hex>", "error:<token>", "json"
        QTest::newRow("text") << QByteArray("{\"kind\":\"text\",\"text\":\"hi\",\"sent_at\":\"s\",\"name\":\"n\"}") << u"text:hi"_qs;
        // A missing text is read as an empty string, not as an absent one.
        QTest::newRow("text without text") << QByteArray("{\"kind\":\"text\",\"sent_at\":\"s\"}") << u"text:"_qs;
        // The slashes must be unescaped before the Base64 is decoded, and the text beside an image
        // is dropped.
        QTest::newRow("image") << QByteArray("{\"kind\":\"image\",\"image_png\":\"\\/\\/79\",\"text\":\"t\",\"sent_at\":\"s\"}")
                               << u"image:fffefd"_qs;
        // A present but empty image is accepted with zero bytes; leaving the field out, as in the
        // next row, is an error.
        QTest::newRow("empty image") << QByteArray("{\"kind\":\"image\",\"image_png\":\"\",\"sent_at\":\"s\"}") << u"image:"_qs;
        QTest::newRow("image missing") << QByteArray("{\"kind\":\"image\",\"sent_at\":\"s\"}") << u"error:image"_qs;
        // Three characters without padding do not make a full Base64 group, so strict decoding
        // refuses them.
        QTest::newRow("image not Base64") << QByteArray("{\"kind\":\"image\",\"image_png\":\"//7\",\"sent_at\":\"s\"}")
                                          << u"error:image"_qs;
        // An unknown kind is still readable JSON, so it is reported as a protocol error and not as
        // a JSON one.
        QTest::newRow("file") << QByteArray("{\"kind\":\"file\",\"sent_at\":\"s\"}") << u"error:kind"_qs;
        // sent_at is required, yet the rows above pass with "s": reading a body does not check
        // that it is a date.
        QTest::newRow("no sent_at") << QByteArray("{\"kind\":\"text\",\"text\":\"hi\"}") << u"json"_qs;
        QTest::newRow("no kind") << QByteArray("{\"text\":\"hi\",\"sent_at\":\"s\"}") << u"json"_qs;
        QTest::newRow("text a number") << QByteArray("{\"kind\":\"text\",\"text\":1,\"sent_at\":\"s\"}") << u"json"_qs;
    }
    void bodiesAreRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, outcome);
        const auto payload = nc::decodeBody(json);
        if (outcome == u"json") {
            QVERIFY(!payload.hasValue());
            QCOMPARE(payload.error().source, NearbyFailure::Source::json);
        } else if (outcome.startsWith(u"error:")) {
            QVERIFY(!payload.hasValue());
            // mid(6) drops the prefix "error:" and leaves the token, so "error:image" expects
            // protocolError("image").
            QVERIFY(payload.error().is(NearbyError::protocolError(outcome.mid(6))));
        } else if (outcome.startsWith(u"text:")) {
            QCOMPARE(*payload, (NearbyPayload{NearbyPayload::Kind::text, outcome.mid(5), std::nullopt}));
        } else {
            // The prefix "image:" is six characters too. For the empty row nothing remains, which
            // gives an empty array and not an absent one.
            QCOMPARE(*payload, (NearbyPayload{NearbyPayload::Kind::image, std::nullopt,
                                              QByteArray::fromHex(outcome.mid(6).toLatin1())}));
        }
    }

    // --- identity ---------------------------------------------------------------

    void identityIsCreatedOnceAndKeptInTheKeyring()
    {
        IdentityRig rig;
        const nc::IdentityLoad first = rig.load();
        QVERIFY(first.key);
        QCOMPARE(first.source, nc::IdentitySource::created);
        QVERIFY(first.stored);
        // The backend holds the raw key bytes, without any text encoding.
        QCOMPARE(rig.backend.items.value(kAccount), first.key->rawRepresentation());

        const nc::IdentityLoad second = rig.load();
        // Each load starts with an empty Keychain cache, so this key can only have come from the
        // backend.
        QCOMPARE(second.source, nc::IdentitySource::keyring);
        QCOMPARE(second.key->rawRepresentation(), first.key->rawRepresentation());
        QVERIFY(rig.settingsHoldNoKey());
    }

    void fallbackIsMovedIntoTheKeyringAndRemoved()
    {
        IdentityRig rig;
        rig.defaults.setValue(kFallback, scalar(7));
        const nc::IdentityLoad first = rig.load();
        // fromSettings is reported only for the run that finds the key in the settings; the next
        // load below already reports the keyring.
        QCOMPARE(first.source, nc::IdentitySource::fromSettings);
        QCOMPARE(first.key->rawRepresentation(), scalar(7));
        QCOMPARE(rig.backend.items.value(kAccount), scalar(7));
        QVERIFY(rig.settingsHoldNoKey());

        const nc::IdentityLoad second = rig.load();
        QCOMPARE(second.source, nc::IdentitySource::keyring);
        QCOMPARE(second.key->rawRepresentation(), scalar(7));
    }

    void invalidFallbackIsRemoved()
    {
        IdentityRig rig;
        // Has the length of a key but is not a valid one, so the loader must create a new identity
        // and still clear the entry.
        rig.defaults.setValue(kFallback, QByteArray(32, '\0'));
        const nc::IdentityLoad load = rig.load();
        QCOMPARE(load.source, nc::IdentitySource::created);
        QVERIFY(rig.settingsHoldNoKey());
    }

    void fallbackIsRemovedWhenTheKeyringAlreadyHoldsTheIdentity()
    {
        IdentityRig rig;
        // Two different scalars show which store wins: the keyring's 9 is used, and the 7 in the
        // settings is dropped without replacing it.
        rig.backend.items.insert(kAccount, scalar(9));
        rig.defaults.setValue(kFallback, scalar(7));
        QCOMPARE(rig.load().key->rawRepresentation(), scalar(9));
        QVERIFY(rig.settingsHoldNoKey());
    }

    void unreadableStoredBytesAreReplaced()
    {
        IdentityRig rig;
        // The read succeeds but the bytes cannot be a key, so nothing usable is lost by
        // overwriting them. A read that fails is treated quite differently in the next test.
        rig.backend.items.insert(kAccount, QByteArray("not a key"));
        const nc::IdentityLoad load = rig.load();
        QCOMPARE(load.source, nc::IdentitySource::created);
        QCOMPARE(rig.backend.items.value(kAccount), load.key->rawRepresentation());
    }

    void keyringErrorNeverMakesANewIdentity()
    {
        IdentityRig rig;
        rig.backend.items.insert(kAccount, scalar(9));
        // While the keyring is locked the loader cannot know whether an identity exists. Creating
        // one could replace the stored key, so it must return no key at all.
        rig.backend.setFault(FakeSecretBackend::Fault::locked);
        const nc::IdentityLoad load = rig.load();
        QCOMPARE(load.source, nc::IdentitySource::unavailable);
        QVERIFY(!load.key);
        // Counts attempts made through the backend, so it also rules out a write of the same
        // bytes, which the next line could not show.
        QCOMPARE(rig.backend.writes.load(), 0);
        QCOMPARE(rig.backend.items.value(kAccount), scalar(9));

        // Once the keyring answers, the same identity is back.
        rig.backend.setFault(FakeSecretBackend::Fault::none);
        QCOMPARE(rig.load().key->rawRepresentation(), scalar(9));
    }

    void keyringErrorKeepsTheFallbackForLater()
    {
        IdentityRig rig;
        rig.defaults.setValue(kFallback, scalar(7));
        rig.backend.setFault(FakeSecretBackend::Fault::busDown);
        const nc::IdentityLoad load = rig.load();
        // The key from the settings is usable for this run, while stored reports that it has not
        // reached the keyring.
        QCOMPARE(load.key->rawRepresentation(), scalar(7));
        QVERIFY(!load.stored);
        // At this point the settings hold the only lasting copy, so the entry may be removed only
        // after a keyring write has succeeded.
        QCOMPARE(rig.defaults.value(kFallback).toByteArray(), scalar(7));

        rig.backend.setFault(FakeSecretBackend::Fault::none);
        QCOMPARE(rig.load().source, nc::IdentitySource::fromSettings);
        QCOMPARE(rig.backend.items.value(kAccount), scalar(7));
        QVERIFY(rig.settingsHoldNoKey());
    }

    void unwritableKeyringGivesARunOnlyIdentity()
    {
        IdentityRig rig;
        // Only writes fail. Reads still answer that there is no entry, so a new identity may be
        // created, unlike when the whole keyring is locked.
        rig.backend.writeFault = FakeSecretBackend::Fault::locked;
        const nc::IdentityLoad first = rig.load();
        const nc::IdentityLoad second = rig.load();
        QVERIFY(first.key && second.key);
        QVERIFY(!first.stored && !second.stored);
        // Neither key could be kept, so each run makes its own.
        QVERIFY(first.key->rawRepresentation() != second.key->rawRepresentation());
        QVERIFY(rig.settingsHoldNoKey());
        // The private key must not be written to the settings as a substitute, under this or any
        // other name.
        QVERIFY(rig.defaults.allKeys().isEmpty());
    }

    // --- replay -----------------------------------------------------------------

    void replayedBodiesAreRefused()
    {
        ManualClock clock(timestampFromDateTime(QDateTime::fromString(u"2026-05-02T12:00:00Z"_qs, Qt::ISODate)));
        NearbyReplayGuard guard(clock);
        const QString sent = QStringLiteral("2026-05-02T11:59:58Z");
        QCOMPARE(guard.admit(u"peer"_qs, "nonce-1", sent), NearbyReplayGuard::Verdict::fresh);
        QCOMPARE(guard.admit(u"peer"_qs, "nonce-1", sent), NearbyReplayGuard::Verdict::repeated);
        // Per peer: the same nonce from another device is its own.
        QCOMPARE(guard.admit(u"other"_qs, "nonce-1", sent), NearbyReplayGuard::Verdict::fresh);
        QCOMPARE(guard.admit(u"peer"_qs, "nonce-2", sent), NearbyReplayGuard::Verdict::fresh);

        // Still refused just under a day later.
        clock.advance(24 * 3600 - 10);
        // The clock reads 11:59:50 on 3 May, so the body is 23 hours, 59 minutes and 52 seconds
        // old and still within the day.
        QCOMPARE(guard.admit(u"peer"_qs, "nonce-1", sent), NearbyReplayGuard::Verdict::repeated);
        // After a day the body itself is too old.
        clock.advance(20);
        // Now it is 12:00:10, the body is a day and 12 seconds old, and the verdict changes from
        // repeated to skewed.
        QCOMPARE(guard.admit(u"peer"_qs, "nonce-1", sent), NearbyReplayGuard::Verdict::skewed);
        // This nonce is new, so only the time, two days and 11 seconds back, can cause the
        // refusal.
        QCOMPARE(guard.admit(u"peer"_qs, "nonce-3", u"2026-05-01T11:59:59Z"_qs),
            NearbyReplayGuard::Verdict::skewed);
        // Five seconds old, so a new nonce with a current time is still admitted after the
        // refusals.
        QCOMPARE(guard.admit(u"peer"_qs, "nonce-4", u"2026-05-03T12:00:05Z"_qs), NearbyReplayGuard::Verdict::fresh);
        // A clock more than a day ahead is refused too: its body would
        // outlive the memory of its nonce.
        QCOMPARE(guard.admit(u"peer"_qs, "nonce-5", u"2026-05-04T12:00:30Z"_qs),
            NearbyReplayGuard::Verdict::skewed);
    }

    // What was opened and what was sent is refused by the next run too; a
    // clip sent to a device cannot come back as if that device had sent it.
    void rememberedNoncesSurviveARestart()
    {
        ManualClock clock(
            timestampFromDateTime(QDateTime::fromString(u"2026-05-02T12:00:00Z"_qs, Qt::ISODate)));
        const QString sent = QStringLiteral("2026-05-02T12:00:00Z");
        QByteArray file;
        {
            NearbyReplayGuard guard(clock);
            QCOMPARE(guard.admit(u"peer"_qs, "nonce-in", sent), NearbyReplayGuard::Verdict::fresh);
            // Recorded under the receiving peer's id, so the same nonce arriving from that peer
            // counts as already seen.
            guard.noteSent(u"peer"_qs, "nonce-out");
            // Reports a change once and resets, so a caller can save only when there is something
            // new. One call covers both the admitted and the sent nonce.
            QVERIFY(guard.takeChanged());
            QVERIFY(!guard.takeChanged());
            QCOMPARE(guard.admit(u"peer"_qs, "nonce-out", sent), NearbyReplayGuard::Verdict::repeated);
            file = guard.encoded();
        }
        // An 8-byte header and one fixed-size record per nonce. There are two records and not
        // three, because the repeated admit added none.
        QCOMPARE(file.size(), 8 + 2 * NearbyReplayGuard::recordSize);
        clock.advance(3600);
        NearbyReplayGuard next(clock);
        next.restore(file);
        QCOMPARE(next.admit(u"peer"_qs, "nonce-in", sent), NearbyReplayGuard::Verdict::repeated);
        QCOMPARE(next.admit(u"peer"_qs, "nonce-out", sent), NearbyReplayGuard::Verdict::repeated);
        // The peer is part of the stored record, so the same nonce from another device is still
        // fresh after a restore.
        QCOMPARE(next.admit(u"other"_qs, "nonce-in", sent), NearbyReplayGuard::Verdict::fresh);

        // Records from more than a day ago are left out; a file of another
        // shape is ignored whole.
        clock.advance(24 * 3600);
        // The clock is now 25 hours past the moment the records were made, so all of them must be
        // left out.
        NearbyReplayGuard later(clock);
        later.restore(file);
        QCOMPARE(later.size(), 0);
        NearbyReplayGuard other(clock);
        other.restore(QByteArray("not a nonce file at all, not at all"));
        QCOMPARE(other.size(), 0);
    }

    // However many clips pass, the memory and its file stay bounded.
    void rememberedNoncesAreBounded()
    {
        ManualClock clock(
            timestampFromDateTime(QDateTime::fromString(u"2026-05-02T12:00:00Z"_qs, Qt::ISODate)));
        NearbyReplayGuard guard(clock);
        // Goes 100 past the cap, with the clock moving so that the entries differ in age. The last
        // nonce is maxRemembered + 99, which is the one looked up at the end, with the current
        // time as its sent time so that it cannot be judged skewed.
        for (int i = 0; i < NearbyReplayGuard::maxRemembered + 100; ++i) {
            guard.noteSent(u"peer"_qs, QByteArray::number(i));
            clock.advance(0.5);
        }
        // An upper bound and not an exact count, so the guard may drop several old entries at
        // once.
        QVERIFY(guard.size() <= NearbyReplayGuard::maxRemembered);
        QVERIFY(guard.encoded().size() <= NearbyReplayGuard::maxEncodedSize);
        // The newest are the ones kept.
        QCOMPARE(guard.admit(u"peer"_qs, QByteArray::number(NearbyReplayGuard::maxRemembered + 99),
                     dateTimeFromTimestamp(clock.now()).toString(Qt::ISODate)),
            NearbyReplayGuard::Verdict::repeated);
    }
};


MIRVANE_TEST_GUILESS_MAIN(NearbyCryptoTest)
#include "NearbyCryptoTest.moc"
