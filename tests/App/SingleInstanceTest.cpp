#include "App/SingleInstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace mirvane;

class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondLaunchReachesTheFirst()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvane.socket"));
        SingleInstance first(path);
        QVERIFY(!first.notifyRunning(200)); // nobody there yet
        QVERIFY(first.listen());
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 077, 0u); // owner only

        QSignalSpy reopen(&first, &SingleInstance::reopenRequested);
        SingleInstance second(path);
        bool reached = false;
        // The client blocks; let the server side run on the event loop meanwhile.
        QMetaObject::invokeMethod(this, [&] { reached = second.notifyRunning(2000); }, Qt::QueuedConnection);
        QTRY_COMPARE(reopen.size(), 1);
        QVERIFY(reached);
    }

    void otherMessagesAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("other word") << QByteArray("quit\n");
        QTest::newRow("prefix") << QByteArray("reopen now\n");
        QTest::newRow("no newline") << QByteArray("reopen");
        QTest::newRow("flood") << QByteArray(4096, 'x');
    }
    void otherMessagesAreIgnored()
    {
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvane.socket"));
        SingleInstance server(path);
        QVERIFY(server.listen());
        QSignalSpy reopen(&server, &SingleInstance::reopenRequested);
        QLocalSocket client;
        client.connectToServer(path);
        QVERIFY(client.waitForConnected(1000));
        client.write(message);
        client.flush();
        QTest::qWait(100);
        client.disconnectFromServer();
        QTest::qWait(100);
        QCOMPARE(reopen.size(), 0);
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvane.socket"));
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly)); // a leftover file where the socket goes
        stale.close();
        SingleInstance server(path);
        QVERIFY(server.listen());
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
