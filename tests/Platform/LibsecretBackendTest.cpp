#include "Platform/X11/LibsecretBackend.h"
#include "Services/AppState/Keychain.h"

#include <QRandomGenerator>
#include <QUuid>
#include <QtTest>

using namespace mirvane;

namespace {
// Each test keeps its items under a service name of its own.
QString uniqueService()
{
    return QStringLiteral("io.mirvane.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray randomKey()
{
    QByteArray key(32, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(key.data()), 8);
    key[0] = '\0'; // NUL and high bytes survive the trip
    key[1] = char(0xff);
    return key;
}
} // namespace

// Runs against the real Secret Service (gnome-keyring in the test session).
class LibsecretBackendTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writeReadOverwriteDelete()
    {
        LibsecretBackend backend(uniqueService());
        const QString account = QStringLiteral("nearby-identity");

        QCOMPARE(backend.read(account).status, SecretStatus::notFound);

        const QByteArray first = randomKey();
        QVERIFY2(backend.write(account, first).ok, qPrintable(backend.write(account, first).errorMessage));
        SecretReadResult read = backend.read(account);
        QCOMPARE(read.status, SecretStatus::found);
        QCOMPARE(read.value, first);

        const QByteArray second = randomKey();
        QVERIFY(backend.write(account, second).ok);
        read = backend.read(account);
        QCOMPARE(read.status, SecretStatus::found);
        QCOMPARE(read.value, second);

        QCOMPARE(backend.remove(account).status, SecretStatus::found);
        QCOMPARE(backend.read(account).status, SecretStatus::notFound);
        QCOMPARE(backend.remove(account).status, SecretStatus::notFound);
    }

    void overwriteKeepsOneItem()
    {
        LibsecretBackend backend(uniqueService());
        const QString account = QStringLiteral("device-token");
        QVERIFY(backend.write(account, "one").ok);
        QVERIFY(backend.write(account, "two").ok);
        QCOMPARE(backend.remove(account).status, SecretStatus::found);
        // Had the second write added an item instead of replacing, one would remain.
        QCOMPARE(backend.read(account).status, SecretStatus::notFound);
    }

    void servicesAndAccountsAreSeparate()
    {
        LibsecretBackend one(uniqueService());
        LibsecretBackend other(uniqueService());
        QVERIFY(one.write(QStringLiteral("device-x25519"), "a").ok);
        QCOMPARE(other.read(QStringLiteral("device-x25519")).status, SecretStatus::notFound);
        QCOMPARE(one.read(QStringLiteral("device-token")).status, SecretStatus::notFound);
        QCOMPARE(other.remove(QStringLiteral("device-x25519")).status, SecretStatus::notFound);
        QCOMPARE(one.read(QStringLiteral("device-x25519")).value, QByteArray("a"));
        QCOMPARE(one.remove(QStringLiteral("device-x25519")).status, SecretStatus::found);
    }

    void emptyValueIsStored()
    {
        LibsecretBackend backend(uniqueService());
        QVERIFY(backend.write(QStringLiteral("empty"), QByteArray()).ok);
        const SecretReadResult read = backend.read(QStringLiteral("empty"));
        QCOMPARE(read.status, SecretStatus::found);
        QCOMPARE(read.value, QByteArray());
        backend.remove(QStringLiteral("empty"));
    }

    void keychainAcrossRuns()
    {
        const QString service = uniqueService();
        const QString account = Keychain::teamKeyAccount(QStringLiteral("7"), 2);
        const QByteArray key = randomKey();
        {
            LibsecretBackend backend(service);
            Keychain keychain(backend);
            QCOMPARE(keychain.fetch(account).status, SecretStatus::notFound);
            QVERIFY(keychain.set(key, account));
            QCOMPARE(keychain.get(account), key);
        }
        {
            // A later run reads what the first one stored.
            LibsecretBackend backend(service);
            Keychain keychain(backend);
            QCOMPARE(keychain.get(account), key);
            QVERIFY(keychain.remove(account));
            QCOMPARE(keychain.get(account), std::nullopt);
        }
        {
            LibsecretBackend backend(service);
            Keychain keychain(backend);
            QCOMPARE(keychain.fetch(account).status, SecretStatus::notFound);
        }
    }
};

QTEST_GUILESS_MAIN(LibsecretBackendTest)
#include "LibsecretBackendTest.moc"
