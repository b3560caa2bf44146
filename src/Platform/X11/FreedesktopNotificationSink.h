#pragma once

#include "Platform/NotificationSink.h"

#include <QDBusConnection>

namespace mirvane {

// Notifications through the desktop's org.freedesktop.Notifications service
// on the session bus. Calls are asynchronous; a missing service or a failed
// call is ignored, as a notification that cannot be shown changes nothing else.
class FreedesktopNotificationSink final : public NotificationSink {
public:
    explicit FreedesktopNotificationSink(QDBusConnection bus = QDBusConnection::sessionBus());
    void post(const QString &title, const QString &body) override;

    // The body as the service's markup reader must see it: &, < and > escaped.
    static QString escapeBody(const QString &body);

private:
    QDBusConnection m_bus;
};

} // namespace mirvane
