#include "Platform/X11/HelperPageSnapshotter.h"
#include "Services/Capture/LinkSnapshotter.h"
#include "TestSupport/TestMain.h"

#include "TestSupport/JpegImage.h"
#include "TestSupport/LoopbackHttpServer.h"

#include <QtTest>

#include <csignal>

using namespace mirvane;
using testsupport::decodeJpeg;

namespace {

// The pages the test server offers, on 127.0.0.1.
void addPages(LoopbackHttpServer &server)
{
    const auto onLocalhost = [&](const QString &path) {
        QUrl url = server.url(path);
        url.setHost(QStringLiteral("localhost"));
        return url.toEncoded();
    };
    const QList<std::pair<QByteArray, QByteArray>> html{{"Content-Type", "text/html; charset=utf-8"}};
    server.route("/page", {200, html, false,
                           "<html><head><title>Loopback Page</title></head>"
                           "<body style=\"margin:0;background:#1060d0\">"
                           "<div style=\"width:640px;height:400px;background:#f0c020\"></div>"
                           "<img src=\"" + onLocalhost(QStringLiteral("/tracker.png")) + "\">"
                           "</body></html>"});
    server.route("/untitled", {200, html, false, "<html><body style=\"background:#20a040\">no title here</body></html>"});
    server.redirect("/redirect", onLocalhost(QStringLiteral("/page")), 302);
    server.route("/silent", {200, {}, true});
    // A first part, then the page never finishes.
    server.route("/endless", {200, html, false,
                              "<html><head><title>Still Loading</title></head><body style=\"background:#c03030\">", true});
}

QStringList requestedPaths(const LoopbackHttpServer &server)
{
    QStringList paths;
    for (const auto &request : server.requests())
        paths << QString::fromLatin1(request.path);
    return paths;
}

// The helper as the program starts it. Tests run as root here, where the
// engine's sandbox cannot start: they switch it off the engine's own way.
HelperPageSnapshotter::Options helperOptions(QStringList *log = nullptr)
{
    HelperPageSnapshotter::Options options;
    options.program = QStringLiteral(MIRVANE_SNAPSHOT_HELPER);
    options.environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    options.log = [log](const QString &line) {
        if (log)
            log->append(line);
    };
    return options;
}

const SnapshotTiming quickTiming{std::chrono::seconds(20), std::chrono::milliseconds(200), std::chrono::seconds(20)};

LinkSnapshot captureWith(LinkSnapshotter &snapshotter, const QUrl &url)
{
    std::optional<LinkSnapshot> result;
    QObject context;
    snapshotter.capture(url, &context, [&](LinkSnapshot snapshot) { result = std::move(snapshot); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 180000))
        qFatal("capture never completed");
    return *result;
}

const LinkSnapshot noSnapshot{std::nullopt, std::nullopt};

// A page server, and the snapshotter as in real use or with 127.0.0.1
// treated as a public address.
// One page captured with these options fails, and the helper it started is
// gone (within a minute, long before any reply time-out the caller set).
void captureFailsAndHelperEnds(const HelperPageSnapshotter::Options &options, const SnapshotTiming &timing)
{
    HelperPageSnapshotter pages(options);
    LinkSnapshotter snapshotter(pages, timing);
    std::optional<LinkSnapshot> result;
    QObject context;
    snapshotter.capture(QUrl(QStringLiteral("https://example.com/")), &context,
                        [&](LinkSnapshot snapshot) { result = std::move(snapshot); });
    const qint64 pid = pages.helperProcessId();
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
    QCOMPARE(*result, noSnapshot);
    QTRY_VERIFY(::kill(pid_t(pid), 0) != 0);
}

struct Rig {
    enum Guard { relaxed, strict };

    explicit Rig(Guard guard = relaxed, SnapshotTiming timing = quickTiming)
        : pages(helperOptions()), snapshotter(pages, timing)
    {
        if (!server.listen())
            qFatal("no loopback server");
        addPages(server);
        if (guard == relaxed)
            pages.admitAddressForTesting(QHostAddress::LocalHost);
    }

    LinkSnapshot capture(const QUrl &url) { return captureWith(snapshotter, url); }
    LinkSnapshot capture(const QString &path, const QString &host = QStringLiteral("127.0.0.1"))
    {
        QUrl url = server.url(path);
        url.setHost(host);
        return capture(url);
    }

    LoopbackHttpServer server;
    HelperPageSnapshotter pages;
    LinkSnapshotter snapshotter;
};

} // namespace

// The real helper program loading pages from a server on 127.0.0.1, which
// it is told to treat as public; and stand-ins for a helper that crashes,
// hangs or talks nonsense.
class HelperPageSnapshotterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void capturesTitleAndPicture()
    {
        Rig rig;
        const LinkSnapshot snapshot = rig.capture(QStringLiteral("/page"));
        QCOMPARE(snapshot.title, QStringLiteral("Loopback Page"));
        QVERIFY(snapshot.imageData);
        QVERIFY(snapshot.imageData->startsWith("\xff\xd8"));
        const QImage image = decodeJpeg(*snapshot.imageData);
        QCOMPARE(image.size(), QSize(960, 600));
        // The yellow block covers the top-left quarter; the rest is blue.
        const QColor block = image.pixelColor(100, 100);
        const QColor background = image.pixelColor(800, 500);
        QVERIFY2(block.red() > 200 && block.green() > 150 && block.blue() < 100, qPrintable(block.name()));
        QVERIFY2(background.blue() > 150 && background.red() < 60, qPrintable(background.name()));

        // The image on "localhost" (a name for this computer) was refused.
        QCOMPARE(requestedPaths(rig.server), QStringList{QStringLiteral("/page")});
    }

    void pageWithoutTitleHasNone()
    {
        Rig rig;
        const LinkSnapshot snapshot = rig.capture(QStringLiteral("/untitled"));
        QCOMPARE(snapshot.title, std::nullopt);
        QVERIFY(snapshot.imageData);
    }

    void thisComputerIsRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4 loopback") << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv6 loopback") << QStringLiteral("[::1]");
        QTest::newRow("unspecified") << QStringLiteral("0.0.0.0");
        QTest::newRow("short IPv4 form") << QStringLiteral("127.1");
        QTest::newRow("decimal IPv4 form") << QStringLiteral("2130706433");
        QTest::newRow("IPv4-mapped IPv6") << QStringLiteral("[::ffff:127.0.0.1]");
        QTest::newRow("name") << QStringLiteral("localhost");
        QTest::newRow("subdomain of localhost") << QStringLiteral("app.localhost");
    }
    void thisComputerIsRefused()
    {
        QFETCH(QString, host);
        Rig rig(Rig::strict);
        QCOMPARE(rig.capture(QStringLiteral("/page"), host), (LinkSnapshot{std::nullopt, std::nullopt}));
        QVERIFY(requestedPaths(rig.server).isEmpty());
    }

    void redirectToRefusedHostFails()
    {
        Rig rig;
        QCOMPARE(rig.capture(QStringLiteral("/redirect")), (LinkSnapshot{std::nullopt, std::nullopt}));
        // The engine may ask for the first address again; the refused target is never fetched.
        const QStringList paths = requestedPaths(rig.server);
        QVERIFY(paths.contains(QStringLiteral("/redirect")));
        QVERIFY2(!paths.contains(QStringLiteral("/page")), qPrintable(paths.join(u' ')));
    }

    void otherSchemesAreRefused_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/hostname"));
        QTest::newRow("data") << QUrl(QStringLiteral("data:text/html,<title>x</title>"));
        QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://127.0.0.1/"));
    }
    void otherSchemesAreRefused()
    {
        QFETCH(QUrl, url);
        Rig rig;
        QCOMPARE(rig.capture(url), (LinkSnapshot{std::nullopt, std::nullopt}));
    }

    void silentPage()
    {
        Rig rig(Rig::relaxed, SnapshotTiming{std::chrono::seconds(10), std::chrono::milliseconds(3000)});
        rig.capture(QStringLiteral("/silent"));
    }
    void silentServerFailsAtRequestTimeout()
    {
        Rig rig(Rig::relaxed, SnapshotTiming{std::chrono::milliseconds(1500), std::chrono::seconds(20), std::chrono::seconds(30)});
        QCOMPARE(rig.capture(QStringLiteral("/silent")), (LinkSnapshot{std::nullopt, std::nullopt}));
    }

    void watchdogCapturesEndlessPage()
    {
        // The first part arrived in time; the page never finishes.
        Rig rig(Rig::relaxed, SnapshotTiming{std::chrono::seconds(20), std::chrono::seconds(20), std::chrono::seconds(3)});
        const LinkSnapshot snapshot = rig.capture(QStringLiteral("/endless"));
        QVERIFY(snapshot.imageData);
        QCOMPARE(decodeJpeg(*snapshot.imageData).size(), QSize(960, 600));
    }

    // A name that answers an admitted address first and this computer next:
    // the page and its image come from the first answer, nothing from this
    // computer. 127.0.0.2 stands for a public address, 127.0.0.1 for this
    // computer (not admitted here).
    void everyConnectionGoesToTheCheckedAddress()
    {
        LoopbackHttpServer local;
        QVERIFY(local.listen());
        LoopbackHttpServer outside;
        if (!outside.listen(QHostAddress(QStringLiteral("127.0.0.2")), local.port()))
            QSKIP("127.0.0.2 is not available here");
        const QByteArray origin = "http://rebind.test:" + QByteArray::number(local.port());
        const QList<std::pair<QByteArray, QByteArray>> html{{"Content-Type", "text/html; charset=utf-8"}};
        for (LoopbackHttpServer *server : {&local, &outside}) {
            server->route("/page", {200, html, false,
                                    "<html><head><title>Checked Page</title></head><body>"
                                    "<img src=\"" + origin + "/picture.png\"></body></html>"});
        }

        HelperPageSnapshotter pages(helperOptions());
        pages.admitAddressForTesting(QHostAddress(QStringLiteral("127.0.0.2")));
        pages.resolveForTesting(QStringLiteral("rebind.test"),
                                {{QHostAddress(QStringLiteral("127.0.0.2"))}, {QHostAddress::LocalHost}});
        LinkSnapshotter snapshotter(pages, quickTiming);
        const LinkSnapshot snapshot = captureWith(snapshotter, QUrl(QString::fromLatin1(origin + "/page")));
        QCOMPARE(snapshot.title, QStringLiteral("Checked Page"));
        QVERIFY(local.requests().isEmpty());
        QVERIFY(requestedPaths(outside).contains(QStringLiteral("/page")));

        // Answered with this computer from the start: nothing is fetched.
        HelperPageSnapshotter refusing(helperOptions());
        refusing.admitAddressForTesting(QHostAddress(QStringLiteral("127.0.0.2")));
        refusing.resolveForTesting(QStringLiteral("rebind.test"), {{QHostAddress::LocalHost}});
        LinkSnapshotter refusingSnapshotter(refusing, quickTiming);
        QCOMPARE(captureWith(refusingSnapshotter, QUrl(QString::fromLatin1(origin + "/page"))), noSnapshot);
        QVERIFY(local.requests().isEmpty());
    }

    // Stand-ins for a broken helper: each fails its one snapshot, and the
    // next page gets a new helper.
    void brokenHelperFailsOneSnapshot_data()
    {
        QTest::addColumn<QString>("script"); // run by /bin/sh with the real helper's command as "$@"
        QTest::newRow("crashes") << QStringLiteral("head -c 4 >/dev/null; kill -SEGV $$");
        QTest::newRow("hangs") << QStringLiteral("exec cat >/dev/null");
        QTest::newRow("refuses") << QStringLiteral("exit 3");
        QTest::newRow("talks nonsense") << QStringLiteral("printf '\\377\\377\\377\\377'; exec cat >/dev/null");
        QTest::newRow("sends a picture of the wrong size")
            << QStringLiteral("printf '\\0\\0\\0\\66\\0\\0\\0\\62{\"op\":\"snapshot\",\"page\":1,\"width\":1,\"height\":1}'; "
                              "exec cat >/dev/null");
    }
    void brokenHelperFailsOneSnapshot()
    {
        QFETCH(QString, script);
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("started-once"));
        QStringList log;
        HelperPageSnapshotter::Options options = helperOptions(&log);
        // The first run is broken, every later one is the real helper.
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"),
                             QStringLiteral("if [ ! -e \"$0\" ]; then : > \"$0\"; %1; fi; exec \"$@\"").arg(script),
                             marker, QStringLiteral(MIRVANE_SNAPSHOT_HELPER)};
        // The real helper that follows starts a web engine, which takes seconds
        // on a loaded machine: its replies and its page get generous deadlines,
        // while the broken run is given up on by a short watchdog.
        options.replyTimeout = std::chrono::seconds(5);
        HelperPageSnapshotter pages(options);
        pages.admitAddressForTesting(QHostAddress::LocalHost);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        addPages(server);
        LinkSnapshotter broken(pages, SnapshotTiming{std::chrono::seconds(20), std::chrono::milliseconds(200),
                                                     std::chrono::seconds(3)});

        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(captureWith(broken, server.url(QStringLiteral("/page"))), noSnapshot);
        QVERIFY(elapsed.elapsed() < 30000);
        QVERIFY(QFileInfo::exists(marker));
        QCOMPARE(log.filter(u"helper"_qs), QStringList{QStringLiteral(
                          "Mirvane: the link preview helper stopped unexpectedly; a preview was not captured.")});

        LinkSnapshotter real(pages, SnapshotTiming{std::chrono::seconds(60), std::chrono::milliseconds(200),
                                                   std::chrono::seconds(90)});
        const LinkSnapshot next = captureWith(real, server.url(QStringLiteral("/page")));
        QCOMPARE(next.title, QStringLiteral("Loopback Page"));
        QVERIFY(next.imageData);
        QCOMPARE(log.filter(u"helper"_qs).size(), 1);
    }

    void hungHelperIsEnded()
    {
        HelperPageSnapshotter::Options options = helperOptions();
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"), QStringLiteral("exec sleep 600")};
        options.replyTimeout = std::chrono::milliseconds(300);
        captureFailsAndHelperEnds(options, SnapshotTiming{std::chrono::seconds(20), std::chrono::milliseconds(200),
                                                          std::chrono::milliseconds(500)});
    }

    // A helper whose processes pass the memory budget is ended: the page
    // fails well before its reply time-out, and the user's log says why.
    void helperOverItsMemoryBudgetIsEnded()
    {
        QStringList log;
        HelperPageSnapshotter::Options options = helperOptions(&log);
        options.program = QStringLiteral("/bin/sh");
        // A child of the helper takes 64 MiB and keeps it.
        options.arguments = {QStringLiteral("-c"),
                             QStringLiteral("head -c 67108864 /dev/zero | tr '\\0' a | (x=$(cat); sleep 600)")};
        options.replyTimeout = std::chrono::seconds(120);
        options.memoryBudgetBytes = qint64(32) * 1024 * 1024;
        options.memoryCheckInterval = std::chrono::milliseconds(100);
        captureFailsAndHelperEnds(options, SnapshotTiming{std::chrono::seconds(120), std::chrono::milliseconds(200),
                                                          std::chrono::seconds(120)});
        QVERIFY(log.contains(
            QStringLiteral("Mirvane: a link preview took more memory than allowed; its helper was ended.")));
    }

    void asRootNothingStartsWithoutTheSandboxSwitch()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("started"));
        QStringList log;
        HelperPageSnapshotter::Options options = helperOptions(&log);
        options.environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        options.runningAsRoot = true;
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"), QStringLiteral(": > \"$0\""), marker};
        HelperPageSnapshotter pages(options);
        LinkSnapshotter snapshotter(pages, quickTiming);
        QCOMPARE(captureWith(snapshotter, QUrl(QStringLiteral("https://example.com/"))), noSnapshot);
        QCOMPARE(captureWith(snapshotter, QUrl(QStringLiteral("https://example.org/"))), noSnapshot);
        QVERIFY(!QFileInfo::exists(marker));
        QCOMPARE(log, QStringList{QStringLiteral("Mirvane: link previews are not captured while running as root.")});
    }

    void missingHelperFailsTheSnapshot()
    {
        QStringList log;
        HelperPageSnapshotter::Options options = helperOptions(&log);
        options.program = QStringLiteral("/nonexistent/mirvane-snapshot");
        HelperPageSnapshotter pages(options);
        LinkSnapshotter snapshotter(pages, quickTiming);
        QCOMPARE(captureWith(snapshotter, QUrl(QStringLiteral("https://example.com/"))), noSnapshot);
        QCOMPARE(log.filter(u"helper"_qs).size(), 1);
    }
};

MIRVANE_TEST_GUILESS_MAIN(HelperPageSnapshotterTest)
#include "HelperPageSnapshotterTest.moc"
