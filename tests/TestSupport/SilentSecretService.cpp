/*
 * Provides a private session bus run as a child process, and a secret service on a given bus that
 * takes calls without replying, so callers can be tested while they wait. The bus address read at
 * startup is what clients connect with, and the count of calls shows whether a request arrived.
 */
#include "TestSupport/SilentSecretService.h"

#include <QDBusMessage>
#include <QUuid>

namespace mirvane::testsupport {

PrivateSessionBus::PrivateSessionBus()
{
    // Standard output stays apart from error messages, since the address is read from it.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000))
        return;
    QByteArray line;
    // The address may arrive in pieces, so reading goes on until a newline. An exit or 10 seconds
    // without output ends the loop too.
    while (!line.contains('\n') && m_daemon.waitForReadyRead(10000))
        line += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(line).trimmed();
}

// Asks the process to end, kills it after 5 seconds, then waits again so that it is gone before
// its QProcess is destroyed.
void endChild(QProcess &child)
{
    if (child.state() == QProcess::NotRunning)
        return;
    child.terminate();
    if (!child.waitForFinished(5000))
        child.kill();
    child.waitForFinished(5000);
}

PrivateSessionBus::~PrivateSessionBus()
{
    endChild(m_daemon);
}

class SilentSecretService::Object final : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.type() == QDBusMessage::MethodCallMessage)
            ++calls;
        // Taken, and never answered.
        return true;
    }
    std::atomic<int> calls = 0;
};

SilentSecretService::SilentSecretService(const QString &busAddress)
    : m_name(QStringLiteral("silent-secrets-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_connection(QDBusConnection::connectToBus(busAddress, m_name)), m_object(std::make_unique<Object>())
{
    // SubPath brings calls for every path below the root to this one object.
    m_registered = m_connection.isConnected()
        && m_connection.registerVirtualObject(QStringLiteral("/"), m_object.get(),
                                              QDBusConnection::SubPath)
        && m_connection.registerService(QStringLiteral("org.freedesktop.secrets"));
}

SilentSecretService::~SilentSecretService()
{
    m_connection.unregisterObject(QStringLiteral("/"));
    QDBusConnection::disconnectFromBus(m_name);
}

int SilentSecretService::calls() const
{
    return m_object->calls;
}

} // namespace mirvane::testsupport
