#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A stand-in for the desktop's notification service, registered on its own
// connection to the session bus so calls to it travel through the real bus.
class NotificationServerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received {
        QString appName;
        QString summary;
        QString body;
    };

    NotificationServerStandIn();
    ~NotificationServerStandIn() override;

    bool registered() const { return m_registered; }
    const QList<Received> &received() const { return m_received; }

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

Q_SIGNALS:
    void notified();

private:
    QDBusConnection m_connection;
    bool m_registered = false;
    QList<Received> m_received;
    uint m_nextId = 1;
};
