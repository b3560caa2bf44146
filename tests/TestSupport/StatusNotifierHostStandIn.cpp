/*
 * Plays a desktop panel on D-Bus: it owns the watcher name, takes a tray item's registration,
 * reads the item's properties and menu, and sends menu events back. A registration sets
 * m_itemService and m_itemPath; readItem then finds the menu's path, and readMenu fills the tree
 * that entry and click search. Calls whose answers matter go through callAndWait, which runs a
 * nested event loop so that signals and incoming calls are still served meanwhile. click gives up
 * at once while no menu path is known, so waitForItem has to come first.
 */
#include "TestSupport/StatusNotifierHostStandIn.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

namespace mirvane::testsupport {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// One element of an EventGroup call: (id, event, data, timestamp).
struct MenuEvent {
    int id = 0;
    QString event;
    QDBusVariant data;
    uint timestamp = 0;
};

// The order of the fields fixes the wire signature, (isvu); the list registered in the constructor
// then travels as a(isvu), the argument of EventGroup.
QDBusArgument &operator<<(QDBusArgument &argument, const MenuEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.event << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

// Must read in the order the other operator writes; qDBusRegisterMetaType needs both directions.
const QDBusArgument &operator>>(const QDBusArgument &argument, MenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.event >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

// The label a host shows: "_" marks the mnemonic, "__" is an underscore.
QString shownLabel(const QString &label)
{
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) == u'_') {
            // The ++i consumes the second underscore of a pair, so it is not taken for a mnemonic
            // in the next round: "a__b" gives "a_b", "_Open" gives "Open". The bounds check comes
            // first, and a lone underscore at the end is dropped.
            if (i + 1 < label.size() && label.at(i + 1) == u'_')
                shown.append(label.at(++i));
            continue;
        }
        shown.append(label.at(i));
    }
    return shown;
}

// A layout node: (ia{sv}av), the children each a variant holding a node.
TrayMenuEntry readEntry(const QDBusArgument &argument)
{
    TrayMenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        // A child's node type is hidden inside its variant, so it arrives still marshalled and the
        // recursion unpacks it. A leaf has an empty array, which ends the recursion.
        argument >> child;
        entry.children.append(readEntry(qvariant_cast<QDBusArgument>(child.variant())));
    }
    argument.endArray();
    argument.endStructure();
    // An entry without a label property gets an empty label, while the raw text stays in
    // properties.
    entry.label = shownLabel(entry.properties.value(QStringLiteral("label")).toString());
    return entry;
}

// Depth first: an entry is tested before its children, and those before its next sibling. The
// result is a copy, so it stays valid when the menu is read again.
std::optional<TrayMenuEntry> findEntry(const QList<TrayMenuEntry> &entries, const QString &label)
{
    for (const TrayMenuEntry &entry : entries) {
        if (entry.label == label)
            return entry;
        if (auto inner = findEntry(entry.children, label))
            return inner;
    }
    return std::nullopt;
}

uint eventTime()
{
    return uint(QDateTime::currentSecsSinceEpoch());
}

} // namespace

} // namespace mirvane::testsupport

// The macro specialises a template of Qt's global namespace, so it has to stand outside the
// project's namespace, and before the first use of MenuEvent as a metatype.
Q_DECLARE_METATYPE(mirvane::testsupport::MenuEvent)

namespace mirvane::testsupport {

// connectToBus hands back an existing connection when the name is already in use, so the UUID
// gives each instance a connection of its own.
StatusNotifierHostStandIn::StatusNotifierHostStandIn(const QString &busAddress)
    : m_name(QStringLiteral("status-notifier-host-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_connection(busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name)
                                        : QDBusConnection::connectToBus(busAddress, m_name))
{
    // Without these registrations QtDBus could not marshal the EventGroup argument that click
    // builds.
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<QList<MenuEvent>>();
    // The host's own name, as panels take one, then the watcher.
    m_registered = m_connection.isConnected()
        && m_connection.registerService(
            QStringLiteral("org.kde.StatusNotifierHost-%1-1").arg(QCoreApplication::applicationPid()))
        && m_connection.registerObject(kWatcherPath, this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                | QDBusConnection::ExportAllProperties)
        && m_connection.registerService(kWatcherService);
    // The chain above stops at its first failure. The object is exported before the watcher's name
    // is claimed, so a program that sees the name appear can call it straight away.
    if (m_registered)
        Q_EMIT StatusNotifierHostRegistered();
}

StatusNotifierHostStandIn::~StatusNotifierHostStandIn()
{
    m_connection.unregisterService(kWatcherService);
    m_connection.unregisterObject(kWatcherPath);
    // This drops Qt's named reference; the connection itself closes once m_connection and other
    // copies are gone too.
    QDBusConnection::disconnectFromBus(m_name);
}

void StatusNotifierHostStandIn::RegisterStatusNotifierItem(const QString &service)
{
    // An item names either its bus name (its object at the usual path) or
    // its object path on the caller's connection.
    const bool isPath = service.startsWith(u'/');
    // message() is only valid while a D-Bus call is being handled, so the path form depends on a
    // remote caller. "/tray/1" sent by ":1.42" gives that sender and path; the argument ":1.42"
    // gives the same service with "/StatusNotifierItem".
    m_itemService = isPath ? message().service() : service;
    m_itemPath = isPath ? service : QStringLiteral("/StatusNotifierItem");
    const QString item = m_itemService + m_itemPath;
    // A repeated registration adds no second list entry, watcher or signal.
    if (m_items.contains(item))
        return;
    m_items.append(item);
    // Makes click read the layout even if the new item answers AboutToShow with "no update
    // needed".
    m_menuRead = false;
    auto *gone = new QDBusServiceWatcher(
        m_itemService, m_connection, QDBusServiceWatcher::WatchForUnregistration, this);
    // The watcher is the sender of the signal being handled, so it is deleted later and not inside
    // its own emission.
    connect(gone, &QDBusServiceWatcher::serviceUnregistered, this, [this, gone, item] {
        itemGone(item);
        gone->deleteLater();
    });
    Q_EMIT StatusNotifierItemRegistered(item);
}

void StatusNotifierHostStandIn::RegisterStatusNotifierHost(const QString &)
{
    Q_EMIT StatusNotifierHostRegistered();
}

void StatusNotifierHostStandIn::itemGone(const QString &item)
{
    // The count check keeps the signal from going out for an item that is no longer listed.
    if (m_items.removeAll(item) > 0)
        Q_EMIT StatusNotifierItemUnregistered(item);
}

void StatusNotifierHostStandIn::itemLayoutUpdated(uint, int)
{
    // Only notes the change; click decides whether the layout is read again.
    m_layoutChanged = true;
}

std::optional<QDBusMessage> StatusNotifierHostStandIn::callAndWait(const QDBusMessage &call, int timeoutMs)
{
    QDBusPendingCall pending = m_connection.asyncCall(call, timeoutMs);
    if (!pending.isFinished()) {
        QEventLoop loop;
        QDBusPendingCallWatcher watcher(pending);
        connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // A backstop one second past the D-Bus timeout: with 2000 ms the loop ends after 3000 ms
        // at the latest. Normally the timeout arrives earlier as an error reply, which is returned
        // like any message, so callers check the reply's type.
        QTimer::singleShot(timeoutMs + 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!pending.isFinished())
        return std::nullopt;
    // Signals the item sent before its answer reach their slots now.
    QCoreApplication::processEvents();
    return pending.reply();
}

QDBusMessage StatusNotifierHostStandIn::menuCall(const QString &method) const
{
    return QDBusMessage::createMethodCall(m_itemService, m_menuPath, kMenuInterface, method);
}

QStringList StatusNotifierHostStandIn::menuPropertyNames()
{
    return { QStringLiteral("type"), QStringLiteral("label"), QStringLiteral("enabled"),
        QStringLiteral("visible"), QStringLiteral("icon-name"), QStringLiteral("icon-data"),
        QStringLiteral("shortcut"), QStringLiteral("toggle-type"), QStringLiteral("toggle-state"),
        QStringLiteral("children-display") };
}

bool StatusNotifierHostStandIn::readItem(int timeoutMs)
{
    QDBusMessage getAll = QDBusMessage::createMethodCall(m_itemService, m_itemPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    getAll << kItemInterface;
    const std::optional<QDBusMessage> reply = callAndWait(getAll, timeoutMs);
    if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
        return false;
    qvariant_cast<QDBusArgument>(reply->arguments().at(0)) >> m_itemProperties;
    // An item without a Menu property yields an empty path, and the read fails.
    m_menuPath = qvariant_cast<QDBusObjectPath>(m_itemProperties.value(QStringLiteral("Menu"))).path();
    if (m_menuPath.isEmpty())
        return false;
    // Connected before the first readMenu, so that a change announced during that read is noticed.
    m_connection.connect(m_itemService, m_menuPath, kMenuInterface, QStringLiteral("LayoutUpdated"), this,
        SLOT(itemLayoutUpdated(uint, int)));
    return readMenu(timeoutMs);
}

bool StatusNotifierHostStandIn::waitForItem(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (m_items.isEmpty() && waited.elapsed() < timeoutMs) {
        // A fresh loop of at most 100 ms per round lets the deadline be checked again even if no
        // item registers.
        QEventLoop loop;
        connect(this, &StatusNotifierHostStandIn::StatusNotifierItemRegistered, &loop, &QEventLoop::quit);
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Reading gets at least a second: if the item appears after 4800 of 5000 ms, the calls are
    // given 1000 ms and not 200, so the whole wait can exceed timeoutMs.
    return !m_items.isEmpty() && readItem(int(std::max<qint64>(1000, timeoutMs - waited.elapsed())));
}

bool StatusNotifierHostStandIn::readMenu(int timeoutMs)
{
    QDBusMessage getLayout = menuCall(QStringLiteral("GetLayout"));
    // Parent 0 is the root and depth -1 asks for the whole tree.
    getLayout << 0 << -1 << menuPropertyNames();
    // Cleared before the call, so a change announced while the answer is under way leaves the flag
    // set.
    m_layoutChanged = false;
    const std::optional<QDBusMessage> reply = callAndWait(getLayout, timeoutMs);
    if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() < 2)
        return false;
    // The first argument is the revision, the second the root node, of which only the children are
    // kept. A failed read returns earlier and leaves the previous menu in place.
    m_menu = readEntry(qvariant_cast<QDBusArgument>(reply->arguments().at(1))).children;
    m_menuRead = true;
    return true;
}

std::optional<TrayMenuEntry> StatusNotifierHostStandIn::entry(const QString &label) const
{
    return findEntry(m_menu, label);
}

bool StatusNotifierHostStandIn::click(
    const QString &label, TrayMenuEvents events, TrayMenuShown shown, int timeoutMs, QElapsedTimer *sentAt)
{
    if (m_menuPath.isEmpty())
        return false;
    // The QDBusVariant wrapper makes the data travel as a D-Bus variant and not as a bare integer.
    const QDBusVariant noData(QVariant(0));
    QDBusMessage opened = menuCall(QStringLiteral("Event"));
    opened << 0 << QStringLiteral("opened") << QVariant::fromValue(noData) << eventTime();
    // Not waited for; messages on one connection keep their order, so the item gets "opened"
    // before AboutToShow.
    m_connection.asyncCall(opened, timeoutMs);

    // The item may fill its menu as it opens.
    m_layoutChanged = false;
    QDBusMessage aboutToShow = menuCall(QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    const std::optional<QDBusMessage> answer = callAndWait(aboutToShow, timeoutMs);
    if (!answer || answer->type() != QDBusMessage::ReplyMessage)
        return false;
    const bool needsUpdate = answer->arguments().value(0).toBool() || !m_menuRead;
    // If the item answers "no update" but signalled a change before that answer, fresh reads the
    // layout again while cached searches the old copy. callAndWait delivers such signals before it
    // returns, so the flag is current here.
    const bool changed = shown == TrayMenuShown::fresh && m_layoutChanged;
    if ((needsUpdate || changed) && !readMenu(timeoutMs))
        return false;
    const std::optional<TrayMenuEntry> target = entry(label);
    if (!target)
        return false;

    // Started before the message is built and sent, so the measured time includes the sending.
    if (sentAt)
        sentAt->start();
    const uint time = eventTime();
    if (events == TrayMenuEvents::single) {
        QDBusMessage clicked = menuCall(QStringLiteral("Event"));
        clicked << target->id << QStringLiteral("clicked") << QVariant::fromValue(noData) << time;
        m_connection.asyncCall(clicked, timeoutMs);
        QDBusMessage closed = menuCall(QStringLiteral("Event"));
        closed << 0 << QStringLiteral("closed") << QVariant::fromValue(noData) << time;
        m_connection.asyncCall(closed, timeoutMs);
    } else {
        const QList<MenuEvent> group { { target->id, QStringLiteral("clicked"), noData, time },
            { 0, QStringLiteral("closed"), noData, time } };
        QDBusMessage grouped = menuCall(QStringLiteral("EventGroup"));
        grouped << QVariant::fromValue(group);
        m_connection.asyncCall(grouped, timeoutMs);
    }
    // True means the click was handed to the connection, not that the item acted on it.
    return true;
}

} // namespace mirvane::testsupport
