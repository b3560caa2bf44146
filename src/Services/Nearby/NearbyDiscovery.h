#pragma once

#include "Services/Nearby/NearbyRecords.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class QUdpSocket;

namespace mirvane {

// Finds other devices on the local network without a server: one UDP socket
// on port 47821 broadcasts this device's hello at once and then every three
// seconds to 255.255.255.255 and to the broadcast address of every IPv4
// interface, answers a newcomer with a unicast hello on request, and hands
// every valid hello it reads to `onHello`. Main thread only.
//
// Nothing is sent while no hello is set: the service sets it only once its
// listener is ready, so no device is told a port nobody listens on.
// Datagrams that are not valid hellos are dropped silently, one by one.
class NearbyDiscovery : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 47821;
    static constexpr int broadcastPeriodMs = 3000;
    static constexpr qint64 receiveBufferSize = 4096;

    using HelloHandler = std::function<void(const NearbyHello &hello, const QString &host)>;

    struct Options {
        quint16 port = defaultPort;
        // Where each tick sends the hello; tests keep it on loopback.
        std::function<QList<QHostAddress>()> broadcastTargets = &NearbyDiscovery::broadcastAddresses;
    };

    explicit NearbyDiscovery(HelloHandler onHello, QObject *parent = nullptr);
    NearbyDiscovery(HelloHandler onHello, Options options, QObject *parent = nullptr);
    ~NearbyDiscovery() override;

    // Opens the socket (address and port reuse, broadcast allowed) and starts
    // the ticks; true when it is open (already or now), false when it cannot
    // be created or bound.
    bool start();
    // Stops the ticks and closes the socket.
    void stop();
    bool isRunning() const { return m_socket != nullptr; }

    // The datagram each tick sends from now on.
    void updateHello(const QByteArray &helloData);
    // Sends the current hello to one dotted IPv4 address; anything else
    // (a name, an IPv6 address) is ignored.
    void sendHello(const QString &host);

    // 255.255.255.255 first, then the broadcast address of every interface
    // that is up, can broadcast, is not loopback and has IPv4, without repeats.
    static QList<QHostAddress> broadcastAddresses();

    // The hello of one datagram, when it is one this program takes.
    static std::optional<NearbyHello> readHello(QByteArrayView datagram);

private:
    void broadcast();
    void send(const QHostAddress &address);
    void readDatagrams();

    HelloHandler m_onHello;
    Options m_options;
    QUdpSocket *m_socket = nullptr;
    QTimer *m_timer = nullptr;
    QByteArray m_helloData;
};

} // namespace mirvane
