/*
 * Runs two parts of the program: discovery, which sends and receives hellos as UDP datagrams on
 * the loopback network, and the list that keeps the devices seen. The discovery tests use real
 * sockets on one port: encoded hellos go out, valid ones come back through the handler, and a
 * recorder keeps each with its sender's address. Arrival depends on the event loop, so these tests
 * wait with QTRY_VERIFY or qWait. The list tests need no socket and pass the time in by hand.
 */
#include "Services/Nearby/NearbyDiscovery.h"
#include "Services/Nearby/NearbyPeers.h"
#include "TestSupport/TestMain.h"

#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

using namespace mirvane;

namespace {

// A port of the tests' own, so a running copy of the program is not disturbed.
constexpr quint16 kTestPort = 47921;

// Leaves t and v at the defaults of NearbyHello; a test that needs a wrong type or version
// overwrites them afterwards.
NearbyHello helloOf(const QString &id, const QString &name, quint16 port = 47822)
{
    NearbyHello hello;
    hello.id = id;
    hello.name = name;
    hello.platform = QStringLiteral("linux");
    hello.port = port;
    return hello;
}

// Every tick goes to the loopback broadcast address only.
NearbyDiscovery::Options loopbackOptions()
{
    NearbyDiscovery::Options options;
    options.port = kTestPort;
    options.broadcastTargets = [] { return QList<QHostAddress>{QHostAddress(QStringLiteral("127.255.255.255"))}; };
    return options;
}

// Records what a discovery delivers. The handler captures this, so a Heard must stay in place and
// outlive the discovery that calls it; the tests declare it first, which destroys it last.
struct Heard {
    QList<QPair<NearbyHello, QString>> hellos;
    NearbyDiscovery::HelloHandler handler()
    {
        return [this](const NearbyHello &hello, const QString &host) { hellos.append({hello, host}); };
    }
    bool has(const QString &id) const
    {
        return std::any_of(hellos.begin(), hellos.end(), [&](const auto &h) { return h.first.id == id; });
    }
};

} // namespace

class NearbyDiscoveryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function, as it must, because failOnWarning lasts for
    // one test function only.
    void init()
    {
        // Junk must never produce a log line.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void twoDevicesFindEachOtherOnALoopbackBroadcast()
    {
        Heard heardA, heardB;
        NearbyDiscovery a(heardA.handler(), loopbackOptions());
        NearbyDiscovery b(heardB.handler(), loopbackOptions());
        const NearbyHello helloA = helloOf(QStringLiteral("aaaa"), QStringLiteral("Alpha"), 47823);
        const NearbyHello helloB = helloOf(QStringLiteral("bbbb"), QStringLiteral("Beta"), 47824);

        // A starts without a hello (its listener is not ready): it sends nothing.
        QVERIFY(a.start());
        // B gets its hello before it starts, and A is already listening, so B's first broadcast
        // can reach both.
        b.updateHello(nearbyjson::encode(helloB));
        QVERIFY(b.start());
        QTRY_VERIFY(heardA.has(QStringLiteral("bbbb")));
        QVERIFY(heardB.has(QStringLiteral("bbbb"))); // its own hello comes back too
        QVERIFY(!heardB.has(QStringLiteral("aaaa")));

        // A is given its hello while running. The wait of 8 s exceeds the default 5 s of
        // QTRY_VERIFY, which leaves room for a hello that goes out with a later tick.
        a.updateHello(nearbyjson::encode(helloA));
        QTRY_VERIFY_WITH_TIMEOUT(heardB.has(QStringLiteral("aaaa")), 8000);
        const auto fromA = std::find_if(heardB.hellos.begin(), heardB.hellos.end(),
                                        [](const auto &h) { return h.first.id == u"aaaa"; });
        QCOMPARE(fromA->first, helloA);
        // The address comes from the datagram, since a hello has no field for it.
        QCOMPARE(fromA->second, QStringLiteral("127.0.0.1"));

        a.stop();
        b.stop();
    }

    void onlyValidHellosAreDelivered()
    {
        Heard heard;
        NearbyDiscovery discovery(heard.handler(), loopbackOptions());
        QVERIFY(discovery.start());
        QVERIFY(discovery.start()); // a second start opens nothing new

        // Well formed apart from its size: the name alone takes 5000 bytes.
        QByteArray longName = nearbyjson::encode(helloOf(QStringLiteral("long"), QString(5000, QLatin1Char('n'))));
        NearbyHello v2 = helloOf(QStringLiteral("v2"), QStringLiteral("x"));
        v2.v = 2;
        NearbyHello otherType = helloOf(QStringLiteral("other"), QStringLiteral("x"));
        otherType.t = QStringLiteral("someone-else");
        const QList<QByteArray> datagrams{
            QByteArray(),
            QByteArray("\x00\x01\x02", 3),
            QByteArray("{\"t\":\"mirvane-hello\""),
            QByteArray("{\"t\":\"mirvane-hello\",\"v\":1,\"id\":\"noport\",\"name\":\"n\",\"platform\":\"linux\"}"),
            nearbyjson::encode(v2),
            nearbyjson::encode(otherType),
            longName,
            nearbyjson::encode(helloOf(QStringLiteral("good"), QStringLiteral("Good"))),
        };
        // The valid hello is sent last, so its arrival shows that the receiver got past the junk
        // before it.
        QUdpSocket sender;
        for (const QByteArray &datagram : datagrams)
            sender.writeDatagram(datagram, QHostAddress::LocalHost, kTestPort);

        QTRY_VERIFY(heard.has(QStringLiteral("good")));
        // Gives a wrongly accepted datagram time to show up before the count. The count of 1 also
        // holds because this discovery was given no hello and so adds none of its own.
        QTest::qWait(200);
        QCOMPARE(heard.hellos.size(), 1);
        QCOMPARE(heard.hellos.first().second, QStringLiteral("127.0.0.1"));
    }

    void unicastHelloGoesOnlyToDottedIPv4()
    {
        Heard heard;
        NearbyDiscovery discovery(heard.handler(), loopbackOptions());
        discovery.updateHello(nearbyjson::encode(helloOf(QStringLiteral("self"), QStringLiteral("Self"))));
        QVERIFY(discovery.start());
        QTRY_VERIFY(heard.has(QStringLiteral("self"))); // the first tick, at once
        // Drops the hellos of the first tick, so that whatever is recorded from here on was sent
        // later. The 300 ms wait below counts on no further tick falling within it.
        heard.hellos.clear();

        for (const QString &host : {u"localhost"_qs, u"::1"_qs, u"127.1"_qs, u""_qs})
            discovery.sendHello(host);
        QTest::qWait(300);
        QVERIFY(heard.hellos.isEmpty());

        discovery.sendHello(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY(heard.has(QStringLiteral("self")));
    }

    void aPortHeldWithoutReuseCannotBeShared()
    {
        QUdpSocket holder;
        // With DontShareAddress the bind in start() has to fail, although two discoveries can
        // share the port with each other.
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, kTestPort, QUdpSocket::DontShareAddress));
        Heard heard;
        NearbyDiscovery discovery(heard.handler(), loopbackOptions());
        QVERIFY(!discovery.start());
        QVERIFY(!discovery.isRunning());
        holder.close();
        // A failed start leaves the object usable: the same one starts once the port is free.
        QVERIFY(discovery.start());
    }

    void stopClosesTheSocketAndStartOpensANewOne()
    {
        Heard heard;
        NearbyDiscovery discovery(heard.handler(), loopbackOptions());
        discovery.updateHello(nearbyjson::encode(helloOf(QStringLiteral("self"), QStringLiteral("Self"))));
        QVERIFY(discovery.start());
        discovery.stop();
        QVERIFY(!discovery.isRunning());
        // The port is free again: a socket that does not share binds it.
        {
            // The inner scope closes this socket before the second start, which would otherwise
            // find the port held.
            QUdpSocket exclusive;
            QVERIFY(exclusive.bind(QHostAddress::AnyIPv4, kTestPort, QUdpSocket::DontShareAddress));
        }
        // Only hellos from after the restart may count. The hello was set once, before the first
        // start, so its arrival shows that stop() keeps it.
        heard.hellos.clear();
        QVERIFY(discovery.start());
        QTRY_VERIFY(heard.has(QStringLiteral("self")));
    }

    void broadcastAddressesStartWithTheLimitedOneAndSkipLoopback()
    {
        const QList<QHostAddress> list = NearbyDiscovery::broadcastAddresses();
        QVERIFY(!list.isEmpty());
        QCOMPARE(list.first(), QHostAddress(QStringLiteral("255.255.255.255")));
        for (const QHostAddress &address : list) {
            QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
            QVERIFY(!address.isLoopback());
            // Interfaces on the same subnet have the same broadcast address, which may be listed
            // only once.
            QCOMPARE(list.count(address), 1);
        }
    }

    // --- the list of devices seen ---------------------------------------------------

    void silentDevicesAreSweptAfterTenSeconds()
    {
        // Times are in seconds: beta is seen at 1000 and Alpha at 1004. At 1010 beta has been
        // silent for 10 s and stays; at 1010.5 it goes, while Alpha, silent for 6.5 s, remains.
        ManualClock clock(1000);
        NearbyPeerList list;
        // seen() returns true for an id that is new to the list. The later call for "a" returns
        // false although name, host, port and flag all change.
        QVERIFY(list.seen(helloOf(QStringLiteral("b"), QStringLiteral("beta")), u"10.0.0.2"_qs, false, clock.now()));
        clock.advance(4);
        QVERIFY(list.seen(helloOf(QStringLiteral("a"), QStringLiteral("Alpha")), u"10.0.0.1"_qs, true, clock.now()));
        QCOMPARE(list.peers().size(), 2);
        QCOMPARE(list.peers().first().id, QStringLiteral("a")); // by name, ignoring case

        clock.advance(6); // beta silent for exactly 10 s: kept
        QVERIFY(!list.expire(clock.now()));
        QCOMPARE(list.peers().size(), 2);
        clock.advance(0.5);
        QVERIFY(list.expire(clock.now()));
        QCOMPARE(list.peers().size(), 1);
        QCOMPARE(list.peers().first().id, QStringLiteral("a"));

        // A hello refreshes a known device in place.
        QVERIFY(!list.seen(helloOf(QStringLiteral("a"), QStringLiteral("Zed"), 47829), u"10.0.0.9"_qs, false,
                           clock.now()));
        const NearbyPeer &peer = list.peers().first();
        QCOMPARE(peer, (NearbyPeer{u"a"_qs, u"Zed"_qs, u"linux"_qs, u"10.0.0.9"_qs, 47829, false, clock.now()}));
        // The refresh at 1010.5 restarted the count, so at 1021 the device has been silent for
        // 10.5 s and is removed.
        clock.advance(10.5);
        QVERIFY(list.expire(clock.now()));
        QVERIFY(list.peers().isEmpty());
    }

    void newDevicesGoAfterEqualNames()
    {
        NearbyPeerList list;
        // Ignoring case, "desk" sorts before both "Mac" and "mac", which are equal and keep their
        // order of arrival: 2, 1, 3. A comparison by character code would give 1, 2, 3.
        list.seen(helloOf(QStringLiteral("1"), QStringLiteral("Mac")), {}, false, 0);
        list.seen(helloOf(QStringLiteral("2"), QStringLiteral("desk")), {}, false, 0);
        list.seen(helloOf(QStringLiteral("3"), QStringLiteral("mac")), {}, false, 0);
        QStringList ids;
        for (const NearbyPeer &peer : list.peers())
            ids << peer.id;
        QCOMPARE(ids, (QStringList{u"2"_qs, u"1"_qs, u"3"_qs}));
    }
};

MIRVANE_TEST_GUILESS_MAIN(NearbyDiscoveryTest)
#include "NearbyDiscoveryTest.moc"
