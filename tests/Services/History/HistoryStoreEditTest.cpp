// Edits, the history limit, expiry and removals.
#include "Services/History/HistoryStore.h"
#include "Support/Uuid.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace mirvane;
using mirvane::testsupport::HistoryStoreRig;

namespace {

// The URL is left unset here; tests that look at sourceURL set it themselves through
// setSourceURL().
CopySource editorSource()
{
    CopySource s;
    s.appName = QStringLiteral("Editor");
    s.bundleID = QStringLiteral("org.example.editor");
    return s;
}

// The result follows items(), which keeps the order of insertion: a repeat changes a clip's time,
// not its place. Comparing with this list therefore checks both which clips are left and their
// order. A clip without text, such as an image, shows as "<image>".
QStringList texts(const HistoryStore &store)
{
    QStringList result;
    for (const ClipItem &item : store.items())
        result.append(item.text.value_or(QStringLiteral("<image>")));
    return result;
}

// Images, rich data and link snapshots share one directory, so this one number covers all three.
// QDir lists nothing for a directory that does not exist, which gives 0 before the first file is
// written.
int filesIn(const HistoryStoreRig &rig)
{
    return int(QDir(rig.persistence().filesDirectory()).entryList(QDir::Files).size());
}

// Adds texts "c0".."c{n-1}", one second apart.
QList<QUuid> addTexts(HistoryStoreRig &rig, int n)
{
    QList<QUuid> ids;
    // The returned value is dereferenced unchecked, so none of the texts may be in the store yet:
    // a repeat returns nothing. The clock moves after the add, so it ends one second past the
    // newest clip and whatever a test adds next is newer still.
    for (int i = 0; i < n; ++i) {
        ids.append(rig.store->addText(QStringLiteral("c%1").arg(i), editorSource())->id);
        rig.clock.advance(1);
    }
    return ids;
}

} // namespace

// Every test slot builds its own HistoryStoreRig, so no clips, files or clock carry over from one
// test to the next. rig.clock.advance() is used where only timestamps matter, rig.advance() where
// the timed save has to run as well. Qt Test runs a slot once per row of the slot with the same
// name plus "_data".
class HistoryStoreEditTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A lost or reset settings file gives the default limit; it never
    // deletes what the history already held. A limit the user chose does.
    void missingLimitSettingNeverTrimsTheLoadedHistory()
    {
        HistoryStoreRig rig;
        rig.limit = 100;
        rig.open();
        addTexts(rig, 100);
        // The second open() below reads its clips from the file, so all 100 must be written first.
        rig.store->flush();

        rig.limit = 20; // the setting is gone: its default is smaller
        rig.limitChosen = false;
        // open() puts a new store into the rig, and this reference is to that one. If the limit of
        // 20 counted here, loading would drop 80 clips.
        HistoryStore &store = rig.open();
        QCOMPARE(store.items().size(), 100);
        // The timed save runs here, which shows that the file keeps all 100 clips and not only the
        // list in memory.
        rig.advance(1);
        QCOMPARE(rig.historyArray().size(), 100);
        // New copies keep the history at the size it had, dropping the oldest.
        store.addText(QStringLiteral("new"), editorSource());
        // 100 clips and one new one make 101, so one has to go: c0, the oldest.
        QCOMPARE(store.items().size(), 100);
        QVERIFY(!texts(store).contains(QStringLiteral("c0")));

        rig.limitChosen = true; // the user sets a limit
        // The store was not opened again: applyLimit() picks up the limit and the flag as they are
        // now.
        store.applyLimit();
        QCOMPARE(store.items().size(), 20);
    }

    void limitTrimsTheOldestUnpinned()
    {
        HistoryStoreRig rig;
        rig.limit = 100;
        HistoryStore &store = rig.open();
        const auto oldPinned = store.addImage("pinned png", editorSource());
        // The pinned clip is also the oldest, so a trim that went by age alone would take it
        // first.
        store.togglePin(oldPinned->id);
        rig.clock.advance(1);
        // Five unpinned clips, each with a file.
        QList<QUuid> ids;
        // Every text brings rich data, which is stored as a file of its own. That makes it visible
        // whether a trim removes files along with the clips.
        for (int i = 0; i < 5; ++i) {
            ids.append(store.addText(QStringLiteral("c%1").arg(i), editorSource(),
                                     RichData{{QStringLiteral("text/html"), QByteArray::number(i)}})
                           ->id);
            rig.clock.advance(1);
        }
        // Make the third one the newest by copying it again.
        QVERIFY(!store.addText(QStringLiteral("c2"), editorSource()));
        // One image and five rich files make six; the repeat of c2 added none.
        QCOMPARE(filesIn(rig), 6);

        rig.limit = 3;
        // Pinned clips do not count towards the limit. The five unpinned ones are, from oldest to
        // newest, c0, c1, c3, c4, c2, so a limit of 3 removes c0 and c1.
        store.applyLimit();
        QCOMPARE(texts(store), QStringList({QStringLiteral("<image>"), QStringLiteral("c2"), QStringLiteral("c3"),
                                            QStringLiteral("c4")}));
        // The image and the rich files of c2, c3 and c4 are left. A file that outlived its clip
        // would show up in this count.
        QCOMPARE(filesIn(rig), 4);
        QVERIFY(QFile::exists(rig.persistence().filePath(*oldPinned->imageFileName)));
        QVERIFY(!QFile::exists(rig.persistence().filePath(uuid::toText(ids.at(0)) + QStringLiteral(".rich"))));
    }

    void limitBelowOneKeepsOne_data()
    {
        QTest::addColumn<int>("limit");
        // A limit of zero or less acts as a limit of one, so the three rows expect the same
        // result.
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
        QTest::newRow("one") << 1;
    }
    void limitBelowOneKeepsOne()
    {
        QFETCH(int, limit);
        HistoryStoreRig rig;
        rig.open();
        addTexts(rig, 4);
        // The limit changes only after the adds, so applyLimit() meets four clips and has to drop
        // three at once, leaving the newest.
        rig.limit = limit;
        rig.store->applyLimit();
        QCOMPARE(texts(*rig.store), QStringList{QStringLiteral("c3")});
    }

    void limitTieKeepsTheEarlierInserted_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("kept");
        // Four clips are in the store. With a limit of 3 "tie third" goes; with 2 "tie second"
        // goes as well. Among equal times the clip inserted last is dropped first.
        QTest::newRow("one over") << 3
                                  << QStringList{QStringLiteral("newest"), QStringLiteral("tie first"),
                                                 QStringLiteral("tie second")};
        QTest::newRow("two over") << 2 << QStringList{QStringLiteral("newest"), QStringLiteral("tie first")};
    }
    void limitTieKeepsTheEarlierInserted()
    {
        QFETCH(int, limit);
        QFETCH(QStringList, kept);
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        store.addText(QStringLiteral("newest"), editorSource());
        // Going back ten seconds makes the first clip inserted the newest. The clock then stands
        // still, so the three clips that follow share one createdAt and only their place in the
        // list can decide between them.
        rig.clock.set(rig.clock.now() - 10);
        store.addText(QStringLiteral("tie first"), editorSource());
        store.addText(QStringLiteral("tie second"), editorSource());
        store.addText(QStringLiteral("tie third"), editorSource());
        rig.limit = limit;
        store.applyLimit();
        QCOMPARE(texts(store), kept);
    }

    void fullHistoryDropsTheOldestOnEachAdd()
    {
        HistoryStoreRig rig;
        rig.limit = 4;
        HistoryStore &store = rig.open();
        const QUuid pinned = store.addText(QStringLiteral("pinned"), editorSource())->id;
        store.togglePin(pinned);
        // The pinned clip takes none of the four places. From c4 on each add pushes one clip out,
        // c0 first, so after eight adds c4 to c7 remain.
        addTexts(rig, 8);
        QCOMPARE(texts(store), QStringList({QStringLiteral("pinned"), QStringLiteral("c4"), QStringLiteral("c5"),
                                            QStringLiteral("c6"), QStringLiteral("c7")}));
        // A repeat makes c4 the newest; the next add drops c5 from the middle.
        QVERIFY(!store.addText(QStringLiteral("c4"), editorSource()));
        // Counted from the first addTexts() clip, the times are now c5 at 5 s, c6 at 6 s, c7 at 7
        // s and c4 at 8 s. c8 arrives at 9 s as the fifth unpinned clip, and c5 is the oldest.
        rig.clock.advance(1);
        store.addText(QStringLiteral("c8"), editorSource());
        QCOMPARE(texts(store), QStringList({QStringLiteral("pinned"), QStringLiteral("c4"), QStringLiteral("c6"),
                                            QStringLiteral("c7"), QStringLiteral("c8")}));
        // Removed clips are new content again.
        QVERIFY(store.addText(QStringLiteral("c0"), editorSource()));
    }

    void limitWithNothingToTrimStillSaves()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        addTexts(rig, 2);
        // Without this flush the save asked for by the adds would still be pending, and the check
        // after applyLimit() would prove nothing.
        store.flush();
        QSignalSpy changed(&store, &HistoryStore::itemsChanged);
        store.applyLimit();
        QVERIFY(store.isSavePending());
        // A save is asked for even when no clip goes, but itemsChanged stays silent because the
        // list is the same.
        QCOMPARE(changed.count(), 0);
    }

    void unpinningTheOldestAtTheLimitRemovesIt()
    {
        HistoryStoreRig rig;
        rig.limit = 2;
        HistoryStore &store = rig.open();
        const QUuid oldest = store.addText(QStringLiteral("oldest"), editorSource())->id;
        store.togglePin(oldest);
        rig.clock.advance(1);
        addTexts(rig, 2);
        // Two unpinned clips fill the limit of 2, and the pinned one is kept on top of that.
        QCOMPARE(store.items().size(), 3);
        // Once unpinned, the clip counts: three against a limit of 2. togglePin() trims by itself,
        // without a call to applyLimit(), and the clip just unpinned is the oldest.
        store.togglePin(oldest);
        QCOMPARE(texts(store), QStringList({QStringLiteral("c0"), QStringLiteral("c1")}));
    }

    void purgeExpired()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const Timestamp t = rig.clock.now() + 60;
        store.addText(QStringLiteral("due now"), editorSource(), std::nullopt, SecretKind::oneTimeCode, t);
        store.addText(QStringLiteral("later"), editorSource(), std::nullopt, SecretKind::oneTimeCode, t + 1);
        // This expiry passes before either purge below, so only the pin keeps the clip.
        const auto pinned = store.addText(QStringLiteral("pinned"), editorSource(), std::nullopt, SecretKind::apiKey, t - 30);
        store.togglePin(pinned->id);
        store.addText(QStringLiteral("plain"), editorSource());

        // The bound is inclusive. At t - 1 "due now" still has a second left and all four clips
        // stay; at exactly t it goes, while "later", due at t + 1, remains.
        store.purgeExpired(t - 1);
        QCOMPARE(store.items().size(), 4);
        store.purgeExpired(t);
        QCOMPARE(texts(store), QStringList({QStringLiteral("later"), QStringLiteral("pinned"), QStringLiteral("plain")}));

        // Nothing expired: no change and no save.
        store.flush();
        QSignalSpy changed(&store, &HistoryStore::itemsChanged);
        // Half a second before "later" is due. The pinned clip is long overdue, yet it must not
        // cause a signal or a save either.
        store.purgeExpired(t + 0.5);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!store.isSavePending());
    }

    void deleteRemovesClipAndFiles()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto image = store.addImage("png", editorSource());
        // Unlike a trim or a purge, deleteItem() takes a pinned clip too.
        store.togglePin(image->id);
        store.addText(QStringLiteral("stays"), editorSource());
        // The snapshot gives the clip a second file besides its image, so the deletion has two
        // files to remove.
        store.applyLinkPreview(image->id, std::nullopt, QByteArray("jpeg"));
        QCOMPARE(filesIn(rig), 2);
        store.flush();

        QSignalSpy changed(&store, &HistoryStore::itemsChanged);
        // An identifier the store does not hold: no signal and no save.
        store.deleteItem(uuid::create());
        QCOMPARE(changed.count(), 0);
        QVERIFY(!store.isSavePending());

        store.deleteItem(image->id);
        QCOMPARE(texts(store), QStringList{QStringLiteral("stays")});
        QCOMPARE(filesIn(rig), 0);
        QVERIFY(store.isSavePending());
    }

    void removeSharedTakesPinnedToo()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        SharedInfo info;
        // removeShared() goes by this clipID, not by the identifier that the store gives the clip
        // and togglePin() takes.
        info.clipID = 11;
        const auto shared = store.addShared(QStringLiteral("from team"), std::nullopt, info);
        store.togglePin(shared->id);
        info.clipID = 12;
        store.addShared(QStringLiteral("other"), std::nullopt, info);
        store.addText(QStringLiteral("mine"), editorSource());
        store.flush();

        // No clip carries 99, so nothing is saved. In the next call the same unknown number must
        // not keep 11 from being removed.
        store.removeShared({99});
        QVERIFY(!store.isSavePending());
        store.removeShared({11, 99});
        QCOMPARE(texts(store), QStringList({QStringLiteral("other"), QStringLiteral("mine")}));
        QVERIFY(store.isSavePending());
    }

    void clearUnpinnedKeepsPinnedInOrder()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const QList<QUuid> ids = addTexts(rig, 5);
        // Pinned in the order c3, c1, but the clips left behind stand in list order, c1 before c3.
        store.togglePin(ids.at(3));
        store.togglePin(ids.at(1));
        store.clearUnpinned();
        QCOMPARE(texts(store), QStringList({QStringLiteral("c1"), QStringLiteral("c3")}));
        store.flush();
        // Nothing unpinned is left to remove, yet the call still asks for a save, as applyLimit()
        // does.
        store.clearUnpinned();
        QVERIFY(store.isSavePending());
    }

    void normalizedTag_data()
    {
        // Outer white space goes first, then hashes and commas at the ends; the rest becomes lower
        // case with hyphens for spaces. "# Word" loses its hash and keeps the space behind it,
        // which turns into the hyphen of "-word". A comma between letters stays, while a hash at
        // the end goes too: "C#" gives "c". An input made up of such marks alone gives an empty
        // tag.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hash, two words, comma") << QStringLiteral("  #Hello World,") << QStringLiteral("hello-world");
        QTest::newRow("space after hash") << QStringLiteral("# Word") << QStringLiteral("-word");
        QTest::newRow("lone hash") << QStringLiteral("#") << QString();
        QTest::newRow("lone comma") << QStringLiteral(",") << QString();
        QTest::newRow("line breaks") << QStringLiteral("\n##a,b,,\n") << QStringLiteral("a,b");
        QTest::newRow("inner hash stays") << QStringLiteral("C#") << QStringLiteral("c");
        QTest::newRow("non-ASCII") << QStringLiteral("ÉTÉ Ünï") << QStringLiteral("été-ünï");
    }
    void normalizedTag()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(HistoryStore::normalizedTag(input), expected);
    }

    void tags()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const QUuid id = addTexts(rig, 1).at(0);
        store.addTag(id, QStringLiteral("  #Work Stuff,"));
        // This normalizes to an empty tag, which is not added. The two real ones stay in the order
        // they were added, without sorting.
        store.addTag(id, QStringLiteral("#"));
        store.addTag(id, QStringLiteral("b"));
        QCOMPARE(store.items().at(0).tags, std::optional<QStringList>({QStringLiteral("work-stuff"), QStringLiteral("b")}));

        store.flush();
        QSignalSpy changed(&store, &HistoryStore::itemsChanged);
        // Normalized, this is "work-stuff" again, which the clip already has, so there is neither
        // a signal nor a save.
        store.addTag(id, QStringLiteral("Work Stuff"));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!store.isSavePending());

        // Removing is less strict than adding: a tag the clip does not have still asks for a save.
        store.removeTag(id, QStringLiteral("absent"));
        QVERIFY(store.isSavePending());
        store.removeTag(id, QStringLiteral("work-stuff"));
        store.removeTag(id, QStringLiteral("b"));
        // With the last tag gone the field is unset rather than an empty list.
        QVERIFY(!store.items().at(0).tags);
    }

    void notes()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const QUuid id = addTexts(rig, 1).at(0);
        store.setNote(id, QStringLiteral("  remember\n"));
        QCOMPARE(store.items().at(0).note, std::optional<QString>(QStringLiteral("remember")));
        // A note is trimmed before it is stored, and one that is blank after trimming clears the
        // field.
        store.setNote(id, QStringLiteral("   "));
        QVERIFY(!store.items().at(0).note);
    }

    void updateTextRefusals()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto image = store.addImage("png", editorSource());
        const auto text = store.addText(QStringLiteral("same"), editorSource());
        store.flush();
        const QList<ClipItem> before = store.items();
        // Three refusals in turn: an image has no text to edit, an empty text is not accepted, and
        // an equal text is no change. The last one must not set editedAt, which the comparison of
        // whole clips would show.
        store.updateText(image->id, QStringLiteral("new"));
        store.updateText(text->id, QString());
        store.updateText(text->id, QStringLiteral("same"));
        QCOMPARE(store.items(), before);
        QVERIFY(!store.isSavePending());
    }

    void updateTextClearsWhatShowedTheOldText()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        // This clip gets every field that an edit has to clear or keep: a resolved URL, a title, a
        // snapshot, a secret kind, an expiry, a pin and a tag.
        const auto secret = store.addText(QStringLiteral("https://sho.rt/x"), editorSource(), std::nullopt, SecretKind::token,
                                          rig.clock.now() + 500);
        const auto rich = store.addText(QStringLiteral("rich one"), editorSource(),
                                        RichData{{QStringLiteral("text/html"), "<i>x</i>"}});
        const QUuid id = secret->id;
        store.setResolvedURL(id, QStringLiteral("https://example.com/long"));
        store.applyLinkPreview(id, QStringLiteral("Title"), QByteArray("jpeg"));
        store.togglePin(id);
        store.addTag(id, QStringLiteral("t"));
        // The snapshot of the first clip and the rich file of the second.
        QCOMPARE(filesIn(rig), 2);
        // Moves the clock on so that editedAt and createdAt cannot be equal by chance.
        rig.clock.advance(7);

        store.updateText(id, QStringLiteral("edited"));
        const ClipItem edited = store.items().at(0);
        QCOMPARE(edited.text, std::optional<QString>(QStringLiteral("edited")));
        // Repeats are found by this hash, so it has to follow the text. With the old hash left in
        // place, the two adds at the end would both come out the other way round.
        QCOMPARE(edited.contentHash, HistoryStore::hash("edited"));
        QCOMPARE(edited.editedAt, std::optional<Timestamp>(rig.clock.now()));
        QCOMPARE(edited.createdAt, secret->createdAt);
        // These fields describe the link that was the text before. Kept, they would show its title
        // and picture beside unrelated words.
        QVERIFY(!edited.resolvedURL && !edited.linkTitle && !edited.linkStatus && !edited.linkImageFileName);
        // The secret kind and the expiry belong to the clip, not to its wording: an edited secret
        // still counts as one and still runs out at the same time.
        QCOMPARE(edited.secretKind, secret->secretKind);
        QCOMPARE(edited.expiresAt, secret->expiresAt);
        QVERIFY(edited.isPinned);
        QCOMPARE(edited.tags, std::optional<QStringList>(QStringList{QStringLiteral("t")}));
        QCOMPARE(filesIn(rig), 1);

        // The rich file holds the old wording, so it is deleted as well; otherwise the clip would
        // have two different contents.
        store.updateText(rich->id, QStringLiteral("plain now"));
        QVERIFY(!store.items().at(1).richFileName);
        QCOMPARE(filesIn(rig), 0);

        // Repeats follow the new text: the old one is new content again.
        QVERIFY(!store.addText(QStringLiteral("edited"), editorSource()));
        QVERIFY(store.addText(QStringLiteral("https://sho.rt/x"), editorSource()));
    }

    void simpleSetters()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const QUuid id = addTexts(rig, 1).at(0);
        SharedInfo info;
        info.clipID = 5;
        info.isOutgoing = true;
        QSignalSpy changed(&store, &HistoryStore::itemsChanged);
        store.setSourceURL(id, QStringLiteral(" not validated "));
        store.setResolvedURL(id, QStringLiteral("https://example.com/r"));
        store.setLinkStatus(id, LinkStatus::pending);
        store.markShared(id, info);
        // One signal for each of the four setters.
        QCOMPARE(changed.count(), 4);
        // The reference is taken after the last setter, because a change to a QList can move its
        // elements.
        const ClipItem &item = store.items().at(0);
        QCOMPARE(item.sourceURL, std::optional<QString>(QStringLiteral(" not validated ")));
        QCOMPARE(item.resolvedURL, std::optional<QString>(QStringLiteral("https://example.com/r")));
        QCOMPARE(item.linkStatus, std::optional<LinkStatus>(LinkStatus::pending));
        QCOMPARE(item.shared, std::optional<SharedInfo>(info));
    }

    void linkPreview()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const QList<QUuid> ids = addTexts(rig, 3);

        // The title is trimmed first and then cut to 200 characters. They are counted as QChars,
        // not bytes: 200 times "é" would be 400 bytes in UTF-8. A title alone is enough for the
        // status ready.
        store.applyLinkPreview(ids.at(0), QStringLiteral("  ") + QString(300, u'é') + QStringLiteral("\n"), std::nullopt);
        QCOMPARE(store.items().at(0).linkTitle, std::optional<QString>(QString(200, u'é')));
        QCOMPARE(store.items().at(0).linkStatus, std::optional<LinkStatus>(LinkStatus::ready));

        // A blank title and empty image bytes count as nothing found, so the status becomes
        // failed.
        store.applyLinkPreview(ids.at(1), QStringLiteral(" \n "), QByteArray());
        QVERIFY(!store.items().at(1).linkTitle);
        QCOMPARE(store.items().at(1).linkStatus, std::optional<LinkStatus>(LinkStatus::failed));

        store.applyLinkPreview(ids.at(2), QStringLiteral("Page"), QByteArray("jpeg bytes"));
        // A copy, not a reference: its file name is still needed after the next preview has
        // changed the clip.
        const ClipItem withSnapshot = store.items().at(2);
        QCOMPARE(withSnapshot.linkImageFileName,
                 std::optional<QString>(uuid::toText(ids.at(2)) + QStringLiteral("-page.jpg")));
        QCOMPARE(rig.persistence().readFile(*withSnapshot.linkImageFileName), std::optional<QByteArray>("jpeg bytes"));
        QCOMPARE(store.linkImageURL(withSnapshot),
                 std::optional<QUrl>(rig.persistence().fileURL(*withSnapshot.linkImageFileName)));
        // A later preview without a title keeps the earlier one and stays ready.
        store.applyLinkPreview(ids.at(2), std::nullopt, QByteArray("newer"));
        QCOMPARE(store.items().at(2).linkTitle, std::optional<QString>(QStringLiteral("Page")));
        // The newer bytes are found under the earlier name, so a clip's snapshot is replaced and
        // does not pile up.
        QCOMPARE(rig.persistence().readFile(*withSnapshot.linkImageFileName), std::optional<QByteArray>("newer"));

        // Snapshots go, both the files and the names in the clips, and the status with them, while
        // the title stays.
        store.clearLinkPreviews();
        const ClipItem cleared = store.items().at(2);
        QCOMPARE(cleared.linkTitle, std::optional<QString>(QStringLiteral("Page")));
        QVERIFY(!cleared.linkStatus && !cleared.linkImageFileName);
        QCOMPARE(filesIn(rig), 0);
        // Clips without a snapshot keep their status.
        QCOMPARE(store.items().at(1).linkStatus, std::optional<LinkStatus>(LinkStatus::failed));
        store.flush();
        // No snapshot is left to clear, but a save is asked for all the same.
        store.clearLinkPreviews();
        QVERIFY(store.isSavePending());
    }

    void unknownIdentifiersChangeNothing()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        addTexts(rig, 1);
        store.flush();
        const QList<ClipItem> before = store.items();
        QSignalSpy changed(&store, &HistoryStore::itemsChanged);
        const QUuid unknown = uuid::create();
        store.togglePin(unknown);
        store.setNote(unknown, QStringLiteral("n"));
        store.addTag(unknown, QStringLiteral("t"));
        // On a known clip even an absent tag asks for a save, so the silence checked below is due
        // to the unknown identifier alone.
        store.removeTag(unknown, QStringLiteral("t"));
        store.updateText(unknown, QStringLiteral("x"));
        store.setSourceURL(unknown, QStringLiteral("x"));
        store.setResolvedURL(unknown, QStringLiteral("x"));
        store.setLinkStatus(unknown, LinkStatus::ready);
        store.applyLinkPreview(unknown, QStringLiteral("t"), QByteArray("j"));
        store.markShared(unknown, SharedInfo());
        QCOMPARE(changed.count(), 0);
        QVERIFY(!store.isSavePending());
        QCOMPARE(store.items(), before);
        // The preview came with image bytes. Had they been written before the identifier was
        // looked up, a file belonging to no clip would be left here.
        QCOMPARE(filesIn(rig), 0);
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included in this same
// file; without it the meta-object of the class would be missing at link time.
MIRVANE_TEST_GUILESS_MAIN(HistoryStoreEditTest)
#include "HistoryStoreEditTest.moc"
