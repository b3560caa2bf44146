#include "Platform/X11/FreedesktopNotificationSink.h"
#include "Services/AppState/Notifier.h"
#include "TestSupport/NotificationServerStandIn.h"
#include "TestSupport/TestMain.h"

#include <QSignalSpy>
#include <QTest>

using namespace mirvane;

class NotificationSinkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void postsThroughTheSessionBusWithTheBodyEscaped()
    {
        NotificationServerStandIn server;
        QVERIFY2(server.registered(), "no session bus (run under dbus-run-session)");
        FreedesktopNotificationSink sink;
        Notifier notifier(sink);
        QVERIFY(!notifier.requested());

        // The spy has to exist before the post, because it records only signals emitted after its
        // construction.
        QSignalSpy spy(&server, &NotificationServerStandIn::notified);
        notifier.post(QStringLiteral("Received from <Studio>"),
                      QStringLiteral("<a href=\"http://x\">click</a> & <b>bold</b>"));
        QVERIFY(spy.wait(5000));
        QVERIFY(notifier.requested());
        QCOMPARE(server.received().size(), 1);
        const auto &n = server.received().first();
        QCOMPARE(n.appName, QStringLiteral("Mirvane"));
        QCOMPARE(n.summary, QStringLiteral("Received from <Studio>"));
        QCOMPARE(n.body, QStringLiteral("&lt;a href=&quot;http://x&quot;&gt;click&lt;/a&gt; &amp; &lt;b&gt;bold&lt;/b&gt;"));
    }

    void withoutAServiceNothingHappens()
    {
        FreedesktopNotificationSink sink;
        sink.post(QStringLiteral("t"), QStringLiteral("b")); // must neither block nor crash
    }

    void bodyPrefixCountsUserPerceivedCharacters()
    {
        // One family is three emoji held together by two joiners: 8 UTF-16 units, yet one
        // character to the user. The text has 130 * 8 = 1040 units and the prefix keeps 120 * 8 =
        // 960, so no family is cut apart.
        const QString family = QStringLiteral("👨‍👩‍👧");
        QString text;
        for (int i = 0; i < 130; ++i)
            text += family;
        const QString body = Notifier::bodyPrefix(text);
        QCOMPARE(body, QString(family).repeated(120));
        QCOMPARE(Notifier::bodyPrefix(QStringLiteral("short")), QStringLiteral("short"));
    }
};

MIRVANE_TEST_GUILESS_MAIN(NotificationSinkTest)
#include "NotificationSinkTest.moc"
