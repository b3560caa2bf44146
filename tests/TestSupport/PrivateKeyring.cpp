/*
 * Runs a keyring daemon on a private bus with its own folders, and lists what was stored in it by
 * running a command-line client. start() has to succeed before accounts() can find anything, and
 * both build their child's environment with the same function, so daemon and client meet on the
 * same bus.
 */
#include "TestSupport/PrivateKeyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QUuid>

namespace mirvane::testsupport {

PrivateKeyring::PrivateKeyring() = default;

PrivateKeyring::~PrivateKeyring()
{
    // The daemon ends here, before the members are destroyed, so its bus and its folder outlast
    // it.
    endChild(m_daemon);
}

QProcessEnvironment PrivateKeyring::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    // Its keyring files and control socket, apart from the session's keyring.
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
    return env;
}

bool PrivateKeyring::start()
{
    // The address is empty when the private bus did not come up.
    if (m_bus.address().isEmpty() || !m_home.isValid())
        return false;
    for (const char *folder : {"data", "runtime"}) {
        const QString path = m_home.filePath(QString::fromLatin1(folder));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    m_daemon.setProcessEnvironment(environment());
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A password unlocks (and creates) the login keyring, the default collection.
    m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_daemon.waitForStarted(10000))
        return false;
    m_daemon.write("mirvane-test");
    // Closing standard input marks the end of the password; no newline is sent with it.
    m_daemon.closeWriteChannel();

    // Qt hands back an existing connection when a name is reused, so each call makes a new one.
    const QString name = QStringLiteral("keyring-watch-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool served = false;
    {
        // The inner block drops this handle before disconnectFromBus, which would otherwise leave
        // the connection open for as long as the handle exists.
        QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), name);
        // Started does not mean ready: the bus is asked repeatedly, for up to 20 seconds, until
        // the service name has an owner.
        served = QTest::qWaitFor(
            [&] {
                return bus.interface()
                    && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
            },
            20000);
    }
    QDBusConnection::disconnectFromBus(name);
    return served && m_daemon.state() == QProcess::Running;
}

std::optional<QStringList> PrivateKeyring::accounts(const QString &service) const
{
    QProcess search;
    search.setProcessEnvironment(environment());
    search.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"), service});
    // The exit code is not looked at: a search that ends normally without printing a match gives
    // an empty list, while a crash, a timeout or a failed launch gives nothing.
    if (!search.waitForFinished(20000) || search.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    // Depending on its version, secret-tool prints the attributes on standard
    // output or on standard error; only the attribute lines are read.
    QStringList found;
    // The newline between the two outputs keeps the last line of one from running into the first
    // line of the other.
    const QByteArray printed = search.readAllStandardOutput() + '\n' + search.readAllStandardError();
    for (const QByteArray &line : printed.split('\n')) {
        // "attribute.account = alice" adds "alice"; an item without this attribute adds nothing.
        const QByteArray prefix = "attribute.account = ";
        if (line.startsWith(prefix))
            found << QString::fromUtf8(line.mid(prefix.size())).trimmed();
    }
    return found;
}

} // namespace mirvane::testsupport
