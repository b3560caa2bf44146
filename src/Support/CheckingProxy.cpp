/*
 * Runs an HTTP proxy on the loopback address in a thread of its own. The listener wraps each
 * accepted socket in a connection object, which reads one request head, asks the server object for
 * the host's admitted addresses, dials them in turn and then relays bytes both ways until one side
 * closes. The server and its connections share that one thread, so the verdict cache and the
 * waiting lists need no lock. start() has to succeed before networkProxy() names a usable port,
 * and the destructor deletes the server on its own thread before ending that thread.
 */
#include "Support/CheckingProxy.h"

#include "Support/PublicAddress.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QHostInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace mirvane {

namespace {

// A request or response head larger than this is refused.
constexpr qsizetype kMaxHead = 64 * 1024;
// How much one side may have waiting to be written before the other side is
// no longer read.
constexpr qint64 kRelayWindow = 1024 * 1024;
// A connection that never sends a request (a speculative one) is closed.
constexpr int kHeadTimeoutMs = 60'000;
// How long a host's checked addresses are used before it is resolved again.
constexpr qint64 kVerdictLifetimeMs = 30'000;

// Refusals and failed lookups are kept as well as admissions, so a host whose lookup failed stays
// refused until the entry expires.
struct Verdict {
    QList<QHostAddress> addresses; // empty: refused
    QDeadlineTimer expires;
};

class ProxyServer;

// One client connection: its request head, the checked upstream, the relay.
class ProxyConnection final : public QObject {
public:
    ProxyConnection(QTcpSocket *client, ProxyServer &server);

private:
    void readHead();
    void judge(const QList<QHostAddress> &addresses);
    void connectNext();
    void onUpstreamConnected();
    void refuse();
    void relay(QTcpSocket *from, QTcpSocket *to);
    void rewriteResponseHeads();
    void closeBoth();

    // Outlives the connection, which is its child object.
    ProxyServer &m_server;
    QTcpSocket *m_client;
    // Null until the first address is tried, and replaced for each further address.
    QTcpSocket *m_upstream = nullptr;
    // The bytes read so far; once a plain request is parsed, the rewritten head to send upstream.
    QByteArray m_head;
    QByteArray m_rest;       // client bytes after the head
    QByteArray m_response;   // upstream bytes while the response head is rewritten
    bool m_tunnel = false;   // CONNECT
    bool m_rewriting = false; // plain HTTP: response heads still to rewrite
    QString m_host;
    quint16 m_port = 0;
    // Admitted addresses not tried yet, taken from the front.
    QList<QHostAddress> m_candidates;
    // Serves two waits in turn: first for the request head and the lookup, then for each
    // connection attempt.
    QTimer m_timer;
    // Set once by closeBoth() and not cleared again; callbacks that arrive late check it and do
    // nothing.
    bool m_closing = false;
};

class ProxyServer final : public QObject {
public:
    explicit ProxyServer(CheckingProxy::Rules rules) : m_rules(std::move(rules)) {}

    // On the proxy's thread.
    quint16 listen()
    {
        // listen() is invoked after the server has moved to its thread, so the listener is created
        // in its parent's thread, as Qt requires.
        auto *listener = new QTcpServer(this);
        connect(listener, &QTcpServer::newConnection, this, [this, listener] {
            // One signal can stand for several pending clients, so the queue is emptied. Each
            // connection belongs to the server and deletes itself when it is done.
            while (QTcpSocket *client = listener->nextPendingConnection())
                new ProxyConnection(client, *this);
        });
        // Port 0 lets the system choose a free port; a returned 0 tells start() that listening
        // failed.
        return listener->listen(QHostAddress::LocalHost, 0) ? listener->serverPort() : 0;
    }

    const CheckingProxy::Rules &rules() const { return m_rules; }

    // The checked addresses of a host, each host resolved once at a time.
    void resolve(const QString &host, QObject *context, std::function<void(QList<QHostAddress>)> done)
    {
        // An IP literal needs no lookup and is not cached, but passes the same check. The answer
        // is queued, so `done` does not run before resolve() has returned.
        QHostAddress literal;
        if (literal.setAddress(host)) {
            const QList<QHostAddress> admitted = judge({literal});
            QMetaObject::invokeMethod(context, [done = std::move(done), admitted] { done(admitted); },
                                      Qt::QueuedConnection);
            return;
        }
        // Host names ignore case, so "Example.com" and "example.com" share one verdict and one
        // lookup.
        const QString key = host.toLower();
        if (auto it = m_verdicts.constFind(key); it != m_verdicts.constEnd() && !it->expires.hasExpired()) {
            const QList<QHostAddress> admitted = it->addresses;
            QMetaObject::invokeMethod(context, [done = std::move(done), admitted] { done(admitted); },
                                      Qt::QueuedConnection);
            return;
        }
        // The first waiter starts the lookup and later ones only join the list: three connections
        // asking for one host at once cause a single lookup.
        QList<Waiter> &waiters = m_waiting[key];
        waiters.append(Waiter{QPointer<QObject>(context), std::move(done)});
        if (waiters.size() > 1)
            return;
        // The context is the server rather than the asking connection, so the lookup goes on for
        // the other waiters when the connection that started it goes away.
        m_rules.lookup(key, this, [this, key](const QList<QHostAddress> &addresses) {
            const QList<QHostAddress> admitted = judge(addresses);
            m_verdicts.insert(key, Verdict{admitted, QDeadlineTimer(kVerdictLifetimeMs)});
            // Taken out of the table before the callbacks run, so a later request for this host
            // starts a new list, and the loop works on its own copy.
            const QList<Waiter> waiters = m_waiting.take(key);
            for (const Waiter &waiter : waiters) {
                if (waiter.context)
                    waiter.done(admitted);
            }
        });
    }

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(QList<QHostAddress>)> done;
    };

    // All of the addresses, or none when any of them is not admitted.
    QList<QHostAddress> judge(const QList<QHostAddress> &addresses) const
    {
        // An empty list, as after a failed lookup, stays empty and so counts as a refusal too.
        for (const QHostAddress &address : addresses) {
            if (!m_rules.admits(address))
                return {};
        }
        return addresses;
    }

    CheckingProxy::Rules m_rules;
    QHash<QString, Verdict> m_verdicts;
    // Holds a host just while its lookup is running.
    QHash<QString, QList<Waiter>> m_waiting;
};

ProxyConnection::ProxyConnection(QTcpSocket *client, ProxyServer &server)
    : QObject(&server), m_server(server), m_client(client)
{
    // The socket came as a child of the listener; from here on it lives and dies with this
    // connection.
    client->setParent(this);
    // Once relay() stops reading, this buffer fills up and TCP slows the sender down, instead of
    // memory growing.
    client->setReadBufferSize(kRelayWindow);
    m_timer.setSingleShot(true);
    // In force until connectNext() replaces it. The timer is not stopped when the head is
    // complete, so the same minute also covers the host lookup.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_upstream || m_upstream->state() != QAbstractSocket::ConnectedState)
            refuse();
    });
    m_timer.start(kHeadTimeoutMs);
    connect(client, &QTcpSocket::readyRead, this, &ProxyConnection::readHead);
    connect(client, &QTcpSocket::disconnected, this, &ProxyConnection::closeBoth);
    // Bytes that arrived before readyRead was connected may bring no further signal, so they are
    // read now.
    readHead();
}

void ProxyConnection::readHead()
{
    m_head.append(m_client->readAll());
    // Searched in everything collected so far, since the blank line can be split between two
    // reads.
    const qsizetype end = m_head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_head.size() > kMaxHead)
            refuse();
        return;
    }
    // Later client bytes wait in the socket's buffer until onUpstreamConnected() starts the relay.
    disconnect(m_client, &QTcpSocket::readyRead, this, &ProxyConnection::readHead);
    m_rest = m_head.mid(end + 4);
    m_head.truncate(end + 2); // keep the last line's CRLF

    // Found even when the request line is the only line, because the last CRLF was kept.
    const qsizetype lineEnd = m_head.indexOf("\r\n");
    const QList<QByteArray> parts = m_head.left(lineEnd).split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) {
        refuse();
        return;
    }
    const QByteArray &method = parts[0];
    const QByteArray &target = parts[1];
    if (method == "CONNECT") {
        // Set before the target is checked, so that refuse() answers a bad CONNECT target with a
        // 403.
        m_tunnel = true;
        // host:port, the host in brackets when it is an IPv6 literal.
        const QUrl url(QStringLiteral("//") + QString::fromLatin1(target), QUrl::StrictMode);
        m_host = url.host();
        m_port = quint16(url.port(0));
        // port(0) yields 0 when no port is given, so "example.com" is refused while
        // "example.com:443" passes. A path after the port is refused as well.
        if (!url.isValid() || m_host.isEmpty() || url.port(0) <= 0 || !url.path().isEmpty()) {
            refuse();
            return;
        }
    } else {
        // A plain request must carry an absolute http URL: "/index.html" has no scheme or host and
        // is refused.
        const QUrl url(QString::fromLatin1(target), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty() || url.port(80) <= 0) {
            refuse();
            return;
        }
        m_host = url.host();
        m_port = quint16(url.port(80));
        // Origin form towards the server, and one request per connection:
        // the next request may be for another host.
        QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
        if (path.isEmpty())
            path = "/";
        if (url.hasQuery())
            path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        QByteArray head = method + ' ' + path + ' ' + parts[2] + "\r\n";
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. Headers meant for this hop alone are dropped, among them the ones with proxy
        // credentials.
        for (const QByteArray &line : m_head.mid(lineEnd + 2).split('\n')) {
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (line.trimmed().isEmpty() || name == "connection" || name == "proxy-connection"
                || name == "keep-alive" || name.startsWith("proxy-"))
                continue;
            head += line.trimmed() + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        m_head = head;
    }
    // Tunnels and plain requests both pass through this check before anything is dialled.
    m_server.resolve(m_host, this, [this](const QList<QHostAddress> &addresses) { judge(addresses); });
}

void ProxyConnection::judge(const QList<QHostAddress> &addresses)
{
    if (m_closing)
        return; // the client left while the host was resolved
    if (addresses.isEmpty()) {
        refuse();
        return;
    }
    m_candidates = addresses;
    connectNext();
}

// Tries the next admitted address. It is called for the first one and again after each failure or
// timeout, until one connects or the list runs out and the request is refused.
void ProxyConnection::connectNext()
{
    if (m_closing)
        return;
    if (m_candidates.isEmpty()) {
        refuse();
        return;
    }
    const QHostAddress address = m_candidates.takeFirst();
    // Not deleted at once, because this may be running inside a signal of that very socket.
    if (m_upstream)
        m_upstream->deleteLater();
    m_upstream = new QTcpSocket(this);
    m_upstream->setReadBufferSize(kRelayWindow);
    connect(m_upstream, &QTcpSocket::connected, this, &ProxyConnection::onUpstreamConnected);
    // Lets the handlers below recognise their own attempt: a late error or timeout of a replaced
    // socket must not use up another address.
    QPointer<QTcpSocket> attempt = m_upstream;
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this, attempt] {
        // Once relaying has begun, an error is no failed attempt, and closeBoth() handles the end
        // through the disconnected signal.
        if (attempt == m_upstream && m_upstream->state() != QAbstractSocket::ConnectedState && !m_closing
            && !m_upstream->property("relaying").toBool())
            connectNext();
    });
    // Each address gets the full time: two silent addresses with the default of 15 s are given up
    // after 30 s.
    m_timer.start(int(m_server.rules().connectTimeout.count()));
    // Removes the head timeout's handler or the one of the previous attempt, so that a timeout
    // runs one handler.
    disconnect(&m_timer, nullptr, this, nullptr);
    connect(&m_timer, &QTimer::timeout, this, [this, attempt] {
        if (attempt == m_upstream)
            connectNext();
    });
    // The address that was checked, never the name again.
    m_upstream->connectToHost(address, m_port);
}

void ProxyConnection::onUpstreamConnected()
{
    m_timer.stop();
    m_upstream->setProperty("relaying", true);
    // Connected only now, since the end of a failed attempt must not close the client while
    // addresses are left.
    connect(m_upstream, &QTcpSocket::disconnected, this, &ProxyConnection::closeBoth);
    if (m_tunnel) {
        m_client->write("HTTP/1.1 200 Connection Established\r\n\r\n");
    } else {
        m_upstream->write(m_head);
        m_rewriting = true;
    }
    // Sent after the head and before the relay starts, so the client's bytes keep their order.
    if (!m_rest.isEmpty())
        m_upstream->write(std::exchange(m_rest, {}));

    connect(m_client, &QTcpSocket::readyRead, this, [this] { relay(m_client, m_upstream); });
    connect(m_upstream, &QTcpSocket::readyRead, this, [this] { relay(m_upstream, m_client); });
    // relay() stops when the receiver's queue is full; bytesWritten starts it again once there is
    // room, without waiting for new input.
    connect(m_client, &QTcpSocket::bytesWritten, this, [this] { relay(m_upstream, m_client); });
    connect(m_upstream, &QTcpSocket::bytesWritten, this, [this] { relay(m_client, m_upstream); });
    // Bytes that came in while the upstream was being connected may bring no signal of their own.
    relay(m_client, m_upstream);
    relay(m_upstream, m_client);
}

void ProxyConnection::relay(QTcpSocket *from, QTcpSocket *to)
{
    if (m_closing)
        return;
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < kRelayWindow) {
        // Reads no more than the receiver's queue has room for: with 300 KB waiting, at most 724
        // KB of the 1 MB window.
        const QByteArray bytes = from->read(kRelayWindow - to->bytesToWrite());
        if (bytes.isEmpty())
            break;
        // Response bytes are held back until their head is complete. After the final head
        // m_rewriting is false and the rest passes unchanged.
        if (from == m_upstream && m_rewriting) {
            m_response.append(bytes);
            rewriteResponseHeads();
            if (m_closing)
                return;
            continue;
        }
        to->write(bytes);
    }
}

// Tells the client, in every response head, that the connection closes after
// the response, so it never sends a request for another host on it.
void ProxyConnection::rewriteResponseHeads()
{
    // One read can hold several heads, such as "100 Continue" followed by "200 OK".
    while (m_rewriting) {
        const qsizetype end = m_response.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_response.size() > kMaxHead)
                closeBoth();
            return;
        }
        const QList<QByteArray> lines = m_response.left(end).split('\n');
        // For "HTTP/1.1 200 OK" the second part is "200". When it is missing, value() gives an
        // empty text and the head counts as the final one.
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        QByteArray head = lines.value(0).trimmed() + "\r\n";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray name = lines[i].left(lines[i].indexOf(':')).trimmed().toLower();
            if (name == "connection" || name == "proxy-connection" || name == "keep-alive")
                continue;
            head += lines[i].trimmed() + "\r\n";
        }
        // Interim (1xx) answers are followed by another head.
        const bool interim = status.value(1).startsWith('1');
        if (!interim)
            head += "Connection: close\r\nProxy-Connection: close\r\n";
        m_client->write(head + "\r\n");
        // What is left is the next head after an interim answer, or else the start of the body.
        m_response.remove(0, end + 4);
        m_rewriting = interim;
    }
    if (!m_response.isEmpty())
        m_client->write(std::exchange(m_response, {}));
}

// Ends a request that cannot be served. A CONNECT client gets the same answer whether its host was
// refused or no address could be reached.
void ProxyConnection::refuse()
{
    if (m_closing)
        return;
    // A refused tunnel gets a clear answer; a refused plain request gets none,
    // so the client reports a failed load rather than a page from the proxy.
    if (m_tunnel && m_client->state() == QAbstractSocket::ConnectedState)
        m_client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    closeBoth();
}

void ProxyConnection::closeBoth()
{
    // Closing the sockets below can emit disconnected, which leads back here.
    if (m_closing)
        return;
    m_closing = true;
    m_timer.stop();
    // What one side already sent still reaches the other.
    const bool relaying = m_upstream && m_upstream->property("relaying").toBool();
    if (relaying && m_upstream->state() == QAbstractSocket::ConnectedState && m_client->bytesAvailable())
        m_upstream->write(m_client->readAll());
    if (relaying && m_client->state() == QAbstractSocket::ConnectedState) {
        // Data received before the upstream disconnected can still be read, so the tail of a
        // response that ends by closing is delivered.
        const QByteArray rest = m_upstream->readAll();
        if (m_rewriting) {
            // A response head that is still incomplete now is not passed on.
            m_response.append(rest);
            rewriteResponseHeads();
        } else {
            m_client->write(rest);
        }
    }
    // Each socket writes what it still holds before it closes; the connection
    // goes once both are closed, or after a while in any case.
    const auto goneWhenClosed = [this] {
        if (m_client->state() == QAbstractSocket::UnconnectedState
            && (!m_upstream || m_upstream->state() == QAbstractSocket::UnconnectedState))
            deleteLater();
    };
    for (QTcpSocket *socket : {m_client, m_upstream}) {
        if (!socket)
            continue;
        // Connected before the sockets are closed, since a state can change during those very
        // calls.
        connect(socket, &QAbstractSocket::stateChanged, this, goneWhenClosed);
        // disconnectFromHost() first sends what is queued; abort() drops an attempt that is still
        // connecting.
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->disconnectFromHost();
        else
            socket->abort();
    }
    QTimer::singleShot(kHeadTimeoutMs, this, &QObject::deleteLater);
    // Both sockets may be closed already, in which case no state change would come.
    goneWhenClosed();
}

} // namespace

// Turns a failed lookup into an empty list, which the server treats as a refusal. Qt runs the
// callback in the context's thread.
CheckingProxy::HostLookup CheckingProxy::systemLookup()
{
    return [](const QString &host, QObject *context, std::function<void(QList<QHostAddress>)> done) {
        QHostInfo::lookupHost(host, context, [done = std::move(done)](const QHostInfo &info) {
            done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
        });
    };
}

CheckingProxy::CheckingProxy() : CheckingProxy(Rules{}) {}

// Each missing rule gets its default on its own, so a caller can replace the lookup and keep the
// check for public addresses.
CheckingProxy::CheckingProxy(Rules rules) : m_rules(std::move(rules))
{
    if (!m_rules.lookup)
        m_rules.lookup = systemLookup();
    if (!m_rules.admits)
        m_rules.admits = [](const QHostAddress &address) { return publicaddress::isPublicAddress(address); };
}

// Must run on a thread other than the proxy's, since the blocking call would otherwise wait for
// itself.
CheckingProxy::~CheckingProxy()
{
    if (!m_thread)
        return;
    // The server's sockets and timers belong to its thread, so it is deleted there, while the
    // event loop still runs.
    QObject *server = m_server;
    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    // A QThread must not be destroyed while it is running.
    m_thread->wait();
}

bool CheckingProxy::start()
{
    // A failed start is not tried again: the thread exists, the port stays 0 and the answer
    // remains false.
    if (m_thread)
        return m_port != 0;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("app.mirvane.proxy"));
    // Created without a parent, because Qt cannot move an object that has one to another thread.
    // It gets its own copy of the rules.
    auto *server = new ProxyServer(m_rules);
    server->moveToThread(m_thread.get());
    m_server = server;
    m_thread->start();
    quint16 port = 0;
    // Blocking until listen() is done makes the reference to the local `port` valid and the result
    // known on return.
    QMetaObject::invokeMethod(server, [server, &port] { port = server->listen(); }, Qt::BlockingQueuedConnection);
    m_port = port;
    return m_port != 0;
}

QNetworkProxy CheckingProxy::networkProxy() const
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_port);
}

} // namespace mirvane
