/*
 * Checks which addresses, hosts and URLs count as public. The address test is a direct call, while
 * host and URL checks answer through a callback, so two helpers wait for that answer and turn it
 * into a return value the tables can compare. The last test covers the callback's lifetime: once
 * its context object is gone, no answer may arrive.
 */
#include "Support/PublicAddress.h"
#include "TestSupport/TestMain.h"

#include <QTest>

#include <optional>

using namespace mirvane;

class PublicAddressTest : public QObject {
    Q_OBJECT

    std::optional<bool> hostIsPublic(const QString &host)
    {
        // Stays empty until the callback runs, which keeps "no answer" apart from "not public".
        std::optional<bool> answer;
        publicaddress::checkHostIsPublic(host, this, [&answer](bool ok) { answer = ok; });
        // Waiting runs the event loop, so an answer delivered through it can arrive. After 10
        // seconds the caller gets nullopt, which equals neither true nor false and so fails the
        // comparison.
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 10000))
            return std::nullopt;
        return answer;
    }

    std::optional<bool> urlIsPublic(const QUrl &url)
    {
        // Same waiting scheme as hostIsPublic, for a whole URL.
        std::optional<bool> answer;
        publicaddress::checkUrlIsPublic(url, this, [&answer](bool ok) { answer = ok; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 10000))
            return std::nullopt;
        return answer;
    }

private Q_SLOTS:
    void isPublicAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPublic");
        QTest::newRow("public v4") << u"93.184.216.34"_qs << true;
        QTest::newRow("unspecified") << u"0.0.0.0"_qs << false;
        QTest::newRow("this network") << u"0.1.2.3"_qs << false;
        QTest::newRow("loopback") << u"127.0.0.1"_qs << false;
        QTest::newRow("loopback range") << u"127.255.0.9"_qs << false;
        QTest::newRow("10/8") << u"10.20.30.40"_qs << false;
        QTest::newRow("172.16/12 low") << u"172.16.0.1"_qs << false;
        QTest::newRow("172.16/12 high") << u"172.31.255.254"_qs << false;
        QTest::newRow("172.15") << u"172.15.255.255"_qs << true;
        QTest::newRow("172.32") << u"172.32.0.0"_qs << true;
        QTest::newRow("192.168") << u"192.168.1.1"_qs << false;
        QTest::newRow("link-local") << u"169.254.169.254"_qs << false;
        QTest::newRow("cgnat low") << u"100.64.0.1"_qs << false;
        QTest::newRow("cgnat high") << u"100.127.255.255"_qs << false;
        QTest::newRow("below cgnat") << u"100.63.255.255"_qs << true;
        QTest::newRow("above cgnat") << u"100.128.0.0"_qs << true;
        QTest::newRow("multicast") << u"224.0.0.251"_qs << false;
        QTest::newRow("broadcast") << u"255.255.255.255"_qs << false;
        QTest::newRow("public v6") << u"2606:4700::1111"_qs << true;
        QTest::newRow("v6 unspecified") << u"::"_qs << false;
        QTest::newRow("v6 loopback") << u"::1"_qs << false;
        QTest::newRow("v6 link-local") << u"fe80::1"_qs << false;
        QTest::newRow("v6 unique local") << u"fd12:3456::1"_qs << false;
        QTest::newRow("v6 site-local") << u"fec0::1"_qs << false;
        QTest::newRow("v6 multicast") << u"ff02::1"_qs << false;
        // A mapped address is judged by the IPv4 address in its last 32 bits, so the same prefix
        // gives both answers.
        QTest::newRow("mapped private") << u"::ffff:10.0.0.1"_qs << false;
        QTest::newRow("mapped loopback") << u"::ffff:127.0.0.1"_qs << false;
        QTest::newRow("mapped public") << u"::ffff:93.184.216.34"_qs << true;
        QTest::newRow("nat64 private") << u"64:ff9b::c0a8:101"_qs << false;
        QTest::newRow("nat64 public") << u"64:ff9b::5db8:d822"_qs << true;
    }
    void isPublicAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPublic);
        const QHostAddress parsed(address);
        // A mistyped row would parse to a null address, which is also not public, and would pass
        // unnoticed without this check.
        QVERIFY(!parsed.isNull());
        QCOMPARE(publicaddress::isPublicAddress(parsed), isPublic);
    }

    void nullAddressIsNotPublic() { QVERIFY(!publicaddress::isPublicAddress(QHostAddress())); }

    // Literals in every spelling the resolver accepts, and a name from the
    // hosts file; no outside name server is asked.
    void checkHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("isPublic");
        // The short form fills the middle with zeros: 127.1 is 127.0.0.1.
        QTest::newRow("short loopback") << u"127.1"_qs << false;
        QTest::newRow("hex loopback") << u"0x7f.0.0.1"_qs << false;
        QTest::newRow("one number") << u"2130706433"_qs << false;
        QTest::newRow("bracketed mapped private") << u"[::ffff:10.0.0.1]"_qs << false;
        QTest::newRow("bracketed loopback") << u"[::1]"_qs << false;
        QTest::newRow("localhost") << u"localhost"_qs << false;
        // An empty host must still produce an answer, since silence would fail as nullopt.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("public literal") << u"93.184.216.34"_qs << true;
        QTest::newRow("public v6 literal") << u"[2606:4700::1111]"_qs << true;
    }
    void checkHost()
    {
        QFETCH(QString, host);
        QFETCH(bool, isPublic);
        QCOMPARE(hostIsPublic(host), std::optional<bool>(isPublic));
    }

    void checkUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isPublic");
        QTest::newRow("https public") << u"https://93.184.216.34/x"_qs << true;
        // Schemes compare without regard to case, so capitals are no reason to reject.
        QTest::newRow("http public") << u"HTTP://93.184.216.34/x"_qs << true;
        QTest::newRow("other scheme") << u"ftp://93.184.216.34/x"_qs << false;
        QTest::newRow("file") << u"file:///etc/passwd"_qs << false;
        // Three slashes leave the host empty, and the x belongs to the path.
        QTest::newRow("no host") << u"https:///x"_qs << false;
        QTest::newRow("short loopback") << u"http://127.1:8080/"_qs << false;
        QTest::newRow("mapped private") << u"http://[::ffff:192.168.0.1]/"_qs << false;
    }
    void checkUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, isPublic);
        QCOMPARE(urlIsPublic(QUrl(url)), std::optional<bool>(isPublic));
    }

    void answerIsDroppedWithItsContext()
    {
        bool called = false;
        auto *context = new QObject;
        // One name and one literal, so both kinds of lookup are covered. The context is deleted
        // before the event loop runs again, and an answer given directly inside the call would
        // fail the test too.
        publicaddress::checkHostIsPublic(u"localhost"_qs, context, [&called](bool) { called = true; });
        publicaddress::checkHostIsPublic(u"127.0.0.1"_qs, context, [&called](bool) { called = true; });
        delete context;
        // Gives an answer that was already queued the chance to arrive; without this wait the
        // check would pass trivially.
        QTest::qWait(50);
        QVERIFY(!called);
    }
};

MIRVANE_TEST_GUILESS_MAIN(PublicAddressTest)
#include "PublicAddressTest.moc"
