#pragma once

#include "Fakes/FakeSecretBackend.h"
#include "Services/AppState/Keychain.h"
#include "Services/Nearby/NearbyRecords.h"
#include "Services/Nearby/NearbyService.h"

#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace mirvane::testsupport {

// A nearby device of this computer only: its service listens on a free
// loopback port, announces itself nowhere, and keeps its settings and keys
// in a temporary folder and an in-memory keyring. With `hearsHellos`, it
// also listens for hellos on a loopback port of its own (see announceTo).
struct NearbyDeviceRig {
    QTemporaryDir dir;
    QSettings settings;
    FakeSecretBackend backend;
    Keychain keychain{backend};
    std::unique_ptr<NearbyService> service;
    quint16 discoveryPort = 0;

    explicit NearbyDeviceRig(const QString &name, bool hearsHellos = false)
        : settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)
    {
        settings.setValue(QStringLiteral("nearby.deviceName"), name);
        NearbyService::Options options;
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        options.firstPort = options.lastPort = probe.serverPort();
        probe.close();
        options.listenAddress = QHostAddress::LocalHost;
        if (hearsHellos) {
            QUdpSocket udp;
            udp.bind(QHostAddress::LocalHost, 0);
            discoveryPort = udp.localPort();
        }
        options.discovery.port = discoveryPort;
        options.discovery.broadcastTargets = [] { return QList<QHostAddress>{}; };
        service = std::make_unique<NearbyService>(settings, keychain, options);
        service->start();
        // The device's key comes from the keyring without blocking: the rig
        // is ready once it has arrived.
        QTest::qWaitFor([this] { return service->hasIdentity(); }, 20000);
    }

    // Lets `other` (made with `hearsHellos`) hear this device's hello.
    void announceTo(const NearbyDeviceRig &other) const
    {
        NearbyHello hello;
        hello.id = service->installID();
        hello.name = service->deviceName();
        hello.platform = QStringLiteral("linux");
        hello.port = service->listenPort();
        QUdpSocket sender;
        sender.writeDatagram(nearbyjson::encode(hello), QHostAddress::LocalHost, other.discoveryPort);
    }

    // How another device sees this one.
    NearbyPeer asPeer() const
    {
        return NearbyPeer{service->installID(), service->deviceName(), QStringLiteral("linux"),
                          QStringLiteral("127.0.0.1"), service->listenPort(), false, 0};
    }
};

} // namespace mirvane::testsupport
