/*
 * Tests the model behind a clip's detail pane against a HistoryStore opened by a rig, with the
 * app's commands replaced by a fake that records calls as strings. A test adds clips to the store,
 * builds a model through modelFor(), drives it, and then checks the model's output, the recorded
 * calls or the clip read back with current(). The model works on the item it was given, so tests
 * pass the changed clip back with setItem() before checking what depends on it. Time comes from
 * rig.clock and moves when a test advances it. Slots ending in _data supply the rows for the slot
 * of the same name.
 */
#include "TestSupport/TestMain.h"
#include "Views/Detail/DetailPaneModel.h"

#include "Services/History/HistoryStore.h"
#include "TestSupport/FakeDetailCommands.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/ManualOneShotTimer.h"
#include "Views/Panel/ClipPreview.h"
#include "Views/Shared/Theme.h"

#include <QBuffer>
#include <QDir>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane;
using namespace mirvane::testsupport;

namespace {

// Builds team 7 as seen by user 1. Role 10 and member 2 are the ids the share tests pass to
// share(). With otherMembers false the viewer is alone in the team, and the model then has nobody
// to list in members().
TeamDTO sampleTeam(bool allowBurn, bool blockSecrets, bool otherMembers = true)
{
    TeamDTO team;
    team.teamId = 7;
    team.me.userId = 1;
    // The viewer is part of the member list too. The model has to drop the entry that matches
    // me.userId: with Ada present the team has two members, but shareOffers() expects one.
    team.members << TeamMemberDTO{1, QStringLiteral("Me"), {}, {}};
    if (otherMembers)
        team.members << TeamMemberDTO{2, QStringLiteral("Ada"), {}, {}};
    // peersAndHeader() expects exactly this red, as QColor(255, 0, 0), for the shared badge.
    team.roles << RoleDTO{10, QStringLiteral("Design"), QStringLiteral("#FF0000")};
    team.policy.allowBurn = allowBurn;
    team.policy.secretGuard.blockShare = blockSecrets;
    return team;
}

using Section = DetailPaneModel::Section;
using Media = DetailPaneModel::Media;

} // namespace

class DetailPaneModelTest : public QObject {
    Q_OBJECT

    HistoryStoreRig rig;
    // Built from the store and referenced by the models, so it must be created after rig.open()
    // and must outlive any model that uses it.
    std::unique_ptr<FakeDetailCommands> commands;
    // Backs the EditingFlag given to the models. It lives outside them, so a test can set it
    // before building a model and read it afterwards.
    bool editing = false;
    // Collects the URLs the model asks to preview, in order.
    QList<QUrl> previews;
    // Does not own the timer: the model does. It points at the timer of the latest modelFor() call
    // and is valid only while that model lives.
    ManualOneShotTimer *revealTimer = nullptr;

    HistoryStore &store() { return *rig.store; }

    // Wires a model to the fixture: the editing flag and the preview callback reach back into this
    // object, and the timer shares rig.clock with the model so that both see the same time.
    std::unique_ptr<DetailPaneModel> modelFor(const ClipItem &item)
    {
        auto timer = std::make_unique<ManualOneShotTimer>(rig.clock);
        // The raw pointer has to be taken before std::move hands the timer to the model, because
        // afterwards the local unique_ptr is empty.
        revealTimer = timer.get();
        DetailPaneModel::EditingFlag flag{[this] { return editing; }, [this](bool on) { editing = on; }};
        return std::make_unique<DetailPaneModel>(*commands, item, flag, [this](const QUrl &url) { previews << url; },
                                                 std::move(timer), rig.clock);
    }

    // A secret gets an expiry 300 seconds ahead of the rig's clock, a plain clip gets none. The
    // result is dereferenced without a check, so pass only text the store accepts.
    ClipItem addText(const QString &text, std::optional<SecretKind> secret = std::nullopt)
    {
        return *store().addText(text, CopySource{QStringLiteral("Editor"), QStringLiteral("org.example.Editor"), {}},
                                std::nullopt, secret, secret ? std::optional(rig.clock.now() + 300) : std::nullopt);
    }

    // Reads the stored clip again. The ClipItem a test holds is a copy and does not show later
    // changes in the store. The clip must still exist.
    ClipItem current(const ClipItem &item) { return *store().item(item.id); }

private Q_SLOTS:
    // Qt Test calls this before each test function and, for tests with data, before each row. All
    // of them run on the same object, so members keep their values unless they are reset here.
    void init()
    {
        QDir(rig.root()).removeRecursively(); // every test starts with an empty history
        rig.open();
        commands = std::make_unique<FakeDetailCommands>(store());
        editing = false;
        previews.clear();
    }

    // Runs after the test function has returned, so its local models are already gone. The
    // commands go before the store they were built from.
    void cleanup()
    {
        commands.reset();
        rig.store.reset();
    }

    // Which sections show and which media, by clip and state.
    void sectionsAndMedia_data()
    {
        // Each row below must stream its values in this column order and with these exact types,
        // or Qt Test stops with an assertion.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("secret");
        QTest::addColumn<bool>("mask");
        QTest::addColumn<bool>("reveal");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QList<Section>>("sections");
        QTest::addColumn<Media>("media");
        // The order counts as well as the content, since the lists are compared element by
        // element.
        const QList<Section> all{Section::header, Section::media, Section::editRow, Section::notesAndTags,
                                 Section::smartActions, Section::details, Section::actions};
        // What a secret shows until it is revealed: the full list without the edit row and the
        // smart actions, the two sections that work on the text itself.
        const QList<Section> locked{Section::header, Section::media, Section::notesAndTags, Section::details,
                                    Section::actions};
        QTest::newRow("plain text") << "hello world" << false << true << false << false << all << Media::text;
        QTest::newRow("editing") << "hello world" << false << true << false << true << all << Media::editor;
        QTest::newRow("link") << "https://example.com/a" << false << true << false << false << all << Media::link;
        QTest::newRow("colour") << "#FF8800" << false << true << false << false << all << Media::color;
        QTest::newRow("secret masked") << "sk_live_abcdefghijklmnop" << true << true << false << false << locked
                                       << Media::secret;
        QTest::newRow("secret masked wins over editor")
            << "sk_live_abcdefghijklmnop" << true << true << false << true << locked << Media::secret;
        // Turning the mask off shows the text, but the sections stay locked. Only reveal() opens
        // them, as the next row shows.
        QTest::newRow("secret unmasked, not revealed")
            << "sk_live_abcdefghijklmnop" << true << false << false << false << locked << Media::text;
        QTest::newRow("secret revealed") << "sk_live_abcdefghijklmnop" << true << true << true << false << all
                                         << Media::text;
    }

    void sectionsAndMedia()
    {
        QFETCH(QString, text);
        QFETCH(bool, secret);
        QFETCH(bool, mask);
        QFETCH(bool, reveal);
        QFETCH(bool, editing);
        QFETCH(QList<Section>, sections);
        QFETCH(Media, media);
        commands->mask = mask;
        // this-> is needed because QFETCH declared a local named editing that hides the member.
        this->editing = editing;
        auto model = modelFor(addText(text, secret ? std::optional(SecretKind::apiKey) : std::nullopt));
        if (reveal)
            model->reveal();
        QCOMPARE(model->sections(), sections);
        QCOMPARE(model->media(), media);
    }

    // An image clip offers sharing and preview but no edit row. A files clip offers no sharing,
    // and its actions follow what is on disk at the moment of the call.
    void imageAndFileClips()
    {
        QImage image(4, 3, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Encodes a real 4 by 3 picture in memory, so the store receives valid PNG bytes.
        image.save(&buffer, "PNG");
        const ClipItem picture = *store().addImage(png, CopySource{});
        auto model = modelFor(picture);
        QCOMPARE(model->media(), Media::image);
        QVERIFY(!model->sections().contains(Section::editRow));
        QVERIFY(model->showsShare());
        model->previewImage();
        QCOMPARE(previews, QList<QUrl>{*store().imageURL(picture)});

        QTemporaryDir dir;
        QFile present(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(present.open(QIODevice::WriteOnly));
        present.close();
        const QUrl gone = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt")));
        // One file exists and one does not. The clip keeps both, while existingFiles() and the
        // reveal and open actions must leave the missing one out.
        const ClipItem files = *store().addFiles({QUrl::fromLocalFile(present.fileName()), gone}, CopySource{});
        auto fileModel = modelFor(files);
        QCOMPARE(fileModel->media(), Media::files);
        QVERIFY(!fileModel->showsShare());
        QCOMPARE(fileModel->existingFiles(), QList<QUrl>{QUrl::fromLocalFile(present.fileName())});
        fileModel->trigger(QStringLiteral("revealFiles"));
        fileModel->trigger(QStringLiteral("openFiles"));
        QCOMPARE(commands->calls, (QStringList{QStringLiteral("reveal a.txt"),
                                               QStringLiteral("open ") + QUrl::fromLocalFile(present.fileName()).toString()}));
        // Removes the last existing file while the model is alive. The actions must notice without
        // setItem(), so their enabled state cannot be kept from an earlier call.
        QVERIFY(QFile::remove(present.fileName()));
        const auto actions = fileModel->extraActions();
        QCOMPARE(actions.size(), 3);
        // Two of the three actions need a file on disk and go off. Copying the path still works,
        // since it needs no file.
        QVERIFY(!actions[0].enabled && !actions[1].enabled && actions[2].enabled);
        commands->calls.clear();
        fileModel->trigger(QStringLiteral("revealFiles")); // disabled: nothing
        fileModel->trigger(QStringLiteral("copyPath"));
        QCOMPARE(commands->calls, QStringList{QStringLiteral("copyPaths ") + files.id.toString()});
    }

    void revealEndsAfterFifteenSeconds()
    {
        auto model = modelFor(addText(QStringLiteral("sk_live_abcdefghijklmnop"), SecretKind::apiKey));
        QCOMPARE(model->media(), Media::secret);
        model->startEditing(); // not offered, but harmless: the mask still wins
        model->reveal();
        // The flag set under the mask takes effect now that the secret is revealed.
        QCOMPARE(model->media(), Media::editor);
        // The time runs from reveal(): 14.9 seconds is too early, and another 0.2 makes 15.1, past
        // the limit of 15. fireIfDue() tells whether the timer fired.
        rig.clock.advance(14.9);
        QVERIFY(!revealTimer->fireIfDue());
        rig.clock.advance(0.2);
        QVERIFY(revealTimer->fireIfDue());
        QCOMPARE(model->media(), Media::secret);
        QVERIFY(editing); // the flag stays; revealing again brings the editor back
        model->reveal();
        QCOMPARE(model->media(), Media::editor);
    }

    void shownTextStopsAtSixThousandCharacters()
    {
        // Text of exactly the limit comes back unchanged, without the ellipsis.
        const QString exact(6000, u'x');
        QCOMPARE(DetailPaneModel::shownText(exact), exact);
        // The family emoji is eight UTF-16 units but one visible character. It is number 6000
        // after 5999 letters, so it must stay whole, and the z after it is cut. Counting units
        // would split the emoji in the middle.
        const QString emoji = QString(5999, u'y') + QStringLiteral("👩‍👩‍👧") + QStringLiteral("z");
        QCOMPARE(DetailPaneModel::shownText(emoji), QString(5999, u'y') + QStringLiteral("👩‍👩‍👧\n…"));
    }

    // The countdown of a secret stops at now instead of counting up again.
    void expiryStopsAtNow()
    {
        ClipItem item = addText(QStringLiteral("sk_live_abcdefghijklmnop"), SecretKind::apiKey);
        // The second argument is the current time: 120 seconds before the expiry reads as 2
        // minutes, and an hour after it the line stays at now.
        QCOMPARE(*expiryLine(item, *item.expiresAt - 120), QStringLiteral("Disappears in 2 minutes"));
        QCOMPARE(*expiryLine(item, *item.expiresAt + 3600), QStringLiteral("Disappears now"));
    }

    // Walks one clip through the edit cycle: start, cancel, a refused save, a real save and a save
    // without changes. The flag, the draft and the stored text are checked separately because each
    // can go wrong alone.
    void editingRules()
    {
        const ClipItem clip = addText(QStringLiteral("first"));
        auto model = modelFor(clip);
        model->setDraft(QStringLiteral("changed before editing"));
        model->startEditing();
        QVERIFY(editing);
        QCOMPARE(model->draft(), QStringLiteral("first")); // reset from the clip
        // The thumb with its skin tone takes four UTF-16 units but counts as one character, so
        // with two letters and two spaces the total is 5, not 8.
        model->setDraft(QStringLiteral("a 👍🏽 b"));
        QCOMPARE(model->draftCount(), QStringLiteral("5 characters"));
        model->setDraft(QStringLiteral("👍🏽"));
        QCOMPARE(model->draftCount(), QStringLiteral("1 character"));
        // Cancelling closes the editor and puts the draft back to the clip's text. The store is
        // not touched.
        model->cancelEditing();
        QVERIFY(!editing);
        QCOMPARE(model->draft(), QStringLiteral("first"));
        QCOMPARE(current(clip).text, QStringLiteral("first"));

        model->startEditing();
        model->setDraft(QString());
        QVERIFY(!model->canSave());
        model->save();
        QVERIFY(editing); // nothing to save: still open
        // Only an empty draft is refused. Blanks count as text and are stored untrimmed.
        model->setDraft(QStringLiteral("   "));
        QVERIFY(model->canSave());
        rig.clock.advance(60);
        model->save();
        QVERIFY(!editing);
        QCOMPARE(current(clip).text, QStringLiteral("   "));
        QVERIFY(current(clip).editedAt);
        // The caption reads editedAt from the model's own item, so the saved clip has to be handed
        // back first. Asking 120 seconds after the edit gives 2 minutes.
        model->setItem(current(clip));
        QCOMPARE(model->editedCaption(rig.clock.now() + 120), QStringLiteral("Edited 2 minutes ago"));

        // The same text again leaves editedAt alone.
        const auto editedAt = current(clip).editedAt;
        model->startEditing();
        // Moves the clock so that a rewritten editedAt would differ from the old value. Without
        // this step the comparison below would prove nothing.
        rig.clock.advance(60);
        model->save();
        QCOMPARE(current(clip).editedAt, editedAt);
    }

    void notesAndTags()
    {
        const ClipItem clip = addText(QStringLiteral("body"));
        const ClipItem other = addText(QStringLiteral("other"));
        for (const QString &tag : {QStringLiteral("work"), QStringLiteral("side-project"), QStringLiteral("sidebar"),
                                   QStringLiteral("urgent")})
            store().addTag(other.id, tag);
        // Puts "work" on a second clip, so it is used more than the other tags and leads the
        // suggestions. Four tags exist but three are suggested, which leaves out "urgent".
        store().addTag(addText(QStringLiteral("third")).id, QStringLiteral("work"));
        auto model = modelFor(clip);

        QCOMPARE(model->suggestions(), (QStringList{QStringLiteral("work"), QStringLiteral("side-project"),
                                                    QStringLiteral("sidebar")}));
        // Matching ignores case, so "Sid" finds both tags that start with "sid".
        model->setTagDraft(QStringLiteral("Sid"));
        QCOMPARE(model->suggestions(), (QStringList{QStringLiteral("side-project"), QStringLiteral("sidebar")}));
        // A space in the draft matches the hyphen in a tag, so "side proj" finds "side-project"
        // but not "sidebar".
        model->setTagDraft(QStringLiteral("side proj"));
        QCOMPARE(model->suggestions(), QStringList{QStringLiteral("side-project")});
        model->addSuggestion(QStringLiteral("side-project"));
        QCOMPARE(model->tagDraft(), QStringLiteral("side proj")); // left as typed
        // Typed text is split at commas and spaces and stored in lower case. "Side Project"
        // therefore becomes two tags, unlike the suggestion "side-project", and the new tags
        // follow the one already there.
        model->setTagDraft(QStringLiteral("Work, Side Project"));
        model->addTag();
        QCOMPARE(model->tagDraft(), QString());
        QCOMPARE(current(clip).tagList(), (QStringList{QStringLiteral("side-project"), QStringLiteral("work"),
                                                       QStringLiteral("side"), QStringLiteral("project")}));
        // A lone # leaves no tag name. The draft is still cleared, and the clip keeps its four
        // tags.
        model->setTagDraft(QStringLiteral("#"));
        model->addTag();
        QCOMPARE(model->tagDraft(), QString());
        QCOMPARE(current(clip).tagList().size(), 4);
        // The model learns the clip's new tags here. Tags the clip already has are not suggested.
        model->setItem(current(clip));
        QVERIFY(!model->suggestions().contains(QStringLiteral("work")));
        model->removeTag(QStringLiteral("work"));
        QVERIFY(!current(clip).tagList().contains(QStringLiteral("work")));

        // The stored note is trimmed while the draft stays as typed, so saving does not change the
        // text in the field.
        model->setNoteDraft(QStringLiteral("  invoice  "));
        model->saveNote();
        QCOMPARE(current(clip).note, QStringLiteral("invoice"));
        QCOMPARE(model->noteDraft(), QStringLiteral("  invoice  "));
        // A blank note is stored as no note at all, not as an empty string, and is not an error.
        model->setNoteDraft(QStringLiteral("   "));
        model->saveNote();
        QCOMPARE(current(clip).note, std::nullopt);
        QVERIFY(!model->noteMessage());
    }

    void tagPieces_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("pieces");
        // The pieces keep their case. Lower case comes later, when addTag() stores them.
        QTest::newRow("comma and space") << "Work, Side Project"
                                         << QStringList{QStringLiteral("Work"), QStringLiteral("Side"), QStringLiteral("Project")};
        // Commas and spaces both separate, and runs of them yield no empty pieces: the entry gives
        // just a and b.
        QTest::newRow("runs") << ",, a  ,b ," << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("only comma") << "," << QStringList{};
    }

    void tagPieces()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, pieces);
        QCOMPARE(DetailPaneModel::tagPieces(entry), pieces);
    }

    // A note saved while the history cannot be written says so under the field.
    void noteSaveFailureShowsOneLine()
    {
        const ClipItem clip = addText(QStringLiteral("body"));
        auto model = modelFor(clip);
        rig.advance(1); // the first write
        // Neither the history file nor its journal can be written: folders
        // took their names.
        QVERIFY(QFile::remove(rig.historyPath()));
        // A folder cannot take a name that a file still holds, which is why the history file is
        // removed first.
        QVERIFY(QDir().mkpath(rig.historyPath()));
        QVERIFY(QDir().mkpath(rig.persistence().journalFilePath()));
        model->setNoteDraft(QStringLiteral("remember"));
        model->saveNote();
        rig.advance(1);
        // The failure need not have reached the model when advance() returns, so this keeps the
        // event loop running until the message appears or the wait times out.
        QTRY_VERIFY(model->noteMessage().has_value());
        QVERIFY(model->noteMessage()->startsWith(QStringLiteral("The note couldn't be saved: ")));
    }

    void smartActions()
    {
        const ClipItem clip = addText(QStringLiteral("{\"b\":1,\"a\":2}"));
        store().setNote(clip.id, QStringLiteral("n"));
        auto model = modelFor(current(clip));
        const auto actions = model->smartActions();
        QVERIFY(!actions.isEmpty());
        QVERIFY(model->shownActions().size() <= 6);
        // The number of actions depends on what the text offers, so both cases are covered. With 7
        // actions, 6 are shown and the title is "All 7"; with 6 or fewer there is nothing to
        // expand and no title.
        if (actions.size() >= 7) {
            QCOMPARE(*model->showAllTitle(), QStringLiteral("All ") + QString::number(actions.size()));
            model->toggleShowAll();
            QCOMPARE(model->shownActions().size(), actions.size());
            QCOMPARE(*model->showAllTitle(), QStringLiteral("Less"));
        } else {
            QVERIFY(!model->showAllTitle());
        }
        model->runAction(actions.first().id);
        QVERIFY(model->actionResult());
        QCOMPARE(model->actionResult()->title, actions.first().title);
        const QString result = model->actionResult()->text;
        // An unknown id is ignored and leaves the earlier result in place.
        model->runAction(QStringLiteral("no such action"));
        QCOMPARE(model->actionResult()->text, result);
        // Copying and pasting keep the result open, while saving closes it. The saved text carries
        // the id of the clip it came from.
        model->copyResult();
        model->pasteResult();
        QVERIFY(model->actionResult());
        model->saveResult();
        QVERIFY(!model->actionResult());
        QCOMPARE(commands->calls, (QStringList{QStringLiteral("copyText ") + result, QStringLiteral("pasteText ") + result,
                                               QStringLiteral("saveText ") + result + QStringLiteral(" from ")
                                                   + clip.id.toString()}));
    }

    // A long text is counted off the main thread: "…" until the count arrives.
    void longTextIsCountedInTheBackground()
    {
        QString text;
        // Five characters each, so 50,000 characters and 10,000 words. The emoji adds one to both,
        // although it takes two UTF-16 units.
        for (int i = 0; i < 10'000; ++i)
            text += QStringLiteral("wörd ");
        ClipItem clip = addText(text + QStringLiteral("🙂"));
        auto model = modelFor(clip);
        QSignalSpy counted(model.get(), &DetailPaneModel::textCountsChanged);
        // Fetches the rows anew on each call, so the same lambda sees the placeholder first and
        // the count later.
        const auto value = [&model](int row) { return model->infoRows().at(row).value; };
        QCOMPARE(value(0), QStringLiteral("…"));
        QCOMPARE(value(1), QStringLiteral("…"));
        QVERIFY(counted.wait(10'000));
        QCOMPARE(value(0), QStringLiteral("10001"));
        QCOMPARE(value(1), QStringLiteral("50001"));
        // One signal covers both numbers, so the pane refreshes once.
        QCOMPARE(counted.count(), 1);
    }

    void infoRows()
    {
        // Two words despite the runs of blanks. The characters include all whitespace: 2 + 3 + 3 +
        // 5 + 1 + 1 = 15.
        ClipItem clip = addText(QStringLiteral("  two   words\n "));
        auto model = modelFor(clip);
        const auto rows = model->infoRows();
        QCOMPARE(rows[0], (DetailPaneModel::InfoRow{QStringLiteral("Words"), QStringLiteral("2")}));
        QCOMPARE(rows[1], (DetailPaneModel::InfoRow{QStringLiteral("Characters"), QStringLiteral("15")}));
        QCOMPARE(rows[2], (DetailPaneModel::InfoRow{QStringLiteral("From"), QStringLiteral("Editor")}));
        QCOMPARE(rows[3].label, QStringLiteral("Copied"));
        QCOMPARE(rows.size(), 4);

        const ClipItem secret = addText(QStringLiteral("sk_live_abcdefghijklmnop"), SecretKind::apiKey);
        auto secretModel = modelFor(secret);
        // Even a revealed secret lists no word or character count.
        secretModel->reveal();
        QStringList labels;
        for (const auto &row : secretModel->infoRows())
            labels << row.label;
        QCOMPARE(labels, (QStringList{QStringLiteral("From"), QStringLiteral("Copied"), QStringLiteral("Expires")}));
        // Pinning takes away the Expires row, which leaves From and Copied.
        store().togglePin(secret.id);
        secretModel->setItem(current(secret));
        QCOMPARE(secretModel->infoRows().size(), 2);
        QCOMPARE(DetailPaneModel::wordCount(QString()), 0);
    }

    // An empty url column means that no link is built.
    void mailtoURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::newRow("trimmed") << "  ada@example.com\n" << "mailto:ada@example.com";
        QTest::newRow("plus") << "ada+news@example.com" << "mailto:ada+news@example.com";
        // Unescaped, the part after the question mark would be read as a query of the mailto link
        // and add a recipient.
        QTest::newRow("header injection") << "ada@example.com?bcc=eve@evil.example" << "";
        // Here the question mark and the equals sign come before the single @, so they belong to
        // the address. They are percent-encoded and cannot start a query.
        QTest::newRow("query in local part") << "a?cc=eve@example.com" << "mailto:a%3Fcc%3Deve@example.com";
        QTest::newRow("two recipients") << "ada@example.com,eve@evil.example" << "";
        QTest::newRow("display name") << "Ada <ada@example.com>" << "";
        QTest::newRow("space") << "ada lovelace@example.com" << "";
        QTest::newRow("no domain") << "ada@" << "";
    }

    void mailtoURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        const auto built = DetailPaneModel::mailtoURL(text);
        // FullyEncoded keeps %3F and %3D visible in the string. A missing result turns into a null
        // QString, which compares equal to the empty one in the table.
        QCOMPARE(built ? built->toString(QUrl::FullyEncoded) : QString(), url);
    }

    void extraActionsByClip()
    {
        const ClipItem link = addText(QStringLiteral("https://example.com/page"));
        auto linkModel = modelFor(link);
        QStringList labels;
        for (const auto &action : linkModel->extraActions())
            labels << action.label;
        QCOMPARE(labels, (QStringList{QStringLiteral("Open Link"), QStringLiteral("Refresh Preview")}));
        linkModel->trigger(QStringLiteral("openLink"));
        linkModel->trigger(QStringLiteral("refreshLink"));

        // The blanks around the address do not stop it from being recognised, and the recorded
        // mailto link is trimmed.
        const ClipItem mail = addText(QStringLiteral(" ada@example.com\n"));
        auto mailModel = modelFor(mail);
        QCOMPARE(mailModel->extraActions().last().label, QStringLiteral("Compose Email"));
        mailModel->trigger(QStringLiteral("mail"));
        mailModel->paste();
        mailModel->copy();
        // Paste and copy name the clip by id, so they act on the stored clip and not on a text the
        // model passes along.
        QCOMPARE(commands->calls, (QStringList{QStringLiteral("open https://example.com/page"),
                                               QStringLiteral("refreshLink ") + link.id.toString(),
                                               QStringLiteral("open mailto:ada@example.com"),
                                               QStringLiteral("paste ") + mail.id.toString(),
                                               QStringLiteral("copy ") + mail.id.toString()}));

        QCOMPARE(mailModel->pinTitle(), QStringLiteral("Pin"));
        mailModel->togglePin();
        mailModel->setItem(current(mail));
        QCOMPARE(mailModel->pinTitle(), QStringLiteral("Unpin"));
        QCOMPARE(mailModel->pinSymbol(), QStringLiteral("pin.slash"));
        mailModel->deleteClip();
        QVERIFY(!store().item(mail.id));
    }

    void saveImageCopiesBytesAtomically()
    {
        QTemporaryDir dir;
        // A PNG signature followed by filler, not a picture that can be decoded. The copy must
        // pass the bytes through without reading them as an image.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(1000, '\x07');
        QFile source(dir.filePath(QStringLiteral("source.png")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(png);
        source.close();
        const QString target = dir.filePath(QStringLiteral("Mirvane Image.png"));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents that are longer than nothing");
        old.close();
        // No value means success; a failure returns the message to show.
        QCOMPARE(DetailPaneModel::copyImageFile(source.fileName(), target), std::nullopt);
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), png);

        const auto unreadable = DetailPaneModel::copyImageFile(dir.filePath(QStringLiteral("missing.png")), target);
        QVERIFY(unreadable && unreadable->startsWith(QStringLiteral("The image couldn't be read")));
        const auto unwritable
            = DetailPaneModel::copyImageFile(source.fileName(), dir.filePath(QStringLiteral("no/such/dir/x.png")));
        QVERIFY(unwritable && unwritable->startsWith(QStringLiteral("The image couldn't be saved")));
        // Just source.png and the saved target remain, so neither failed call left a temporary
        // file beside them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no partial file left
    }

    void shareOffers_data()
    {
        QTest::addColumn<bool>("secret");
        QTest::addColumn<int>("team"); // 0 none, 1 burn allowed + block secrets, 2 no burn, 3 only me
        QTest::addColumn<bool>("roleEnabled");
        QTest::addColumn<bool>("oneTime");
        QTest::addColumn<int>("members");
        QTest::newRow("secret, no team") << true << 0 << false << false << 0;
        // Blocking secrets turns off normal sharing, but the one-time share stays on offer because
        // the team allows burning.
        QTest::newRow("secret, team blocks") << true << 1 << false << true << 1;
        QTest::newRow("secret, team allows") << true << 2 << true << false << 1;
        QTest::newRow("plain, no team") << false << 0 << true << false << 0;
        // This team allows burning too, but with no other member there is nobody to receive a
        // one-time share, so it is not offered.
        QTest::newRow("plain, only me") << false << 3 << true << false << 0;
    }

    void shareOffers()
    {
        QFETCH(bool, secret);
        QFETCH(int, team);
        QFETCH(bool, roleEnabled);
        QFETCH(bool, oneTime);
        QFETCH(int, members);
        // For 0 the snapshot stays unset, because init() makes new commands for each row.
        if (team == 1)
            commands->teamSnapshot = sampleTeam(true, true);
        else if (team == 2)
            commands->teamSnapshot = sampleTeam(false, false);
        else if (team == 3)
            commands->teamSnapshot = sampleTeam(true, false, false);
        auto model = modelFor(addText(QStringLiteral("shareable text"), secret ? std::optional(SecretKind::token) : std::nullopt));
        QCOMPARE(!model->secretRuleHolds(), roleEnabled);
        QCOMPARE(model->showsOneTime(), oneTime);
        QCOMPARE(model->members().size(), members);
        QCOMPARE(model->roles().isEmpty(), team == 0);
        // Without a team the menu says so and how to join, not to create roles.
        QCOMPARE(model->noRolesText().startsWith(QStringLiteral("Not connected to a team")), team == 0);
    }

    // Several shares can run at once. The model stays in the sharing state until the last one has
    // answered, in whatever order the answers come.
    void sharesAreCounted()
    {
        commands->teamSnapshot = sampleTeam(true, false);
        auto model = modelFor(addText(QStringLiteral("shareable text")));
        model->share({10}, {}, false);
        model->share({}, {2}, true);
        QVERIFY(model->isSharing());
        // The fake records the number of roles, the number of members and the one-time flag.
        QCOMPARE(commands->calls, (QStringList{QStringLiteral("share 1 0 0"), QStringLiteral("share 0 1 1")}));
        // Answers the second share first. pendingShares keeps the callbacks in call order, so a
        // test can finish them in any order.
        commands->pendingShares[1](std::nullopt);
        QVERIFY(model->isSharing()); // the first share still runs
        QCOMPARE(*model->shareMessage(), QStringLiteral("✓ Sent. It disappears after one paste."));
        commands->pendingShares[0](QStringLiteral("This clip is too large to share (10 MB max)."));
        QVERIFY(!model->isSharing());
        QCOMPARE(*model->shareMessage(), QStringLiteral("This clip is too large to share (10 MB max)."));
        model->share({10}, {}, false);
        // Starting a new share clears the old message, so an earlier failure is not taken for the
        // new result.
        QVERIFY(!model->shareMessage());
        commands->pendingShares[2](std::nullopt);
        QCOMPARE(*model->shareMessage(), QStringLiteral("✓ Shared, end-to-end encrypted."));
        // A share finishing after the pane moved on changes nothing.
        model->share({10}, {}, false);
        // The callback outlives the model here. It must notice that the model is gone, or calling
        // it would touch freed memory.
        model.reset();
        commands->pendingShares[3](std::nullopt);
    }

    void peersAndHeader()
    {
        NearbyPeer paired;
        paired.id = QStringLiteral("p1");
        paired.name = QStringLiteral("Desk");
        paired.isPaired = true;
        NearbyPeer fresh = paired;
        fresh.id = QStringLiteral("p2");
        fresh.name = QStringLiteral("Laptop");
        fresh.isPaired = false;
        QCOMPARE(DetailPaneModel::peerTitle(paired), QStringLiteral("Desk"));
        QCOMPARE(DetailPaneModel::peerTitle(fresh), QStringLiteral("Laptop (pair first)"));
        commands->peers = {paired, fresh};
        auto model = modelFor(addText(QStringLiteral("hello")));
        // A peer that is not paired can still be chosen: the model passes the request on to the
        // commands.
        model->sendNearby(fresh);
        QCOMPARE(commands->calls, QStringList{QStringLiteral("nearby p2")});

        // The shared badge takes the colour of the marker's first role.
        commands->teamSnapshot = sampleTeam(true, false);
        const ClipItem clip = addText(QStringLiteral("from the team"));
        // Role 10 is the one sampleTeam() defines, so its colour can be looked up in the snapshot.
        store().markShared(clip.id, SharedInfo{5, QStringLiteral("Ada"), {10}, false, false});
        store().togglePin(clip.id);
        auto shared = modelFor(current(clip));
        QCOMPARE(shared->header().sharedTint, QColor(255, 0, 0));
        QVERIFY(shared->header().pinned);
        // A marker without roles has no colour to take, so the badge falls back to the theme's
        // accent.
        store().markShared(clip.id, SharedInfo{5, QStringLiteral("Ada"), {}, false, false});
        shared->setItem(current(clip));
        QCOMPARE(shared->header().sharedTint, Theme::accentStart());
    }
};

// The class has Q_OBJECT in a .cpp file, so the generated .moc must be included here, after the
// class is complete.
MIRVANE_TEST_MAIN(DetailPaneModelTest)
#include "DetailPaneModelTest.moc"
