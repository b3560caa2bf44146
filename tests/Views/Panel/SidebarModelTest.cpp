/*
 * Checks which captions, rows and hints the sidebar model builds from a history, local boards and
 * a team, and how it creates boards. The fixture hands the model its stores and a set of functions
 * that read the fixture's fields, so a test can change a field after construction and ask again.
 * Entries are turned into short text lines, which lets one comparison cover order, titles and
 * counts. Sections, tints and the change signal are checked on the entries and the model directly.
 */
#include "Services/Boards/BoardStore.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"
#include "Views/Panel/SidebarModel.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane;
using mirvane::testsupport::HistoryStoreRig;

namespace {

// A history, a board store and a team the sidebar reads.
struct SidebarFixture {
    HistoryStoreRig rig;
    QTemporaryDir boardsDir;
    // Built from the temporary folder's path, so it must be declared after that folder.
    // Destruction runs the other way: the model goes first, then the board store, then the folder
    // with its files.
    BoardStore boards{boardsDir.path()};
    int activeCount = 20;
    KeyShortcut shortcut = KeyShortcut::defaultPanel();
    std::optional<TeamDTO> team;
    QList<Board> teamBoards;
    std::unique_ptr<SidebarModel> model;

    SidebarFixture()
    {
        // The history has to be opened before its store pointer is taken for the sources below.
        rig.open();
        SidebarModel::Sources sources;
        sources.store = rig.store.get();
        // This source and the next three are functions, not values, so the model sees what the
        // field holds at the time it asks.
        sources.activeCount = [this] { return activeCount; };
        sources.panelShortcut = [this] { return shortcut; };
        sources.team = [this] { return team; };
        sources.teamBoards = [this] { return teamBoards; };
        sources.boards = &boards;
        model = std::make_unique<SidebarModel>(std::move(sources));
    }
    HistoryStore &store() { return *rig.store; }

    std::optional<ClipItem> add(const QString &text)
    {
        // Steps the clock before each clip, so that every clip added here has its own time.
        rig.clock.advance(1);
        return store().addText(text, CopySource{});
    }

    // "caption", "Title=count" for rows, "hint" for the boards hint.
    QStringList lines() const
    {
        QStringList out;
        // Each entry gives exactly one line, so an index into the lines is also an index into the
        // entries.
        for (const SidebarEntry &entry : model->entries()) {
            switch (entry.kind) {
            case SidebarEntry::Kind::caption:
                // Upper case is what lets group() tell a caption from a row. It also means that a
                // team called "design crew" is looked up as "DESIGN CREW".
                out << entry.title.toUpper();
                break;
            case SidebarEntry::Kind::row:
                out << QStringLiteral("%1=%2").arg(entry.title).arg(entry.count);
                break;
            case SidebarEntry::Kind::hint:
                out << QStringLiteral("hint");
                break;
            }
        }
        return out;
    }
    // The lines from the caption `from` (excluded) to the next caption.
    QStringList group(const QString &from) const
    {
        const QStringList all = lines();
        QStringList out;
        bool inside = false;
        for (const QString &line : all) {
            // A caption equals its own upper-case form. So does a row whose title has no small
            // letters, such as "A=1", and the test for the equals sign keeps that from ending a
            // group early.
            if (line == line.toUpper() && line != QStringLiteral("hint") && !line.contains(u'=')) {
                // The next caption closes the wanted group. If the caption asked for never
                // appears, the result is an empty list.
                if (inside)
                    break;
                inside = line == from;
                continue;
            }
            if (inside)
                out << line;
        }
        return out;
    }
    // Gives a copy of the first row with this title; captions and hints are passed over. Callers
    // that use the arrow on the result directly must name a row that exists.
    std::optional<SidebarEntry> row(const QString &title) const
    {
        for (const SidebarEntry &entry : model->entries())
            if (entry.kind == SidebarEntry::Kind::row && entry.title == title)
                return entry;
        return std::nullopt;
    }
};

SharedInfo sharedWith(QList<qint64> roles)
{
    SharedInfo info;
    // The upper bound is excluded, so the id lies between 1 and 999999. The range is wide enough
    // to make two shared clips with the same id unlikely within a test.
    info.clipID = qint64(QRandomGenerator::global()->bounded(1, 1'000'000));
    info.senderName = QStringLiteral("Ada");
    info.roleIDs = roles;
    return info;
}

} // namespace

class SidebarModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A new user: the three library rows, the team row, Links and Images
    // only, no tags, and the boards hint.
    void emptyHistory()
    {
        SidebarFixture f;
        // No TAGS caption is expected at all, while the TEAM caption stands even without a team.
        QCOMPARE(f.lines(), (QStringList{"LIBRARY", "All Items=0", "Active=0", "Pinned=0", "TEAM", "Shared with me=0",
                                         "SMART SECTIONS", "Links=0", "Images=0", "BOARDS", "hint"}));
        const auto entries = f.model->entries();
        QCOMPARE(entries.last().title, QStringLiteral("Reusable snippets with {variables}. Add a starter board with +."));
        // Index 0 is the LIBRARY caption, so 1 is All Items and 2 is Active.
        QCOMPARE(entries[1].section, SidebarSection::all());
        QCOMPARE(entries[1].symbol, QStringLiteral("square.stack.3d.up.fill"));
        QCOMPARE(entries[2].tint.kind, SidebarTint::Kind::active);
    }

    void activeCount_data()
    {
        QTest::addColumn<int>("clips");
        QTest::addColumn<int>("activeCount");
        QTest::addColumn<int>("shown");
        // The Active row shows the smaller of the two numbers: 5 clips under a setting of 20 give
        // 5, and 25 clips give 20.
        QTest::newRow("fewer clips than the setting") << 5 << 20 << 5;
        QTest::newRow("more clips than the setting") << 25 << 20 << 20;
    }
    void activeCount()
    {
        QFETCH(int, clips);
        QFETCH(int, activeCount);
        QFETCH(int, shown);
        SidebarFixture f;
        f.activeCount = activeCount;
        for (int i = 0; i < clips; ++i)
            f.add(QStringLiteral("note %1").arg(i));
        // Pinning adds to the Pinned row without taking the clip out of the other two: All Items
        // still equals the number of clips.
        f.store().togglePin(f.store().items().first().id);
        QCOMPARE(f.row("All Items")->count, clips);
        QCOMPARE(f.row("Active")->count, shown);
        QCOMPARE(f.row("Pinned")->count, 1);
    }

    // A category with clips gets a row in the sidebar's order; one that
    // drops back to none loses it, Links and Images never do.
    void categoryRowsFollowTheHistory()
    {
        SidebarFixture f;
        // The address is added first, yet its row comes after Links and Images, so the row order
        // does not follow the copies.
        const auto mail = f.add(QStringLiteral("ada@example.com"));
        QCOMPARE(f.group("SMART SECTIONS"), (QStringList{"Links=0", "Images=0", "Emails=1"}));
        QCOMPARE(f.row("Emails")->section, SidebarSection::ofCategory(ClipCategory::email));
        f.add(QStringLiteral("https://example.com/a"));
        QCOMPARE(f.group("SMART SECTIONS"), (QStringList{"Links=1", "Images=0", "Emails=1"}));
        f.store().deleteItem(mail->id);
        QCOMPARE(f.group("SMART SECTIONS"), (QStringList{"Links=1", "Images=0"}));
    }

    // Twelve tags: the ten most used get rows, most used first.
    void tenMostUsedTags()
    {
        SidebarFixture f;
        QList<QUuid> ids;
        // Twelve different texts give twelve clips, enough for the most used tag to be on 12 of
        // them.
        for (int i = 0; i < 12; ++i)
            ids << f.add(QStringLiteral("clip %1").arg(i))->id;
        // tag k is on k + 1 clips: t11 is the most used, t0 and t1 the least.
        for (int k = 0; k < 12; ++k) {
            // Tag numbers are padded to two digits. For k = 0 the loop tags one clip with t00; for
            // k = 11 it tags all twelve with t11.
            for (int c = 0; c <= k; ++c)
                f.store().addTag(ids[c], QStringLiteral("t%1").arg(k, 2, 10, QChar(u'0')));
        }
        QStringList expected;
        // Runs from "#t11=12" down to "#t02=3", which is ten rows. The two left out are t01 with 2
        // clips and t00 with 1.
        for (int k = 11; k >= 2; --k)
            expected << QStringLiteral("#t%1=%2").arg(k, 2, 10, QChar(u'0')).arg(k + 1);
        QCOMPARE(f.group("TAGS"), expected);
        // The number sign belongs to the row's title only; the section holds the bare tag.
        QCOMPARE(f.row("#t11")->section, SidebarSection::ofTag(QStringLiteral("t11")));
    }

    // The team caption is the team's name; each role counts the shared clips
    // that list it; an unreadable colour falls back to the accent.
    void teamRoles()
    {
        SidebarFixture f;
        TeamDTO team;
        team.name = QStringLiteral("design crew");
        team.roles = {RoleDTO{7, QStringLiteral("Designers"), QStringLiteral("#FF8800")},
                      RoleDTO{9, QStringLiteral("Support"), std::nullopt}};
        f.team = team;
        // An ordinary clip, which none of the team rows may count.
        f.add(QStringLiteral("plain"));
        f.store().addShared(QStringLiteral("for designers"), std::nullopt, sharedWith({7}));
        f.store().addShared(QStringLiteral("for both"), std::nullopt, sharedWith({7, 9}));
        // A shared clip without roles counts for the whole team only. That gives 3 shared in
        // total, 2 for role 7 and 1 for role 9.
        f.store().addShared(QStringLiteral("for nobody in particular"), std::nullopt, sharedWith({}));
        QCOMPARE(f.group("DESIGN CREW"), (QStringList{"Shared with me=3", "Designers=2", "Support=1"}));
        QCOMPARE(f.row("Designers")->section, SidebarSection::shared(7));
        // The tint carries the colour as the text the role came with, and nothing when the role
        // has none.
        QCOMPARE(f.row("Designers")->tint.roleColor, std::optional<QString>(QStringLiteral("#FF8800")));
        QCOMPARE(f.row("Support")->tint.roleColor, std::nullopt);
        QCOMPARE(f.row("Shared with me")->section, SidebarSection::shared());
    }

    // Local boards in stored order, then team boards with an id; the hint
    // only while there are none.
    void boardRows()
    {
        SidebarFixture f;
        const Board local = f.boards.addBoard(QStringLiteral("Replies"), QStringLiteral("rectangle.stack"));
        f.boards.addSnippet(local.id, QStringLiteral("Hi"), QStringLiteral("Hello {name}"));
        // The row's count is the number of snippets, here 2, and the closing 42 is the number its
        // section is made from.
        Board withID{QUuid::createUuid(), QStringLiteral("Team replies"), QStringLiteral("hammer"),
                     {Snippet::make("a", "b"), Snippet::make("c", "d")}, 42};
        // Without a number there is nothing to make a team section from, so this board gets no row
        // even though it comes first in the list.
        Board withoutID{QUuid::createUuid(), QStringLiteral("Orphan"), QStringLiteral("hammer"), {}, std::nullopt};
        f.teamBoards = {withoutID, withID};
        QCOMPARE(f.group("BOARDS"), (QStringList{"Replies=1", "Team replies=2"}));
        QCOMPARE(f.row("Replies")->section, SidebarSection::board(local.id));
        QCOMPARE(f.row("Team replies")->section, SidebarSection::teamBoard(42));
        QCOMPARE(f.row("Team replies")->tint.kind, SidebarTint::Kind::team);
        // The caption's position among the lines is used to find its entry, which has to be marked
        // as the one for the boards.
        QVERIFY(f.model->entries()[f.lines().indexOf("BOARDS")].boardsCaption);
    }

    void createBoard_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("created"); // empty: nothing created
        QTest::newRow("plain") << "Ideas" << "Ideas";
        QTest::newRow("blanks and tabs around") << " \tIdeas for later \t" << "Ideas for later";
        QTest::newRow("blanks only") << "  \t " << "";
        QTest::newRow("empty") << "" << "";
        // Spaces and tabs are cut from the ends but a line break is not, so QString::trimmed(),
        // which removes all three, would fail this row.
        QTest::newRow("line break kept") << "Ideas\n" << "Ideas\n";
    }
    void createBoard()
    {
        QFETCH(QString, typed);
        QFETCH(QString, created);
        SidebarFixture f;
        const auto section = f.model->createBoard(typed);
        if (created.isEmpty()) {
            // A blank name must leave no trace: no section to select and no board in the store.
            QVERIFY(!section);
            QVERIFY(f.boards.boards().isEmpty());
            return;
        }
        QVERIFY(section);
        QCOMPARE(f.boards.boards().size(), 1);
        const Board &board = f.boards.boards().first();
        QCOMPARE(board.name, created);
        QCOMPARE(board.icon, QStringLiteral("rectangle.stack"));
        // The section returned points at the new board, so a caller can select it without
        // searching.
        QCOMPARE(*section, SidebarSection::board(board.id));
    }

    // The same starter board twice: two boards, each selected as it comes.
    void starterBoardTwice()
    {
        SidebarFixture f;
        QCOMPARE(SidebarModel::templateMenuTitles(),
                 (QStringList{"Add Support Starter Board", "Add Dev Starter Board", "Add Sales Starter Board"}));
        // The index refers to the menu titles above, and 0 is Support. Each call appends a board
        // with an id of its own, so the repeated name does no harm.
        const auto first = f.model->addTemplate(0);
        const auto second = f.model->addTemplate(0);
        QCOMPARE(f.boards.boards().size(), 2);
        QCOMPARE(*first, SidebarSection::board(f.boards.boards()[0].id));
        QCOMPARE(*second, SidebarSection::board(f.boards.boards()[1].id));
        QVERIFY(f.boards.boards()[0].id != f.boards.boards()[1].id);
        QCOMPARE(f.boards.boards()[1].name, QStringLiteral("Support"));
        // Three titles make 0 to 2 the valid indexes; 3 is one past the end and yields no section.
        QVERIFY(!f.model->addTemplate(3));
    }

    void footerFollowsTheShortcut()
    {
        SidebarFixture f;
        QCOMPARE(f.model->footerLines().first(), QStringLiteral("↑ ↓ ← →  move   ⏎  paste"));
        QCOMPARE(f.model->footerLines().last(),
                 QStringLiteral("esc  close   ") + KeyShortcut::defaultPanel().displayString() + QStringLiteral("  toggle"));
        // Changed after the model was built and without telling it: the footer has to read the
        // shortcut anew on each call.
        f.shortcut = KeyShortcut::defaultCapture();
        QCOMPARE(f.model->footerLines().last(),
                 QStringLiteral("esc  close   ") + KeyShortcut::defaultCapture().displayString() + QStringLiteral("  toggle"));
    }

    void announcesChanges()
    {
        SidebarFixture f;
        QSignalSpy spy(f.model.get(), &SidebarModel::changed);
        f.add(QStringLiteral("one"));
        // One added clip may be announced more than once, so only a minimum is required. No event
        // loop runs here, so the signal has to come during the call itself.
        QVERIFY(spy.count() >= 1);
        const int afterClip = int(spy.count());
        f.boards.addBoard(QStringLiteral("B"), QStringLiteral("rectangle.stack"));
        // Compared with the count taken after the clip, so the earlier signals cannot pass for the
        // board's.
        QVERIFY(spy.count() > afterClip);
    }
};

MIRVANE_TEST_GUILESS_MAIN(SidebarModelTest)
#include "SidebarModelTest.moc"
