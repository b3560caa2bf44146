#include "Platform/X11/WebEnginePageSnapshotter.h"
#include "Services/LinkSnapshotter.h"

#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include "TestSupport/JpegImage.h"

#include <QtTest>

using namespace mirvane;
using testsupport::decodeJpeg;

namespace {

// Serves a few fixed pages on 127.0.0.1 and records every path asked for.
class PageServer : public QObject {
public:
    PageServer()
    {
        QVERIFY(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    QUrl url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(server.serverPort()).arg(path));
    }

    QStringList paths;

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &pending = buffers[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
        pending.clear();
        const QString path = requestLine.value(1);
        paths << path;

        QByteArray status = "200 OK";
        QByteArray headers = "Content-Type: text/html; charset=utf-8\r\n";
        QByteArray body;
        if (path == u"/page") {
            body = "<html><head><title>Loopback Page</title></head>"
                   "<body style=\"margin:0;background:#1060d0\">"
                   "<div style=\"width:640px;height:400px;background:#f0c020\"></div>"
                   "<img src=\"" + url(QStringLiteral("/tracker.png"), QStringLiteral("localhost")).toEncoded() + "\">"
                   "</body></html>";
        } else if (path == u"/untitled") {
            body = "<html><body style=\"background:#20a040\">no title here</body></html>";
        } else if (path == u"/redirect") {
            status = "302 Found";
            headers += "Location: " + url(QStringLiteral("/page"), QStringLiteral("localhost")).toEncoded() + "\r\n";
        } else if (path == u"/silent") {
            return;
        } else if (path == u"/silent") {
            return; // never answers
        } else if (path == u"/endless") {
            // Headers and a first part, then the page never finishes.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
                          "<html><head><title>Still Loading</title></head><body style=\"background:#c03030\">");
            return;
        } else {
            status = "404 Not Found";
        }
        socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> buffers;
};

// A page server, and the snapshotter as in real use or with the guard
// relaxed for exactly the literal "127.0.0.1".
struct Rig {
    enum Guard { relaxed, strict };

    explicit Rig(Guard guard = relaxed,
                 SnapshotTiming timing = {std::chrono::seconds(20), std::chrono::milliseconds(200), std::chrono::seconds(20)})
        : snapshotter(pages, timing)
    {
        if (guard == relaxed)
            pages.allowHostForTesting(QStringLiteral("127.0.0.1"));
    }

    LinkSnapshot capture(const QUrl &url)
    {
        std::optional<LinkSnapshot> result;
        QObject context;
        snapshotter.capture(url, &context, [&](LinkSnapshot snapshot) { result = std::move(snapshot); });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
            qFatal("capture never completed");
        return *result;
    }
    LinkSnapshot capture(const QString &path, const QString &host = QStringLiteral("127.0.0.1"))
    {
        return capture(server.url(path, host));
    }

    PageServer server;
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
        QVERIFY(snapshot.imageData->startsWith("\xff\xd8"));
        const QImage image = decodeJpeg(*snapshot.imageData);
        QCOMPARE(image.size(), QSize(960, 600));
        // The yellow block covers the top-left quarter; the rest is blue.
        const QColor block = image.pixelColor(100, 100);
        const QColor background = image.pixelColor(800, 500);
        QVERIFY2(block.red() > 200 && block.green() > 150 && block.blue() < 100, qPrintable(block.name()));
        QVERIFY2(background.blue() > 150 && background.red() < 60, qPrintable(background.name()));

        // The image on "localhost" (a name for this computer) was refused.
        QCOMPARE(rig.server.paths, QStringList{QStringLiteral("/page")});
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
        QVERIFY(rig.server.paths.isEmpty());
    }

    void redirectToRefusedHostFails()
    {
        Rig rig;
        QCOMPARE(rig.capture(QStringLiteral("/redirect")), (LinkSnapshot{std::nullopt, std::nullopt}));
        QCOMPARE(rig.server.paths, QStringList{QStringLiteral("/redirect")});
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
};

int main(int argc, char **argv)
{
    // Tests run as root here, where the engine's sandbox cannot start.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    WebEnginePageSnapshotterTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "WebEnginePageSnapshotterTest.moc"
