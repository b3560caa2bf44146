/*
 * Exercises the team API client over real HTTP: a loopback server plays the service and a fake
 * secret backend plays the keyring. Before a test or data row runs, init() stores a token and
 * starts a fresh server. The test then registers routes, builds a client from that server's
 * address and sends a request through the helpers, which spin the event loop until the callback
 * has run. Checks look at both ends: the result or error the client hands back, and the requests
 * the server recorded, where an empty list proves that nothing was sent.
 */
#include "Fakes/FakeSecretBackend.h"
#include "Services/AppState/Keychain.h"
#include "Services/Team/APIClient.h"
#include "Services/Team/DeviceIdentity.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/TestMain.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane;
using namespace std::chrono_literals;

// Lets APIError travel inside a QVariant, as the "expected" column of
// failuresBecomeTheirErrors_data() requires. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(mirvane::APIError)

namespace mirvane {
// QCOMPARE finds this by argument-dependent lookup, so it must live in the namespace of APIError;
// in the anonymous namespace below it would not be picked up. Qt Test frees the returned buffer.
char *toString(const APIError &e)
{
    // Code and message go in with one two-argument arg() call, so a percent sign followed by a
    // digit in server text is not taken for another placeholder.
    return QTest::toString(QStringLiteral("APIError(%1, %2, %3)").arg(e.status).arg(e.code, e.message));
}
} // namespace mirvane

namespace {

// Runs one request and waits for its answer.
template <typename T>
APIResult<std::optional<T>> sendOptional(APIClient &client, const QByteArray &method, const QString &path,
                                         const std::optional<QJsonObject> &body = std::nullopt, bool auth = true)
{
    // The outermost optional only says whether the callback has run. The one inside the result is
    // the answer itself, and stays empty for a 204.
    std::optional<APIResult<std::optional<T>>> out;
    client.sendOptional<T>(method, path, body, auth, [&](APIResult<std::optional<T>> r) { out.emplace(std::move(r)); });
    // The callback writes to a local by reference, so returning before it ran would leave it a
    // dangling target. That is why a timeout ends the process instead of returning. Ten seconds is
    // far above the 300 ms and 600 ms limits the timeout test sets.
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 10000))
        qFatal("no answer");
    return std::move(*out);
}

// Same waiting scheme for calls that must yield a record; here a 204 comes back as an error rather
// than as an empty value. The wait checks its condition before it spins, so a callback that runs
// inside send() works too.
template <typename T>
APIResult<T> send(APIClient &client, const QByteArray &method, const QString &path,
                  const std::optional<QJsonObject> &body = std::nullopt, bool auth = true)
{
    std::optional<APIResult<T>> out;
    client.send<T>(method, path, body, auth, [&](APIResult<T> r) { out.emplace(std::move(r)); });
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 10000))
        qFatal("no answer");
    return std::move(*out);
}

// A complete team body that decodes without error. Tests rely on its id 7 and its sync interval of
// 30.
const QByteArray teamJson = "{\"team_id\": 7, \"name\": \"Ops\", \"me\": {\"user_id\": 1, \"is_owner\": true, \"role_ids\": [2]}, \"members\": [], \"roles\": [], \"policy\": {\"secret_guard\": {\"enabled\": false, \"mask_previews\": false, \"expire_minutes\": 30, \"block_share\": false}, \"allow_burn\": true, \"sync_interval_seconds\": 30}}";

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for its
// namesake, which then runs once for each row, with init() before every run.
class APIClientTest : public QObject {
    Q_OBJECT

private:
    // Declared before the keychain that is built on it, so it is destroyed after it.
    FakeSecretBackend secrets;
    std::unique_ptr<Keychain> keychain;
    std::unique_ptr<LoopbackHttpServer> server;

    // Reads the server's address at the moment of the call, so init() must have run and the server
    // must still exist. Tests that need a foreign or dead address construct APIClient themselves.
    std::unique_ptr<APIClient> client(const QString &basePath = QStringLiteral("/api/v1"),
                                      APIClient::Timeouts timeouts = {})
    {
        return std::make_unique<APIClient>(server->url(basePath), *keychain, timeouts);
    }

private Q_SLOTS:
    // A failed check in here makes Qt Test skip the test function that would follow.
    void init()
    {
        // The backend is one object for the whole run, so entries and faults left by an earlier
        // test have to be cleared by hand. The keychain and the server are simply replaced.
        secrets.items.clear();
        // A device in a team: authorised requests carry this token.
        secrets.items.insert(QString::fromLatin1(Keychain::deviceTokenAccount), "tok-member");
        secrets.setFault(FakeSecretBackend::Fault::none);
        keychain = std::make_unique<Keychain>(secrets);
        server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(server->listen());
    }

    void decodesTheRecordOfA2xxReply()
    {
        server->routeJson("/api/v1/team", 200, teamJson);
        auto c = client();
        const auto team = send<TeamDTO>(*c, "GET", QStringLiteral("/team"));
        QVERIFY(team);
        // One top-level and one nested value: team_id arrives as teamId, and
        // policy.sync_interval_seconds as policy.syncIntervalSeconds.
        QCOMPARE(team->teamId, qint64(7));
        QCOMPARE(team->policy.syncIntervalSeconds, qint64(30));
    }

    // Outside 2xx the error keeps the HTTP status, while code and message fall back separately: a
    // missing or non-text code becomes "error", a missing or non-text message becomes "Request
    // failed (N).". A 2xx reply fails only through its body.
    void failuresBecomeTheirErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<APIError>("expected");

        QTest::newRow("401 without a body")
            << 401 << QByteArray() << APIError{401, "error", "Request failed (401)."};
        QTest::newRow("server code and message")
            << 403 << QByteArray("{\"error\": {\"code\": \"forbidden\", \"message\": \"Not in this team.\"}}")
            << APIError{403, "forbidden", "Not in this team."};
        QTest::newRow("gone without a message")
            << 410 << QByteArray("{\"error\": {\"code\": \"gone\"}}") << APIError{410, "gone", "Request failed (410)."};
        // Just the code falls back here; the server's message is kept.
        QTest::newRow("message without a code")
            << 404 << QByteArray("{\"error\": {\"message\": \"No team.\"}}") << APIError{404, "error", "No team."};
        QTest::newRow("error member is a text")
            << 400 << QByteArray("{\"error\": \"bad\"}") << APIError{400, "error", "Request failed (400)."};
        // Both members exist, but a number and a null are not texts, so both fallbacks apply.
        QTest::newRow("inner members of other types")
            << 409 << QByteArray("{\"error\": {\"code\": 5, \"message\": null}}")
            << APIError{409, "error", "Request failed (409)."};
        QTest::newRow("body not JSON")
            << 500 << QByteArray("<html>oops</html>") << APIError{500, "error", "Request failed (500)."};
        // The first status past the success range counts as a failure like any 4xx or 5xx.
        QTest::newRow("status 300") << 300 << QByteArray() << APIError{300, "error", "Request failed (300)."};
        // From here on the status says success but there is no usable record. The decode error
        // carries the status, so 200 and 201 give different expectations.
        QTest::newRow("200 with an empty body") << 200 << QByteArray() << APIError::decode(200);
        QTest::newRow("200 of the wrong shape")
            << 200 << QByteArray("{\"team_id\": \"7\"}") << APIError::decode(200);
        QTest::newRow("201 that is not JSON") << 201 << QByteArray("ok") << APIError::decode(201);
        // send() promises a record, so a reply that by definition has no body is an error of its
        // own. sendOptionalGivesNothingFor204() shows the other reading.
        QTest::newRow("204 to send") << 204 << QByteArray() << APIError::noContent();
    }

    void failuresBecomeTheirErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(APIError, expected);
        server->routeJson("/api/v1/team", status, body);
        auto c = client();
        const auto team = send<TeamDTO>(*c, "GET", QStringLiteral("/team"));
        QVERIFY(!team);
        QCOMPARE(team.error(), expected);
        // The description is the bare message, without status or code.
        QCOMPARE(team.error().errorDescription(), expected.message);
    }

    void sendOptionalGivesNothingFor204()
    {
        server->route("/api/v1/updates/latest", LoopbackHttpServer::Response{204});
        auto c = client();
        // The route above is registered without the query that this request carries. Passing false
        // for auth sends it without a token.
        const auto update = sendOptional<UpdateDTO>(*c, "GET", QStringLiteral("/updates/latest?platform=linux"),
                                                    std::nullopt, false);
        // Two separate checks: the first says the call did not fail, the second that it brought no
        // record.
        QVERIFY(update);
        QVERIFY(!update->has_value());
    }

    void sendsItsHeadersAndTheToken()
    {
        // Replaces the token from init(), so the header checked below can only come from this
        // write.
        QVERIFY(c_setToken(QStringLiteral("tok-123")));
        server->routeJson("/api/v1/team", 200, teamJson);
        auto c = client();
        QVERIFY(send<TeamDTO>(*c, "GET", QStringLiteral("/team")));
        QCOMPARE(server->requests().size(), 1);
        const auto &r = server->requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, QByteArray("/api/v1/team"));
        QCOMPARE(r.headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(r.headers.value("x-mirvane-client"), "linux/" + DeviceIdentity::appVersion().toUtf8());
        QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer tok-123"));
        // A request without a body must not announce a content type either.
        QVERIFY(!r.headers.contains("content-type"));
        QVERIFY(r.body.isEmpty());
    }

    void tokenOnlyWhenAskedAndStored()
    {
        // The 401 is irrelevant to the outcome; the route is there so that requests which do go
        // out get recorded.
        server->routeJson("/api/v1/team", 401, {});
        secrets.items.clear();
        auto c = client();
        // No token stored: this device is in no team, and nothing is sent.
        const auto refused = send<TeamDTO>(*c, "GET", QStringLiteral("/team"));
        QCOMPARE(refused.error(), APIError::notInTeam());
        QVERIFY(refused.error().isNotInTeam());
        // Shows that the refusal came from the client itself and not from the 401 route.
        QVERIFY(server->requests().isEmpty());
        // A stored token is not sent on an unauthorised request.
        QVERIFY(c_setToken(QStringLiteral("tok")));
        // The reply is discarded, since only the recorded headers matter.
        send<TeamDTO>(*c, "GET", QStringLiteral("/team"), std::nullopt, false);
        QVERIFY(!server->requests().last().headers.contains("authorization"));
        // A token written later is read by the next request.
        send<TeamDTO>(*c, "GET", QStringLiteral("/team"));
        QCOMPARE(server->requests().last().headers.value("authorization"), QByteArray("Bearer tok"));
        // Passing no value deletes the stored token, and reading it back then gives no value.
        QVERIFY(c->setDeviceToken(std::nullopt));
        QCOMPARE(c->deviceToken(), std::nullopt);
    }

    // The token is read from the keyring for every request: once another
    // tool removed it (leaving the team), nothing more is sent.
    void tokenRemovedElsewhereIsNeverSentAgain()
    {
        server->routeJson("/api/v1/team", 200, teamJson);
        secrets.items.insert(QString::fromLatin1(Keychain::deviceTokenAccount), "tok-old");
        auto c = client();
        QVERIFY(send<TeamDTO>(*c, "GET", QStringLiteral("/team")));
        QCOMPARE(server->requests().last().headers.value("authorization"), QByteArray("Bearer tok-old"));
        // Written straight into the backend, past both the keychain and the client, as another
        // program would do it. A token cached in either of them would show up as "tok-old" in the
        // next header.
        secrets.items.insert(QString::fromLatin1(Keychain::deviceTokenAccount), "tok-new");
        QVERIFY(send<TeamDTO>(*c, "GET", QStringLiteral("/team")));
        QCOMPARE(server->requests().last().headers.value("authorization"), QByteArray("Bearer tok-new"));
        secrets.items.remove(QString::fromLatin1(Keychain::deviceTokenAccount));
        QCOMPARE(send<TeamDTO>(*c, "GET", QStringLiteral("/team")).error(), APIError::notInTeam());
        // Three calls but two requests: the last one ended before reaching the network.
        QCOMPARE(server->requests().size(), 2);
    }

    void postsItsBodyAsJson()
    {
        server->routeJson("/api/v1/clips/5/consume", 200, "{}");
        server->routeJson("/api/v1/team/keys", 200, "{\"ok\": false}");
        auto c = client();
        // An empty object is still a body: it goes out as {} with a content type, unlike
        // std::nullopt, which sends neither.
        const auto consumed = send<OKDTO>(*c, "POST", QStringLiteral("/clips/5/consume"), QJsonObject());
        QVERIFY(consumed);
        QCOMPARE(server->requests().last().body, QByteArray("{}"));
        QCOMPARE(server->requests().last().headers.value("content-type"), QByteArray("application/json"));

        const QJsonObject body{{"key_version", 3}, {"wrapped", QJsonArray{QJsonObject{{"device_id", "D"}}}},
                               {"expires_in_seconds", QJsonValue::Null}};
        // The null member has to reach the server as null instead of being dropped; the comparison
        // of parsed objects below would notice. Comparing them parsed also leaves key order and
        // spacing free.
        const auto stored = send<OKDTO>(*c, "POST", QStringLiteral("/team/keys"), body);
        QVERIFY(stored);
        // A false "ok" is data, not a failure: the client hands it on and the caller has to look
        // at it.
        QCOMPARE(stored->ok, std::optional<bool>(false));
        const auto &r = server->requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(QJsonDocument::fromJson(r.body).object(), body);
    }

    void pathIsAppendedAsItStands()
    {
        // Base and path are joined as plain text, so "/api/v1/" plus "/team" keeps both slashes.
        // Callers should give a base without a trailing slash.
        server->routeJson("/api/v1//team", 200, teamJson);
        server->routeJson("/api/v1/clips", 200, "{\"clips\": []}");
        auto slash = client(QStringLiteral("/api/v1/"));
        QVERIFY(send<TeamDTO>(*slash, "GET", QStringLiteral("/team")));
        QCOMPARE(server->requests().last().path, QByteArray("/api/v1//team"));

        auto c = client();
        // The escapes must arrive exactly as written. Encoding them again would turn %2F into
        // %252F, and decoding them would put a bare slash and a space into the query.
        QVERIFY(send<ClipsDTO>(*c, "GET", QStringLiteral("/clips?since=a%2Fb%20c&limit=100")));
        QCOMPARE(server->requests().last().path, QByteArray("/api/v1/clips?since=a%2Fb%20c&limit=100"));
    }

    // An empty base stands for the normal test server, and "origin" for its address without a
    // path; any other text is used as the base itself.
    void unusableAddressIsABadURL_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::newRow("space in the path") << QString() << QStringLiteral("/team a");
        QTest::newRow("path leading to another host") << QStringLiteral("origin") << QStringLiteral("@127.0.0.2/team");
        QTest::newRow("plain http to another host") << QStringLiteral("http://example.com/api/v1")
                                                    << QStringLiteral("/team");
        QTest::newRow("another scheme") << QStringLiteral("ftp://127.0.0.1/api") << QStringLiteral("/team");
    }

    void unusableAddressIsABadURL()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        // With a token in place the request cannot end as "not in a team", so the error must come
        // from the address.
        QVERIFY(c_setToken(QStringLiteral("tok")));
        // "origin": the test server's address without a path.
        const QUrl url = base.isEmpty() ? server->url(QStringLiteral("/api/v1"))
                         : base == u"origin" ? QUrl(QString::fromLatin1(server->origin()))
                                             : QUrl(base);
        APIClient c(url, *keychain);
        const auto team = send<TeamDTO>(c, "GET", path);
        QCOMPARE(team.error(), APIError::badRequest());
        QVERIFY(server->requests().isEmpty());
    }

    // https is accepted for a named host, http only where the host is this machine, and other
    // schemes not at all.
    void allowedBases_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QStringLiteral("https://api.example.org/api/v1") << true;
        QTest::newRow("default") << QString::fromLatin1(APIClient::defaultBase) << true;
        QTest::newRow("http loopback") << QStringLiteral("http://127.0.0.1:8080/api") << true;
        QTest::newRow("http 127.0.0.2") << QStringLiteral("http://127.0.0.2/api") << true;
        QTest::newRow("http localhost") << QStringLiteral("http://localhost/api") << true;
        QTest::newRow("http ::1") << QStringLiteral("http://[::1]:9/api") << true;
        QTest::newRow("http elsewhere") << QStringLiteral("http://api.example.org/api") << false;
        // A private network address is still another machine, so plain http is refused.
        QTest::newRow("http local network") << QStringLiteral("http://192.168.1.5/api") << false;
        QTest::newRow("no host") << QStringLiteral("https:///api") << false;
        QTest::newRow("file") << QStringLiteral("file:///tmp/api") << false;
    }

    void allowedBases()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(APIClient::isAllowedBase(QUrl(url)), allowed);
    }

    // The column is a QVariant because a settings file may hold something other than text under
    // this key. An unusable value gives the default base instead of an error.
    void baseFromTheSettings_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        const QString fallback = QString::fromLatin1(APIClient::defaultBase);
        QTest::newRow("missing") << QVariant() << fallback;
        QTest::newRow("empty") << QVariant(QString()) << fallback;
        // Read as an address, 42 has neither scheme nor host, so the number and its text both end
        // in the default.
        QTest::newRow("number") << QVariant(42) << fallback;
        QTest::newRow("number as text") << QVariant(QStringLiteral("42")) << fallback;
        QTest::newRow("unparsable") << QVariant(QStringLiteral("https://exa mple.org/")) << fallback;
        QTest::newRow("own service") << QVariant(QStringLiteral("https://teams.example.net/api/v2"))
                                     << QStringLiteral("https://teams.example.net/api/v2");
    }

    void baseFromTheSettings()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        // Keeps the test away from the user's own settings. The directory is declared first so
        // that it still exists when QSettings writes its file on destruction.
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // The "missing" row carries an invalid QVariant, and its key is never written.
        if (value.isValid())
            settings.setValue(QString::fromLatin1(APIClient::baseSettingKey), value);
        QCOMPARE(APIClient::baseURLFrom(settings), QUrl(expected));
    }

    void redirectToAnotherHostCarriesNoToken()
    {
        LoopbackHttpServer other;
        // A second loopback address counts as a different host although it is the same machine.
        // This server would answer 200 with a valid team, so a followed redirect could not go
        // unnoticed.
        QVERIFY(other.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
        other.routeJson("/api/v1/team", 200, teamJson);
        server->redirect("/api/v1/team", other.origin() + "/api/v1/team", 302);
        QVERIFY(c_setToken(QStringLiteral("secret-token")));

        auto c = client();
        const auto team = send<TeamDTO>(*c, "GET", QStringLiteral("/team"));
        QVERIFY(!team);
        // A redirect that is not followed surfaces as an ordinary failure with its own status. The
        // extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(team.error(), (APIError{302, "error", "Request failed (302)."}));
        QVERIFY(other.requests().isEmpty());
    }

    void redirectWithinTheOriginIsFollowed()
    {
        server->redirect("/api/v1/team", server->origin() + "/api/v1/team2", 307);
        server->routeJson("/api/v1/team2", 200, teamJson);
        QVERIFY(c_setToken(QStringLiteral("tok")));
        auto c = client();
        QVERIFY(send<TeamDTO>(*c, "GET", QStringLiteral("/team")));
        QCOMPARE(server->requests().last().path, QByteArray("/api/v1/team2"));
        // The second request must carry the token as well, or a redirect inside the service would
        // lose the authorisation.
        QCOMPARE(server->requests().last().headers.value("authorization"), QByteArray("Bearer tok"));
    }

    void cookiesAreNeitherKeptNorSent()
    {
        server->route("/api/v1/team", LoopbackHttpServer::Response{
                                          200,
                                          {{"Content-Type", "application/json"}, {"Set-Cookie", "session=abc; Path=/"}},
                                          false,
                                          teamJson});
        auto c = client();
        QVERIFY(send<TeamDTO>(*c, "GET", QStringLiteral("/team")));
        // Sent through the same client on purpose: the cookie has Path=/ and would match this
        // request if the client kept it.
        QVERIFY(send<TeamDTO>(*c, "GET", QStringLiteral("/team")));
        QCOMPARE(server->requests().size(), 2);
        QVERIFY(!server->requests().last().headers.contains("cookie"));
    }

    void noServerIsOffline()
    {
        // Taken before the server goes away, because the port is only known from it.
        const QUrl url = server->url(QStringLiteral("/api/v1"));
        server.reset(); // nothing listens on that port any more
        APIClient c(url, *keychain);
        QCOMPARE(send<TeamDTO>(c, "GET", QStringLiteral("/team")).error(), APIError::offline());
    }

    void silentServerTimesOut_data()
    {
        QTest::addColumn<bool>("unfinished");
        QTest::newRow("no answer") << false;
        QTest::newRow("answer never finished") << true;
    }

    void silentServerTimesOut()
    {
        QFETCH(bool, unfinished);
        // The two flags are opposites. With unfinished false the server accepts the request and
        // stays silent; with unfinished true it sends the headers and one byte of the promised
        // 100, then stops. Both must end as offline, not as a decode error.
        LoopbackHttpServer::Response response{200, {{"Content-Length", "100"}}, !unfinished, "{", unfinished};
        server->route("/api/v1/team", response);
        auto c = client(QStringLiteral("/api/v1"), APIClient::Timeouts{300ms, 600ms});
        QCOMPARE(send<TeamDTO>(*c, "GET", QStringLiteral("/team")).error(), APIError::offline());
    }

    // Destroying the client must also cancel its callbacks, since whatever they capture may be
    // gone by then.
    void noAnswerAfterTheClientIsGone()
    {
        // Uses the same flag as the silent row above, so the request is still pending when the
        // client is destroyed.
        server->route("/api/v1/team", LoopbackHttpServer::Response{200, {}, true});
        bool called = false;
        {
            auto c = client();
            // Called directly, because the helper would wait for an answer and abort the run when
            // none came.
            c->send<TeamDTO>("GET", QStringLiteral("/team"), std::nullopt, true,
                             [&](APIResult<TeamDTO>) { called = true; });
            // Without this wait the client could be destroyed before the request left, and the
            // test would prove nothing about one in flight.
            QVERIFY(QTest::qWaitFor([&] { return !server->requests().isEmpty(); }));
        }
        // Runs the event loop a little longer, so that a late callback would get its chance to set
        // the flag.
        QTest::qWait(50);
        QVERIFY(!called);
    }

private:
    // Writes under the account that authorised requests read from. Returns whether the keychain
    // took the value; callers check it, since a failed write would leave the token from init() in
    // use.
    bool c_setToken(const QString &token) { return keychain->setString(token, QString::fromLatin1(Keychain::deviceTokenAccount)); }
};

MIRVANE_TEST_GUILESS_MAIN(APIClientTest)
#include "APIClientTest.moc"
