/*
 * Runs a ShortLinkExpander against small HTTP servers on this computer and checks which address,
 * if any, it hands back. A test sets up routes, builds an expander from a guard, proxy rules and a
 * timeout, and lets run() start the expansion and turn the event loop until the callback comes.
 * The outcome is then compared with gave() or nothing, and the server's list of requests shows
 * what was really sent. Two barriers are tested apart: the guard is asked about the URL of a hop,
 * the proxy rules about the IP address to connect to, so a test that opens one relies on the
 * other.
 */
#include "Services/Capture/ShortLinkExpander.h"
#include "Support/PublicAddress.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/TestMain.h"

#include <QHostAddress>
#include <QTest>

#include <optional>

using namespace mirvane;
using namespace std::chrono_literals;

namespace {

// Keeps "answered with nothing" apart from "never answered". A wait that runs out leaves done
// false, which is unequal to nothing{true, nullopt}, so a hanging expander cannot pass as one that
// refused the link.
struct Outcome {
    bool done = false;
    std::optional<QUrl> url;
    bool operator==(const Outcome &) const = default;
};

const Outcome nothing{true, std::nullopt};

Outcome gave(const QUrl &url)
{
    return Outcome{true, url};
}

// QCOMPARE finds this overload through the argument's namespace and prints both sides with it when
// they differ. QTest frees the text with delete[], so it has to come from qstrdup() or
// QTest::toString(), never from a literal.
char *toString(const Outcome &o)
{
    if (!o.done)
        return qstrdup("(not finished)");
    return QTest::toString(o.url ? o.url->toString() : QStringLiteral("(nothing)"));
}

// Lets the first request reach the loopback test server; every later address
// goes through the real guard. Should the real guard ever let anything but
// this loopback server through, the address is refused anyway and recorded,
// so the test never reaches another address.
struct LoopbackFirstHop {
    QList<QUrl> asked;
    // Addresses the real check allowed although they are not 127.0.0.1. A test expects this to
    // stay empty.
    QList<QUrl> leaked;

    // The returned function keeps a pointer to this object, so the object must outlive the
    // expander that holds the guard.
    ShortLinkExpander::AddressGuard guard()
    {
        return [this](const QUrl &url, int hop, QObject *context, std::function<void(bool)> done) {
            asked.append(url);
            if (hop == 0) {
                // The answer is queued on the context instead of given inside the call, so the
                // caller gets it from the event loop, and Qt drops it if the context is destroyed
                // first.
                QMetaObject::invokeMethod(context, [done] { done(true); }, Qt::QueuedConnection);
                return;
            }
            publicaddress::checkUrlIsPublic(url, context, [this, url, done](bool allowed) {
                if (allowed && QHostAddress(url.host()) != QHostAddress::LocalHost) {
                    leaked.append(url);
                    allowed = false;
                }
                done(allowed);
            });
        };
    }
};

// The proxy may connect to this computer only, so nothing in a test ever
// leaves it.
CheckingProxy::Rules loopbackOnly()
{
    return CheckingProxy::Rules{CheckingProxy::systemLookup(),
                                [](const QHostAddress &address) { return address.isLoopback(); }};
}

// Says yes to each URL at each hop, which leaves the expander's own checks and the proxy rules as
// the only things that can stop a request.
ShortLinkExpander::AddressGuard allowAll()
{
    return [](const QUrl &, int, QObject *context, std::function<void(bool)> done) {
        QMetaObject::invokeMethod(context, [done] { done(true); }, Qt::QueuedConnection);
    };
}

// Starts one expansion and blocks until its callback has run. The 20 s limit lies well above the 5
// s timeout the tests give the expander, so normally the expander settles the matter first.
Outcome run(ShortLinkExpander &expander, const QUrl &url)
{
    Outcome outcome;
    expander.expand(url, [&outcome](std::optional<QUrl> result) {
        // A failing QVERIFY only leaves this lambda: a second answer during the wait fails the
        // test, while the first answer is kept.
        QVERIFY(!outcome.done);
        outcome.done = true;
        outcome.url = std::move(result);
    });
    // Running out of time only warns here. The outcome goes back with done still false, and the
    // caller's comparison fails and prints "(not finished)".
    if (!QTest::qWaitFor([&] { return outcome.done; }, 20000))
        qWarning("expansion did not finish");
    return outcome;
}

} // namespace

// QtTest runs the private slots as tests. A slot named like another one plus _data is not a test
// itself: it fills the table whose rows the other slot reads with QFETCH.
class ShortLinkExpanderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows /s to /mid by a relative Location and /mid to /final by an absolute one. From
    // ?utm_source=x&id=7&fbclid=y#top the two tracking parameters go, while id=7 and the fragment
    // stay.
    void followsRedirectsAndCleansTheFinalAddress()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // Path=/ makes the cookie valid for /mid and /final too, so an expander that kept cookies
        // would send it on the next two requests.
        server.route("/s", {301, {{"Location", "/mid"}, {"Set-Cookie", "seen=1; Path=/"}}, false});
        server.redirect("/mid", server.origin() + "/final?utm_source=x&id=7&fbclid=y#top", 302);
        server.route("/final", {200, {}, false});

        ShortLinkExpander expander(allowAll(), loopbackOnly(), 5s);
        QCOMPARE(run(expander, server.url(u"/s"_qs)), gave(server.url(u"/final?id=7#top"_qs)));

        // One request for each of /s, /mid and /final. HEAD means that no page body is asked for
        // on the way.
        QCOMPARE(server.requests().size(), 3);
        for (const LoopbackHttpServer::Request &r : server.requests()) {
            QCOMPARE(r.method, QByteArray("HEAD"));
            QVERIFY(!r.headers.contains("cookie"));
        }
    }

    void redirectTargetsReachTheGuardAsAbsoluteAddresses()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.redirect("/s", "/final");
        server.route("/final", {200, {}, false});
        QList<QUrl> asked;
        ShortLinkExpander expander(
            [&asked](const QUrl &url, int hop, QObject *context, std::function<void(bool)> done) {
                asked.append(url);
                // The URL was appended just before, so size() - 1 is its index: the first call has
                // size 1 and hop 0, the second has size 2 and hop 1.
                QCOMPARE(hop, asked.size() - 1);
                QMetaObject::invokeMethod(context, [done] { done(true); }, Qt::QueuedConnection);
            },
            loopbackOnly(), 5s);
        QCOMPARE(run(expander, server.url(u"/s"_qs)), gave(server.url(u"/final"_qs)));
        // The server sent only "/final" as Location; the guard has to see it already joined to the
        // server's origin, since a bare path has no host to judge.
        QCOMPARE(asked, (QList<QUrl>{server.url(u"/s"_qs), server.url(u"/final"_qs)}));
    }

    // A link that carries a user name and password is never sent: no
    // request reaches the server and nothing is expanded.
    void linkWithCredentialsIsNeverSent()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.redirect("/s", server.origin() + "/final", 301);
        server.route("/final", {200, {}, false});
        // Guard and proxy rules both admit this server, and its route would lead on to /final, so
        // neither of them explains the missing request.
        ShortLinkExpander expander(allowAll(), loopbackOnly(), 5s);
        QUrl withCredentials = server.url(u"/s"_qs);
        withCredentials.setUserName(QStringLiteral("user"));
        withCredentials.setPassword(QStringLiteral("secret"));
        QCOMPARE(run(expander, withCredentials), nothing);
        QVERIFY(server.requests().isEmpty());
    }

    // The address carries a utm_source that could be stripped, yet without a redirect the answer
    // is nothing: cleaning alone does not count as an expansion.
    void linkThatDoesNotRedirectGivesNothing()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.route("/plain?utm_source=x", {200, {}, false});
        ShortLinkExpander expander(allowAll(), loopbackOnly(), 5s);
        QCOMPARE(run(expander, server.url(u"/plain?utm_source=x"_qs)), nothing);
        QCOMPARE(server.requests().size(), 1);
    }

    void errorPageAtTheEndStillGivesItsAddress()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // No route is set for /gone. The redirect has already told where the link leads, so the
        // status of the last page does not cancel the result.
        server.redirect("/s", server.origin() + "/gone", 302);
        ShortLinkExpander expander(allowAll(), loopbackOnly(), 5s);
        QCOMPARE(run(expander, server.url(u"/s"_qs)), gave(server.url(u"/gone"_qs)));
    }

    void defaultGuardRefusesTheLoopbackLinkItself()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.redirect("/s", "https://example.com/");
        // Built without arguments, so the expander's own guard, rules and timeout apply. The link
        // is refused at hop 0, before anything is sent, and the redirect to example.com never
        // comes into play.
        ShortLinkExpander expander;
        QCOMPARE(run(expander, server.url(u"/s"_qs)), nothing);
        QVERIFY(server.requests().isEmpty());
    }

    void redirectToLocalAddressIsRefused_data()
    {
        // The rows that name this computer carry the server's port, so a redirect followed by
        // mistake would land on /final and be counted as a second request.
        QTest::addColumn<QString>("location"); // %1 = the server's port
        QTest::newRow("loopback") << u"http://127.0.0.1:%1/final"_qs;
        QTest::newRow("short loopback") << u"http://127.1:%1/final"_qs;
        QTest::newRow("hex loopback") << u"http://0x7f.0.0.1:%1/final"_qs;
        QTest::newRow("mapped loopback") << u"http://[::ffff:127.0.0.1]:%1/final"_qs;
        QTest::newRow("localhost") << u"http://localhost:%1/final"_qs;
        QTest::newRow("relative") << u"/final"_qs;
        // From here on the targets are not the test server. A wrong yes from the guard is caught
        // by the leaked list instead of by the request count.
        QTest::newRow("private") << u"http://10.0.0.1/admin"_qs;
        QTest::newRow("home router") << u"http://192.168.1.1/"_qs;
        QTest::newRow("metadata service") << u"http://169.254.169.254/latest/meta-data"_qs;
        QTest::newRow("cgnat") << u"http://100.64.0.1/"_qs;
        QTest::newRow("mapped private") << u"http://[::ffff:10.0.0.1]/"_qs;
        // In this row and the next the scheme is what has to be refused, whatever the host is.
        QTest::newRow("other scheme") << u"ftp://example.com/file"_qs;
        QTest::newRow("file") << u"file:///etc/passwd"_qs;
    }
    void redirectToLocalAddressIsRefused()
    {
        QFETCH(QString, location);
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // Rows without a place marker are left alone, because QString::arg() warns when it finds
        // nothing to replace.
        if (location.contains(u"%1"))
            location = location.arg(server.port());
        server.redirect("/s", location.toUtf8());
        server.route("/final", {200, {}, false});

        // Declared before the expander and so destroyed after it, as the guard function points
        // into this object.
        LoopbackFirstHop guard;
        ShortLinkExpander expander(guard.guard(), loopbackOnly(), 5s);
        QCOMPARE(run(expander, server.url(u"/s"_qs)), nothing);
        QVERIFY(guard.leaked.isEmpty());
        // Exactly one request, for /s, proves that the first hop went through and that the refusal
        // fell on the redirect target.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().path, QByteArray("/s"));
    }

    void proxyRefusesThisComputerWhateverTheGuardSays()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.redirect("/s", "https://example.com/");
        // The guard admits everything and the rules are the default ones, so only the proxy's own
        // check of the address can stop this request.
        ShortLinkExpander expander(allowAll(), CheckingProxy::Rules{}, 5s);
        QCOMPARE(run(expander, server.url(u"/s"_qs)), nothing);
        QVERIFY(server.requests().isEmpty());
    }

    // A name that answers an admitted address first and this computer next
    // is connected to at the first answer only. Here 127.0.0.2 stands for a
    // public address and 127.0.0.1 for this computer.
    void nameIsConnectedToAtTheAddressThatWasChecked_data()
    {
        // What the name resolves to on the first lookup, the second and so on; the last entry
        // repeats.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("reachesOutside");
        QTest::newRow("outside, then this computer") << QStringList{u"127.0.0.2"_qs, u"127.0.0.1"_qs} << true;
        QTest::newRow("this computer at once") << QStringList{u"127.0.0.1"_qs, u"127.0.0.2"_qs} << false;
    }
    void nameIsConnectedToAtTheAddressThatWasChecked()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, reachesOutside);
        LoopbackHttpServer local;
        QVERIFY(local.listen());
        LoopbackHttpServer outside;
        if (!outside.listen(QHostAddress(u"127.0.0.2"_qs), local.port()))
            QSKIP("127.0.0.2 is not available here");
        const QByteArray origin = "http://rebind.test:" + QByteArray::number(local.port());
        // Both servers get the same routes, so a wrong connection would work just as well and only
        // the record of requests tells them apart.
        for (LoopbackHttpServer *server : {&local, &outside}) {
            server->redirect("/s", origin + "/final", 302);
            server->route("/final", {200, {}, false});
        }

        int lookups = 0;
        CheckingProxy::Rules rules{
            [&](const QString &host, QObject *context, std::function<void(QList<QHostAddress>)> done) {
                QCOMPARE(host, u"rebind.test"_qs);
                // The count is raised after use: lookup 0 gives answers[0], lookup 1 gives
                // answers[1], and later ones stay at answers[1] because of the min().
                const QHostAddress answer(answers.value(std::min(lookups++, int(answers.size()) - 1)));
                QMetaObject::invokeMethod(context, [done, answer] { done({answer}); }, Qt::QueuedConnection);
            },
            [](const QHostAddress &address) { return address == QHostAddress(u"127.0.0.2"_qs); }};
        ShortLinkExpander expander(allowAll(), rules, 5s);
        const QUrl link(QString::fromLatin1(origin + "/s"));
        const Outcome outcome = run(expander, link);

        QVERIFY(local.requests().isEmpty());
        if (reachesOutside) {
            QCOMPARE(outcome, gave(QUrl(QString::fromLatin1(origin + "/final"))));
            // The two requests are /s and /final, both at 127.0.0.2.
            QCOMPARE(outside.requests().size(), 2);
            // The host header still names the host.
            QCOMPARE(outside.requests().first().headers.value("host"), "rebind.test:" + QByteArray::number(local.port()));
        } else {
            QCOMPARE(outcome, nothing);
            QVERIFY(outside.requests().isEmpty());
        }
    }

    void redirectLoopGivesUp()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.redirect("/loop", "/loop", 302);
        ShortLinkExpander expander(allowAll(), loopbackOnly(), 5s);
        QCOMPARE(run(expander, server.url(u"/loop"_qs)), nothing);
        // The first request plus 20 redirects followed. The loop ends by count, not because the
        // same address comes up again.
        QCOMPARE(server.requests().size(), 21);
    }

    void slowAnswerTimesOut()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // The true in the route makes the server hold back its answer, so only the 150 ms timeout
        // can end this expansion.
        server.route("/s", {200, {}, true});
        ShortLinkExpander expander(allowAll(), loopbackOnly(), 150ms);
        QCOMPARE(run(expander, server.url(u"/s"_qs)), nothing);
    }

    void connectionFailureGivesNothing()
    {
        // The URL outlives the server: leaving the block closes the port, and the connection then
        // finds nobody listening.
        QUrl url;
        {
            LoopbackHttpServer server;
            QVERIFY(server.listen());
            url = server.url(u"/s"_qs);
        }
        ShortLinkExpander expander(allowAll(), loopbackOnly(), 5s);
        QCOMPARE(run(expander, url), nothing);
    }

    void destroyedExpanderNeverAnswers()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        server.route("/s", {200, {}, true});
        bool called = false;
        {
            ShortLinkExpander expander(allowAll(), loopbackOnly(), 5s);
            expander.expand(server.url(u"/s"_qs), [&called](std::optional<QUrl>) { called = true; });
            // Waits until the request has reached the server, so the expander is destroyed in the
            // middle of a request and not before it has sent one.
            QTRY_VERIFY(!server.requests().isEmpty());
        }
        // Gives an answer that is still queued the chance to run; called lives outside the block,
        // so such a late callback would be seen.
        QTest::qWait(50);
        QVERIFY(!called);
    }
};

MIRVANE_TEST_GUILESS_MAIN(ShortLinkExpanderTest)
#include "ShortLinkExpanderTest.moc"
