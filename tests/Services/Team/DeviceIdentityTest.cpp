/*
 * Checks how a device comes by its id. A machine id text of 32 hex digits becomes an upper-case
 * UUID, unfit text gives no id, and a list of files is tried in order before a random id kept on
 * disk is used. The tests share no state, so they can run in any order.
 */
#include "Services/Team/DeviceIdentity.h"
#include "Support/Uuid.h"
#include "TestSupport/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane;

class DeviceIdentityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void versionStrings()
    {
        QCOMPARE(DeviceIdentity::appVersion(), QStringLiteral(MIRVANE_VERSION));
        // The commit count of the checkout the build came from.
        const QString build = DeviceIdentity::buildNumber();
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]*$")).match(build).hasMatch(), qPrintable(build));
    }

    void deviceIDIsDerivedAndStable()
    {
        const QByteArray machineID = "0123456789abcdef0123456789abcdef\n";
        const auto id = DeviceIdentity::deviceID(machineID);
        QVERIFY(id);
        QVERIFY(uuid::fromText(*id));
        QCOMPARE(*id, id->toUpper());
        QCOMPARE(DeviceIdentity::deviceID(machineID), id);
        // Never the machine id itself, in any spelling.
        QVERIFY(!QString(*id).remove(QLatin1Char('-')).contains(QStringLiteral("0123456789ABCDEF")));
        QVERIFY(DeviceIdentity::deviceID(QByteArray("fedcba9876543210fedcba9876543210")) != id);
    }

    void notAMachineID_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << QByteArray("0123");
        // The right length, but the last character is g, one past the hex digits.
        QTest::newRow("not hex") << QByteArray("0123456789abcdef0123456789abcdeg");
        QTest::newRow("all zero") << QByteArray(32, '0');
    }

    void notAMachineID()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!DeviceIdentity::deviceID(text));
    }

    void filesAreTriedInOrderThenAKeptRandomID()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("empty"));
        QFile(empty).open(QIODevice::WriteOnly);
        const QString good = dir.filePath(QStringLiteral("machine-id"));
        QFile file(good);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0123456789abcdef0123456789abcdef\n");
        file.close();
        const QString fallback = dir.filePath(QStringLiteral("Mirvane/device-id"));

        // The missing and the empty file are passed over and the third one decides. The file's
        // text ends in a newline and the expected value's does not, so the newline must not change
        // the id.
        QCOMPARE(DeviceIdentity::deviceID({dir.filePath(QStringLiteral("missing")), empty, good}, fallback),
                 *DeviceIdentity::deviceID(QByteArray("0123456789abcdef0123456789abcdef")));
        QVERIFY(!QFile::exists(fallback));

        // With no usable file, the first call makes the id and stores it, creating the Mirvane
        // folder as well; the second call must read it back.
        const QString first = DeviceIdentity::deviceID({empty}, fallback);
        QVERIFY(uuid::fromText(first));
        QCOMPARE(DeviceIdentity::deviceID({empty}, fallback), first);
        // The mask 0x0077 covers the group and other bits (ReadGroup is 0x0040, ReadOther 0x0004),
        // so the kept id is open to its owner alone.
        QCOMPARE(QFile::permissions(fallback) & 0x0077, QFileDevice::Permissions());
    }
};

MIRVANE_TEST_GUILESS_MAIN(DeviceIdentityTest)
#include "DeviceIdentityTest.moc"
