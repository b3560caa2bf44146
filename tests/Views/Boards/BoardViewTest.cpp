// The board page, its editor and overlay, and the sidebar, as widgets on the
// offscreen platform: input reaches the view-models and the pictures are
// saved for the eye.

#include "Services/Boards/BoardStore.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"
#include "Views/Boards/BoardPageModel.h"
#include "Views/Boards/BoardView.h"
#include "Views/Boards/FillInOverlay.h"
#include "Views/Panel/HistoryPanelModel.h"
#include "Views/Panel/SidebarModel.h"
#include "Views/Panel/SidebarView.h"
#include "Views/Shared/GlassChrome.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QMenu>
#include <QVBoxLayout>

using namespace mirvane;
using mirvane::testsupport::HistoryStoreRig;

namespace {

// A dark host like the panel's glass, so the pictures read as on screen.
std::unique_ptr<QWidget> darkHost(QWidget *content, QSize size)
{
    // The layout is set on the host, so adding content makes it the host's child: the host owns it
    // from here and deletes it. The host is shown but not waited for, so a test that depends on
    // positions or saves a picture first waits for the window to be exposed.
    auto host = std::make_unique<QWidget>();
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, QColor(0x14, 0x11, 0x2e));
    host->setPalette(palette);
    host->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    host->resize(size);
    host->show();
    return host;
}

void saveScreenshot(QWidget *widget, const QString &name)
{
    // Without the variable nothing is written, so an ordinary run leaves no pictures behind. With
    // it, the name "sidebar" gives sidebar.png in that directory.
    const QString dir = qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Finds a button by its exact text, hidden ones included, which is what lets the team board test
// ask for Save and find it not visible. Gives null when no button has the text.
PillButton *button(QWidget *root, const QString &text)
{
    for (PillButton *b : root->findChildren<PillButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The view is a plain pointer because the host owns it. The host is declared last and so destroyed
// first, which takes the view down while the model and store it refers to still exist. The model
// gets no clock or locale context here and uses its defaults, so expected texts must not depend on
// the date.
struct Page {
    QTemporaryDir dir;
    BoardStore store{dir.path()};
    QList<Board> teamBoards;
    BoardPageModel model{store, [this] { return teamBoards; }};
    BoardView *view = new BoardView(model);
    std::unique_ptr<QWidget> host = darkHost(view, QSize(1100, 700));
};

} // namespace

class BoardViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A double click opens the overlay; typing fills the preview; Return pastes.
    void doubleClickFillAndReturn()
    {
        Page page;
        const Board board = page.store.addBoard(QStringLiteral("Replies"), QStringLiteral("rectangle.stack"));
        page.store.addSnippet(board.id, QStringLiteral("Refund"),
                              QStringLiteral("Hi {customer_name}, refund of {amount} issued."));
        page.store.addSnippet(board.id, QStringLiteral("Thanks"), QStringLiteral("Thank you!"));
        page.model.setSection(SidebarSection::board(board.id));
        page.model.cameOnScreen();
        QVERIFY(QTest::qWaitForWindowExposed(page.host.get()));
        saveScreenshot(page.host.get(), QStringLiteral("board-page-own"));

        auto *grid = page.view->findChild<SnippetGrid *>();
        QVERIFY(grid);
        // The double click is sent to the grid's viewport at the centre of the first card,
        // "Refund". The rectangle is only right once the layout has run, hence the wait for
        // exposure above.
        const QPoint card = grid->cardRects().first().center().toPoint();
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, card);
        QVERIFY(page.model.filling());
        auto *overlay = page.view->findChild<FillInOverlay *>();
        QVERIFY(overlay && overlay->isVisible());
        QCOMPARE(overlay->fields().size(), 2);
        // The fields stand in the order of the prompts in the body, and the placeholder is the raw
        // name, not the label "Customer Name".
        QCOMPARE(overlay->fields().first()->placeholderText(), QStringLiteral("customer_name"));
        QTest::keyClicks(overlay->fields()[0], QStringLiteral("Ada"));
        QTest::keyClicks(overlay->fields()[1], QStringLiteral("12 EUR"));
        auto *preview = overlay->findChild<QLabel *>(QStringLiteral("FillInPreview"));
        QCOMPARE(preview->text(), QStringLiteral("Hi Ada, refund of 12 EUR issued."));
        saveScreenshot(page.host.get(), QStringLiteral("board-fill-in-overlay"));

        QSignalSpy pasted(&page.model, &BoardPageModel::pasteRequested);
        // Keys reach the overlay through the view's handleKey, which says whether it used the key.
        // Return is used while the overlay is open and refused once it has closed, so the caller
        // can handle it.
        QVERIFY(page.view->handleKey(Qt::Key_Return));
        QCOMPARE(pasted.count(), 1);
        QCOMPARE(pasted.first().first().toString(), QStringLiteral("Hi Ada, refund of 12 EUR issued."));
        QVERIFY(!page.model.filling());
        // The model drops the fill at once, but the overlay may take a few turns of the event loop
        // to hide, so its visibility is polled and not checked once.
        QTRY_VERIFY(!overlay->isVisible());
        QVERIFY(!page.view->handleKey(Qt::Key_Return));

        // Escape cancels an open overlay, which opens again with empty fields.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, card);
        QTRY_VERIFY(overlay->isVisible());
        QVERIFY(overlay->fields().first()->text().isEmpty());
        QVERIFY(page.view->handleKey(Qt::Key_Escape));
        QVERIFY(!page.model.filling());
        QCOMPARE(pasted.count(), 1);
        QVERIFY(!page.view->handleKey(Qt::Key_Escape)); // now the panel's own
    }

    // A multi-line body keeps its lines on the card; the board's menu marks
    // "Delete Board" as destructive, and choosing it deletes the board.
    void cardLinesAndTheDestructiveMenu()
    {
        Page page;
        const Board board = page.store.addBoard(QStringLiteral("Replies"), QStringLiteral("rectangle.stack"));
        page.store.addSnippet(board.id, QStringLiteral("Welcome"),
                              QStringLiteral("Hi {customer_name},\nThanks for reaching out.\n\nBest,\nAda\nSupport"));
        page.model.setSection(SidebarSection::board(board.id));
        page.model.cameOnScreen();
        QVERIFY(QTest::qWaitForWindowExposed(page.host.get()));
        saveScreenshot(page.host.get(), QStringLiteral("board-card-lines"));

        // The menu button is recognised by having a menu, not by a name. The loop keeps the last
        // match, so the page must have just one such button.
        QToolButton *menuButton = nullptr;
        for (auto *b : page.view->findChildren<QToolButton *>())
            if (b->menu())
                menuButton = b;
        QVERIFY(menuButton);
        const QList<QAction *> actions = menuButton->menu()->actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first()->text(), QStringLiteral("Delete Board"));
        QVERIFY(!actions.first()->icon().isNull());
        // trigger() runs the action without opening the menu. The store is checked straight after,
        // so the delete has to happen within the call, with no question asked in between.
        actions.first()->trigger();
        QVERIFY(page.store.boards().isEmpty());
    }

    // Typing in the editor enables Save; Save writes the store.
    void editorSavesTheBuffers()
    {
        Page page;
        const Board board = page.store.addBoard(QStringLiteral("Notes"), QStringLiteral("rectangle.stack"));
        page.store.addSnippet(board.id, QStringLiteral("Sign-off"), QStringLiteral("Best"));
        page.model.setSection(SidebarSection::board(board.id));
        page.model.cameOnScreen();
        auto *title = page.view->findChild<QLineEdit *>(QStringLiteral("SnippetTitle"));
        QVERIFY(title && title->isVisible());
        QCOMPARE(title->text(), QStringLiteral("Sign-off"));
        PillButton *save = button(page.view, QStringLiteral("Save"));
        // Save starts off since the drafts match the stored snippet. It has to be on before the
        // click below, because a disabled button ignores it.
        QVERIFY(save && !save->isEnabled());
        QTest::keyClicks(title, QStringLiteral(" (short)"));
        QVERIFY(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(page.store.board(board.id)->snippets.first().title, QStringLiteral("Sign-off (short)"));
        QVERIFY(!save->isEnabled());
    }

    // The buttons stay where they are while the text above them grows: lines
    // typed into the body and the variable chips they bring scroll the body
    // instead, so a click aimed at Save lands on it.
    void buttonsStayWhileTheTextGrows()
    {
        Page page;
        const Board board = page.store.addBoard(QStringLiteral("Notes"), QStringLiteral("rectangle.stack"));
        page.store.addSnippet(board.id, QStringLiteral("Reply"), QStringLiteral("Hello"));
        page.model.setSection(SidebarSection::board(board.id));
        page.model.cameOnScreen();
        QVERIFY(QTest::qWaitForWindowExposed(page.host.get()));
        auto *body = page.view->findChild<QPlainTextEdit *>(QStringLiteral("SnippetBody"));
        PillButton *save = button(page.view, QStringLiteral("Save"));
        PillButton *paste = button(page.view, QStringLiteral("Paste"));
        QVERIFY(body && save && paste);
        // Takes position and size in the host's coordinates. A button's position in its own parent
        // could stay the same while the parent moved, and that move would go unnoticed.
        const auto place = [&](QWidget *w) { return QRect(w->mapTo(page.host.get(), QPoint()), w->size()); };
        const QRect saveBefore = place(save);
        const QRect pasteAt = place(paste);

        body->setFocus();
        body->moveCursor(QTextCursor::End);
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(body, Qt::Key_Return);
            QTest::keyClicks(body, i < 10 ? QStringLiteral("Line %1 with {field_%1} in it").arg(i)
                                          : QStringLiteral("Line %1").arg(i));
            // Lets pending layout work run before measuring. Without it the comparison could see
            // the geometry from before the last line and miss a move.
            QApplication::processEvents();
            QCOMPARE(place(save), saveBefore);
            QCOMPARE(place(paste), pasteAt);
        }
        QCOMPARE(page.model.chips().size(), 10); // chips came, over more than one row
        QVERIFY(body->verticalScrollBar()->maximum() > 0); // the body scrolls its text
        saveScreenshot(page.host.get(), QStringLiteral("board-editor-grown"));
        QVERIFY(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(page.store.board(board.id)->snippets.first().body.contains(QStringLiteral("Line 29")));
    }

    // A team board: no new-snippet button, no editing, the text shown as is.
    void teamBoardIsReadOnly()
    {
        Page page;
        page.teamBoards = {Board{QUuid::createUuid(), QStringLiteral("Support desk"), QStringLiteral("lifepreserver"),
                                 {Snippet::make(QStringLiteral("Escalate"),
                                                QStringLiteral("Ticket {ticket_id} goes to tier 2 on {weekday}."))},
                                 7}};
        page.model.setSection(SidebarSection::teamBoard(7));
        page.model.cameOnScreen();
        QVERIFY(QTest::qWaitForWindowExposed(page.host.get()));
        // The editing widgets exist on a team board too and are only hidden, so the test finds
        // them and asks for their visibility. Removing them instead would turn these lines into
        // null dereferences.
        QVERIFY(!page.view->findChild<QLineEdit *>(QStringLiteral("SnippetTitle"))->isVisible());
        QVERIFY(!button(page.view, QStringLiteral("New snippet"))->isVisible());
        QVERIFY(!button(page.view, QStringLiteral("Save"))->isVisible());
        QVERIFY(button(page.view, QStringLiteral("Paste"))->isVisible());
        saveScreenshot(page.host.get(), QStringLiteral("board-page-team"));
    }

    // A click on a row selects its section; the sidebar lists team roles and tags.
    void sidebarRowClickSelects()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        for (const char *text : {"https://example.com", "ada@example.com", "a note"}) {
            rig.clock.advance(1);
            store.addText(QString::fromLatin1(text), CopySource{});
        }
        store.addTag(store.items().last().id, QStringLiteral("work"));
        QTemporaryDir dir;
        BoardStore boards(dir.path());
        boards.addTemplate(BoardTemplates::dev());
        TeamDTO team;
        team.name = QStringLiteral("acme");
        team.roles = {RoleDTO{3, QStringLiteral("Engineering"), QStringLiteral("#60A5FA")}};
        SidebarModel model({&store, [] { return 20; }, {}, [team] { return std::optional(team); }, {}, &boards});
        HistoryPanelModel panel(store, [] { return 20; }, rig.clock);
        // The host made below takes ownership of the sidebar. As it is declared after both models,
        // it is destroyed before them, and the sidebar with it.
        auto *sidebar = new SidebarView(model, panel);
        auto host = darkHost(sidebar, QSize(SidebarView::columnWidth, 760));
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        saveScreenshot(host.get(), QStringLiteral("sidebar"));

        // The list's rows, top to bottom: click the one named Emails.
        auto *list = sidebar->findChild<SidebarList *>();
        QVERIFY(list);
        const QList<SidebarEntry> entries = model.entries();
        int index = -1;
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].title == QStringLiteral("Emails"))
                index = i;
        QVERIFY(index >= 0);
        bool clicked = false;
        // Clicks down the list at x = 60, at y = 0, 4, 8 and so on, until the panel shows the
        // email category. The index found above only proves that the entry exists; it does not aim
        // the click. A row less than 4 pixels high could be stepped over.
        for (int y = 0; y < list->height() && !clicked; y += 4) {
            QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(60, y));
            clicked = panel.section() == SidebarSection::ofCategory(ClipCategory::email);
        }
        QVERIFY(clicked);
        boards.addBoard(QStringLiteral("Fresh"), QStringLiteral("rectangle.stack"));
        QCOMPARE(model.entries().last().title, QStringLiteral("Fresh"));

        // The new-board prompt: a name with blanks around it makes a board
        // named without them, and the panel selects it.
        QTimer::singleShot(0, this, [] {
            // Runs inside the prompt's own event loop: promptForNewBoard() below does not return
            // until the prompt closes, so the timer has to be set before that call. Set after it,
            // nothing would fill in the name.
            QWidget *prompt = QApplication::activeModalWidget();
            QVERIFY(prompt);
            auto *name = prompt->findChild<QLineEdit *>();
            QCOMPARE(name->placeholderText(), QStringLiteral("Name"));
            name->setText(QStringLiteral("  Ideas\t"));
            for (QPushButton *b : prompt->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("Create"))
                    b->click();
        });
        sidebar->promptForNewBoard();
        QCOMPARE(boards.boards().last().name, QStringLiteral("Ideas"));
        // A new board goes to the end of the list, so last() is the one just made.
        QCOMPARE(panel.section(), SidebarSection::board(boards.boards().last().id));
    }
};

MIRVANE_TEST_MAIN(BoardViewTest)
#include "BoardViewTest.moc"
