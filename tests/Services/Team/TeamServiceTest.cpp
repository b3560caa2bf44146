/*
 * Runs team sync from end to end with two devices, Alice's and Bob's, talking to one web service
 * object inside the test process. init builds the service and then the rigs that are handed it; a
 * test shares or syncs on one side and looks at the other side's store, at the service's fields or
 * at lastError. Where both need the key, Alice syncs first, because the first device to sync makes
 * it and leaves a wrapped copy for the other. Policies, boards and faults are planted in the
 * service before the call that should meet them.
 */
#include "Fakes/FakeSecretBackend.h"
#include "Services/Team/TeamClipPayload.h"
#include "Services/Team/TeamService.h"
#include "TestSupport/TeamDeviceRig.h"
#include "TestSupport/TestImages.h"
#include "TestSupport/TestMain.h"

#include <QFile>
#include <QTest>

using namespace mirvane;
using namespace mirvane::testsupport;
using namespace std::chrono_literals;

namespace {

// Fixed ids, so that a test can look up or replace the wrapped key of one device on the service.
const QString kAliceDevice = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString kBobDevice = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");

CopySource source()
{
    CopySource s;
    s.appName = QStringLiteral("Editor");
    return s;
}

} // namespace

// Two members' devices, each with a keyring of its own, against the stand-in
// web service on a loopback socket.
class TeamServiceTest : public QObject {
    Q_OBJECT

private:
    // The keyrings live outside the rigs, so a rig can be built anew, like a restarted app, and
    // still find its stored keys. init empties them between tests.
    FakeSecretBackend aliceSecrets;
    FakeSecretBackend bobSecrets;
    std::unique_ptr<TeamWebService> web;
    std::unique_ptr<TeamDeviceRig> alice;
    std::unique_ptr<TeamDeviceRig> bob;

    // Also used in the middle of a test to restart Bob's device or give it other timeouts. The
    // assignment destroys the old rig after the new one is built; call bob.reset() first where the
    // two must not overlap.
    void startBob(APIClient::Timeouts timeouts = {})
    {
        bob = std::make_unique<TeamDeviceRig>(bobSecrets, *web, QStringLiteral("token-bob"), 2,
                                              QStringLiteral("Bob"), kBobDevice, timeouts);
    }

    // Alice creates the team key (for Bob too) and Bob takes his copy.
    void keysForBoth()
    {
        // The order matters: Bob's sync can take a key only after Alice's sync has made it and
        // wrapped it for his device.
        alice->sync();
        bob->sync();
        QVERIFY(alice->team->hasKey());
        QVERIFY(bob->team->hasKey());
    }

    // Adds a text clip to the device's own store and returns a copy. Later changes such as tags or
    // share markers do not show in that copy; read the item again by its id.
    ClipItem text(TeamDeviceRig &device, const QString &value)
    {
        return *device.store().addText(value, source());
    }

    // The id of the clip posted last. Call it right after the share in question, and not before
    // anything was shared, since last() needs a non-empty list.
    qint64 lastServerClip() const { return web->clips.last().id; }

private Q_SLOTS:
    void init()
    {
        // Emptied here because the keyrings are plain members and outlive a test; a team key left
        // over would spare the next test its key step.
        aliceSecrets.items.clear();
        bobSecrets.items.clear();
        web = std::make_unique<TeamWebService>();
        QVERIFY(web->listen());
        alice = std::make_unique<TeamDeviceRig>(aliceSecrets, *web, QStringLiteral("token-alice"), 1,
                                                QStringLiteral("Alice"), kAliceDevice);
        startBob();
    }

    void cleanup()
    {
        // The rigs were built on the web service, so they are taken down before it.
        bob.reset();
        alice.reset();
        web.reset();
    }

    // A device that never joined sends nothing, says it is in no team and
    // plans no automatic sync; the token pasted later joins it; leaving
    // removes the token, and nothing more is sent for the team.
    void joiningAndLeavingByTheToken()
    {
        // The rig starts with a token; clearing it turns Bob's device into one that never joined.
        QVERIFY(bob->api.setDeviceToken(std::nullopt));
        // Turned on so that the missing timer further down is due to the missing team, not to the
        // setting.
        bob->settings.setAutoSync(true);
        const qsizetype before = web->server().requests().size();
        bob->sync();
        QCOMPARE(web->server().requests().size(), before);
        QCOMPARE(bob->team->isInTeam(), std::optional<bool>(false));
        QCOMPARE(bob->team->timerIntervalSeconds(), std::nullopt);
        QCOMPARE(bob->team->lastError, std::nullopt);
        QVERIFY(!bob->team->team());
        const ClipItem note = text(*bob, QStringLiteral("hello team"));
        QCOMPARE(bob->share(note, { 3 }), errorDescription(TeamError::notInTeam));

        // What the administrator needs: this device's id and public key.
        bob->team->loadDevicePublicKey();
        QTRY_VERIFY(bob->team->devicePublicKey());
        // The service's record and the device must agree on the public key, since others wrap the
        // team key for the one on record.
        QCOMPARE(*bob->team->devicePublicKey(), web->devices.value(QStringLiteral("token-bob")).publicKey);
        QCOMPARE(bob->team->deviceID(), kBobDevice);

        // The outer optional tells whether the callback has run, the inner one holds the failure
        // text. Success is therefore an outer value with nothing inside.
        std::optional<std::optional<QString>> joined;
        QSignalSpy synced(bob->team.get(), &TeamService::syncFinished);
        bob->team->join(
            QStringLiteral("  token-bob\n"), [&](std::optional<QString> failure) { joined = failure; });
        QTRY_VERIFY(joined.has_value());
        QCOMPARE(*joined, std::nullopt);
        // Joining starts a sync by itself. The team, and with it the planned timer, are checked
        // after that sync has finished.
        QVERIFY(synced.wait(10000));
        // The spaces and the newline around the pasted token are gone from the stored one.
        QCOMPARE(bob->api.deviceToken(), std::optional<QString>(QStringLiteral("token-bob")));
        QCOMPARE(bob->team->isInTeam(), std::optional<bool>(true));
        QVERIFY(bob->team->team());
        QVERIFY(bob->team->timerIntervalSeconds().has_value());

        std::optional<std::optional<QString>> left;
        bob->team->leave([&](std::optional<QString> failure) { left = failure; });
        QTRY_VERIFY(left.has_value());
        QCOMPARE(*left, std::nullopt);
        QCOMPARE(bob->api.deviceToken(), std::nullopt);
        QCOMPARE(bob->team->isInTeam(), std::optional<bool>(false));
        QVERIFY(!bob->team->team());
        QCOMPARE(bob->team->timerIntervalSeconds(), std::nullopt);
        const qsizetype afterLeaving = web->server().requests().size();
        bob->sync();
        QCOMPARE(web->server().requests().size(), afterLeaving);
    }

    // Leaving while a sync is under way: the sync's request still waiting
    // for its token is never sent, and nothing the sync would have fetched
    // puts the device back in the team.
    void leavingStopsTheSyncUnderWay()
    {
        keysForBoth();
        const qsizetype before = web->server().requests().size();
        std::optional<std::optional<QString>> left;
        bob->team->syncNow();
        // The event loop does not run between syncNow and leave, so the sync is caught at its very
        // start. isSyncing must turn false within the leave call itself, not later with the
        // callback.
        QVERIFY(bob->team->isSyncing());
        bob->team->leave([&](std::optional<QString> failure) { left = failure; });
        QVERIFY(!bob->team->isSyncing());
        QTRY_VERIFY(left.has_value());
        QCOMPARE(*left, std::nullopt);
        // Long enough for a request already read from the keyring to reach
        // the stand-in service and for its answer to come back.
        QTest::qWait(500);
        // An unchanged count proves that the sync cancelled by leave sent no request. The checks
        // below prove that it left no team or key behind either.
        QCOMPARE(web->server().requests().size(), before);
        QCOMPARE(bob->team->isInTeam(), std::optional<bool>(false));
        QVERIFY(!bob->team->team());
        QVERIFY(!bob->team->hasKey());
        QVERIFY(!bob->team->isSyncing());
    }

    void theFirstDeviceCreatesTheKeyAndWrapsItForTheOther()
    {
        alice->sync();
        QCOMPARE(alice->team->lastError, std::nullopt);
        QCOMPARE(alice->team->keyVersion(), 1);
        QVERIFY(alice->team->hasKey());
        QVERIFY(alice->team->lastSync().has_value());
        QCOMPARE(web->keyVersion, 1);
        // Copies are filed under key version and device id, so one version has an entry per
        // device, including the one that made the key.
        QVERIFY(web->wrapped.contains({1, kAliceDevice}));
        QVERIFY(web->wrapped.contains({1, kBobDevice}));
        // The keyring entry is named after the team, 7, and the key version, 1; a rotated key
        // would get an entry of its own.
        QVERIFY(aliceSecrets.items.contains(QStringLiteral("team-key-7-v1")));

        bob->sync();
        QCOMPARE(bob->team->lastError, std::nullopt);
        QCOMPARE(bob->team->keyVersion(), 1);
        QVERIFY(bob->team->hasKey());
        // Equal stored bytes show that Bob opened the same key and did not make a second one,
        // which the count of key posts confirms.
        QCOMPARE(bobSecrets.items.value(QStringLiteral("team-key-7-v1")),
                 aliceSecrets.items.value(QStringLiteral("team-key-7-v1")));
        QCOMPARE(web->keyPosts, 1);

        QCOMPARE(bob->team->team()->name, QStringLiteral("Ops"));
        // The service knows two members, yet Bob's list holds just Alice: a device's own user is
        // left out.
        QCOMPARE(bob->team->members().size(), 1);
        QCOMPARE(bob->team->members().first().name, QStringLiteral("Alice"));
        QCOMPARE(bob->team->role(3)->name, QStringLiteral("Design"));
        QCOMPARE(bob->team->role(4), std::nullopt);
    }

    void sharedTextAndImageArriveWithTheirMarker()
    {
        keysForBoth();
        const ClipItem note = text(*alice, QStringLiteral("Meeting moved to 3 pm"));
        alice->store().addTag(note.id, QStringLiteral("calendar"));
        // Reads the item again because note was copied before the tag was added; sharing note
        // itself would send no tag.
        QCOMPARE(alice->share(*alice->store().item(note.id), {3}), std::nullopt);
        const qint64 textID = lastServerClip();
        const QByteArray png = solidPNG(40, 30, Qt::red);
        const ClipItem image = *alice->store().addImage(png, source());
        QCOMPARE(alice->share(image, {3}), std::nullopt);
        const qint64 imageID = lastServerClip();

        // The sender's clips carry the outgoing marker; the server saw only ciphertext.
        const SharedInfo outgoing = *alice->store().item(note.id)->shared;
        QCOMPARE(outgoing.senderName, QStringLiteral("You"));
        QVERIFY(outgoing.isOutgoing);
        QCOMPARE(outgoing.clipID, textID);
        QVERIFY(!web->clips.first().ciphertext.contains(QStringLiteral("Meeting")));
        QCOMPARE(web->clips.first().expiresIn, QJsonValue(QJsonValue::Null));
        QCOMPARE(web->clips.last().kind, QStringLiteral("image"));

        bob->sync();
        QCOMPARE(bob->team->lastError, std::nullopt);
        const std::optional<ClipItem> gotText = bob->receivedClip(textID);
        QVERIFY(gotText);
        QCOMPARE(gotText->text, QStringLiteral("Meeting moved to 3 pm"));
        QCOMPARE(gotText->tagList(), QStringList{QStringLiteral("calendar")});
        // The sender's name stands in for the source app. The app the text was copied from,
        // Editor, is not shown to Bob.
        QCOMPARE(gotText->sourceApp, QStringLiteral("Alice"));
        QCOMPARE(gotText->shared->senderName, QStringLiteral("Alice"));
        QCOMPARE(gotText->shared->roleIDs, QList<qint64>{3});
        QVERIFY(!gotText->shared->isOutgoing);
        QVERIFY(!gotText->shared->isBurn);
        const std::optional<ClipItem> gotImage = bob->receivedClip(imageID);
        QVERIFY(gotImage);
        QCOMPARE(bob->store().imageData(*gotImage), png);
        QCOMPARE(bob->received.size(), 2);

        // Nothing twice, and nothing of one's own comes back.
        bob->sync();
        // The second sync starts from the stored cursor, so the count stays at two instead of
        // growing to four.
        QCOMPARE(bob->received.size(), 2);
        alice->sync();
        QCOMPARE(alice->received.size(), 0);
    }

    void oneTimeClipIsConsumedOnce()
    {
        keysForBoth();
        const ClipItem secret = text(*alice, QStringLiteral("door code 4711"));
        QCOMPARE(alice->share(secret, {3}, {2}, true), std::nullopt);
        // A one-time share leaves no outgoing marker on the sender's clip, unlike the ordinary
        // share tested above.
        QCOMPARE(alice->store().item(secret.id)->shared, std::nullopt);
        QCOMPARE(web->clips.last().expiresIn, QJsonValue(86400));

        bob->sync();
        const std::optional<ClipItem> got = bob->receivedClip(lastServerClip());
        QVERIFY(got);
        QVERIFY(got->shared->isBurn);
        // The first use succeeds and the second is turned down, because the service remembers that
        // the clip was consumed. By then the clip must also be gone from Bob's store.
        QCOMPARE(bob->consume(*got), true);
        QCOMPARE(bob->team->lastError, std::nullopt);

        QCOMPARE(bob->consume(*got), false);
        QCOMPARE(bob->team->lastError, QStringLiteral("That one-time clip was already used."));
        QCOMPARE(bob->store().item(got->id), std::nullopt);
    }

    void consumeFailureKeepsTheClipUnlessTheServerRefusesIt_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("message");
        const QString offline = QStringLiteral("Can't reach the server. Check your connection.");
        // The clip survives when the answer says nothing about the clip itself: silence, a server
        // error or a refused sign-in. 403 and 404 mean that this device will not get to use it, so
        // it goes. In this row the status is 200 but nothing is sent.
        QTest::newRow("no answer") << 200 << true << true << offline;
        QTest::newRow("server error") << 503 << false << true << QStringLiteral("Busy.");
        QTest::newRow("signed out") << 401 << false << true << QStringLiteral("Busy.");
        QTest::newRow("refused") << 403 << false << false << QStringLiteral("Busy.");
        QTest::newRow("unknown clip") << 404 << false << false << QStringLiteral("Busy.");
    }

    void consumeFailureKeepsTheClipUnlessTheServerRefusesIt()
    {
        QFETCH(int, status);
        QFETCH(bool, silent);
        QFETCH(bool, kept);
        QFETCH(QString, message);
        // Short timeouts let the row without an answer end in about a second or less.
        startBob(APIClient::Timeouts{300ms, 1000ms});
        keysForBoth();
        QCOMPARE(alice->share(text(*alice, QStringLiteral("one-time")), {3}, {}, true), std::nullopt);
        bob->sync();
        const ClipItem got = *bob->receivedClip(lastServerClip());

        const QByteArray body = "{\"error\": {\"code\": \"x\", \"message\": \"Busy.\"}}";
        // The fault is keyed by method and path and used up by one request. That is why the second
        // consume below can reach the normal handler.
        web->nextFault.insert("POST /clips/" + QByteArray::number(lastServerClip()) + "/consume",
                              LoopbackHttpServer::Response{status, {{"Content-Type", "application/json"}}, silent, body});
        QCOMPARE(bob->consume(got), false);
        QCOMPARE(bob->team->lastError, message);
        QCOMPARE(bob->store().item(got.id).has_value(), kept);
        // A successful second try shows that the failed one did not use up the clip on the
        // service. Where the clip was dropped there is nothing left to try.
        if (kept)
            QCOMPARE(bob->consume(got), true); // the clip was never used
    }

    void cursorWaitsForTheKey()
    {
        // Bob's device joins after the key was made: no copy for him yet.
        bob.reset();
        // With Bob's device off the service's list, Alice's sync makes the key and wraps it for
        // her own device alone.
        web->devices.remove(QStringLiteral("token-bob"));
        alice->sync();
        startBob();
        QCOMPARE(alice->share(text(*alice, QStringLiteral("before the key")), {3}), std::nullopt);
        const qint64 clipID = lastServerClip();

        bob->sync();
        QVERIFY(!bob->team->hasKey());
        // Bob learns which version is current although he has no copy of that key, which is how
        // his device knows to wait.
        QCOMPARE(bob->team->keyVersion(), 1);
        QCOMPARE(bob->receivedClip(clipID), std::nullopt);
        // No cursor may be stored while the clip cannot be opened. A cursor past the clip would
        // make later syncs skip it for good.
        QVERIFY(!bob->defaults.contains(QStringLiteral("team.cursor.7")));

        alice->sync(); // wraps the key for the waiting device
        bob->sync();
        QVERIFY(bob->team->hasKey());
        QVERIFY(bob->receivedClip(clipID));
        // The stored cursor is the letter c followed by the id of the last clip handled.
        QCOMPARE(bob->defaults.value(QStringLiteral("team.cursor.7")).toString(), QStringLiteral("c%1").arg(clipID));
    }

    void clipsOfAnOlderKeyNeverHeldBackTheCursor()
    {
        keysForBoth();
        QCOMPARE(alice->share(text(*alice, QStringLiteral("old")), {3}), std::nullopt);
        const qint64 oldID = lastServerClip();
        // Takes the old key from the keyring, and the new rig drops any copy held in memory, so
        // Bob's device really has no version 1 key.
        bobSecrets.items.remove(QStringLiteral("team-key-7-v1"));
        bob.reset();
        startBob();
        // Alice rotates to version 2 and hands Bob only that one.
        web->rotate = true;
        alice->sync();
        QCOMPARE(alice->team->keyVersion(), 2);
        bob->sync();
        QVERIFY(bob->team->hasKey());
        QCOMPARE(bob->receivedClip(oldID), std::nullopt);
        // The cursor moves past a clip that could not be opened. The device holds the current key,
        // and waiting for an older one could block all later clips. This is the opposite of the
        // case above, where no key had arrived at all.
        QCOMPARE(bob->defaults.value(QStringLiteral("team.cursor.7")).toString(), QStringLiteral("c%1").arg(oldID));
    }

    void badWrappedKeyIsReportedAndTheSyncGoesOn()
    {
        alice->sync();
        // 92 bytes is the right size, so the text passes the shape check and fails when it is
        // opened.
        web->wrapped.insert({1, kBobDevice}, QString::fromLatin1(QByteArray(92, 'x').toBase64()));
        // Boards do not depend on the team key. Finding this one on Bob's device shows that the
        // sync went on after the failed key.
        web->boards = QJsonArray{QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("name"), QStringLiteral("Replies")},
                                             {QStringLiteral("snippets"), QJsonArray()}}};
        bob->sync();
        QVERIFY(!bob->team->hasKey());
        QCOMPARE(bob->team->lastError,
                 QStringLiteral("The team key sent to this device could not be opened. Waiting for a new copy."));
        QVERIFY(bob->team->lastSync().has_value());
        QCOMPARE(bob->team->boards().size(), 1);
    }

    void keyStepRunsOneAtATime()
    {
        // A share while the sync is in its key step: one key, not two.
        alice->sync();
        // Sets the service back to a team without a key. Alice's rig is then rebuilt and her
        // keyring entry removed, so the next sync has to make a key again.
        web->keyVersion = 0;
        web->wrapped.clear();
        web->keyPosts = 0;
        alice = std::make_unique<TeamDeviceRig>(aliceSecrets, *web, QStringLiteral("token-alice"), 1,
                                                QStringLiteral("Alice"), kAliceDevice);
        aliceSecrets.items.remove(QStringLiteral("team-key-7-v1"));
        QSignalSpy finished(alice->team.get(), &TeamService::syncFinished);
        alice->team->syncNow();
        // The share waits for the snapshot, then joins the running key step.
        QVERIFY(QTest::qWaitFor([&] { return alice->team->team().has_value(); }, 10000));
        const std::optional<QString> shared = alice->share(text(*alice, QStringLiteral("racing")), {3});
        // The sync may end before or after the share returns, so an end already counted is
        // accepted and otherwise awaited.
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(shared, std::nullopt);
        // A single post proves that the share used the key the sync was making. Two posts would
        // mean that both had started a key step of their own.
        QCOMPARE(web->keyPosts, 1);
        QCOMPARE(web->keyVersion, 1);
    }

    void teamBoardsKeepTheirIdsAcrossSyncs()
    {
        // The first board has no icon, to test the default, and two snippets, to test that their
        // ids differ; the second names its icon and has no snippets.
        web->boards = QJsonArray{
            QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("name"), QStringLiteral("Replies")},
                        {QStringLiteral("snippets"),
                         QJsonArray{QJsonObject{{QStringLiteral("id"), 51}, {QStringLiteral("title"), QStringLiteral("Hi")},
                                                {QStringLiteral("body"), QStringLiteral("Hello {name}")}},
                                    QJsonObject{{QStringLiteral("id"), 52}, {QStringLiteral("title"), QStringLiteral("Bye")},
                                                {QStringLiteral("body"), QStringLiteral("Bye")}}}}},
            QJsonObject{{QStringLiteral("id"), 6}, {QStringLiteral("name"), QStringLiteral("Links")},
                        {QStringLiteral("icon"), QStringLiteral("link")}, {QStringLiteral("snippets"), QJsonArray()}},
        };
        alice->sync();
        const QList<Board> first = alice->team->boards();
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[0].teamBoardID, 5);
        QCOMPARE(first[0].icon, QStringLiteral("rectangle.stack"));
        QCOMPARE(first[1].icon, QStringLiteral("link"));
        QCOMPARE(first[0].snippets.size(), 2);
        QVERIFY(first[0].snippets[0].id != first[0].snippets[1].id);

        alice->sync();
        // Compares whole boards, ids included. Random ids would make the same board look like a
        // new one after each sync.
        QCOMPARE(alice->team->boards(), first);
        // Another device computes the same ids.
        bob->sync();
        QCOMPARE(bob->team->boards(), first);

        // A failed load keeps them.
        web->nextFault.insert("GET /boards", LoopbackHttpServer::Response{500});
        alice->sync();
        QCOMPARE(alice->team->boards(), first);
    }

    void shareFailuresReachLastError_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("burn");
        QTest::addColumn<QString>("message");
        // An empty setup skips the sync in the test body, so the device has a token but has not
        // loaded its team. The other rows sync first and get past this check.
        QTest::newRow("no team") << "" << false << "This computer isn't connected to a team yet.";
        QTest::newRow("file") << "file" << false
                              << "Files and folders can't be shared through the team yet. Share the file itself, or "
                                 "copy its contents.";
        QTest::newRow("secret") << "secret" << false
                                << "Secret guard: this clip looks like a secret and your team policy blocks sharing it.";
        QTest::newRow("one-time off") << "noBurn" << true << "One-time sharing is turned off by your team admin.";
        QTest::newRow("image gone") << "imageGone" << false << "This clip is too large to share (10 MB max).";
        QTest::newRow("server") << "server" << false << "Quota exceeded.";
    }

    void shareFailuresReachLastError()
    {
        QFETCH(QString, setup);
        QFETCH(bool, burn);
        QFETCH(QString, message);
        if (!setup.isEmpty()) {
            // toObject returns a copy, so the changed guard has to be put back into the policy.
            QJsonObject guard = web->policy.value(u"secret_guard").toObject();
            // Sharing of secrets is blocked for the secret row alone, and one-time sharing is off
            // for the noBurn row alone, so a row cannot fail for another row's reason.
            guard.insert(QStringLiteral("block_share"), setup == u"secret");
            web->policy.insert(QStringLiteral("secret_guard"), guard);
            web->policy.insert(QStringLiteral("allow_burn"), setup != u"noBurn");
            // Policy changes reach the device with a sync; made after it, they would not be known
            // when the share is checked.
            alice->sync();
        }
        ClipItem item;
        if (setup == u"file") {
            item = *alice->store().addFiles({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))}, source());
        } else if (setup == u"secret") {
            item = *alice->store().addText(QStringLiteral("hunter2secret"), source(), std::nullopt, SecretKind::apiKey);
        } else if (setup == u"imageGone") {
            item = *alice->store().addImage(solidPNG(4, 4, Qt::blue), source());
            // Deletes the stored image behind the item, so the share has a record but no bytes to
            // read.
            QVERIFY(QFile::remove(alice->store().imageURL(item)->toLocalFile()));
        } else {
            item = text(*alice, QStringLiteral("plain"));
        }
        if (setup == u"server")
            web->nextFault.insert("POST /clips", LoopbackHttpServer::Response{
                                                     // The message in the JSON body must reach the user
                                                     // word for word, not be replaced by a text for
                                                     // status 413.
                                                     413, {{"Content-Type", "application/json"}}, false,
                                                     "{\"error\": {\"code\": \"quota\", \"message\": \"Quota exceeded.\"}}"});
        // The failure is both returned to the caller and kept in lastError, and the clip must not
        // be marked as shared.
        QCOMPARE(alice->share(item, {3}, {}, burn), message);
        QCOMPARE(alice->team->lastError, message);
        QCOMPARE(alice->store().item(item.id)->shared, std::nullopt);
    }

    void aSecretMayGoAsAOneTimeClip()
    {
        QJsonObject guard = web->policy.value(u"secret_guard").toObject();
        // The same policy and clip as in the failing secret row. The one-time flag is the
        // difference, so the guard applies to ordinary shares.
        guard.insert(QStringLiteral("block_share"), true);
        web->policy.insert(QStringLiteral("secret_guard"), guard);
        alice->sync();
        const ClipItem secret
            = *alice->store().addText(QStringLiteral("hunter2secret"), source(), std::nullopt, SecretKind::apiKey);
        QCOMPARE(alice->share(secret, {3}, {}, true), std::nullopt);
    }

    void sharedCopyOfTheUsersOwnTextNeverDeletesIt()
    {
        keysForBoth();
        // Bob has this text before the share arrives, so the received clip lands on his own item
        // instead of making a second one.
        const ClipItem own = text(*bob, QStringLiteral("same words"));
        QCOMPARE(alice->share(text(*alice, QStringLiteral("same words")), {3}, {}, true), std::nullopt);
        bob->sync();
        const std::optional<ClipItem> marked = bob->store().item(own.id);
        // adopted records that the item was Bob's before the share. Without it, the end of the
        // one-time clip would look like a reason to delete his text.
        QVERIFY(marked->shared && marked->shared->adopted);
        QCOMPARE(marked->secretKind, std::nullopt);

        // Someone else used the one-time clip: the share goes, Bob's clip stays.
        web->clips.last().consumed = true;
        bob->sync();
        QVERIFY(bob->store().item(own.id).has_value());
        QCOMPARE(bob->store().item(own.id)->shared, std::nullopt);
    }

    void timerFollowsThePolicyAndNeverGoesUnderTenSeconds_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("expected");
        // The expected value is the larger of the policy's interval and 10: 0, 5 and 10 give 10,
        // while 11 stays 11. The setting of 30 plays no part once the policy is known.
        QTest::newRow("0") << 0 << 30 << 10;
        QTest::newRow("5") << 5 << 30 << 10;
        QTest::newRow("10") << 10 << 30 << 10;
        QTest::newRow("11") << 11 << 30 << 11;
        QTest::newRow("policy over setting") << 60 << 30 << 60;
    }

    void timerFollowsThePolicyAndNeverGoesUnderTenSeconds()
    {
        QFETCH(int, policy);
        QFETCH(int, setting);
        QFETCH(int, expected);
        web->policy.insert(QStringLiteral("sync_interval_seconds"), policy);
        alice->settings.setAutoSync(true);
        alice->settings.setSyncIntervalSeconds(setting);
        QSignalSpy finished(alice->team.get(), &TeamService::syncFinished);
        alice->team->restart();
        // No team yet: the setting's interval.
        QCOMPARE(alice->team->timerIntervalSeconds(), std::max(setting, 10));
        QVERIFY(finished.wait(10000));
        // Planned again once the policy is known.
        QCOMPARE(alice->team->timerIntervalSeconds(), expected);

        alice->settings.setAutoSync(false);
        // restart syncs at once whether or not automatic sync is on; the setting decides just the
        // timer.
        alice->team->restart();
        QCOMPARE(alice->team->timerIntervalSeconds(), std::nullopt);
        QVERIFY(finished.wait(10000)); // still one sync
    }

    void failedTeamFetchKeepsTheSnapshot()
    {
        alice->sync();
        // An answer of 204 has no body to read a team from, so it counts as a failure. The team
        // fetched by the first sync stays in place and the error is reported beside it.
        web->nextFault.insert("GET /team", LoopbackHttpServer::Response{204});
        alice->sync();
        QCOMPARE(alice->team->lastError, QStringLiteral("No content."));
        QCOMPARE(alice->team->team()->name, QStringLiteral("Ops"));
    }
};

MIRVANE_TEST_GUILESS_MAIN(TeamServiceTest)
#include "TeamServiceTest.moc"
