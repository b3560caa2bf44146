// Adding clips, repeats, the size limits, and how the history file is saved.
#include "Services/History/HistoryStore.h"
#include "Support/Uuid.h"
#include "TestSupport/FileModes.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/SmallDisk.h"
#include "TestSupport/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <functional>
#include <vector>

using namespace mirvane;
using mirvane::testsupport::modeOf;
using mirvane::testsupport::HistoryStoreRig;

namespace {

// The app name can be varied so that a repeat can arrive from a different app. The URL is set so
// that tests can see it reach sourceURL.
CopySource source(const QString &app = QStringLiteral("Editor"))
{
    CopySource s;
    s.appName = app;
    s.bundleID = QStringLiteral("org.example.editor");
    s.url = QStringLiteral("https://example.com/a");
    return s;
}

// Equal arguments give equal values, so a test can call this again to build the value it expects.
// The sender and the roles are filled in so that the comparison covers more than the clipID.
SharedInfo sharedInfo(qint64 clipID, bool burn = false)
{
    SharedInfo info;
    info.clipID = clipID;
    info.senderName = QStringLiteral("Ana");
    info.roleIDs = {1, 2};
    info.isBurn = burn;
    return info;
}

// Not a real PNG: these tests depend on the size and the hash of the bytes alone. The same size
// and fill give the same hash and so a repeat; a size of 0 gives an empty image.
QByteArray pngOfSize(qsizetype size, char fill = 'p')
{
    return QByteArray(size, fill);
}

} // namespace

// Each test drives a store through its own HistoryStoreRig, which supplies the folder, the clock
// and the save timer. Time moves only when a test moves it, so the delays of the timed save can be
// checked to a hundredth of a second. Calling rig.open() again stands for a restart: a new store
// reads what the last one left on disk.
class HistoryStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hashIsLowerCaseSha256()
    {
        // The usual SHA-256 values for "abc" and for empty input. The hash is stored with each
        // clip in the history file, so with a different algorithm or spelling saved clips would no
        // longer be recognized as repeats.
        QCOMPARE(HistoryStore::hash("abc"),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(HistoryStore::hash({}),
                 QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    void addTextBuildsTheClip()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        QSignalSpy changed(&store, &HistoryStore::itemsChanged);
        const auto added = store.addText(QStringLiteral("hello wörld"), source());
        QVERIFY(added);
        QCOMPARE(store.items().size(), 1);
        QCOMPARE(store.items().at(0), *added);
        QCOMPARE(added->kind, ClipItem::Kind::text);
        QCOMPARE(added->createdAt, rig.clock.now());
        // The hash is taken over the UTF-8 bytes. The "ö" in the text makes another encoding show
        // up as a different hash.
        QCOMPARE(added->contentHash, HistoryStore::hash(QStringLiteral("hello wörld").toUtf8()));
        QCOMPARE(added->sourceApp, std::optional<QString>(QStringLiteral("Editor")));
        QCOMPARE(added->sourceBundleID, std::optional<QString>(QStringLiteral("org.example.editor")));
        QCOMPARE(added->sourceURL, std::optional<QString>(QStringLiteral("https://example.com/a")));
        QVERIFY(added->category.has_value());
        QVERIFY(!added->isPinned);
        QVERIFY(!added->richFileName && !added->imageFileName && !added->secretKind && !added->expiresAt);
        QVERIFY(changed.count() >= 1);
        // The add has started the timer; nothing here waits for the write itself.
        QVERIFY(rig.timer->isActive());
    }

    void textAcceptance()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        // Only an empty text is refused. Blanks are content, and nothing is trimmed before
        // hashing, so "word" and "word " are two different clips.
        QVERIFY(!store.addText(QString(), source()));
        QVERIFY(store.addText(QStringLiteral("   "), source()));
        QVERIFY(store.addText(QStringLiteral("word"), source()));
        QVERIFY(store.addText(QStringLiteral("word "), source()));
        QCOMPARE(store.items().size(), 3);
    }

    void repeatOnlyMovesCreatedAt()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto first = store.addText(QStringLiteral("same"), source());
        store.addText(QStringLiteral("other"), source());
        // The pin and the note give the clip something to lose if the repeat replaced it instead
        // of updating it.
        store.togglePin(first->id);
        store.setNote(first->id, QStringLiteral("keep me"));
        const ClipItem before = store.items().at(0);

        rig.clock.advance(30);
        QSignalSpy changed(&store, &HistoryStore::itemsChanged);
        // The repeat comes from another app, yet the clip must keep the source it was first copied
        // from.
        QVERIFY(!store.addText(QStringLiteral("same"), source(QStringLiteral("Elsewhere"))));
        QCOMPARE(store.items().size(), 2);
        ClipItem after = store.items().at(0);
        QCOMPARE(after.createdAt, rig.clock.now());
        // With the time set back, a single comparison shows that no other field has changed,
        // including fields added to ClipItem later as long as its comparison covers them.
        after.createdAt = before.createdAt;
        QCOMPARE(after, before);
        QVERIFY(after.isPinned);
        QCOMPARE(changed.count(), 1);
    }

    void repeatedSecretKeepsItsExpiry()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        // With the start at 0 s, the secret runs out at 60 s. The repeat at 50 s offers 110 s, but
        // 60 s stands, and the purge at 60 s removes the clip. If repeats could extend the time, a
        // secret copied again and again would not run out.
        const Timestamp expiry = rig.clock.now() + 60;
        QVERIFY(store.addText(QStringLiteral("sk-secret"), source(), std::nullopt, SecretKind::apiKey, expiry));
        rig.clock.advance(50);
        QVERIFY(!store.addText(QStringLiteral("sk-secret"), source(), std::nullopt, SecretKind::apiKey,
                               rig.clock.now() + 60));
        QCOMPARE(store.items().at(0).expiresAt, std::optional<Timestamp>(expiry));
        store.purgeExpired(expiry);
        QVERIFY(store.items().isEmpty());
    }

    void expiryNeedsASecretKind()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        // An expiry without a secret kind is dropped. If it were kept, a purge could delete an
        // ordinary clip.
        const auto added = store.addText(QStringLiteral("plain"), source(), std::nullopt, std::nullopt,
                                         rig.clock.now() + 5);
        QVERIFY(added);
        QVERIFY(!added->expiresAt);
    }

    void richDataLimit_data()
    {
        QTest::addColumn<qsizetype>("secondSize");
        QTest::addColumn<bool>("secret");
        QTest::addColumn<bool>("stored");
        // The sizes of all types are added up: 1000 + 4,193,304 is exactly 4,194,304 bytes and is
        // stored; one byte more is not.
        QTest::newRow("exactly 4 MiB in total") << qsizetype(4'194'304 - 1000) << false << true;
        QTest::newRow("one byte more") << qsizetype(4'194'304 - 999) << false << false;
        // A secret's rich data is refused whatever its size, since it would put the secret into a
        // file.
        QTest::newRow("small but secret") << qsizetype(10) << true << false;
    }
    void richDataLimit()
    {
        QFETCH(qsizetype, secondSize);
        QFETCH(bool, secret);
        QFETCH(bool, stored);
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const RichData rich{{QStringLiteral("text/html"), QByteArray(1000, 'h')},
                            {QStringLiteral("text/rtf"), QByteArray(secondSize, 'r')}};
        const auto added = store.addText(QStringLiteral("rich"), source(), rich,
                                         secret ? std::optional(SecretKind::token) : std::nullopt);
        // The clip itself is added in every row; the limit and the secret kind decide only about
        // the rich file.
        QVERIFY(added);
        const QString name = uuid::toText(added->id) + QStringLiteral(".rich");
        QCOMPARE(added->richFileName.has_value(), stored);
        QCOMPARE(QFile::exists(rig.persistence().filePath(name)), stored);
        if (stored) {
            QCOMPARE(*added->richFileName, name);
            QCOMPARE(store.richTypes(*added), std::optional<RichData>(rich));
            // Only the owner may read or write the file, as with the history file itself.
            QCOMPARE(modeOf(rig.persistence().filePath(name)), 0600u);
        } else {
            QVERIFY(!store.richTypes(*added));
        }
    }

    void emptyRichDataIsNotStored()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        // Rich data that is handed over but holds no types counts as none, so no file is written
        // for it.
        const auto added = store.addText(QStringLiteral("x"), source(), RichData{});
        QVERIFY(added && !added->richFileName);
    }

    void richWriteFailureKeepsTheClip()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        QDir().mkpath(rig.root());
        // A plain file stands where the files directory should be, so the directory cannot be made
        // and every write into it fails.
        QFile blocker(rig.persistence().filesDirectory());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto added = store.addText(QStringLiteral("x"), source(), RichData{{QStringLiteral("text/html"), "<p>"}});
        QVERIFY(added);
        QVERIFY(!added->richFileName);
        // The text clip is complete without its rich data and is kept. An image clip is nothing
        // without its file, so it is refused and the list stays at one.
        QVERIFY(!store.addImage(pngOfSize(10), source()));
        QCOMPARE(store.items().size(), 1);
    }

    void imageSizeLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("accepted");
        // 25 MiB is 25 * 1024 * 1024 = 26,214,400 bytes, and the limit itself is still accepted.
        // Zero bytes are refused as well.
        QTest::newRow("empty") << qsizetype(0) << false;
        QTest::newRow("one byte") << qsizetype(1) << true;
        QTest::newRow("exactly 25 MiB") << qsizetype(26'214'400) << true;
        QTest::newRow("one byte more") << qsizetype(26'214'401) << false;
    }
    void imageSizeLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, accepted);
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const QByteArray png = pngOfSize(size);
        // setNote() would trim this note and addTag() would turn the tag into "a-b"; addImage()
        // does neither.
        const auto added = store.addImage(png, source(), QStringLiteral(" note "), QStringList{QStringLiteral("A B")});
        QCOMPARE(added.has_value(), accepted);
        QCOMPARE(store.items().size(), accepted ? 1 : 0);
        if (!accepted)
            return;
        QCOMPARE(added->kind, ClipItem::Kind::image);
        // The file name comes from the clip's identifier, not from the content.
        QCOMPARE(added->imageFileName, std::optional<QString>(uuid::toText(added->id) + QStringLiteral(".png")));
        QCOMPARE(added->category, std::optional<ClipCategory>(ClipCategory::image));
        QCOMPARE(added->contentHash, HistoryStore::hash(png));
        QVERIFY(!added->text);
        // Note and tags exactly as handed in.
        QCOMPARE(added->note, std::optional<QString>(QStringLiteral(" note ")));
        QCOMPARE(added->tags, std::optional<QStringList>(QStringList{QStringLiteral("A B")}));
        QCOMPARE(store.imageData(*added), std::optional<QByteArray>(png));
        QCOMPARE(store.imageURL(*added),
                 std::optional<QUrl>(rig.persistence().imageURL(*added->imageFileName)));
    }

    void imageRepeatIsBumped()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        QVERIFY(store.addImage(pngOfSize(100), source()));
        rig.clock.advance(3);
        QVERIFY(!store.addImage(pngOfSize(100), source()));
        QCOMPARE(store.items().size(), 1);
        QCOMPARE(store.items().at(0).createdAt, rig.clock.now());
        // The repeat must not leave a second image behind. Its file would belong to no clip.
        QCOMPARE(QDir(rig.persistence().filesDirectory()).entryList(QDir::Files).size(), 1);
    }

    void deletedPngKeepsItsURL()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto added = store.addImage(pngOfSize(10), source());
        QVERIFY(QFile::remove(rig.persistence().filePath(*added->imageFileName)));
        // The URL is worked out from the stored name without a look at the disk, so it is there
        // even when the file is not. A caller that needs the bytes has to check what imageData()
        // returns.
        QVERIFY(store.imageURL(*added));
        QVERIFY(!store.imageData(*added));
    }

    void addFilesBuildsTheClip()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        // The second URL ends in a slash, as a folder's may. The shown text still has to find
        // "Pictures" in it, while filePaths keeps the slash.
        const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/home/u/a b.txt")),
                               QUrl::fromLocalFile(QStringLiteral("/home/u/Pictures/"))};
        const auto added = store.addFiles(urls, source());
        QVERIFY(added);
        QCOMPARE(added->kind, ClipItem::Kind::file);
        QCOMPARE(added->text, std::optional<QString>(QStringLiteral("a b.txt, Pictures")));
        QCOMPARE(added->filePaths,
                 std::optional<QStringList>({QStringLiteral("/home/u/a b.txt"), QStringLiteral("/home/u/Pictures/")}));
        QCOMPARE(added->category, std::optional<ClipCategory>(ClipCategory::file));
        // The hash covers the word "files" and then each path on its own line, so copying a path
        // as plain text does not count as a repeat of the file clip.
        QCOMPARE(added->contentHash, HistoryStore::hash("files\n/home/u/a b.txt\n/home/u/Pictures/"));

        QVERIFY(!store.addFiles(urls, source()));
        // The paths are hashed in the order given, so the same two files the other way round are a
        // new clip. An empty list is refused.
        QVERIFY(store.addFiles({urls.at(1), urls.at(0)}, source()));
        QVERIFY(!store.addFiles({}, source()));
        QCOMPARE(store.items().size(), 2);
    }

    void repeatAcrossKinds()
    {
        // The hash is the only key: a text whose bytes equal an image's is a repeat.
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        QVERIFY(store.addImage("same bytes", source()));
        QVERIFY(!store.addText(QStringLiteral("same bytes"), source()));
        QCOMPARE(store.items().size(), 1);
    }

    void addSharedNewTextAndImage()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto text = store.addShared(QStringLiteral("shared text"), std::nullopt, sharedInfo(7), QString(),
                                          QStringList(), QStringLiteral("Team"));
        QVERIFY(text);
        QCOMPARE(text->shared, std::optional<SharedInfo>(sharedInfo(7)));
        QCOMPARE(text->sourceApp, std::optional<QString>(QStringLiteral("Team")));
        // An empty note and an empty tag list are stored as unset, not as empty values.
        QVERIFY(!text->sourceBundleID && !text->note && !text->tags);

        // PNG bytes win over a text.
        const auto image = store.addShared(QStringLiteral("ignored"), pngOfSize(5), sharedInfo(8, true),
                                           QStringLiteral("n"), QStringList{QStringLiteral("b"), QStringLiteral("a")});
        QVERIFY(image);
        QCOMPARE(image->kind, ClipItem::Kind::image);
        // A one-time share marks the new clip as a token, but without an expiry, so purgeExpired()
        // has no time to go by.
        QCOMPARE(image->secretKind, std::optional<SecretKind>(SecretKind::token));
        QVERIFY(!image->expiresAt);
        // Tags from a share are sorted: "b", "a" becomes "a", "b".
        QCOMPARE(image->tags, std::optional<QStringList>({QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(image->note, std::optional<QString>(QStringLiteral("n")));
        QCOMPARE(store.items().size(), 2);

        // Without an image there has to be a text that is not empty; a missing and an empty one
        // are both refused.
        QVERIFY(!store.addShared(std::nullopt, std::nullopt, sharedInfo(9)));
        QVERIFY(!store.addShared(QString(), std::nullopt, sharedInfo(9)));
    }

    void addSharedKnownServerClipIsRefused()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        QVERIFY(store.addShared(QStringLiteral("one"), std::nullopt, sharedInfo(7)));
        // The text is new, but server clip 7 is already in the list, and that decides. The same
        // share arriving twice therefore gives one clip.
        QVERIFY(!store.addShared(QStringLiteral("different"), std::nullopt, sharedInfo(7)));
        QCOMPARE(store.items().size(), 1);
    }

    void addSharedRepeatedTextIsMarked()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto existing = store.addText(QStringLiteral("hello"), source());
        // The tags are added out of order so that the sorting done by the merge below can be seen.
        store.addTag(existing->id, QStringLiteral("zeta"));
        store.addTag(existing->id, QStringLiteral("alpha"));
        store.setNote(existing->id, QStringLiteral("mine"));
        store.addText(QStringLiteral("newer"), source());
        rig.clock.advance(10);

        // Unlike addText(), a repeat here returns the clip, because it now carries the share.
        const auto marked = store.addShared(QStringLiteral("hello"), std::nullopt, sharedInfo(3, true),
                                            QStringLiteral(" theirs "),
                                            QStringList{QStringLiteral("Beta"), QStringLiteral("zeta")});
        QVERIFY(marked);
        QCOMPARE(marked->id, existing->id);
        QCOMPARE(marked->createdAt, rig.clock.now());
        // The marker notes that the clip was the user's before the share came.
        SharedInfo adopted = sharedInfo(3, true);
        adopted.adopted = true;
        QCOMPARE(marked->shared, std::optional<SharedInfo>(adopted));
        // The note that comes with the share replaces "mine" and is not trimmed.
        QCOMPARE(marked->note, std::optional<QString>(QStringLiteral(" theirs ")));
        // The two lists are joined, "zeta" appears once, and the result is sorted with capitals
        // before small letters. "Beta" keeps its capital because shared tags are not normalized.
        QCOMPARE(marked->tags,
                 std::optional<QStringList>({QStringLiteral("Beta"), QStringLiteral("alpha"), QStringLiteral("zeta")}));
        // The user's own clip is not turned into a secret by a one-time share.
        QCOMPARE(marked->secretKind, std::nullopt);
        // The clip keeps its place before "newer" even though its time is now the later one.
        QCOMPARE(store.items().at(0), *marked);
        QCOMPARE(store.items().size(), 2);

        // Removing the share keeps the user's clip and clears the marker.
        store.removeShared({3});
        QCOMPARE(store.items().size(), 2);
        QCOMPARE(store.item(existing->id)->shared, std::nullopt);
    }

    void removingAReceivedClipDeletesOnlyWhatTheShareCreated()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto received = store.addShared(QStringLiteral("from the team"), std::nullopt, sharedInfo(4, true));
        QVERIFY(received && !received->shared->adopted);
        // dropShared() takes the store's own identifier, where removeShared() takes those of the
        // server. This clip came into the list only through the share, so it is not marked as
        // adopted and goes altogether.
        store.dropShared(received->id);
        QCOMPARE(store.item(received->id), std::nullopt);
    }

    void addSharedKeepsAnEarlierSecretKindAndEmptyExtras()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto existing = store.addText(QStringLiteral("4111 1111 1111 1111"), source(), std::nullopt,
                                            SecretKind::cardNumber, rig.clock.now() + 100);
        store.addTag(existing->id, QStringLiteral("cards"));
        store.setNote(existing->id, QStringLiteral("visa"));
        // A one-time share would make a new clip a token. This one is already a card number with
        // an expiry, and both must stay. The empty note and tags of the share must not wipe out
        // "visa" and "cards" either.
        const auto marked = store.addShared(QStringLiteral("4111 1111 1111 1111"), std::nullopt, sharedInfo(4, true),
                                            QString(), QStringList());
        QVERIFY(marked);
        QCOMPARE(marked->secretKind, std::optional<SecretKind>(SecretKind::cardNumber));
        QCOMPARE(marked->note, std::optional<QString>(QStringLiteral("visa")));
        QCOMPARE(marked->tags, std::optional<QStringList>(QStringList{QStringLiteral("cards")}));
        QCOMPARE(marked->expiresAt, existing->expiresAt);
    }

    void addSharedRepeatedImageIsNotMarked()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        QVERIFY(store.addImage(pngOfSize(20), source()));
        rig.clock.advance(4);
        // For images a repeat only moves the time: nothing is returned and the clip gets no share
        // marker, unlike a repeated text.
        QVERIFY(!store.addShared(std::nullopt, pngOfSize(20), sharedInfo(5)));
        QCOMPARE(store.items().size(), 1);
        QVERIFY(!store.items().at(0).shared);
        QCOMPARE(store.items().at(0).createdAt, rig.clock.now());
    }

    // --- loading in the background ---

    // Copies made while the file is read stay, after the file's clips; a
    // copy of something the file holds moves that clip (note and pin kept)
    // instead of adding another. No save touches the file before its clips
    // are in, and the first one after keeps them all.
    void clipsAddedDuringTheLoadJoinTheFile()
    {
        HistoryStoreRig rig;
        {
            // The block ends the life of this reference before openInBackground() puts another
            // store into the rig.
            HistoryStore &seed = rig.open();
            const QUuid older = seed.addText(QStringLiteral("older"), source())->id;
            seed.addText(QStringLiteral("copied again"), source());
            seed.togglePin(older);
            seed.setNote(older, QStringLiteral("kept"));
            seed.flush();
        }
        // Kept to show later that the file stays byte for byte the same until its clips have been
        // read.
        const QByteArray file = rig.historyBytes();
        rig.clock.advance(100);

        HistoryStore &store = rig.openInBackground();
        QSignalSpy loaded(&store, &HistoryStore::loaded);
        // The load has not finished yet, so the list is empty and the adds below cannot know what
        // the file holds.
        QVERIFY(store.isLoading());
        QVERIFY(store.items().isEmpty());
        QVERIFY(store.addText(QStringLiteral("new"), source()));
        rig.clock.advance(1);
        QVERIFY(store.addText(QStringLiteral("copied again"), source())); // not known yet
        rig.advance(5); // the timed save comes and writes nothing
        QCOMPARE(rig.historyBytes(), file);
        QVERIFY(!QFile::exists(rig.persistence().journalFilePath()));

        // The wait runs the event loop, through which the loaded clips arrive. Ten seconds is the
        // most it may take, not a fixed delay.
        QVERIFY(loaded.wait(10000));
        QVERIFY(!store.isLoading());
        QCOMPARE(store.loadState(), HistoryPersistence::LoadState::loaded);
        const QList<ClipItem> &items = store.items();
        // Two clips from the file and two copies make four, less one because "copied again" is in
        // both.
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).text, QStringLiteral("older"));
        QVERIFY(items.at(0).isPinned);
        QCOMPARE(items.at(0).note, QStringLiteral("kept"));
        QCOMPARE(items.at(1).text, QStringLiteral("copied again"));
        // The copy was made one second after "new", and the clock has moved on by five since.
        QCOMPARE(items.at(1).createdAt, rig.clock.now() - 5); // the time of the second copy
        QCOMPARE(items.at(2).text, QStringLiteral("new"));
        // recent() goes by time, so the repeated clip comes first here although it stands in the
        // middle of items().
        QCOMPARE(store.recent().first().text, QStringLiteral("copied again"));
        QVERIFY(!store.addText(QStringLiteral("copied again"), source())); // known now: a repeat

        rig.advance(0.4);
        const QByteArray expected = HistoryPersistence::encode(items).value();
        // Destroying the store ends its writing, so the load below sees the final state on disk.
        rig.store.reset();
        QCOMPARE(HistoryPersistence::encode(rig.persistence().load().items).value(), expected);
    }

    // Quitting before the file was read (the store destroyed, or flushed on
    // the way out) waits for it: the file's clips and the new ones are saved.
    void quittingDuringTheLoadKeepsTheHistory_data()
    {
        QTest::addColumn<bool>("flushFirst");
        // The two ways out: in the first row only the destructor can wait for the load, in the
        // second flush() does it.
        QTest::newRow("destroyed") << false;
        QTest::newRow("flushed") << true;
    }
    void quittingDuringTheLoadKeepsTheHistory()
    {
        QFETCH(bool, flushFirst);
        HistoryStoreRig rig;
        {
            HistoryStore &seed = rig.open();
            for (int i = 0; i < 50; ++i)
                seed.addText(QStringLiteral("clip %1").arg(i), source());
            seed.flush();
        }
        HistoryStore &store = rig.openInBackground();
        store.addText(QStringLiteral("copied at start"), source());
        if (flushFirst) {
            // flush() returns only when the load is over. No event loop runs in between, so it
            // cannot depend on a signal still to be delivered. 50 clips from the file and the new
            // one make 51.
            store.flush();
            QVERIFY(!store.isLoading());
            QCOMPARE(store.items().size(), 51);
        }
        rig.store.reset();
        const QList<ClipItem> saved = rig.persistence().load().items;
        // With a save that did not wait, the one new clip would have replaced the 50 in the file.
        QCOMPARE(saved.size(), 51);
        QCOMPARE(saved.first().text, QStringLiteral("clip 0"));
        QCOMPARE(saved.last().text, QStringLiteral("copied at start"));
    }

    // An unreadable file is set aside in the background as at a plain start,
    // and the copies made meanwhile are what the new history holds.
    void unreadableFileInTheBackground()
    {
        HistoryStoreRig rig;
        // No store has been opened yet, so the folder has to be made before a file can be put into
        // it.
        QDir().mkpath(rig.root());
        QFile file(rig.historyPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a history");
        file.close();
        HistoryStore &store = rig.openInBackground();
        QSignalSpy loaded(&store, &HistoryStore::loaded);
        store.addText(QStringLiteral("first"), source());
        QVERIFY(loaded.wait(10000));
        QCOMPARE(store.loadState(), HistoryPersistence::LoadState::setAside);
        // The reason is kept as a text beside the state, so that it can be shown to the user.
        QVERIFY(!store.loadProblem().isEmpty());
        rig.advance(0.4);
        QCOMPARE(rig.historyArray().size(), 1);
        QCOMPARE(rig.historyArray().at(0)[QLatin1String("text")].toString(), QStringLiteral("first"));
    }

    // --- saving ---

    void firstStartWritesAnEmptyHistory()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        QCOMPARE(store.loadState(), HistoryPersistence::LoadState::missing);
        QVERIFY(store.items().isEmpty());
        // Opening a store asks for a save by itself, due 0.4 s later, even when there is no clip.
        QCOMPARE(rig.timer->due(), std::optional<Timestamp>(rig.clock.now() + 0.4));
        rig.advance(0.39);
        // At 0.39 s not even the folder exists: it is made by the save, not by opening the store.
        QVERIFY(!QFileInfo::exists(rig.root()));
        rig.advance(0.01);
        QCOMPARE(rig.historyBytes(), QByteArray("[]"));
        // The folder and the file are open to their owner alone.
        QCOMPARE(modeOf(rig.root()), 0700u);
        QCOMPARE(modeOf(rig.historyPath()), 0600u);
    }

    // A failing save is said once (for the user's notification), the last
    // good file stays, and a failure after a good save is said again.
    void failedSaveIsReportedOncePerFailure()
    {
        testsupport::SmallDisk disk;
        HistoryStoreRig rig;
        // The path has to be set before open(), so that the store writes to the small disk from
        // the start.
        rig.rootPath = disk.path() + QStringLiteral("/Mirvane");
        HistoryStore &store = rig.open();
        QSignalSpy failed(&store, &HistoryStore::storageFailed);
        store.addText(QStringLiteral("kept"), source());
        store.flush();
        // The last good state, which the failed saves below must leave as it is.
        const QByteArray good = rig.historyBytes();
        QVERIFY(good.contains("kept"));

        disk.fill();
        // 64 KiB of text for each clip, so that the new history is far bigger than the one already
        // on disk. The number added in the loop keeps the texts apart; equal ones would be
        // repeats.
        const QString big(64 * 1024, u'x');
        for (int i = 0; i < 3; ++i) {
            store.addText(big + QString::number(i), source());
            store.flush();
            // Gives a report that comes through the event loop the chance to arrive. Three saves
            // fail, but only the first may be reported.
            QCoreApplication::processEvents();
        }
        QCOMPARE(failed.size(), 1);
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        if (disk.isTmpfs()) // what the notification says
            QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("the disk is full"));
        // A failed save must not cut short or empty the file that was there before.
        QCOMPARE(rig.historyBytes(), good);

        disk.restore();
        // Removes the three big clips from the end, which leaves just "kept". The store then
        // matches the file again, and the flush succeeds.
        store.deleteItem(store.items().last().id);
        store.deleteItem(store.items().last().id);
        store.deleteItem(store.items().last().id);
        store.flush();
        QCoreApplication::processEvents();
        QCOMPARE(rig.historyBytes(), good);
        disk.fill();
        // The good save has cleared the earlier failure, so this one counts as new and is reported
        // a second time.
        store.addText(big, source());
        store.flush();
        QTRY_COMPARE(failed.size(), 2);
    }

    void burstOfChangesGivesOneWrite()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        for (int i = 0; i < 10; ++i) {
            // Changes come at 0, 0.1 and so on up to 0.9 s. Each one moves the write to 0.4 s
            // after itself, so it does not come due during the loop. The start-up save is taken up
            // in the same write.
            store.addText(QStringLiteral("clip %1").arg(i), source());
            rig.advance(0.1);
        }
        QCOMPARE(rig.timer->fireCount(), 0);
        QVERIFY(!rig.historyExists());
        // The last change came at +0.9; the write is due 0.4 s after it.
        rig.advance(0.2);
        // The loop ended at 1.0 s, so this is 1.2 s. The write is due at 0.9 + 0.4 = 1.3 s, which
        // the next step reaches.
        QCOMPARE(rig.timer->fireCount(), 0);
        rig.advance(0.1);
        QCOMPARE(rig.timer->fireCount(), 1);
        QCOMPARE(rig.historyArray().size(), 10);
    }

    void steadyChangesAreWrittenWithinTwoSeconds()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        // Gets the start-up save out of the way, so that the two seconds are counted from the
        // first change below.
        rig.advance(0.4); // the start-up save
        QCOMPARE(rig.timer->fireCount(), 1);
        const Timestamp firstChange = rig.clock.now();
        int added = 0;
        // A change every 0.25 s keeps pushing back a write that waits for 0.4 s of quiet. The cap
        // of two seconds ends this: clips go in at 0 to 1.75 s, eight of them, and the write comes
        // at 2.0 s.
        while (rig.timer->fireCount() == 1) {
            store.addText(QStringLiteral("clip %1").arg(added++), source());
            rig.advance(0.25);
            // Also ends the loop if the timer does not fire, which would otherwise go on without
            // end.
            QVERIFY(rig.clock.now() - firstChange <= 2.0 + 1e-9);
        }
        QCOMPARE(rig.historyArray().size(), added);
        QCOMPARE(rig.clock.now() - firstChange, 2.0);
    }

    void flushWritesAtOnce()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        store.addText(QStringLiteral("just copied"), source());
        QVERIFY(store.isSavePending());
        store.flush();
        QVERIFY(!store.isSavePending());
        QCOMPARE(rig.historyArray().size(), 1);
        // Again, with nothing new: the same file.
        const QByteArray once = rig.historyBytes();
        store.flush();
        QCOMPARE(rig.historyBytes(), once);
        // Both calls wrote or skipped by themselves; the timer had no part in it.
        QCOMPARE(rig.timer->fireCount(), 0);
    }

    void destroyingTheStoreWritesAPendingChange()
    {
        HistoryStoreRig rig;
        rig.open().addText(QStringLiteral("last words"), source());
        // No flush() and no time passing: the destructor alone has to write the change.
        rig.store.reset();
        QCOMPARE(rig.historyArray().size(), 1);
    }

    void historyFileRoundTrip()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto text = store.addText(QStringLiteral("https://example.com/x/y"), source(),
                                        RichData{{QStringLiteral("text/html"), "<a>"}});
        const auto image = store.addImage(pngOfSize(8), source());
        const auto files = store.addFiles({QUrl::fromLocalFile(QStringLiteral("/tmp/f"))}, source());
        store.togglePin(image->id);
        store.addTag(text->id, QStringLiteral("web"));
        store.flush();
        // Slashes are written as "\/" in the file, which JSON allows and a reader turns back into
        // "/".
        QVERIFY(rig.historyBytes().contains(R"(https:\/\/example.com\/x\/y)"));
        const QList<ClipItem> before = store.items();

        rig.open();
        QCOMPARE(rig.store->loadState(), HistoryPersistence::LoadState::loaded);
        // Compares whole clips, so every field that the comparison covers has to survive the way
        // through the file.
        QCOMPARE(rig.store->items(), before);
        // The rich data sits in a file of its own, so this shows that its name came back and still
        // leads to it.
        QVERIFY(rig.store->richTypes(rig.store->items().at(0)));
    }

    void secretTextNeverReachesTheFile()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto secret = store.addText(QStringLiteral("ghp_supersecret"), source(), std::nullopt, SecretKind::token);
        // A pin protects a clip from trims and purges, but it does not get a secret text written.
        store.togglePin(secret->id);
        store.addText(QStringLiteral("ordinary"), source());
        // A one-time image from a team is written as usual.
        QVERIFY(store.addShared(std::nullopt, pngOfSize(3), sharedInfo(1, true)));
        store.flush();
        QVERIFY(!rig.historyBytes().contains("ghp_supersecret"));
        // Not even the identifier may appear: the whole record is left out, not just its text.
        // What remains is "ordinary" and the image, two records.
        QVERIFY(!rig.historyBytes().contains(uuid::toText(secret->id).toUtf8()));
        QCOMPARE(rig.historyArray().size(), 2);

        rig.open();
        QCOMPARE(rig.store->items().size(), 2);
        for (const ClipItem &item : rig.store->items())
            QVERIFY(item.text != QStringLiteral("ghp_supersecret"));
    }

    void secretTextFromAnOlderFileDropsOut()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        store.addText(QStringLiteral("old secret"), source());
        store.flush();
        QByteArray bytes = rig.historyBytes();
        // The store leaves secret texts out of the file, so the only way to get one in is to edit
        // the bytes after the save.
        bytes.replace(R"("isPinned":false)", R"("isPinned":false,"secretKind":"apiKey")");
        QFile file(rig.historyPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        rig.open();
        // The clip is still loaded and can be used in this session; it disappears from the file
        // with the next write.
        QCOMPARE(rig.store->items().size(), 1);
        rig.store->flush();
        QCOMPARE(rig.historyBytes(), QByteArray("[]"));
    }

    void unchangedHistoryIsNotWrittenAgain()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        store.addText(QStringLiteral("kept as it is"), source());
        store.flush();
        // The same clips, spelt differently: a rewrite would show.
        const QByteArray spelt = rig.historyBytes() + "\n";
        QFile file(rig.historyPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(spelt);
        file.close();

        rig.open(); // the limit trims nothing
        // Loading asks for a save, but when its time comes the clips are found to be those already
        // in the file, and nothing is written.
        QVERIFY(rig.store->isSavePending());
        rig.advance(0.4);
        QCOMPARE(rig.historyBytes(), spelt);
        rig.store->flush(); // quitting with nothing changed
        rig.store.reset();
        QCOMPARE(rig.historyBytes(), spelt);

        // A real change has to get through, so that the skipping above cannot hide a lost save.
        rig.open().addText(QStringLiteral("new"), source());
        rig.advance(0.4);
        QCOMPARE(rig.historyArray().size(), 2);
    }

    // After every kind of change, the timed save goes to the journal and a
    // fresh start reads exactly the clips the store holds (secrets aside,
    // which never reach a file); flush() then writes the whole file, exactly
    // the full encoding, and the journal is gone.
    void savesReadBackAfterEveryChange()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        QList<QUuid> ids;
        for (int i = 0; i < 6; ++i)
            ids << store.addText(QStringLiteral("clip %1 https://example.com/%1").arg(i), source())->id;
        // Puts the six clips into the history file, so that the changes below have a base and can
        // go to the journal.
        store.flush();
        // Runs after each change and takes it through both ways of saving. The name passed in
        // tells which change a failure belongs to.
        const auto check = [&](const char *what) {
            const QByteArray before = rig.historyBytes();
            // Long enough for the timed save, whose delay is at most two seconds.
            rig.advance(2.0);
            QList<ClipItem> writable;
            // Builds the list a restart should find: everything in the store except secret texts,
            // in the same order.
            for (const ClipItem &item : store.items()) {
                if (!(item.kind == ClipItem::Kind::text && item.secretKind))
                    writable << item;
            }
            QFile journal(rig.persistence().journalFilePath());
            // The journal has to be there after every change, also after adding the secret, which
            // does not alter the list of writable clips.
            QVERIFY2(journal.open(QIODevice::ReadOnly), what);
            QVERIFY2(!journal.readAll().contains("ghp_hidden"), what);
            QCOMPARE(modeOf(journal.fileName()), 0600u);
            QVERIFY2(rig.historyBytes() == before, what); // only the journal was written
            QVERIFY2(rig.persistence().load().items == writable, what);

            // Brings the step back to a whole file without a journal, so the next change starts
            // afresh and its journal holds that change alone.
            store.flush();
            QVERIFY2(!QFile::exists(journal.fileName()), what);
            QVERIFY2(rig.historyBytes() == HistoryPersistence::encode(writable).value(), what);
        };
        // The changes build on one another and run in this order: the last one takes back the pin
        // of the first.
        const std::vector<std::pair<const char *, std::function<void()>>> changes{
            {"pin", [&] { store.togglePin(ids.at(0)); }},
            {"tag", [&] { store.addTag(ids.at(1), QStringLiteral("work")); }},
            {"note", [&] { store.setNote(ids.at(2), QStringLiteral("a note")); }},
            {"edit", [&] { store.updateText(ids.at(3), QStringLiteral("edited text")); }},
            {"delete", [&] { store.deleteItem(ids.at(4)); }},
            {"link status", [&] { store.setLinkStatus(ids.at(5), LinkStatus::ready); }},
            {"repeat",
             [&] {
                 // QString::arg() filled both places marked %1 with the same number, so the text
                 // below is exactly that of ids.at(1). The step with the tag left the text alone,
                 // so it is still a repeat.
                 rig.clock.advance(5);
                 store.addText(QStringLiteral("clip 1 https://example.com/1"), source()); // moves createdAt
             }},
            {"secret", [&] { store.addText(QStringLiteral("ghp_hidden"), source(), std::nullopt, SecretKind::token); }},
            {"new clip", [&] { store.addText(QStringLiteral("a new clip"), source()); }},
            {"new and deleted",
             [&] {
                 // Added and deleted between two saves: reading the journal back must not bring
                 // this clip to life again.
                 const auto added = store.addText(QStringLiteral("short-lived"), source());
                 store.deleteItem(added->id);
                 store.addText(QStringLiteral("another"), source());
             }},
            {"unpin", [&] { store.togglePin(ids.at(0)); }},
        };
        for (const auto &[what, change] : changes) {
            change();
            check(what);
        }
    }

    // A start that finds a journal writes the history file whole soon after,
    // and the journal is gone.
    void aJournalFoundAtStartIsFolded()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        store.addText(QStringLiteral("first"), source());
        // "first" goes into the whole file here. "second" then reaches the disk only through the
        // journal, written by the timed save.
        store.flush();
        store.addText(QStringLiteral("second"), source());
        rig.advance(2.0);
        QVERIFY(QFile::exists(rig.persistence().journalFilePath()));
        // The files as a killed program leaves them, started from in another folder.
        HistoryStoreRig killed;
        // The files are copied while the first store is still alive. Destroying it or flushing it
        // would fold the journal, and there would be nothing left to find.
        QVERIFY(QDir().mkpath(killed.root()));
        for (const QString &path : {rig.historyPath(), rig.persistence().journalFilePath()})
            QVERIFY(QFile::copy(path, killed.root() + u'/' + QFileInfo(path).fileName()));
        killed.open();
        QCOMPARE(killed.store->items().size(), 2);
        // Both clips are read, one from each file. Nothing has changed since, but the journal
        // alone is reason enough for a save.
        QVERIFY(killed.store->isSavePending());
        killed.advance(0.4);
        QVERIFY(!QFile::exists(killed.persistence().journalFilePath()));
        QCOMPARE(QJsonDocument::fromJson(killed.historyBytes()).array().size(), 2);
    }

    void malformedHistoryIsSetAsideAndReplaced()
    {
        HistoryStoreRig rig;
        QDir().mkpath(rig.root());
        QFile file(rig.historyPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // This is valid JSON, but the identifier is not a UUID. One such record is enough for the
        // whole file to be set aside.
        file.write(R"([{"id":"not-a-uuid","kind":"text","createdAt":1,"contentHash":"x","isPinned":false}])");
        file.close();

        HistoryStore &store = rig.open();
        QCOMPARE(store.loadState(), HistoryPersistence::LoadState::setAside);
        QVERIFY(store.items().isEmpty());
        // The unreadable file is kept under another name, so that writing the new history cannot
        // destroy it.
        QVERIFY(QFile::exists(QDir(rig.root()).filePath(QStringLiteral("history.unreadable-1.json"))));
        rig.advance(0.4);
        QCOMPARE(rig.historyBytes(), QByteArray("[]"));
    }

    void loadingAppliesTheLimit()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        for (int i = 0; i < 5; ++i) {
            store.addText(QStringLiteral("clip %1").arg(i), source());
            rig.clock.advance(1);
        }
        store.flush();
        // Five clips meet a limit of 3 at the next start: "clip 0" and "clip 1" are the oldest and
        // go.
        rig.limit = 3;
        rig.open();
        QCOMPARE(rig.store->items().size(), 3);
        QCOMPARE(rig.store->items().at(0).text, std::optional<QString>(QStringLiteral("clip 2")));
        rig.advance(0.4);
        // The trimmed list has to reach the file too, or the dropped clips would be there again
        // after another start.
        QCOMPARE(rig.historyArray().size(), 3);
    }

    void foreignFileNamesAreNeverTouched()
    {
        HistoryStoreRig rig;
        QDir().mkpath(rig.root() + QStringLiteral("/Images"));
        // The file lies one level above Images, so "../precious.txt" taken from that folder leads
        // straight to it.
        const QString victim = QDir(rig.root()).filePath(QStringLiteral("precious.txt"));
        QFile precious(victim);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("keep");
        precious.close();
        const QUuid id = uuid::create();
        QFile file(rig.historyPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The identifier and the hash are well formed, so the record passes and only its two file
        // names are in question. In JSON "..\/" is read as "../".
        file.write(QStringLiteral(R"([{"id":"%1","kind":"image","createdAt":1,"contentHash":"%2","isPinned":false,)"
                                  R"("imageFileName":"..\/precious.txt","richFileName":"..\/precious.txt"}])")
                       .arg(uuid::toText(id), QString(64, u'c'))
                       .toUtf8());
        file.close();

        HistoryStore &store = rig.open();
        QCOMPARE(store.items().size(), 1);
        const ClipItem item = store.items().at(0);
        // Other than with a bad identifier, the clip is kept and only loses the names that point
        // out of the folder.
        QVERIFY(!item.imageFileName && !item.richFileName);
        QVERIFY(!store.imageData(item));
        QVERIFY(!store.richTypes(item));
        // Deleting a clip removes its files, so this is where a name taken over unchecked would
        // cost the user a file.
        store.deleteItem(id);
        QVERIFY(store.items().isEmpty());
        QVERIFY(QFile::exists(victim));
    }
};

// As Q_OBJECT is used in a .cpp file, its moc output is included right below, in the only place
// that sees the class.
MIRVANE_TEST_GUILESS_MAIN(HistoryStoreTest)
#include "HistoryStoreTest.moc"
