#include "Platform/X11/FreedesktopNotificationSink.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace mirvane {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FreedesktopNotificationSink::FreedesktopNotificationSink(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

QString FreedesktopNotificationSink::escapeBody(const QString &body)
{
    // Notification bodies may be read as a small HTML-like markup; clip text
    // must never turn into links, images or formatting.
    return body.toHtmlEscaped();
}

void FreedesktopNotificationSink::post(const QString &title, const QString &body)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << QStringLiteral("Mirvane")     // app_name
         << uint(0)                       // replaces_id: every notification is new
         << QStringLiteral("edit-paste")  // app_icon
         << title                         // summary (plain text)
         << escapeBody(body)              // body
         << QStringList()                 // actions
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("mirvane")}}
         << int(-1);                      // expire_timeout: the server's default
    m_bus.send(call); // the reply (the notification id) is not needed
}

} // namespace mirvane
