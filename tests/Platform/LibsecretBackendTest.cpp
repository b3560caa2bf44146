/*
 * Exercises the keyring store end to end: writes, reads, deletes and prefix searches go through
 * the backend to the session's Secret Service, then through Keychain and APIClient on top of it,
 * and finally through the shell commands printed in the README. Cases built on a random service
 * name start from an empty keyring view and cannot disturb one another. The README case instead
 * works on the program's own service name, because the documented commands name it. Inside a case
 * the order of calls matters, since each check relies on the state the calls before it left in the
 * keyring.
 */
#include "Platform/X11/LibsecretBackend.h"
#include "Services/AppState/Keychain.h"
#include "Services/Team/APIClient.h"
#include "TestSupport/TestMain.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QUuid>
#include <QtTest>

using namespace mirvane;

namespace {
// Each test keeps its items under a service name of its own.
QString uniqueService()
{
    // A fresh UUID on each call keeps two backends of one test apart, and items left behind by an
    // aborted run cannot spoil a later check for notFound.
    return QStringLiteral("io.mirvane.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray randomKey()
{
    QByteArray key(32, '\0');
    // Eight 32-bit words fill exactly the 32 bytes of the key; a change to either number needs a
    // change to the other, or the fill runs past the buffer.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(key.data()), 8);
    key[0] = '\0'; // NUL and high bytes survive the trip
    // The byte 0xff never occurs in valid UTF-8, so a value passed through text on its way would
    // come back changed, just as the leading NUL would cut a C string to length 0.
    key[1] = char(0xff);
    return key;
}
} // namespace

// Runs against the real Secret Service (gnome-keyring in the test session).
class LibsecretBackendTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writeReadOverwriteDelete()
    {
        LibsecretBackend backend(uniqueService());
        const QString account = QStringLiteral("nearby-identity");

        QCOMPARE(backend.read(account).status, SecretStatus::notFound);

        const QByteArray first = randomKey();
        // The message expression is itself a write of the same value, so running it leaves the
        // stored item as it was.
        QVERIFY2(backend.write(account, first).ok, qPrintable(backend.write(account, first).errorMessage));
        SecretReadResult read = backend.read(account);
        QCOMPARE(read.status, SecretStatus::found);
        QCOMPARE(read.value, first);

        const QByteArray second = randomKey();
        QVERIFY(backend.write(account, second).ok);
        read = backend.read(account);
        QCOMPARE(read.status, SecretStatus::found);
        QCOMPARE(read.value, second);

        QCOMPARE(backend.remove(account).status, SecretStatus::found);
        QCOMPARE(backend.read(account).status, SecretStatus::notFound);
        // A delete reports whether there was something to delete: found the first time, notFound
        // when repeated, and not an error.
        QCOMPARE(backend.remove(account).status, SecretStatus::notFound);
    }

    void overwriteKeepsOneItem()
    {
        LibsecretBackend backend(uniqueService());
        const QString account = QStringLiteral("device-token");
        QVERIFY(backend.write(account, "one").ok);
        QVERIFY(backend.write(account, "two").ok);
        QCOMPARE(backend.remove(account).status, SecretStatus::found);
        // Had the second write added an item instead of replacing, one would remain.
        QCOMPARE(backend.read(account).status, SecretStatus::notFound);
    }

    void servicesAndAccountsAreSeparate()
    {
        LibsecretBackend one(uniqueService());
        LibsecretBackend other(uniqueService());
        QVERIFY(one.write(QStringLiteral("device-x25519"), "a").ok);
        QCOMPARE(other.read(QStringLiteral("device-x25519")).status, SecretStatus::notFound);
        QCOMPARE(one.read(QStringLiteral("device-token")).status, SecretStatus::notFound);
        // Removing through the other service must miss, and the read that follows shows that the
        // first service's item was not deleted along the way.
        QCOMPARE(other.remove(QStringLiteral("device-x25519")).status, SecretStatus::notFound);
        QCOMPARE(one.read(QStringLiteral("device-x25519")).value, QByteArray("a"));
        QCOMPARE(one.remove(QStringLiteral("device-x25519")).status, SecretStatus::found);
    }

    // The items of one service whose accounts share a prefix, found by a
    // search and read in one request; other accounts and services are left out.
    void readAllFindsAccountsByPrefix()
    {
        LibsecretBackend backend(uniqueService());
        LibsecretBackend other(uniqueService());
        const QByteArray key = randomKey();
        QVERIFY(backend.write(QStringLiteral("pinned-secret-a"), key).ok);
        QVERIFY(backend.write(QStringLiteral("pinned-secret-b"), "two").ok);
        QVERIFY(backend.write(QStringLiteral("device-token"), "token").ok);
        // This item shares the prefix but not the service, while device-token shares the service
        // but not the prefix, so of the four items stored exactly two may match.
        QVERIFY(other.write(QStringLiteral("pinned-secret-c"), "elsewhere").ok);

        SecretListResult found = backend.readAll(QStringLiteral("pinned-secret-"), 10);
        QCOMPARE(found.status, SecretStatus::found);
        QCOMPARE(found.items.size(), 2);
        QCOMPARE(found.items.value(QStringLiteral("pinned-secret-a")), key);
        QCOMPARE(found.items.value(QStringLiteral("pinned-secret-b")), QByteArray("two"));
        // Two items match, and the limit of 1 cuts the result to one. Which one is returned is
        // left open, so only the size is checked.
        QCOMPARE(backend.readAll(QStringLiteral("pinned-secret-"), 1).items.size(), 1);

        for (const char *account : {"pinned-secret-a", "pinned-secret-b", "device-token"})
            backend.remove(QString::fromLatin1(account));
        other.remove(QStringLiteral("pinned-secret-c"));
        found = backend.readAll(QStringLiteral("pinned-secret-"), 10);
        // A search without matches still reports found, with an empty list, unlike a single read,
        // which reports notFound. Callers have to look at the items, not only at the status.
        QCOMPARE(found.status, SecretStatus::found);
        QVERIFY(found.items.isEmpty());
    }

    void emptyValueIsStored()
    {
        LibsecretBackend backend(uniqueService());
        QVERIFY(backend.write(QStringLiteral("empty"), QByteArray()).ok);
        const SecretReadResult read = backend.read(QStringLiteral("empty"));
        // Presence is told by the status alone: an empty value that was stored reads as found, so
        // an empty value must not be taken for a missing item.
        QCOMPARE(read.status, SecretStatus::found);
        QCOMPARE(read.value, QByteArray());
        backend.remove(QStringLiteral("empty"));
    }

    void keychainAcrossRuns()
    {
        const QString service = uniqueService();
        const QString account = Keychain::teamKeyAccount(QStringLiteral("7"), 2);
        const QByteArray key = randomKey();
        {
            LibsecretBackend backend(service);
            Keychain keychain(backend);
            // Asking before the key exists lets the keychain see an absence first; the get after
            // the set must return the key and not that earlier answer.
            QCOMPARE(keychain.fetch(account).status, SecretStatus::notFound);
            QVERIFY(keychain.set(key, account));
            QCOMPARE(keychain.get(account), key);
        }
        {
            // A later run reads what the first one stored.
            LibsecretBackend backend(service);
            // The new backend and keychain hold nothing from the first block, so the key can only
            // come from the keyring itself.
            Keychain keychain(backend);
            QCOMPARE(keychain.get(account), key);
            QVERIFY(keychain.remove(account));
            QCOMPARE(keychain.get(account), std::nullopt);
        }
        {
            LibsecretBackend backend(service);
            Keychain keychain(backend);
            // A third keychain shows that the delete reached the keyring and was not just
            // remembered by the second one.
            QCOMPARE(keychain.fetch(account).status, SecretStatus::notFound);
        }
    }

    // The README's way to join a team, run with secret-tool exactly as
    // written: the program finds the token it stores, a token stored by the
    // program replaces it, and the README's way to leave removes it.
    void readmeSecretToolLinesWork()
    {
        QFile readme(QStringLiteral(MIRVANE_TEST_DATA_DIR "/../../README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        QString store, clear;
        for (const QString &line : QString::fromUtf8(readme.readAll()).split(u'\n')) {
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith(QStringLiteral("secret-tool store")))
                store = trimmed;
            // The command sits between backticks inside a sentence. With the opening one at index
            // 4 and the closing one at 24, the text starts at 5 and is 24 - 4 - 1 = 19 characters
            // long, which leaves both backticks out.
            const qsizetype at = trimmed.indexOf(QStringLiteral("`secret-tool clear"));
            if (at >= 0)
                clear = trimmed.mid(at + 1, trimmed.indexOf(u'`', at + 1) - at - 1);
        }
        // Both checks come before a command runs, so a line that is missing or names another item
        // fails here and is not handed to the shell.
        QVERIFY2(store.contains(QStringLiteral("service io.mirvane.Mirvane account device-token")),
            qPrintable(store));
        QVERIFY2(clear.contains(QStringLiteral("service io.mirvane.Mirvane account device-token")),
            qPrintable(clear));
        const auto run = [](const QString &command, const QByteArray &input) {
            QProcess shell;
            shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
            if (!shell.waitForStarted(20'000))
                return false;
            shell.write(input);
            // Closing the channel gives the command its end of input. Without it a command that
            // reads the secret up to end of file would wait until the time limit.
            shell.closeWriteChannel();
            return shell.waitForFinished(60'000) && shell.exitStatus() == QProcess::NormalExit
                && shell.exitCode() == 0;
        };

        // The service name is the program's own, so a device token already in this keyring is
        // replaced and then removed.
        LibsecretBackend backend(QString::fromLatin1(Keychain::serviceName));
        Keychain keychain(backend);
        APIClient api(QUrl(QStringLiteral("http://127.0.0.1:9/api/v1")), keychain);
        QVERIFY(run(store, "token-from-the-readme"));
        QCOMPARE(api.deviceToken(), std::optional<QString>(QStringLiteral("token-from-the-readme")));
        // Pasted in the program: the new token is the one read.
        QVERIFY(api.setDeviceToken(QStringLiteral("token-pasted")));
        QCOMPARE(api.deviceToken(), std::optional<QString>(QStringLiteral("token-pasted")));
        QVERIFY(run(clear, {}));
        // The clear ran in another process, and the token had been read just before it, so
        // deviceToken must ask the keyring again and not repeat its last answer.
        QCOMPARE(api.deviceToken(), std::nullopt);
        // And the program's "Leave Team" removes a token secret-tool stored.
        QVERIFY(run(store, "token-again"));
        QCOMPARE(api.deviceToken(), std::optional<QString>(QStringLiteral("token-again")));
        QVERIFY(api.setDeviceToken(std::nullopt));
        // Reading through the backend goes around the keychain, so the result shows the keyring's
        // state and not a cached one.
        QCOMPARE(
            backend.read(QString::fromLatin1(Keychain::deviceTokenAccount)).status, SecretStatus::notFound);
    }
};

MIRVANE_TEST_GUILESS_MAIN(LibsecretBackendTest)
#include "LibsecretBackendTest.moc"
