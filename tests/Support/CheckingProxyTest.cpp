/*
 * Drives a running proxy through raw client sockets and checks both what the client reads back and
 * what reached a loopback HTTP server behind it. The rules passed to the proxy replace real name
 * lookup and decide which addresses are admitted. Each test starts the server first, because its
 * port goes into the request, then the proxy, and then sends bytes with exchange. Looking at the
 * server's request list as well as the answer shows whether a refused request was really held
 * back.
 */
#include "Support/CheckingProxy.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/TestMain.h"

#include <QTcpSocket>
#include <QTest>

using namespace mirvane;

namespace {

// Admits 127.0.0.1 only, so nothing ever leaves this computer; "checked.test"
// resolves to it.
CheckingProxy::Rules loopbackRules(int *lookups = nullptr)
{
    // Two callbacks make up the rules: one turns a name into addresses, the other judges an
    // address. The names cover three outcomes: checked.test gives an admitted address,
    // elsewhere.test gives one that is refused, and other names give an empty list.
    return CheckingProxy::Rules{
        [lookups](const QString &host, QObject *context, std::function<void(QList<QHostAddress>)> done) {
            // The counter is optional. It is written through a plain pointer, so it must outlive
            // the proxy that holds these rules.
            if (lookups)
                ++*lookups;
            QList<QHostAddress> answer;
            if (host == u"checked.test")
                answer = {QHostAddress::LocalHost};
            else if (host == u"elsewhere.test")
                answer = {QHostAddress(QStringLiteral("127.0.0.3"))};
            // The answer is delivered from the event loop, after this function has returned, as
            // with a real lookup. Tying it to context drops the call if that object is destroyed
            // first.
            QMetaObject::invokeMethod(context, [done, answer] { done(answer); }, Qt::QueuedConnection);
        },
        [](const QHostAddress &address) { return address == QHostAddress::LocalHost; }};
}

// What the proxy answers to the bytes of one client connection, until it
// closes, the answer ends with `until`, or three seconds pass.
QByteArray exchange(const CheckingProxy &proxy, const QByteArray &request, const QByteArray &thenSend = {},
                    const QByteArray &until = {})
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, proxy.port());
    // This text is not empty, so a test that expects silence from the proxy cannot pass because
    // the connection failed.
    if (!client.waitForConnected(2000))
        return "(no connection)";
    client.write(request);
    QByteArray answer;
    QDeadlineTimer deadline(3000);
    // With nothing more to send, the second step counts as done from the start.
    bool sentMore = thenSend.isEmpty();
    while (!deadline.hasExpired() && client.state() == QAbstractSocket::ConnectedState) {
        // qWait keeps the event loop running, so sockets and queued calls on this thread make
        // progress; a blocking sleep would stall them.
        QTest::qWait(20);
        answer += client.readAll();
        if (!until.isEmpty() && answer.endsWith(until))
            break;
        // The blank line ends the proxy's reply to CONNECT. The tunnelled bytes wait for it, so
        // they are sent once the tunnel is open.
        if (!sentMore && answer.contains("\r\n\r\n")) {
            client.write(thenSend);
            sentMore = true;
        }
    }
    return answer + client.readAll();
}

} // namespace

class CheckingProxyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tunnelsToTheCheckedAddress()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.route("/inside", {200, {}, false, "hello"});
        CheckingProxy proxy(loopbackRules());
        QVERIFY(proxy.start());
        const QByteArray answer = exchange(
            proxy, "CONNECT checked.test:" + QByteArray::number(server.port()) + " HTTP/1.1\r\n\r\n",
            "GET /inside HTTP/1.1\r\nHost: checked.test\r\nConnection: close\r\n\r\n", "hello");
        // The server's own status line must follow the proxy's header directly; any extra byte
        // from the proxy would corrupt the tunnelled stream.
        QVERIFY2(answer.startsWith("HTTP/1.1 200 Connection Established\r\n\r\nHTTP/1.1 200"), answer.constData());
        QVERIFY(answer.endsWith("hello"));
        // One request means that the server saw the inner GET and not the CONNECT.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().path, QByteArray("/inside"));
    }

    void plainRequestGoesOutInOriginFormAndClosesAfterTheAnswer()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // The server asks for keep-alive on purpose, so the checks below show that the proxy
        // replaces this header on the way back.
        server.route("/page", {200, {{"Connection", "keep-alive"}}, false, "body"});
        int lookups = 0;
        CheckingProxy proxy(loopbackRules(&lookups));
        QVERIFY(proxy.start());
        const QByteArray target = "http://checked.test:" + QByteArray::number(server.port()) + "/page?q=1";
        // Each round opens a new client connection, so the single lookup counted at the end shows
        // that the address is shared between connections.
        for (int i = 0; i < 2; ++i) {
            const QByteArray answer = exchange(
                proxy, "GET " + target + " HTTP/1.1\r\nHost: checked.test\r\nProxy-Connection: keep-alive\r\n\r\n",
                {}, "body");
            QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
            QVERIFY(answer.contains("\r\nConnection: close\r\n"));
            QVERIFY(!answer.contains("keep-alive"));
            QVERIFY(answer.endsWith("\r\n\r\nbody"));
        }
        QCOMPARE(server.requests().size(), 2);
        // The client sent an absolute URL; the server must see just path and query, without scheme
        // and host.
        QCOMPARE(server.requests().first().path, QByteArray("/page?q=1"));
        QVERIFY(!server.requests().first().headers.contains("proxy-connection"));
        QCOMPARE(server.requests().first().headers.value("connection"), QByteArray("close"));
        QCOMPARE(lookups, 1); // the host's checked address is kept for a while
    }

    // An empty expected answer means that the client must receive no bytes at all. Refused tunnels
    // get a 403, while refused plain requests and malformed ones get silence.
    void refusesWhatIsNotAdmitted_data()
    {
        QTest::addColumn<QByteArray>("request"); // %1 = a server's port
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("tunnel to a name elsewhere") << QByteArray("CONNECT elsewhere.test:%1 HTTP/1.1\r\n\r\n")
                                                    << QByteArray("HTTP/1.1 403 Forbidden");
        QTest::newRow("tunnel to an address elsewhere") << QByteArray("CONNECT 127.0.0.3:%1 HTTP/1.1\r\n\r\n")
                                                        << QByteArray("HTTP/1.1 403 Forbidden");
        QTest::newRow("tunnel to a name without addresses")
            << QByteArray("CONNECT unknown.test:%1 HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 403 Forbidden");
        QTest::newRow("plain request elsewhere")
            << QByteArray("GET http://elsewhere.test:%1/ HTTP/1.1\r\nHost: elsewhere.test\r\n\r\n") << QByteArray();
        QTest::newRow("other scheme") << QByteArray("GET ftp://checked.test:%1/ HTTP/1.1\r\n\r\n") << QByteArray();
        QTest::newRow("origin form") << QByteArray("GET / HTTP/1.1\r\nHost: checked.test\r\n\r\n") << QByteArray();
        QTest::newRow("tunnel without port") << QByteArray("CONNECT checked.test HTTP/1.1\r\n\r\n")
                                             << QByteArray("HTTP/1.1 403 Forbidden");
        QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << QByteArray();
    }
    void refusesWhatIsNotAdmitted()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        CheckingProxy proxy(loopbackRules());
        QVERIFY(proxy.start());
        // Rows without %1 pass through unchanged.
        const QByteArray got = exchange(proxy, request.replace("%1", QByteArray::number(server.port())));
        // Any answer starts with an empty string, so the second half is needed to make an empty
        // expectation mean silence.
        QVERIFY2(got.startsWith(answer) && (!answer.isEmpty() || got.isEmpty()), got.constData());
        QVERIFY(server.requests().isEmpty());
    }
};

MIRVANE_TEST_GUILESS_MAIN(CheckingProxyTest)
#include "CheckingProxyTest.moc"
