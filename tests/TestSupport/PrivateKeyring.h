#pragma once

#include "TestSupport/SilentSecretService.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace mirvane::testsupport {

// A real keyring (gnome-keyring-daemon, unlocked, secrets only) on a D-Bus
// session bus of the test's own, so what a program under test keeps there
// is seen by nobody else and goes with the test.
class PrivateKeyring {
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    // Starts the daemon and waits until it serves org.freedesktop.secrets.
    bool start();
    // The bus a program must be given (DBUS_SESSION_BUS_ADDRESS).
    const QString &busAddress() const { return m_bus.address(); }

    // The "account" attribute of every item stored under the service, by
    // `secret-tool search --all`; nothing when the search failed.
    std::optional<QStringList> accounts(const QString &service) const;

private:
    QProcessEnvironment environment() const;

    PrivateSessionBus m_bus;
    QTemporaryDir m_home;
    QProcess m_daemon;
};

} // namespace mirvane::testsupport
