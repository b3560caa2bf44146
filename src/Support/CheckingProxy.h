#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace mirvane {

// An HTTP proxy on 127.0.0.1 (CONNECT tunnels and plain-HTTP requests) through
// which every request made on a copied link's behalf leaves this computer. It
// resolves each host itself, refuses the host unless every address it has is
// admitted (public, by default), and connects to the very address it checked.
// A name that answers a public address to one lookup and this computer or the
// local network to the next can therefore never be reached through a second
// lookup: the client never looks anything up.
//
// Lookups are asynchronous; the proxy, its lookups and the bytes it relays run
// on a thread of its own.
//
// Written by hand: no packaged library offers a forwarding proxy with a hook
// between name resolution and connection.
class CheckingProxy {
public:
    // Answers, on `context`'s thread, the addresses of a host name (empty when
    // the lookup failed). The answer is dropped when `context` goes first.
    using HostLookup
        = std::function<void(const QString &host, QObject *context, std::function<void(QList<QHostAddress>)> done)>;

    struct Rules {
        // Default: the system resolver.
        HostLookup lookup;
        // Whether an address may be connected to. Default: a public address.
        std::function<bool(const QHostAddress &)> admits;
        std::chrono::milliseconds connectTimeout{15000};
    };

    static HostLookup systemLookup();

    CheckingProxy();
    explicit CheckingProxy(Rules rules);
    ~CheckingProxy();

    // Starts listening on a free port of 127.0.0.1; false when that failed.
    // Further calls only answer whether it runs.
    bool start();
    quint16 port() const { return m_port; }
    // The proxy for a QNetworkAccessManager or the web engine.
    QNetworkProxy networkProxy() const;

private:
    Rules m_rules;
    std::unique_ptr<QThread> m_thread;
    QObject *m_server = nullptr; // lives on m_thread
    quint16 m_port = 0;
};

} // namespace mirvane
