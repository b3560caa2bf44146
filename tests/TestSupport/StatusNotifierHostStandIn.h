#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace mirvane::testsupport {

// One entry of a tray item's menu, as the item exports it (com.canonical.dbusmenu).
struct TrayMenuEntry {
    int id = 0;
    // The label as a host shows it: mnemonic underscores taken out.
    QString label;
    QVariantMap properties;
    QList<TrayMenuEntry> children;
};

// How a host sends the events of a menu it opened and closed.
enum class TrayMenuEvents {
    // One Event call each: "opened", then "clicked", then "closed" (panel hosts built on libdbusmenu-qt).
    single,
    // The click and the closing in one EventGroup call (hosts that batch their events).
    grouped,
};

// Which copy of the menu a host shows when it opens it.
enum class TrayMenuShown {
    // The layout read again when the item says, while the menu opens, that
    // it changed (hosts built on libdbusmenu-glib, the GNOME extension).
    fresh,
    // The copy the host already had when AboutToShow answers that no update
    // is needed; changes announced meanwhile are read a moment later (KDE's
    // panel), so a quick click goes to an entry of that copy.
    cached,
};

// The desktop's tray in the StatusNotifierItem form (a KDE or GNOME panel, waybar...):
// the org.kde.StatusNotifierWatcher service with a host registered, so a Qt
// program on X11 exports its tray icon and menu over D-Bus instead of
// looking for an XEmbed tray, and the host that shows the icon and its menu
// and passes clicks back. It lives on a connection of its own in the process
// that makes it, on the session bus or the bus given, and answers only while
// that process runs its event loop; every call it makes waits in an event
// loop of its own, never blocking, the way panels do.
class StatusNotifierHostStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // An empty address is the session bus.
    explicit StatusNotifierHostStandIn(const QString &busAddress = QString());
    ~StatusNotifierHostStandIn() override;
    StatusNotifierHostStandIn(const StatusNotifierHostStandIn &) = delete;
    StatusNotifierHostStandIn &operator=(const StatusNotifierHostStandIn &) = delete;

    // Whether the watcher's name and object are in place on the bus.
    bool registered() const { return m_registered; }

    QStringList registeredItems() const { return m_items; }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    // --- the host ---

    // Waits until an item registered, and the host read its properties and
    // its menu the way a panel does when an icon appears.
    bool waitForItem(int timeoutMs);
    // The registered item's properties (org.kde.StatusNotifierItem), as last read.
    const QVariantMap &itemProperties() const { return m_itemProperties; }
    // The menu's entries, as the host last read them.
    const QList<TrayMenuEntry> &menu() const { return m_menu; }
    // Reads the menu again (GetLayout of the whole tree).
    bool readMenu(int timeoutMs);
    // The first entry with that label, at any depth.
    std::optional<TrayMenuEntry> entry(const QString &label) const;

    // Opens the menu as a user's click on the icon does ("opened",
    // AboutToShow, the layout read again as `shown` says), then clicks the
    // entry with the label and closes the menu. The click is sent without
    // waiting for its answer; `sentAt`, when given, is restarted as it goes
    // out. False when the menu could not be opened or has no such entry.
    bool click(const QString &label, TrayMenuEvents events, TrayMenuShown shown, int timeoutMs,
        QElapsedTimer *sentAt = nullptr);

    // The entries' properties a host needs, the names GetLayout is asked for.
    static QStringList menuPropertyNames();

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service);
    void RegisterStatusNotifierHost(const QString &service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private Q_SLOTS:
    void itemLayoutUpdated(uint revision, int parent);

private:
    void itemGone(const QString &item);
    // Sends the call and runs an event loop until its answer, or nothing at the deadline.
    std::optional<QDBusMessage> callAndWait(const QDBusMessage &call, int timeoutMs);
    QDBusMessage menuCall(const QString &method) const;
    bool readItem(int timeoutMs);

    QString m_name;
    QDBusConnection m_connection;
    bool m_registered = false;
    QStringList m_items;
    // Where the registered item lives.
    QString m_itemService;
    QString m_itemPath;
    QString m_menuPath;
    QVariantMap m_itemProperties;
    QList<TrayMenuEntry> m_menu;
    bool m_menuRead = false;
    bool m_layoutChanged = false;
};

} // namespace mirvane::testsupport
