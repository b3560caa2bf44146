/*
 * Checks that a team key and a shared clip pass between two simulated devices whose secrets live
 * in the system keyring. Both rigs talk to one in-process web service, which has to listen before
 * they are built. Alice syncs first, then Bob, who must then hold her key; after she shares a
 * clip, he syncs again to receive it.
 */
#include "Platform/X11/LibsecretBackend.h"
#include "TestSupport/TeamDeviceRig.h"
#include "TestSupport/TestMain.h"

#include <QUuid>
#include <QtTest>

using namespace mirvane;
using namespace mirvane::testsupport;

// Two devices of a team, each with its items in the real Secret Service of
// the test session (under a service name of its own): the team key is made,
// wrapped, stored and read back through the keyring, and a clip crosses.
class TeamServiceKeyringTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyAndClipGoThroughTheRealKeyring()
    {
        // Each call gives a new name, so the two devices cannot see each other's items in the one
        // keyring, nor those left by another run.
        const auto service = []() -> QString {
            return QStringLiteral("io.mirvane.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        };
        LibsecretBackend aliceSecrets(service());
        LibsecretBackend bobSecrets(service());
        TeamWebService web;
        QVERIFY(web.listen());
        TeamDeviceRig alice(aliceSecrets, web, QStringLiteral("token-a"), 1, QStringLiteral("Alice"),
                            QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
        TeamDeviceRig bob(bobSecrets, web, QStringLiteral("token-b"), 2, QStringLiteral("Bob"),
                          QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002"));

        alice.sync();
        QCOMPARE(alice.team->lastError, std::nullopt);
        bob.sync();
        QCOMPARE(bob.team->lastError, std::nullopt);
        QVERIFY(bob.team->hasKey());
        const QString account = QStringLiteral("team-key-7-v1");
        const SecretReadResult aliceKey = aliceSecrets.read(account);
        // Status and length are checked before the two keys are compared, since two failed reads
        // could also give equal, empty values.
        QCOMPARE(aliceKey.status, SecretStatus::found);
        QCOMPARE(aliceKey.value.size(), 32);
        QCOMPARE(bobSecrets.read(account).value, aliceKey.value);

        CopySource source;
        source.appName = QStringLiteral("Editor");
        const ClipItem clip = *alice.store().addText(QStringLiteral("through the keyring"), source);
        // An empty optional means the share went through without an error.
        QCOMPARE(alice.share(clip, {3}), std::nullopt);
        bob.sync();
        const std::optional<ClipItem> got = bob.receivedClip(web.clips.last().id);
        QVERIFY(got);
        QCOMPARE(got->text, QStringLiteral("through the keyring"));

        // The session's keyring outlives this process, so the items are removed by name from both
        // services.
        for (LibsecretBackend *backend : {&aliceSecrets, &bobSecrets}) {
            for (const char *name : {"team-key-7-v1", "device-x25519", "device-token"})
                backend->remove(QString::fromLatin1(name));
        }
    }
};

MIRVANE_TEST_GUILESS_MAIN(TeamServiceKeyringTest)
#include "TeamServiceKeyringTest.moc"
