#pragma once

#include "Models/ClipItem.h"
#include "Services/Nearby/NearbyPeers.h"
#include "Services/Team/APIRecords.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>

namespace mirvane {

// One line of a card's context menu, as plain data: the menu widget shows
// these, tests read them.
struct ClipMenuEntry {
    enum class Role { action, separator, submenu };
    Role role = Role::action;
    QString title;
    bool enabled = true;
    bool destructive = false;
    QList<ClipMenuEntry> children; // of a submenu
    std::function<void()> trigger; // of an action
};

// What the menu reads besides the clip: the team's roles and the devices in sight.
struct ClipMenuState {
    QList<RoleDTO> roles;
    QList<NearbyPeer> peers;
};

// The commands the entries call.
struct ClipMenuCommands {
    std::function<void(const ClipItem &)> paste;
    std::function<void(const ClipItem &)> copy;
    std::function<void(const QUuid &)> togglePin;
    std::function<void(const ClipItem &)> markUp;
    std::function<void(const ClipItem &)> refreshLink;
    // Opens the file manager with these files selected.
    std::function<void(const QList<QUrl> &)> revealFiles;
    std::function<void(const ClipItem &)> copyPaths;
    std::function<void(const ClipItem &, qint64 roleID)> shareToRole;
    std::function<void(const ClipItem &, const NearbyPeer &)> sendNearby;
    std::function<void(const QUuid &)> deleteItem;
    // Whether a file still exists (the file viewer is shown only those).
    std::function<bool(const QUrl &)> fileExists;
};

// The context menu of one card: which entries, in which order, and what each
// one calls.
class ClipContextMenu {
public:
    ClipContextMenu(ClipItem item, ClipMenuState state, ClipMenuCommands commands);

    QList<ClipMenuEntry> entries() const;

    // A one-time clip another member shared with us: it is used only
    // through the consume path and never passed on.
    static bool isReceivedOneTime(const ClipItem &item);

private:
    ClipItem m_item;
    ClipMenuState m_state;
    ClipMenuCommands m_commands;
};

} // namespace mirvane
