/*
 * Covers the team cryptography in three layers: wrapping a 32-byte team key for one device's
 * public key, sealing clip payloads with that team key, and keeping the device's own private key
 * in the keyring. A wrapped key opens with the private key it was made for, and a sealed clip
 * opens with the same team key, team number and key version. Input of the wrong shape must give a
 * named error, while a failed verification carries none. The device key tests run on a fake
 * keyring whose reads and writes can be made to fail.
 */
#include "Fakes/FakeSecretBackend.h"
#include "Services/AppState/Keychain.h"
#include "Services/Team/TeamCrypto.h"
#include "Support/Base64.h"
#include "TestSupport/TestMain.h"

#include <QTest>

using namespace mirvane;
using TeamCrypto::PrivateKey;

namespace {

// Ends the program through qFatal when no key can be made, since a helper that returns a value
// cannot use QVERIFY, which returns without one.
PrivateKey newKey()
{
    std::optional<PrivateKey> key = PrivateKey::generate();
    if (!key)
        qFatal("no key");
    return *key;
}

// Makes a fresh nonce per call, so two wraps or seals in one test do not share one.
QByteArray nonce()
{
    return *TeamCrypto::newNonce();
}

// Flips the lowest bit of one decoded byte and encodes again. Changing the Base64 characters
// directly could give text that fails to decode, and the test would then see a shape error instead
// of a failed verification. The index counts bytes, not characters, and must lie inside the
// decoded data.
QString flipBit(const QString &base64Text, qsizetype byte)
{
    QByteArray bytes = *base64::decodeStrict(QStringView(base64Text));
    bytes[byte] = char(bytes[byte] ^ 0x01);
    return base64::encodeText(bytes);
}

} // namespace

class TeamCryptoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labelsAreFixed()
    {
        // The label is the first part of the additional data that a clip is sealed with, so
        // another spelling would leave clips sealed earlier impossible to open.
        QCOMPARE(QByteArray(TeamCrypto::wrapInfo), QByteArray("Mirvane-wrap-v1"));
        QCOMPARE(QByteArray(TeamCrypto::clipLabel), QByteArray("Mirvane-clip-v1"));
    }

    void wrapForADeviceAndUnwrap()
    {
        const PrivateKey device = newKey();
        const QByteArray teamKey = *TeamCrypto::newTeamKey();
        QCOMPARE(teamKey.size(), 32);
        const auto wrapped = TeamCrypto::wrap(teamKey, device.publicKeyRaw(), newKey(), nonce());
        QVERIFY(wrapped);
        // 92 bytes are 30 groups of three and two bytes over: 31 * 4 = 124 characters with a
        // single = at the end. The 92 equal a 32-byte public key, a 12-byte nonce, the 32-byte
        // team key and a 16-byte tag.
        QCOMPARE(wrapped->size(), 124);
        QVERIFY(wrapped->endsWith(u'=') && !wrapped->endsWith(QStringLiteral("==")));
        QCOMPARE(base64::decodeStrict(QStringView(*wrapped))->size(), 92);

        const auto unwrapped = TeamCrypto::unwrap(*wrapped, device);
        QVERIFY(unwrapped);
        QCOMPARE(*unwrapped, teamKey);

        // Another device cannot open it.
        const auto other = TeamCrypto::unwrap(*wrapped, newKey());
        QVERIFY(!other);
        // A wrong key is found out by verification, not by the text's shape, so no named error is
        // set and the library's message explains it.
        QVERIFY(!other.error().error);
        QVERIFY(!other.error().libraryMessage.isEmpty());
    }

    void wrapsDifferEveryTime()
    {
        const PrivateKey device = newKey();
        const QByteArray teamKey = *TeamCrypto::newTeamKey();
        // Both the one-use key and the nonce are new for each call, so equal input must still give
        // different text.
        const auto a = TeamCrypto::wrap(teamKey, device.publicKeyRaw(), newKey(), nonce());
        const auto b = TeamCrypto::wrap(teamKey, device.publicKeyRaw(), newKey(), nonce());
        QVERIFY(*a != *b);
    }

    void anyFlippedBitOfAWrappedKeyFails()
    {
        const PrivateKey device = newKey();
        const auto wrapped = TeamCrypto::wrap(*TeamCrypto::newTeamKey(), device.publicKeyRaw(), newKey(), nonce());
        // Goes through all the byte positions, so no part of the wrapped key may be left outside
        // the verification. The message names the byte that got through.
        for (qsizetype byte = 0; byte < TeamCrypto::wrappedKeySize; ++byte)
            QVERIFY2(!TeamCrypto::unwrap(flipBit(*wrapped, byte), device), qPrintable(QString::number(byte)));
    }

    void recipientKeyMustBe32Bytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("31") << 31;
        QTest::newRow("33") << 33;
        QTest::newRow("empty") << 0;
    }

    void recipientKeyMustBe32Bytes()
    {
        QFETCH(int, size);
        const auto wrapped = TeamCrypto::wrap(*TeamCrypto::newTeamKey(), QByteArray(size, 'k'), newKey(), nonce());
        QVERIFY(!wrapped);
        QVERIFY(wrapped.error().is(TeamCryptoError::badKey));
    }

    void badWrappedKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("91 bytes") << base64::encodeText(QByteArray(91, 'a'));
        QTest::newRow("93 bytes") << base64::encodeText(QByteArray(93, 'a'));
        QTest::newRow("not Base64") << QStringLiteral("not base64 at all!");
        // The 92 bytes themselves have the right length. A lenient decoder would skip the line
        // break and go on to a failed verification, but strict decoding reports a bad wrapped key.
        QTest::newRow("line break") << base64::encodeText(QByteArray(92, 'a')).insert(60, u'\n');
        QTest::newRow("empty") << QString();
    }

    void badWrappedKeys()
    {
        QFETCH(QString, text);
        const auto unwrapped = TeamCrypto::unwrap(text, newKey());
        QVERIFY(!unwrapped);
        QVERIFY(unwrapped.error().is(TeamCryptoError::badWrappedKey));
    }

    void additionalData_data()
    {
        QTest::addColumn<qint64>("team");
        QTest::addColumn<qint64>("version");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("7, 3") << qint64(7) << qint64(3) << QByteArray("Mirvane-clip-v1|7|3");
        QTest::newRow("12, 1") << qint64(12) << qint64(1) << QByteArray("Mirvane-clip-v1|12|1");
        // A negative number keeps its minus sign and zero is written out, so the three parts stay
        // distinct between the bars.
        QTest::newRow("negative team") << qint64(-4) << qint64(0) << QByteArray("Mirvane-clip-v1|-4|0");
    }

    void additionalData()
    {
        QFETCH(qint64, team);
        QFETCH(qint64, version);
        QFETCH(QByteArray, expected);
        QCOMPARE(TeamCrypto::aad(team, version), expected);
    }

    void sealAndOpen()
    {
        const QByteArray teamKey = *TeamCrypto::newTeamKey();
        const QByteArray payload = R"({"kind":"text","text":"hello"})";
        const auto sealed = TeamCrypto::seal(payload, teamKey, 7, 3, nonce());
        QVERIFY(sealed);
        // A 12-byte nonce is 16 Base64 characters without padding.
        QCOMPARE(sealed->nonce.size(), 16);
        // The tag adds 16 bytes to the payload: 30 bytes of JSON become 46.
        QCOMPARE(base64::decodeStrict(QStringView(sealed->ciphertext))->size(), payload.size() + 16);
        const auto opened = TeamCrypto::open(sealed->ciphertext, sealed->nonce, teamKey, 7, 3);
        QVERIFY(opened);
        QCOMPARE(*opened, payload);
    }

    void openFailsForAnyChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("other team") << "team";
        QTest::newRow("other version") << "version";
        QTest::newRow("other key") << "key";
        QTest::newRow("flipped ciphertext bit") << "ciphertext";
        QTest::newRow("flipped tag bit") << "tag";
        QTest::newRow("flipped nonce bit") << "nonce";
    }

    void openFailsForAnyChange()
    {
        QFETCH(QString, change);
        const QByteArray teamKey = *TeamCrypto::newTeamKey();
        const QByteArray payload = "a team clip";
        const auto sealed = TeamCrypto::seal(payload, teamKey, 7, 3, nonce());
        QString ciphertext = sealed->ciphertext;
        QString nonceText = sealed->nonce;
        QByteArray key = teamKey;
        qint64 team = 7;
        qint64 version = 3;
        // One thing is changed per row and the rest stays as sealed. The payload has 11 bytes, so
        // byte 0 is ciphertext and byte 11 + 15 = 26 is the last of the 16 tag bytes; byte 11 of
        // the nonce is its last.
        if (change == u"team")
            team = 8;
        else if (change == u"version")
            version = 4;
        else if (change == u"key")
            key = *TeamCrypto::newTeamKey();
        else if (change == u"ciphertext")
            ciphertext = flipBit(ciphertext, 0);
        else if (change == u"tag")
            ciphertext = flipBit(ciphertext, payload.size() + 15);
        else
            nonceText = flipBit(nonceText, 11);
        const auto opened = TeamCrypto::open(ciphertext, nonceText, key, team, version);
        QVERIFY(!opened);
        QVERIFY(!opened.error().error); // a failed verification
    }

    void badCiphertextShapes_data()
    {
        QTest::addColumn<QString>("ciphertext");
        QTest::addColumn<QString>("nonce");
        const QString goodNonce = base64::encodeText(QByteArray(12, 'n'));
        // 17 bytes are one byte of data and a 16-byte tag, the shortest length that passes the
        // shape check. The nonce rows need it so that the nonce is what gets refused.
        const QString goodCiphertext = base64::encodeText(QByteArray(17, 'c'));
        QTest::newRow("16 bytes") << base64::encodeText(QByteArray(16, 'c')) << goodNonce;
        QTest::newRow("ciphertext not Base64") << QStringLiteral("***") << goodNonce;
        QTest::newRow("nonce of 11") << goodCiphertext << base64::encodeText(QByteArray(11, 'n'));
        QTest::newRow("nonce of 13") << goodCiphertext << base64::encodeText(QByteArray(13, 'n'));
        // The length is not a multiple of four, which strict decoding refuses.
        QTest::newRow("nonce not Base64") << goodCiphertext << QStringLiteral("AAAAAAAAAAAAAAA");
    }

    void badCiphertextShapes()
    {
        QFETCH(QString, ciphertext);
        QFETCH(QString, nonce);
        const auto opened = TeamCrypto::open(ciphertext, nonce, *TeamCrypto::newTeamKey(), 7, 3);
        QVERIFY(!opened);
        QVERIFY(opened.error().is(TeamCryptoError::badCiphertext));
    }

    void emptyPayloadSealsButDoesNotOpen()
    {
        const QByteArray teamKey = *TeamCrypto::newTeamKey();
        // An empty payload seals to the 16-byte tag alone. open wants at least one byte more, so
        // it reports a bad shape before any verification.
        const auto sealed = TeamCrypto::seal({}, teamKey, 7, 3, nonce());
        QVERIFY(sealed);
        QVERIFY(TeamCrypto::open(sealed->ciphertext, sealed->nonce, teamKey, 7, 3)
                    .error()
                    .is(TeamCryptoError::badCiphertext));
    }

    // --- the device key ---

    void deviceKeyIsMadeOnceAndKept()
    {
        FakeSecretBackend secrets;
        Keychain keychain(secrets);
        TeamCrypto::DeviceKeyStore store(keychain);
        const auto first = store.deviceKey();
        QVERIFY(first);
        QCOMPARE(secrets.items.value(QStringLiteral("device-x25519")), first->rawRepresentation());
        const auto publicKey = store.devicePublicKeyBase64();
        // 32 bytes make 11 groups of four characters, the last with one =, hence 44.
        QCOMPARE(publicKey->size(), 44);
        QVERIFY(publicKey->endsWith(u'='));

        // Another run reads the same key.
        Keychain again(secrets);
        TeamCrypto::DeviceKeyStore next(again);
        QCOMPARE(next.deviceKey()->rawRepresentation(), first->rawRepresentation());
    }

    void keyringErrorNeverReplacesTheKey()
    {
        FakeSecretBackend secrets;
        const QByteArray stored(32, '\x42');
        secrets.items.insert(QStringLiteral("device-x25519"), stored);
        // A locked keyring is not the same as a missing key. If the store took it for one, it
        // would make a new key, and team keys wrapped for the old one could no longer be opened.
        secrets.readFault = FakeSecretBackend::Fault::locked;
        Keychain keychain(secrets);
        TeamCrypto::DeviceKeyStore store(keychain);

        const auto failed = store.deviceKey();
        QVERIFY(!failed);
        QCOMPARE(failed.error(), TeamCrypto::DeviceKeyStore::Failure::keyringUnavailable);
        QCOMPARE(secrets.items.value(QStringLiteral("device-x25519")), stored);
        // Counts writes as well, because the comparison above would miss the same bytes being
        // written back.
        QCOMPARE(secrets.writes.load(), 0);

        // Tried again once the keyring answers: the stored key, untouched.
        secrets.readFault = FakeSecretBackend::Fault::none;
        QCOMPARE(store.deviceKey()->rawRepresentation(), stored);
    }

    void invalidStoredBytesAreReplaced()
    {
        FakeSecretBackend secrets;
        // A key must have 32 bytes. With 31 the entry can never work, so here a new key may take
        // its place, unlike after a read error.
        secrets.items.insert(QStringLiteral("device-x25519"), QByteArray(31, 'x'));
        Keychain keychain(secrets);
        TeamCrypto::DeviceKeyStore store(keychain);
        const auto key = store.deviceKey();
        QVERIFY(key);
        QCOMPARE(secrets.items.value(QStringLiteral("device-x25519")), key->rawRepresentation());
    }

    void unsavedKeyServesTheRunAndIsStoredLater()
    {
        FakeSecretBackend secrets;
        secrets.writeFault = FakeSecretBackend::Fault::locked;
        Keychain keychain(secrets);
        TeamCrypto::DeviceKeyStore store(keychain);
        const auto first = store.deviceKey();
        QVERIFY(first);
        QVERIFY(!secrets.items.contains(QStringLiteral("device-x25519")));
        // The key is held in memory while the keyring refuses writes. A new key per call would
        // change the device's public key in the middle of a run.
        QCOMPARE(store.deviceKey()->rawRepresentation(), first->rawRepresentation());

        // No separate save call exists here: the next deviceKey call tries the write again and
        // stores the key already in use.
        secrets.writeFault = FakeSecretBackend::Fault::none;
        QCOMPARE(store.deviceKey()->rawRepresentation(), first->rawRepresentation());
        QCOMPARE(secrets.items.value(QStringLiteral("device-x25519")), first->rawRepresentation());
    }

    void teamKeyWrappedForTheDeviceKeyUnwraps()
    {
        FakeSecretBackend secrets;
        Keychain keychain(secrets);
        TeamCrypto::DeviceKeyStore store(keychain);
        // Takes the public key the way a device publishes it, as Base64, so the encoding is tested
        // together with the wrap.
        const QByteArray publicKey = *base64::decodeStrict(QStringView(*store.devicePublicKeyBase64()));
        const QByteArray teamKey = *TeamCrypto::newTeamKey();
        const auto wrapped = TeamCrypto::wrap(teamKey, publicKey, newKey(), nonce());
        QCOMPARE(*TeamCrypto::unwrap(*wrapped, *store.deviceKey()), teamKey);
    }
};

MIRVANE_TEST_GUILESS_MAIN(TeamCryptoTest)
#include "TeamCryptoTest.moc"
