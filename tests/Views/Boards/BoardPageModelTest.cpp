/*
 * Checks the board page's view-model without widgets, against a real BoardStore in a temporary
 * directory and a clock fixed at kNow. The fixture fills the store and shows the board; a test
 * then changes drafts, selection or field values and reads back the model and the store. A paste
 * ends in the pasteRequested signal, at once or, when the body has prompts, after an overlay
 * state. Own boards come from the store, team boards from a list in the fixture that the model
 * asks for through a callback.
 */
#include "Services/Boards/BoardStore.h"
#include "TestSupport/TestMain.h"
#include "Views/Boards/BoardPageModel.h"

#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane;

namespace {

// 2024-03-05 14:30 UTC, a Tuesday, in reference-date seconds.
constexpr Timestamp kNow = 731'341'800;

using Pairs = QList<std::pair<QString, QString>>;

// The order of the members matters: they are destroyed in reverse, so the model goes before the
// clock, the store and the directory it depends on. The callback captures this, so a fixture must
// stay where it was built.
struct Fixture {
    QTemporaryDir dir;
    BoardStore store{dir.path()};
    ManualClock clock{kNow};
    QList<Board> teamBoards;
    BoardPageModel model{store, [this] { return teamBoards; }, clock,
                         [] { return localedates::Context{"en_US", QTimeZone::utc()}; }};
    Board board;

    // An own board with the given (title, body) snippets, shown on the page.
    explicit Fixture(Pairs snippets = {})
    {
        // The member is a copy taken before the snippets are added, so its own list stays empty;
        // snippets() asks the store again by id.
        board = store.addBoard(QStringLiteral("Replies"), QStringLiteral("rectangle.stack"));
        for (const auto &[title, body] : snippets)
            store.addSnippet(board.id, title, body);
        show(SidebarSection::board(board.id));
    }
    void show(const SidebarSection &section)
    {
        // Setting the section alone leaves the selection as it is; coming on screen is what
        // selects the first snippet and loads it. anotherBoardKeepsTheState relies on this
        // difference.
        model.setSection(section);
        model.cameOnScreen();
    }
    // Dereferences the lookup, so the board must still be in the store when this is called.
    QList<Snippet> snippets() const { return store.board(board.id)->snippets; }
    QString selectedTitle() const
    {
        const auto s = model.selectedSnippet();
        return s ? s->title : QStringLiteral("<none>");
    }
};

Board teamBoard(qint64 id, QList<Snippet> snippets)
{
    // The last field is the number by which SidebarSection::teamBoard finds the board. The UUID is
    // new on each call, so two boards made with id 5 still differ in it.
    return Board{QUuid::createUuid(), QStringLiteral("Team"), QStringLiteral("hammer"), snippets, id};
}

QString weekdayOf(Timestamp t)
{
    // Shifts reference-date seconds to Unix seconds: 731,341,800 + 978,307,200 = 1,709,649,000,
    // which gives "Tuesday" for kNow. The name is worked out apart from the model, in the language
    // and time zone the fixture passes to it.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(t) + 978'307'200, QTimeZone::utc());
    return QLocale(QLocale::English, QLocale::UnitedStates).dayName(when.date().dayOfWeek());
}

} // namespace

class BoardPageModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Coming on screen selects the first snippet and loads it into the buffers.
    void firstSnippetSelectedOnScreen()
    {
        Fixture f(Pairs{{"Greeting", "Hi {name}"}, {"Bye", "See you"}});
        QCOMPARE(f.selectedTitle(), QStringLiteral("Greeting"));
        QCOMPARE(f.model.titleDraft(), QStringLiteral("Greeting"));
        QCOMPARE(f.model.bodyDraft(), QStringLiteral("Hi {name}"));
        QVERIFY(!f.model.isSaveEnabled());
    }

    void emptyOwnBoard()
    {
        Fixture f;
        QVERIFY(!f.model.selectedSnippetID());
        QCOMPARE(f.model.subtitle(), QStringLiteral("0 snippets · click to edit, double-click to paste"));
        QCOMPARE(f.model.emptyStateText(), QStringLiteral("Add a snippet to get started"));
        QCOMPARE(f.model.titleDraft(), QString());
    }

    // The count is of distinct names the user has to fill in. Names the model fills itself, such
    // as {date}, {time} and {weekday}, do not count, a repeated name counts once, and a count of
    // zero gives empty text.
    void subtitleAndFieldCount_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("fields");
        QTest::newRow("automatic only") << "{date} {time} {weekday}" << "";
        QTest::newRow("one prompt") << "Hi {first_name}, it is {date}" << "1 field";
        QTest::newRow("one prompt twice") << "{a} and {a}" << "1 field";
        QTest::newRow("two prompts") << "{a} {b}" << "2 fields";
        QTest::newRow("none") << "plain" << "";
    }
    void subtitleAndFieldCount()
    {
        QFETCH(QString, body);
        QFETCH(QString, fields);
        Fixture f(Pairs{{"One", body}});
        QCOMPARE(f.model.subtitle(), QStringLiteral("1 snippet · click to edit, double-click to paste"));
        QCOMPARE(BoardPageModel::fieldCountText(f.snippets().first()), fields);
        Fixture two(Pairs{{"One", body}, {"Two", body}});
        QCOMPARE(two.model.subtitle(), QStringLiteral("2 snippets · click to edit, double-click to paste"));
    }

    // A team board is read-only: the stored snippet is pasted, chips come
    // from the stored body, nothing can be saved or deleted.
    void teamBoardIsReadOnly()
    {
        Fixture f;
        const Snippet s = Snippet::make(QStringLiteral("Policy"), QStringLiteral("Ticket {ticket_id} on {date}"));
        f.teamBoards = {teamBoard(5, {s})};
        f.show(SidebarSection::teamBoard(5));
        QVERIFY(!f.model.isEditable());
        QCOMPARE(f.model.subtitle(), QStringLiteral("Team board · managed by your admin"));
        QCOMPARE(f.model.emptyStateText(), QStringLiteral("Select a snippet"));
        QCOMPARE(f.selectedTitle(), QStringLiteral("Policy"));
        // The draft's {x} must show up neither in the chips nor in currentSnippet(), which returns
        // the stored snippet unchanged.
        f.model.setBodyDraft(QStringLiteral("changed {x}"));
        QCOMPARE(f.model.chips(), (QStringList{"ticket_id", "date"}));
        QCOMPARE(f.model.currentSnippet(s), s);
        QVERIFY(!f.model.isSaveEnabled());
        f.model.deleteSelected();
        f.model.newSnippet();
        QCOMPARE(f.model.board()->snippets, QList<Snippet>{s});
        // A sync that drops the selected snippet leaves the editor empty.
        f.teamBoards = {teamBoard(5, {})};
        // Nothing tells the model of the new list. It asks the callback again, so the selected
        // snippet is no longer found, and once the list is cleared the board itself is gone.
        QVERIFY(!f.model.selectedSnippet());
        f.teamBoards.clear();
        QVERIFY(!f.model.board());
    }

    // Without prompts the snippet pastes at once, the automatic values filled.
    void useWithoutPromptsPastesAtOnce()
    {
        Fixture f(Pairs{{"Stamp", "On {weekday} at {time}"}});
        QSignalSpy pasted(&f.model, &BoardPageModel::pasteRequested);
        f.model.use(f.snippets().first());
        QCOMPARE(pasted.count(), 1);
        QString text = pasted.first().first().toString();
        text.replace(QChar(0x202F), QLatin1Char(' ')); // ICU 72 and later: a narrow space before PM
        // kNow is 14:30, so the expected text is "On Tuesday at 2:30 PM".
        QCOMPARE(text, QStringLiteral("On %1 at 2:30 PM").arg(weekdayOf(kNow)));
        QVERIFY(!f.model.filling());
    }

    // With prompts the overlay opens with empty entries, even after an
    // earlier overlay left some behind; an empty entry keeps its token.
    void fillInOverlay()
    {
        Fixture f(Pairs{{"Greeting", "Hi {first_name}, today is {weekday}"}});
        const Snippet s = f.snippets().first();
        QSignalSpy pasted(&f.model, &BoardPageModel::pasteRequested);
        f.model.use(s);
        QCOMPARE(pasted.count(), 0);
        QCOMPARE(f.model.filling(), std::optional(s));
        QCOMPARE(f.model.fillTitle(), QStringLiteral("Fill in “Greeting”"));
        // The weekday is filled from the clock as soon as the overlay opens, while first_name
        // keeps its braces until it has a value.
        QCOMPARE(f.model.preview(), QStringLiteral("Hi {first_name}, today is %1").arg(weekdayOf(kNow)));
        f.model.setValue(QStringLiteral("first_name"), QStringLiteral("Ada"));
        QCOMPARE(f.model.preview(), QStringLiteral("Hi Ada, today is %1").arg(weekdayOf(kNow)));
        f.model.closeFill();
        QVERIFY(!f.model.filling());
        // Closing ends the fill but keeps the typed values; the next use() is what clears them.
        // Without that step "Ada" would still stand in the second overlay.
        QCOMPARE(f.model.values().value(QStringLiteral("first_name")), QStringLiteral("Ada"));

        f.model.use(s);
        QVERIFY(f.model.values().isEmpty());
        f.model.setValue(QStringLiteral("first_name"), QStringLiteral("Grace"));
        f.model.pasteFilled();
        QVERIFY(!f.model.filling());
        QCOMPARE(pasted.count(), 1);
        QCOMPARE(pasted.first().first().toString(), QStringLiteral("Hi Grace, today is %1").arg(weekdayOf(kNow)));
        QCOMPARE(f.model.values().value(QStringLiteral("first_name")), QStringLiteral("Grace"));
    }

    void fieldLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        // Each underscore becomes one space, the first letter of each word becomes a capital and
        // the rest small. Spaces are neither merged nor trimmed: "a__b" has two in the middle and
        // "_id" starts with one.
        QTest::newRow("snake case") << "customer_name" << "Customer Name";
        QTest::newRow("single") << "amount" << "Amount";
        QTest::newRow("mixed case") << "oRDER_iD" << "Order Id";
        QTest::newRow("double underscore") << "a__b" << "A  B";
        QTest::newRow("leading underscore") << "_id" << " Id";
    }
    void fieldLabel()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(BoardPageModel::fieldLabel(name), label);
    }

    void saveEnabled_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("enabled");
        // The stored snippet is "Café" (composed) / "Body".
        QTest::newRow("unchanged") << QStringLiteral("Caf\u00e9") << "Body" << false;
        // Here é is written as e plus U+0301. A plain QString comparison would call that a change;
        // the model treats canonically equal titles as the same.
        QTest::newRow("decomposed, canonically equal") << QStringLiteral("Cafe\u0301") << "Body" << false;
        QTest::newRow("title changed") << "Cafe" << "Body" << true;
        QTest::newRow("body changed") << QStringLiteral("Caf\u00e9") << "Body!" << true;
        QTest::newRow("title emptied") << "" << "Body" << true;
    }
    void saveEnabled()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, enabled);
        Fixture f(Pairs{{QStringLiteral("Caf\u00e9"), "Body"}});
        f.model.setTitleDraft(title);
        f.model.setBodyDraft(body);
        QCOMPARE(f.model.isSaveEnabled(), enabled);
    }

    // Saving an empty title stores "Untitled"; the field stays empty and
    // Save stays enabled.
    void saveEmptyTitleStoresUntitled()
    {
        Fixture f(Pairs{{"Greeting", "Hi"}});
        f.model.setTitleDraft(QString());
        f.model.setBodyDraft(QStringLiteral("Hello"));
        f.model.save();
        QCOMPARE(f.snippets().first().title, QStringLiteral("Untitled"));
        QCOMPARE(f.snippets().first().body, QStringLiteral("Hello"));
        QCOMPARE(f.model.titleDraft(), QString());
        QVERIFY(f.model.isSaveEnabled());
        // Only a title of no characters is replaced. Three blanks are stored as they are, so the
        // draft equals the stored title and Save goes off, whereas the empty draft before it
        // differed from "Untitled".
        f.model.setTitleDraft(QStringLiteral("   "));
        f.model.save();
        QCOMPARE(f.snippets().first().title, QStringLiteral("   "));
        QVERIFY(!f.model.isSaveEnabled());
    }

    // The editor pastes what it shows, saved or not; the chips follow typing.
    void unsavedEditsArePastedAndChipped()
    {
        Fixture f(Pairs{{"Note", "plain"}});
        QSignalSpy pasted(&f.model, &BoardPageModel::pasteRequested);
        f.model.setBodyDraft(QStringLiteral("changed"));
        QCOMPARE(f.model.chips(), QStringList());
        // The draft has no prompts, so it is pasted directly and the count goes to 1. The next
        // paste has {client} to fill in, so it opens the overlay and the count stays there.
        f.model.pasteSelected();
        QCOMPARE(pasted.last().first().toString(), QStringLiteral("changed"));
        f.model.setTitleDraft(QString());
        f.model.setBodyDraft(QStringLiteral("For {client} on {date}"));
        QCOMPARE(f.model.chips(), (QStringList{"client", "date"}));
        QCOMPARE(f.snippets().first().body, QStringLiteral("plain"));
        f.model.pasteSelected();
        QCOMPARE(pasted.count(), 1);
        // The overlay takes its title from the draft, which is empty, and not from the stored
        // "Note"; "Untitled" is put in only on saving.
        QCOMPARE(f.model.fillTitle(), QStringLiteral("Fill in “”"));
    }

    void deleteMovesTheSelection()
    {
        Fixture f(Pairs{{"One", "1"}, {"Two", "2"}, {"Three", "3"}});
        f.model.deleteSelected();
        QCOMPARE(f.selectedTitle(), QStringLiteral("Two"));
        QCOMPARE(f.model.bodyDraft(), QStringLiteral("2"));
        f.model.deleteSelected();
        f.model.deleteSelected();
        QVERIFY(!f.model.selectedSnippetID());
        QCOMPARE(f.model.titleDraft(), QString());
    }

    void newSnippetTwice()
    {
        Fixture f(Pairs{{"One", "1"}});
        f.model.newSnippet();
        f.model.newSnippet();
        const QList<Snippet> snippets = f.snippets();
        QCOMPARE(snippets.size(), 3);
        QCOMPARE(snippets[1].title, QStringLiteral("New snippet"));
        QCOMPARE(snippets[2].title, QStringLiteral("New snippet"));
        // Both new snippets have the same title, so only the id shows that the later one is
        // selected.
        QCOMPARE(f.model.selectedSnippetID(), std::optional(snippets[2].id));
        QCOMPARE(f.model.titleDraft(), QStringLiteral("New snippet"));
    }

    // Another snippet's selection drops unsaved edits.
    void selectingReloadsTheBuffers()
    {
        Fixture f(Pairs{{"One", "1"}, {"Two", "2"}});
        f.model.setBodyDraft(QStringLiteral("edited"));
        f.model.setSelectedSnippetID(f.snippets()[1].id);
        QCOMPARE(f.model.bodyDraft(), QStringLiteral("2"));
        QCOMPARE(f.snippets()[0].body, QStringLiteral("1"));
    }

    void deleteBoardLeavesNoBoard()
    {
        Fixture f(Pairs{{"One", "1"}});
        f.model.deleteBoard();
        QVERIFY(!f.model.board());
        QVERIFY(f.store.boards().isEmpty());
        QVERIFY(!f.model.selectedSnippet());
    }

    // The page keeps its state when the section moves to another board.
    void anotherBoardKeepsTheState()
    {
        Fixture f(Pairs{{"One", "1"}});
        const Board other = f.store.addBoard(QStringLiteral("Other"), QStringLiteral("rectangle.stack"));
        f.store.addSnippet(other.id, QStringLiteral("Elsewhere"), QStringLiteral("x"));
        const QUuid selected = *f.model.selectedSnippetID();
        // Called directly and not through show(), so cameOnScreen() does not run. The id kept from
        // the first board is not on the other one, so selectedSnippet() is empty although
        // selectedSnippetID() still has a value.
        f.model.setSection(SidebarSection::board(other.id));
        QCOMPARE(f.model.selectedSnippetID(), std::optional(selected));
        QVERIFY(!f.model.selectedSnippet());
        QCOMPARE(f.model.board()->name, QStringLiteral("Other"));
    }
};

// A QCoreApplication is enough here, since the tests touch no widgets.
MIRVANE_TEST_GUILESS_MAIN(BoardPageModelTest)
#include "BoardPageModelTest.moc"
