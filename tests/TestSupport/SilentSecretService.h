#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>

#include <atomic>
#include <memory>

namespace mirvane::testsupport {

// Ends a child the test started: SIGTERM, then SIGKILL when it lingers.
void endChild(QProcess &child);

// A D-Bus session bus of the test's own (a dbus-daemon child), for programs
// that must meet a session whose services misbehave.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Empty when the daemon did not start.
    const QString &address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// A keyring that never answers: it owns org.freedesktop.secrets on the given
// bus and takes every method call without ever replying, the way a Secret
// Service waiting on a password prompt nobody sees behaves.
class SilentSecretService {
public:
    explicit SilentSecretService(const QString &busAddress);
    ~SilentSecretService();
    SilentSecretService(const SilentSecretService &) = delete;
    SilentSecretService &operator=(const SilentSecretService &) = delete;

    bool registered() const { return m_registered; }
    // Method calls received (and left unanswered) so far.
    int calls() const;

private:
    class Object;
    QString m_name;
    QDBusConnection m_connection;
    std::unique_ptr<Object> m_object;
    bool m_registered = false;
};

} // namespace mirvane::testsupport
