/*
 * Runs discovery over one non-blocking IPv4 UDP socket, with data flowing two ways. Outward, a
 * timer tick or sendHello ends in send, which writes the bytes last given to updateHello. Inward,
 * readyRead drives readDatagrams, which reads, filters and calls the handler directly on the same
 * stack. A non-null m_socket is what counts as running.
 */
#include "Services/Nearby/NearbyDiscovery.h"

#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirvane {

NearbyDiscovery::NearbyDiscovery(HelloHandler onHello, QObject *parent)
    : NearbyDiscovery(std::move(onHello), Options(), parent)
{
}

NearbyDiscovery::NearbyDiscovery(HelloHandler onHello, Options options, QObject *parent)
    : QObject(parent), m_onHello(std::move(onHello)), m_options(std::move(options))
{
}

NearbyDiscovery::~NearbyDiscovery()
{
    // stop only schedules the deletions; both objects are also children of this one, so QObject's
    // destructor frees them if the event loop has not.
    stop();
}

bool NearbyDiscovery::start()
{
    if (m_socket)
        return true;

    // The socket is made here rather than by QUdpSocket::bind so it gets
    // SO_REUSEPORT too, like the other devices' copies of the program.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return false;
    // The reuse options must be set before bind, which is where a shared port is granted or
    // refused. Without SO_BROADCAST the kernel rejects sends to broadcast addresses.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(m_options.port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }

    auto *socket = new QUdpSocket(this);
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::BoundState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete socket;
        return false;
    }
    // Set only after every step that can fail, so a failed start leaves the object stopped and
    // start can be tried again.
    m_socket = socket;
    connect(m_socket, &QUdpSocket::readyRead, this, &NearbyDiscovery::readDatagrams);

    m_timer = new QTimer(this);
    // Qt's default coarse timer may be off by 5%, which is 150 ms on this period.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &NearbyDiscovery::broadcast);
    m_timer->start(broadcastPeriodMs);
    // A QTimer first fires after a full period, so this call covers the first three seconds.
    broadcast();
    return true;
}

void NearbyDiscovery::stop()
{
    // Later deletion: stop() may run inside one of these objects' signals.
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    if (m_socket) {
        m_socket->close();
        m_socket->deleteLater();
        // Clearing the pointer also ends a readDatagrams loop still on the stack when the handler
        // itself called stop.
        m_socket = nullptr;
    }
}

void NearbyDiscovery::updateHello(const QByteArray &helloData)
{
    // A change is not sent at once: it goes out with the next tick or sendHello. An empty array
    // pauses the ticks' sends.
    m_helloData = helloData;
}

void NearbyDiscovery::sendHello(const QString &host)
{
    QHostAddress address;
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return;
    // setAddress also takes short forms such as "127.1"; only the dotted quad counts.
    if (address.toString() != host)
        return;
    send(address);
}

void NearbyDiscovery::broadcast()
{
    if (!m_socket || m_helloData.isEmpty())
        return;
    // Asked anew on each tick, so an interface that comes up or changes address later is picked up
    // without a restart.
    const QList<QHostAddress> targets = m_options.broadcastTargets();
    for (const QHostAddress &target : targets)
        send(target);
}

void NearbyDiscovery::send(const QHostAddress &address)
{
    if (!m_socket)
        return;
    // Failed and short sends are neither reported nor retried.
    m_socket->writeDatagram(m_helloData, address, m_options.port);
}

QList<QHostAddress> NearbyDiscovery::broadcastAddresses()
{
    QList<QHostAddress> list{QHostAddress(QHostAddress::Broadcast)};
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::CanBroadcast)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.broadcast().isNull())
                continue;
            // Wired and wireless interfaces on one subnet share a broadcast address; without this
            // test it would get each hello twice.
            if (!list.contains(entry.broadcast()))
                list.append(entry.broadcast());
        }
    }
    return list;
}

std::optional<NearbyHello> NearbyDiscovery::readHello(QByteArrayView datagram)
{
    NearbyResult<NearbyHello> hello = nearbyjson::decodeHello(datagram);
    if (!hello || hello->t != QLatin1String(NearbyHello::helloType) || hello->v != 1)
        return std::nullopt;
    return std::move(*hello);
}

void NearbyDiscovery::readDatagrams()
{
    QByteArray buffer(receiveBufferSize, Qt::Uninitialized);
    // Everything waiting, in one run; empty, cut and junk datagrams are
    // dropped without a word.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        QHostAddress sender;
        const qint64 size = m_socket->readDatagram(buffer.data(), buffer.size(), &sender);
        if (size < 0)
            break;
        // An empty datagram is legal UDP and has been consumed, so the loop goes on; after a read
        // error it stops instead of spinning.
        if (size == 0)
            continue;
        std::optional<NearbyHello> hello = readHello(QByteArrayView(buffer.constData(), size));
        if (!hello)
            continue;
        bool isIPv4 = false;
        // This also unwraps an IPv4-mapped IPv6 sender, so the handler gets the plain dotted form
        // that sendHello accepts.
        const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
        if (!isIPv4)
            continue;
        // Ids are not compared here, so this device's own broadcasts can reach the handler as
        // well.
        m_onHello(*hello, QHostAddress(ipv4).toString());
    }
}

} // namespace mirvane
