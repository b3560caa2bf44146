/*
 * Turns a snapshot of the program's state into the list of menu entries. The state changes only
 * titles: the number of entries, their order and their actions are the same for every state, which
 * lets MirvaneApp::rebuildMenu update its existing actions in place.
 */
#include "App/MenuBarMenu.h"

namespace mirvane {

QList<MenuBarMenu::Item> MenuBarMenu::items(const State &state)
{
    const auto item = [](QString title, Action action, QString key = QString()) {
        return Item{false, std::move(title), action, std::move(key)};
    };
    // The action here is only a filler, since rebuildMenu looks at isSeparator first and never
    // connects a separator.
    const Item separator{true, QString(), Action::showPanel, QString()};

    // The panel and capture shortcuts are part of the title text, not key equivalents:
    // "Ctrl+Shift+V" gives "Open Mirvane  Ctrl+Shift+V".
    return {
        item(QStringLiteral("Open Mirvane  ") + state.panelShortcut, Action::showPanel),
        item(state.switcherRunning ? QStringLiteral("Switcher on: hold Ctrl and tap V")
                                   : QStringLiteral("⚠︎ Switcher off: needs an X11 session…"),
             Action::showOnboarding),
        separator,
        item(QStringLiteral("Capture & Mark Up  ") + state.captureShortcut, Action::captureAndMarkUp),
        item(QStringLiteral("Nearby Devices…"), Action::showNearby),
        item(state.teamSyncing ? QStringLiteral("Syncing…") : QStringLiteral("Sync Team Now"), Action::syncTeam),
        item(QStringLiteral("Clear Unpinned History"), Action::clearUnpinned),
        separator,
        item(QStringLiteral("Check for Updates…"), Action::checkForUpdates),
        item(QStringLiteral("About Mirvane"), Action::showAbout),
        item(QStringLiteral("Settings…"), Action::openSettings, QStringLiteral("Ctrl+,")),
        separator,
        item(QStringLiteral("Quit Mirvane"), Action::quit, QStringLiteral("Ctrl+Q")),
    };
}

} // namespace mirvane
