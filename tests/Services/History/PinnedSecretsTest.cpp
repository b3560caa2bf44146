#include "Fakes/FakeSecretBackend.h"
#include "Services/AppState/Keychain.h"
#include "Services/History/PinnedSecrets.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace mirvane;
using mirvane::testsupport::HistoryStoreRig;
using Fault = FakeSecretBackend::Fault;


namespace {

const QString secretText = QStringLiteral("sk_live_4eC39HqLyjWDarjtT1zdp7dc");

// A store, a keyring and the keeper between them, as the program builds them.
struct Rig {
    explicit Rig(std::chrono::milliseconds deadline = Keychain::defaultDeadline) : keychain(backend, deadline) {}

    HistoryStore &open()
    {
        HistoryStore &store = history.open();
        keeper = std::make_unique<PinnedSecrets>(store, keychain, [this](const QString &line) { log << line; });
        return store;
    }

    // As the program opens it: the history file is still being read.
    HistoryStore &openInBackground()
    {
        keeper.reset();
        HistoryStore &store = history.openInBackground();
        keeper = std::make_unique<PinnedSecrets>(store, keychain, [this](const QString &line) { log << line; });
        return store;
    }

    // Starts the keeper and waits for the keyring's answer.
    bool start()
    {
        QSignalSpy finished(keeper.get(), &PinnedSecrets::restoreFinished);
        keeper->start();
        return finished.wait(20000);
    }

    // Returns once every keyring request made so far has run and its
    // completion was delivered: the keychain answers one request at a time.
    void settle()
    {
        QTest::qWait(20); // the keeper's queued pass
        keychain.remove(QStringLiteral("barrier"));
        QTest::qWait(20); // the completions
    }

    ClipItem addSecret(const QString &text = secretText)
    {
        return *history.store->addText(text, CopySource{QStringLiteral("Terminal"), {}, {}}, std::nullopt,
                                       SecretKind::apiKey, history.clock.now() + 600);
    }

    std::optional<ClipItem> kept(const QUuid &id) const
    {
        const QString account = PinnedSecrets::account(id);
        if (!backend.items.contains(account))
            return std::nullopt;
        return PinnedSecrets::decode(backend.items.value(account), account);
    }

    HistoryStoreRig history;
    FakeSecretBackend backend;
    Keychain keychain;
    std::unique_ptr<PinnedSecrets> keeper;
    QStringList log;
};

// The record a pinned secret of an earlier run left in the keyring.
ClipItem earlierPin(const QString &text, Timestamp createdAt)
{
    ClipItem clip;
    clip.id = QUuid::createUuid();
    clip.kind = ClipItem::Kind::text;
    clip.createdAt = createdAt;
    clip.contentHash = HistoryStore::hash(text.toUtf8());
    clip.text = text;
    clip.category = ClipCategory::text;
    clip.isPinned = true;
    clip.secretKind = SecretKind::token;
    clip.expiresAt = createdAt + 600;
    clip.note = QStringLiteral("staging key");
    clip.tags = QStringList{QStringLiteral("work")};
    return clip;
}

void keep(FakeSecretBackend &backend, const ClipItem &clip)
{
    backend.items.insert(PinnedSecrets::account(clip.id), *PinnedSecrets::encode(clip));
}

} // namespace

class PinnedSecretsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pinned: kept in the keyring, never in the history file; changed while
    // pinned: kept anew; unpinned: gone from the keyring.
    void pinKeepsEditUpdatesUnpinRemoves()
    {
        Rig rig;
        HistoryStore &store = rig.open();
        QVERIFY(rig.start());
        const ClipItem secret = rig.addSecret();
        rig.settle();
        QVERIFY(rig.backend.items.isEmpty()); // unpinned secrets expire: nothing kept

        store.togglePin(secret.id);
        rig.settle();
        std::optional<ClipItem> kept = rig.kept(secret.id);
        QVERIFY(kept);
        QCOMPARE(*kept, *store.item(secret.id));

        store.setNote(secret.id, QStringLiteral("production"));
        store.updateText(secret.id, secretText + QStringLiteral("X"));
        rig.settle();
        QCOMPARE(rig.kept(secret.id)->note, QStringLiteral("production"));
        QCOMPARE(rig.kept(secret.id)->text, secretText + QStringLiteral("X"));
        QCOMPARE(rig.kept(secret.id)->secretKind, SecretKind::apiKey);
        QCOMPARE(rig.backend.items.size(), 1);

        rig.history.advance(5);
        QVERIFY(!rig.history.savedBytes().contains("sk_live"));

        store.togglePin(secret.id);
        rig.settle();
        QVERIFY(rig.backend.items.isEmpty());
        QVERIFY(rig.log.isEmpty());
    }

    void deletedPinnedSecretLeavesTheKeyring()
    {
        Rig rig;
        HistoryStore &store = rig.open();
        QVERIFY(rig.start());
        const ClipItem secret = rig.addSecret();
        const ClipItem other = rig.addSecret(QStringLiteral("ghp_16C7e42F292c6912E7710c838347Ae178B4a"));
        store.togglePin(secret.id);
        store.togglePin(other.id);
        rig.settle();
        QCOMPARE(rig.backend.items.size(), 2);

        store.deleteItem(secret.id);
        store.clearUnpinned(); // pinned clips stay, and so do their items
        rig.settle();
        QCOMPARE(rig.backend.items.keys(), QStringList{PinnedSecrets::account(other.id)});
    }

    // What an earlier run kept comes back where its date places it, pinned
    // and still a secret; a repeat copied before the keyring answered merges
    // into it instead of showing twice.
    void restoredClipsTakeTheirPlace()
    {
        Rig rig;
        HistoryStore &store = rig.open();
        const Timestamp now = rig.history.clock.now();
        const ClipItem older = earlierPin(QStringLiteral("xoxb-263594206564-FGqddMF8t08v8N7Oq4i57vs1"), now - 300);
        const ClipItem repeated = earlierPin(secretText, now - 200);
        keep(rig.backend, older);
        keep(rig.backend, repeated);
        store.addText(QStringLiteral("before"), {});
        rig.history.clock.advance(1);
        // Copied again while the keyring had not answered yet.
        const ClipItem copy = rig.addSecret(secretText);
        store.setNote(copy.id, QStringLiteral("noted meanwhile"));
        rig.history.clock.advance(1);
        store.addText(QStringLiteral("after"), {});

        QVERIFY(rig.start());
        rig.settle();

        QStringList texts;
        for (const ClipItem &item : store.sortedItems())
            texts << *item.text;
        QCOMPARE(texts, (QStringList{secretText, older.text.value(), QStringLiteral("after"), QStringLiteral("before")}));
        QVERIFY(!store.item(copy.id));
        const ClipItem merged = *store.item(repeated.id);
        QVERIFY(merged.isPinned);
        QCOMPARE(merged.secretKind, SecretKind::token);
        QCOMPARE(merged.createdAt, copy.createdAt); // the newer copy's date
        QCOMPARE(merged.note, QStringLiteral("staging key"));
        QCOMPARE(*store.item(older.id), older);
        QCOMPARE(store.recent().at(1).id, repeated.id); // "after" is newer

        // The keyring holds the merged clip once, under its own identifier.
        QCOMPARE(rig.backend.items.size(), 2);
        QCOMPARE(*rig.kept(repeated.id), merged);
        // Nothing of them reaches the history file.
        rig.history.advance(5);
        QVERIFY(!rig.history.savedBytes().contains("sk_live"));
        QVERIFY(!rig.history.savedBytes().contains("xoxb"));
    }

    // The keyring may answer before the history file is read: the restored
    // clip still takes its place among the file's clips, by its date.
    void restoreWaitsForTheHistoryFile()
    {
        Rig rig;
        HistoryStore &first = rig.open();
        const Timestamp now = rig.history.clock.now();
        first.addText(QStringLiteral("older"), {});
        rig.history.clock.advance(10);
        first.addText(QStringLiteral("newer"), {});
        first.flush();
        keep(rig.backend, earlierPin(secretText, now + 5));

        HistoryStore &store = rig.openInBackground();
        QVERIFY(store.isLoading());
        QVERIFY(rig.start());
        QVERIFY(!store.isLoading());
        QStringList texts;
        for (const ClipItem &item : store.items())
            texts << *item.text;
        QCOMPARE(texts, (QStringList{QStringLiteral("older"), secretText, QStringLiteral("newer")}));
        QVERIFY(store.items().at(1).isPinned);
    }

    // An item that is not a pinned secret record of its account is refused,
    // said once in the log, and left in the keyring.
    void hostileItemsAreRefusedAndLeft_data()
    {
        QTest::addColumn<QByteArray>("value");
        const ClipItem clip = earlierPin(secretText, 700'000'000.0);
        const QByteArray good = *PinnedSecrets::encode(clip);
        QJsonObject object = QJsonDocument::fromJson(good).object();
        const auto with = [&object](const QString &key, const QJsonValue &value) {
            QJsonObject changed = object;
            if (value.isUndefined())
                changed.remove(key);
            else
                changed.insert(key, value);
            return QJsonDocument(changed).toJson(QJsonDocument::Compact);
        };
        QTest::newRow("not JSON") << QByteArray("{\"id\":");
        QTest::newRow("an array") << QByteArray("[1,2]");
        QTest::newRow("text of the wrong type") << with(QStringLiteral("text"), 42);
        QTest::newRow("no secret kind") << with(QStringLiteral("secretKind"), QJsonValue::Undefined);
        QTest::newRow("an image clip") << with(QStringLiteral("kind"), QStringLiteral("image"));
        QTest::newRow("another clip's id") << with(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        QTest::newRow("over the size bound")
            << with(QStringLiteral("note"), QString(PinnedSecrets::maxRecordBytes, u'n'));
    }

    void hostileItemsAreRefusedAndLeft()
    {
        QFETCH(QByteArray, value);
        Rig rig;
        HistoryStore &store = rig.open();
        const ClipItem clip = earlierPin(secretText, rig.history.clock.now());
        const QString account = PinnedSecrets::account(clip.id);
        rig.backend.items.insert(account, value);
        rig.backend.items.insert(PinnedSecrets::account(QUuid::createUuid()), QByteArray("also broken"));

        QVERIFY(rig.start());
        rig.settle();
        QVERIFY(store.items().isEmpty());
        QCOMPARE(rig.backend.items.value(account), value);
        QCOMPARE(rig.backend.removes.load(), 1); // only the barrier
        QCOMPARE(rig.log.size(), 1);
        QVERIFY(!rig.log.first().contains(u'{'));
        QVERIFY(rig.keeper->keepsAcrossQuits());
    }

    // A keyring that does not answer, or is not there, holds nothing up and
    // loses nothing: what it keeps stays there, the store works meanwhile,
    // and the captions learn that a pin now lasts until the program quits.
    void missingKeyringLosesNothing_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no answer") << Fault::noAnswer << QString();
        QTest::newRow("no service on the bus")
            << Fault::busDown
            << QStringLiteral("Mirvane: the keyring cannot keep pinned secrets; they last until Mirvane quits. "
                              "The session bus is not available.");
    }

    void missingKeyringLosesNothing()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, logged);
        Rig rig(std::chrono::milliseconds(300));
        HistoryStore &store = rig.open();
        const ClipItem earlier = earlierPin(secretText, rig.history.clock.now() - 60);
        keep(rig.backend, earlier);
        const QByteArray keptValue = rig.backend.items.value(PinnedSecrets::account(earlier.id));
        rig.backend.setFault(fault);
        if (fault == Fault::noAnswer)
            QTest::ignoreMessage(QtWarningMsg, "Mirvane: the keyring did not answer in time; what is kept there is "
                                               "unavailable until it does.");
        QSignalSpy keyring(rig.keeper.get(), &PinnedSecrets::keyringChanged);

        rig.keeper->start();
        // The store is in use while the keyring says nothing.
        const ClipItem copied = rig.addSecret(QStringLiteral("ghp_16C7e42F292c6912E7710c838347Ae178B4a"));
        store.togglePin(copied.id);
        QVERIFY(store.item(copied.id)->isPinned);
        // Nothing above waited for the keyring: a wait would have ended only
        // through the deadline, which marks the keyring as not answering.
        QVERIFY(!rig.keychain.timedOut());
        QCOMPARE(rig.keeper->keyring(), PinnedSecrets::Keyring::unknown);
        QVERIFY(rig.keeper->keepsAcrossQuits());

        QTRY_VERIFY_WITH_TIMEOUT(!rig.keeper->keepsAcrossQuits(), 20000);
        QCOMPARE(keyring.count(), 1);
        QCOMPARE(store.items().size(), 1); // the kept clip did not come back this run
        rig.backend.setFault(Fault::none);
        rig.settle();
        QCOMPARE(rig.backend.items.value(PinnedSecrets::account(earlier.id)), keptValue);
        QCOMPARE(rig.log, logged.isEmpty() ? QStringList() : QStringList{logged});
    }
};

MIRVANE_TEST_GUILESS_MAIN(PinnedSecretsTest)
#include "PinnedSecretsTest.moc"
