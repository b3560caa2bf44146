#pragma once

#include "Support/CheckingProxy.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace mirvane {

// Expands a short link: a HEAD request without cookies, cache or stored
// credentials, its redirects followed hop by hop (at most 20), and the final
// address returned without tracking parameters. No body is fetched.
//
// Every address the request is about to reach, the first one and each
// redirect target, goes through an address guard first; the default guard
// admits http and https addresses that are not plainly this computer or the
// local network. Every request then leaves through a checking proxy that
// resolves the host once, refuses it unless all its addresses are public, and
// connects to the address it checked, so a copied link cannot make the program
// probe this computer or the local network, not even through a name that
// answers differently to a second lookup.
class ShortLinkExpander : public QObject {
    Q_OBJECT

public:
    // Answers through `done`, on `context`'s thread, whether a request to `url`
    // may be sent. `hop` is 0 for the link itself, then 1, 2, … for redirects.
    using AddressGuard
        = std::function<void(const QUrl &url, int hop, QObject *context, std::function<void(bool)> done)>;
    using Completion = std::function<void(std::optional<QUrl>)>;

    static constexpr std::chrono::milliseconds defaultTimeout{6000};

    explicit ShortLinkExpander(QObject *parent = nullptr);
    // `connections` decides where the proxy may connect (tests). The timeout
    // applies to each request of the chain: the first and every redirect.
    ShortLinkExpander(AddressGuard guard, CheckingProxy::Rules connections, std::chrono::milliseconds timeout,
                      QObject *parent = nullptr);
    ~ShortLinkExpander() override;

    // The guard used by default: http or https, and no address literal that
    // is not public nor a name of this computer.
    static AddressGuard publicAddressGuard();

    // Starts one expansion. `done` runs once, on this object's thread, with the
    // cleaned final address, or nothing when the link did not redirect, an
    // address was refused, or the request failed or timed out. It is not called
    // when the expander is destroyed first.
    void expand(const QUrl &url, Completion done);

private:
    AddressGuard m_guard;
    std::chrono::milliseconds m_timeout;
    // Started with the first expansion.
    CheckingProxy m_proxy;
};

} // namespace mirvane
