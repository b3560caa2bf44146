/*
 * Builds the context menu of one card as plain data, without touching a widget. The constructor
 * stores the clip, the roles and devices, and the commands; entries() then turns them into an
 * ordered list whose triggers call those commands. Each trigger captures its own copies of the
 * clip and the commands, so the returned list keeps working after this object is gone. A command
 * left empty makes its entry do nothing.
 */
#include "Views/Panel/ClipContextMenu.h"

namespace mirvane {

namespace {

ClipMenuEntry action(const QString &title, std::function<void()> trigger)
{
    ClipMenuEntry entry;
    entry.title = title;
    entry.trigger = std::move(trigger);
    return entry;
}

// Calls a command that may be missing (a test that leaves it out).
template <typename F, typename... Args> void call(const F &f, const Args &...args)
{
    if (f)
        f(args...);
}

} // namespace

ClipContextMenu::ClipContextMenu(ClipItem item, ClipMenuState state, ClipMenuCommands commands)
    : m_item(std::move(item))
    , m_state(std::move(state))
    , m_commands(std::move(commands))
{
}

bool ClipContextMenu::isReceivedOneTime(const ClipItem &item)
{
    // Both tests are needed: a one-time clip that we sent ourselves may still be passed on, so an
    // outgoing one gives false.
    return item.shared && item.shared->isBurn && !item.shared->isOutgoing;
}

QList<ClipMenuEntry> ClipContextMenu::entries() const
{
    const ClipItem item = m_item;
    const ClipMenuCommands c = m_commands;
    const bool isFile = item.kind == ClipItem::Kind::file;
    // Guards both submenus below. Files and received one-time clips never get the role or device
    // submenu, whatever roles and devices exist.
    const bool passable = !isFile && !isReceivedOneTime(item);
    QList<ClipMenuEntry> list;
    list << action(QStringLiteral("Paste"), [c, item] { call(c.paste, item); });
    list << action(QStringLiteral("Copy"), [c, item] { call(c.copy, item); });
    list << action(item.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
                   [c, item] { call(c.togglePin, item.id); });
    if (item.kind == ClipItem::Kind::image || item.linkImageFileName)
        list << action(QStringLiteral("Mark Up…"), [c, item] { call(c.markUp, item); });
    if (item.linkURL())
        list << action(QStringLiteral("Refresh Preview"), [c, item] { call(c.refreshLink, item); });
    if (isFile) {
        list << action(QStringLiteral("Show in File Manager"), [c, item] {
            QList<QUrl> existing;
            for (const QUrl &url : item.fileURLs()) {
                // The check runs when the entry is chosen, not when the menu is built. Without a
                // fileExists command each file counts as existing; if none is left, revealFiles
                // still gets an empty list.
                if (!c.fileExists || c.fileExists(url))
                    existing << url;
            }
            call(c.revealFiles, existing);
        });
        list << action(QStringLiteral("Copy Path"), [c, item] { call(c.copyPaths, item); });
    }
    if (passable && !m_state.roles.isEmpty()) {
        ClipMenuEntry share;
        share.role = ClipMenuEntry::Role::submenu;
        share.title = QStringLiteral("Share to Role");
        for (const RoleDTO &role : m_state.roles) {
            const qint64 id = role.id;
            share.children << action(role.name, [c, item, id] { call(c.shareToRole, item, id); });
        }
        list << share;
    }
    if (passable && !m_state.peers.isEmpty()) {
        ClipMenuEntry send;
        send.role = ClipMenuEntry::Role::submenu;
        send.title = QStringLiteral("Send to Nearby Device");
        for (const NearbyPeer &peer : m_state.peers)
            send.children << action(peer.name, [c, item, peer] { call(c.sendNearby, item, peer); });
        list << send;
    }
    ClipMenuEntry separator;
    separator.role = ClipMenuEntry::Role::separator;
    list << separator;
    ClipMenuEntry remove = action(QStringLiteral("Delete"), [c, item] { call(c.deleteItem, item.id); });
    remove.destructive = true;
    list << remove;
    return list;
}

} // namespace mirvane
