/*
 * Loads pages from a loopback server in the real web engine and checks the title and picture that
 * come back, or that nothing does. Each test builds a rig, which starts the server, adds the pages
 * and sets the address guard, then waits on the event loop for one capture. The server's request
 * log shows which addresses the engine was really allowed to reach. Timing tests shorten one limit
 * and leave the others long, so that limit decides the outcome.
 */
#include "Platform/X11/WebEnginePageSnapshotter.h"
#include "Services/LinkSnapshotter.h"

#include "TestSupport/JpegImage.h"
#include "TestSupport/LoopbackHttpServer.h"

#include <QApplication>
#include <QtTest>

using namespace mirvane;
using testsupport::decodeJpeg;

namespace {

// The pages the test server offers, on 127.0.0.1.
void addPages(LoopbackHttpServer &server)
{
    // Changes only the host, so the port still leads to this same server. Had the guard let such a
    // request out, it would be able to show up in the request log.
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

// Paths in the order the log holds them, with repeats kept, so a comparison with a one-entry list
// also rules out a second request.
QStringList requestedPaths(const LoopbackHttpServer &server)
{
    QStringList paths;
    for (const auto &request : server.requests())
        paths << QString::fromLatin1(request.path);
    return paths;
}

// A page server, and the snapshotter as in real use or with the guard
// relaxed for exactly the literal "127.0.0.1".
struct Rig {
    enum Guard { relaxed, strict };

    // The default limits are long enough that an ordinary page is not cut short by them on a slow
    // machine.
    explicit Rig(Guard guard = relaxed,
                 SnapshotTiming timing = {std::chrono::seconds(20), std::chrono::milliseconds(200), std::chrono::seconds(20)})
        : snapshotter(pages, timing)
    {
        // The server listens before the pages are added, because addPages() builds absolute links
        // from its address.
        if (!server.listen())
            qFatal("no loopback server");
        addPages(server);
        // The allowance covers the literal only; "localhost" stays refused in a relaxed rig too,
        // which the image and redirect tests rely on.
        if (guard == relaxed)
            pages.allowHostForTesting(QStringLiteral("127.0.0.1"));
    }

    LinkSnapshot capture(const QUrl &url)
    {
        // Stays empty until the callback runs, so a capture that completes with neither title nor
        // picture still counts as finished.
        std::optional<LinkSnapshot> result;
        QObject context;
        snapshotter.capture(url, &context, [&](LinkSnapshot snapshot) { result = std::move(snapshot); });
        // The limit of 60 s lies above the longest single limit a test sets, 30 s. On failure
        // qFatal ends the process, so this function never returns while the callback still refers
        // to its locals.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
            qFatal("capture never completed");
        return *result;
    }
    LinkSnapshot capture(const QString &path, const QString &host = QStringLiteral("127.0.0.1"))
    {
        QUrl url = server.url(path);
        url.setHost(host);
        return capture(url);
    }

    LoopbackHttpServer server;
    // Declared before the snapshotter, which is constructed from it; members are built in
    // declaration order and destroyed in reverse.
    WebEnginePageSnapshotter pages;
    LinkSnapshotter snapshotter;
};

} // namespace

// The real web engine loading pages from a server on 127.0.0.1, with the
// address guard relaxed for exactly that address literal.
class WebEnginePageSnapshotterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void capturesTitleAndPicture()
    {
        Rig rig;
        const LinkSnapshot snapshot = rig.capture(QStringLiteral("/page"));
        QCOMPARE(snapshot.title, QStringLiteral("Loopback Page"));
        QVERIFY(snapshot.imageData);
        // A JPEG stream starts with the bytes FF D8.
        QVERIFY(snapshot.imageData->startsWith("\xff\xd8"));
        const QImage image = decodeJpeg(*snapshot.imageData);
        // The 640 x 400 block fills a quarter of the picture, 480 x 300 of 960 x 600, so the page
        // is laid out at 1280 x 800 and scaled by 0.75. The point (100, 100) falls inside the
        // block and (800, 500) outside it.
        QCOMPARE(image.size(), QSize(960, 600));
        // The yellow block covers the top-left quarter; the rest is blue.
        const QColor block = image.pixelColor(100, 100);
        const QColor background = image.pixelColor(800, 500);
        // JPEG is lossy, so the colours are held to ranges. The block is painted as red 240, green
        // 192, blue 32, and the background as red 16, blue 208, which leaves room on each side.
        QVERIFY2(block.red() > 200 && block.green() > 150 && block.blue() < 100, qPrintable(block.name()));
        QVERIFY2(background.blue() > 150 && background.red() < 60, qPrintable(background.name()));

        // The image on "localhost" (a name for this computer) was refused.
        QCOMPARE(requestedPaths(rig.server), QStringList{QStringLiteral("/page")});
    }

    void pageWithoutTitleHasNone()
    {
        Rig rig;
        const LinkSnapshot snapshot = rig.capture(QStringLiteral("/untitled"));
        // A missing title is an empty optional, not an empty string, and the picture is still
        // taken.
        QCOMPARE(snapshot.title, std::nullopt);
        QVERIFY(snapshot.imageData);
    }

    void thisComputerIsRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4 loopback") << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv6 loopback") << QStringLiteral("[::1]");
        QTest::newRow("unspecified") << QStringLiteral("0.0.0.0");
        // The short and decimal forms are the same address: 127.1 fills the middle with zeros, and
        // 2130706433 is 127 * 16777216 + 1.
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
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // comma inside the braces.
        QCOMPARE(rig.capture(QStringLiteral("/page"), host), (LinkSnapshot{std::nullopt, std::nullopt}));
        QVERIFY(requestedPaths(rig.server).isEmpty());
    }

    void redirectToRefusedHostFails()
    {
        Rig rig;
        // The first address is allowed in a relaxed rig, so the failure has to come from the check
        // on the redirect target.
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
        // The host is the one the relaxed guard allows, so only the scheme can be the reason for
        // the refusal.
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
        // Only the first limit is short, 1.5 s against 20 s and 30 s, so it is the one to end the
        // wait for a server that sends nothing.
        Rig rig(Rig::relaxed, SnapshotTiming{std::chrono::milliseconds(1500), std::chrono::seconds(20), std::chrono::seconds(30)});
        QCOMPARE(rig.capture(QStringLiteral("/silent")), (LinkSnapshot{std::nullopt, std::nullopt}));
    }

    void watchdogCapturesEndlessPage()
    {
        // The first part arrived in time; the page never finishes.
        Rig rig(Rig::relaxed, SnapshotTiming{std::chrono::seconds(20), std::chrono::seconds(20), std::chrono::seconds(3)});
        const LinkSnapshot snapshot = rig.capture(QStringLiteral("/endless"));
        // Reaching the last limit gives a picture of what has loaded so far, unlike the request
        // time-out, which gives nothing.
        QVERIFY(snapshot.imageData);
        QCOMPARE(decodeJpeg(*snapshot.imageData).size(), QSize(960, 600));
    }
};

int main(int argc, char **argv)
{
    // Tests run as root here, where the engine's sandbox cannot start.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt reads this attribute when the application object is created, so it has to be set before
    // that, as does the environment variable before the engine starts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    WebEnginePageSnapshotterTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "WebEnginePageSnapshotterTest.moc"
