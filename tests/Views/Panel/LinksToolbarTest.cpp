// The Links toolbar and the card menu inside the history panel: the toolbar
// shows in the Links section only, a chip click chooses the kind, the field
// saves a valid address by button or Return; a secondary click on a card
// asks for that card's menu, and the menu view shows the builder's entries.

#include "Services/History/HistoryStore.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"
#include "Views/Panel/ClipMenuView.h"
#include "Views/Panel/HistoryPanel.h"
#include "Views/Panel/ItemGrid.h"
#include "Views/Panel/LinksToolbar.h"
#include "Views/Shared/GlassChrome.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace mirvane;
using mirvane::testsupport::HistoryStoreRig;

namespace {

// A shown panel over a history of four clips, with callbacks that record instead of act. Members
// are destroyed in reverse order, so the window, and with it the view, goes before the lists and
// the store they use. The callbacks capture this, so a Rig must stay where it was built.
struct Rig {
    HistoryStoreRig history;
    QStringList added;
    QList<ClipItem> menus;
    // The report-failure function from the latest menu request; empty until a card's menu has been
    // asked for.
    std::function<void(const QString &)> failed;
    std::unique_ptr<FloatingPanel> window;
    // Not owned here: the view is a child of the window and is deleted with it.
    HistoryView *view = nullptr;
    bool exposed = false;

    Rig()
    {
        HistoryStore &store = history.open();
        // Two videos, one read and one text that is no link: the Links section lists 3 of the 4
        // clips, and the Video chip narrows that to 2.
        for (const char *text : {"https://youtube.com/watch?v=1", "https://vimeo.com/2", "https://medium.com/p/3",
                                 "plain words"}) {
            store.addText(QString::fromLatin1(text), CopySource{QStringLiteral("Browser"), std::nullopt, std::nullopt});
            // Moves the clock on after each clip, so that no two are added at the same time.
            history.clock.advance(60);
        }
        window = std::make_unique<FloatingPanel>();
        HistoryView::Actions actions;
        actions.activeCount = [] { return 20; };
        actions.maskSecrets = [] { return true; };
        // Only notes the text. Nothing reaches the store, so the link counts stay as built while
        // addresses are saved.
        actions.addLink = [this](const QString &text) { added << text; };
        actions.contextMenu = [this](const ClipItem &item, const QPoint &, std::function<void(const QString &)> f) {
            menus << item;
            failed = std::move(f);
        };
        view = new HistoryView(store, actions, window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        // The size is worked out from a fixed 1440 by 900 area instead of the real screen, which
        // keeps the layout the same between machines.
        window->resize(FloatingPanel::panelSize(QSize(1440, 900)));
        window->show();
        // Card and chip positions are read and clicked right after construction, so the window
        // gets time to appear first.
        exposed = QTest::qWaitForWindowExposed(window.get());
    }
    LinksToolbar &toolbar() { return *view->linksToolbar(); }
};

// Writes a picture only when the environment variable names a folder, which is created if needed;
// an ordinary run leaves no files behind.
void saveShot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace

class LinksToolbarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shownInTheLinksSectionOnly()
    {
        Rig rig;
        QVERIFY(!rig.toolbar().isVisible());
        rig.view->model().setSection(SidebarSection::ofCategory(ClipCategory::link));
        // A widget counts as visible only when its parents are too, and showing may take a turn of
        // the event loop, so this check retries. Hiding, checked below, has to work at once.
        QTRY_VERIFY(rig.toolbar().isVisible());
        QCOMPARE(rig.view->model().count(), 3);
        rig.view->model().setSection(SidebarSection::all());
        QVERIFY(!rig.toolbar().isVisible());
    }

    void chipClickChoosesTheKind()
    {
        Rig rig;
        rig.view->model().setSection(SidebarSection::ofCategory(ClipCategory::link));
        LinkChipStrip *strip = rig.toolbar().chipStrip();
        QTRY_VERIFY(strip->isVisible());
        // The rectangles are in the strip's own coordinates and in chip order. They are read once
        // and serve both clicks: index 1 chooses Video, index 0 goes back to no kind.
        const QList<QRectF> rects = strip->chipRects();
        QCOMPARE(rects.size(), 3); // All links, Video, Reading
        QTest::mouseClick(strip, Qt::LeftButton, {}, rects.at(1).center().toPoint());
        QCOMPARE(rig.view->model().linkKind(), LinkKind::video);
        QCOMPARE(rig.view->model().count(), 2);
        saveShot(rig.window.get(), QStringLiteral("links-toolbar-video"));
        QTest::mouseClick(strip, Qt::LeftButton, {}, rects.at(0).center().toPoint());
        QCOMPARE(rig.view->model().linkKind(), std::nullopt);
    }

    void fieldSavesAValidAddress()
    {
        Rig rig;
        rig.view->model().setSection(SidebarSection::ofCategory(ClipCategory::link));
        QLineEdit *field = rig.toolbar().field();
        QTRY_VERIFY(field->isVisible());
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("localhost"));
        QVERIFY(!rig.toolbar().saveButton()->isEnabled());
        // Return must obey the same rule as the disabled button: nothing is sent and the text
        // stays for correction.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(rig.added, QStringList{});
        QCOMPARE(field->text(), QStringLiteral("localhost"));

        // Replaces the rejected text as a whole, so the field need not be cleared first.
        field->setText(QStringLiteral("example.com/page"));
        QVERIFY(rig.toolbar().saveButton()->isEnabled());
        saveShot(rig.window.get(), QStringLiteral("links-toolbar-typed"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(rig.added, QStringList{QStringLiteral("example.com/page")});
        QCOMPARE(field->text(), QString());
        QVERIFY(!rig.toolbar().saveButton()->isEnabled());

        field->setText(QStringLiteral("https://example.org"));
        // The second way to save. The list grows to 2, which shows that the click saved once and
        // that Return before it did too.
        QTest::mouseClick(rig.toolbar().saveButton(), Qt::LeftButton);
        QCOMPARE(rig.added.size(), 2);
        QCOMPARE(rig.added.last(), QStringLiteral("https://example.org"));
    }

    // A secondary click selects the card and asks for its menu; a failed
    // share reported back leaves a line under the grid.
    void secondaryClickAsksForTheCardsMenu()
    {
        Rig rig;
        ItemGrid *grid = rig.view->grid();
        // The second card is used, so code that always reported the first one would fail.
        const QPoint centre = grid->cardRect(1).center().toPoint();
        // Sent straight to the viewport, so the test does not depend on how the platform turns a
        // right press into a menu request. The event carries the point twice, in viewport and in
        // screen coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, centre, grid->viewport()->mapToGlobal(centre));
        QApplication::sendEvent(grid->viewport(), &event);
        QCOMPARE(rig.menus.size(), 1);
        const ClipItem expected = rig.view->model().results().at(1);
        QCOMPARE(rig.menus.first().id, expected.id);
        QCOMPARE(rig.view->model().selectedID(), expected.id);

        QVERIFY(rig.failed);
        // Plays the part of a share that fails after the menu was asked for; the view has to show
        // the message it gets through this function.
        rig.failed(QStringLiteral("You are not in a team."));
        auto *status = rig.view->findChild<QLabel *>(QStringLiteral("statusLine"));
        QVERIFY(status);
        QTRY_VERIFY(status->isVisible());
        QCOMPARE(status->text(), QStringLiteral("You are not in a team."));
        saveShot(rig.window.get(), QStringLiteral("panel-share-failed"));
    }

    void menuViewShowsTheEntries()
    {
        bool deleted = false;
        ClipMenuEntry paste;
        paste.title = QStringLiteral("Paste");
        ClipMenuEntry sub;
        sub.role = ClipMenuEntry::Role::submenu;
        sub.title = QStringLiteral("Share to Role");
        ClipMenuEntry role;
        // In a menu title a single ampersand marks the shortcut letter and is not drawn. The view
        // has to double it, giving "R&&D", for the role's name to read correctly.
        role.title = QStringLiteral("R&D");
        sub.children << role;
        ClipMenuEntry separator;
        separator.role = ClipMenuEntry::Role::separator;
        ClipMenuEntry remove;
        remove.title = QStringLiteral("Delete");
        remove.destructive = true;
        remove.trigger = [&deleted] { deleted = true; };
        ClipMenuView menu({paste, sub, separator, remove});
        const QList<QAction *> actions = menu.actions();
        // Paste, the submenu, the separator and Delete make four; the role sits inside the submenu
        // and is not counted here.
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Paste"));
        QVERIFY(actions.at(1)->menu());
        QCOMPARE(actions.at(1)->menu()->actions().first()->text(), QStringLiteral("R&&D"));
        QVERIFY(actions.at(2)->isSeparator());
        // The menu is never popped up, so it is given its proper size before the picture is taken.
        menu.adjustSize();
        saveShot(&menu, QStringLiteral("clip-menu"));
        actions.at(3)->trigger();
        QVERIFY(deleted);
    }
};

// Widgets need a QApplication, so this test does not use the guiless main that the model tests
// have.
MIRVANE_TEST_MAIN(LinksToolbarTest)
#include "LinksToolbarTest.moc"
