/*
 * Takes the notification service's name on the session bus and keeps what callers send, for a test
 * to inspect. The constructor exports the slots and claims the name; after that, calls arrive
 * through the event loop, and Notify stores each one and signals it.
 */
#include "NotificationServerStandIn.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
}

NotificationServerStandIn::NotificationServerStandIn()
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("notification-stand-in")))
{
    // The object is exported before the name is claimed, so a caller that finds the name also
    // finds the object. A failed step skips the rest and leaves registered() false.
    m_registered = m_connection.isConnected()
        && m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                       QDBusConnection::ExportAllSlots)
        && m_connection.registerService(kService);
}

NotificationServerStandIn::~NotificationServerStandIn()
{
    m_connection.unregisterService(kService);
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-stand-in"));
}

uint NotificationServerStandIn::Notify(const QString &appName, uint, const QString &, const QString &summary,
                                       const QString &body, const QStringList &, const QVariantMap &, int)
{
    // Stored before the signal, so a slot connected to notified() already finds the entry in
    // received().
    m_received.append({appName, summary, body});
    Q_EMIT notified();
    return m_nextId++;
}

QStringList NotificationServerStandIn::GetCapabilities()
{
    return {QStringLiteral("body"), QStringLiteral("body-markup")};
}

QString NotificationServerStandIn::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("stand-in");
}
