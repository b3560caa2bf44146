/*
 * Asks for the tray menu as plain data and compares it with the full expected list, so no menu is
 * ever drawn. Each test passes a small state of two shortcut texts and two flags to the same
 * builder, then checks titles, actions and the quit key by position. The two tests pass opposite
 * flags, which covers both wordings of the switcher and sync entries.
 */
#include "App/MenuBarMenu.h"
#include "TestSupport/TestMain.h"

#include <QTest>

using namespace mirvane;

class MenuBarMenuTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itemsInOrder()
    {
        const auto items = MenuBarMenu::items({QStringLiteral("Super+Shift+V"), QStringLiteral("Ctrl+Alt+Shift+2"),
                                               false, false});
        // Separators become "-" so that one comparison pins the count, the order and the grouping
        // of the entries.
        QStringList titles;
        for (const auto &i : items)
            titles << (i.isSeparator ? QStringLiteral("-") : i.title);
        QCOMPARE(titles, (QStringList{
                             QStringLiteral("Open Mirvane  Super+Shift+V"),
                             QStringLiteral("⚠︎ Switcher off: needs an X11 session…"),
                             QStringLiteral("-"),
                             QStringLiteral("Capture & Mark Up  Ctrl+Alt+Shift+2"),
                             QStringLiteral("Nearby Devices…"),
                             QStringLiteral("Sync Team Now"),
                             QStringLiteral("Clear Unpinned History"),
                             QStringLiteral("-"),
                             QStringLiteral("Check for Updates…"),
                             QStringLiteral("About Mirvane"),
                             QStringLiteral("Settings…"),
                             QStringLiteral("-"),
                             QStringLiteral("Quit Mirvane"),
                         }));
        QCOMPARE(items.last().action, MenuBarMenu::Action::quit);
        QCOMPARE(items.last().keyEquivalent, QStringLiteral("Ctrl+Q"));
        // Positions count separators too: those at 2 and 7 put Settings at 10.
        QCOMPARE(items.at(10).action, MenuBarMenu::Action::openSettings);
        QCOMPARE(items.at(1).action, MenuBarMenu::Action::showOnboarding);
    }

    void titlesFollowTheState()
    {
        const auto items = MenuBarMenu::items({QStringLiteral("Ctrl+Shift+B"), QString(), true, true});
        QCOMPARE(items.at(0).title, QStringLiteral("Open Mirvane  Ctrl+Shift+B"));
        QCOMPARE(items.at(1).title, QStringLiteral("Switcher on: hold Ctrl and tap V"));
        QCOMPARE(items.at(5).title, QStringLiteral("Syncing…"));
        // The title changes while syncing, but the entry keeps its place and its action.
        QCOMPARE(items.at(5).action, MenuBarMenu::Action::syncTeam);
    }
};

MIRVANE_TEST_GUILESS_MAIN(MenuBarMenuTest)
#include "MenuBarMenuTest.moc"
