#pragma once

#include <QList>
#include <QString>

namespace mirvane {

// The tray menu as plain data: the tray widget renders it, tests read it.
class MenuBarMenu {
public:
    enum class Action {
        showPanel,
        showOnboarding,
        captureAndMarkUp,
        showNearby,
        syncTeam,
        clearUnpinned,
        checkForUpdates,
        showAbout,
        openSettings,
        quit,
    };

    struct Item {
        bool isSeparator = false;
        QString title;
        Action action = Action::showPanel;
        QString keyEquivalent; // shown beside the title, e.g. "Ctrl+Q"

        bool operator==(const Item &) const = default;
    };

    // What the menu shows depends on these, read each time it is built.
    struct State {
        QString panelShortcut;   // display string of the panel shortcut
        QString captureShortcut; // display string of the capture shortcut
        bool switcherRunning = false;
        bool teamSyncing = false;
    };

    static QList<Item> items(const State &state);
};

} // namespace mirvane
