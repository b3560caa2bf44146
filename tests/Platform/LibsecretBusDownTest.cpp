#include "Platform/X11/LibsecretBackend.h"
#include "Services/AppState/Keychain.h"
#include "TestSupport/TestMain.h"

#include <QtTest>

using namespace mirvane;

// The session bus is not there (as early in a login, before it is up): every
// keyring request fails, none of the failures reads as "absent", and the
// keychain neither caches an absence nor claims a write or delete succeeded.
class LibsecretBusDownTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyRequestIsAnError()
    {
        LibsecretBackend backend(QStringLiteral("io.mirvane.test.bus-down"));
        const SecretReadResult read = backend.read(QStringLiteral("device-token"));
        QCOMPARE(read.status, SecretStatus::error);
        QVERIFY(!read.errorMessage.isEmpty());
        QVERIFY(!backend.write(QStringLiteral("device-token"), "t").ok);
        QCOMPARE(backend.remove(QStringLiteral("device-token")).status, SecretStatus::error);
        const SecretListResult all = backend.readAll(QStringLiteral("pinned-secret-"), 10);
        QCOMPARE(all.status, SecretStatus::error);
        QVERIFY(!all.errorMessage.isEmpty());
    }

    void keychainReportsFailure()
    {
        LibsecretBackend backend(QStringLiteral("io.mirvane.test.bus-down"));
        Keychain keychain(backend);
        const QString account = QStringLiteral("nearby-identity");
        QCOMPARE(keychain.fetch(account).status, SecretStatus::error);
        QCOMPARE(keychain.get(account), std::nullopt);
        QVERIFY(!keychain.set(QByteArray(32, 'k'), account));
        QVERIFY(!keychain.remove(account));
        // Still unknown, not remembered as absent.
        QCOMPARE(keychain.fetch(account).status, SecretStatus::error);
    }
};

MIRVANE_TEST_CUSTOM_MAIN(LibsecretBusDownTest, {
    // A bus address where nothing listens, set before anything connects.
    const QByteArray socket = QDir::tempPath().toUtf8() + "/mirvane-no-bus-" + QByteArray::number(QCoreApplication::applicationPid());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
    QCoreApplication app(argc, argv);
    LibsecretBusDownTest test;
    return QTest::qExec(&test, argc, argv);
})
#include "LibsecretBusDownTest.moc"
