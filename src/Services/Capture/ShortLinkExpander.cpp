#include "Services/Capture/ShortLinkExpander.h"

#include "Models/LinkCleaner.h"
#include "Support/PublicAddress.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace mirvane {

namespace {

// Refuses every cookie, so nothing is sent and nothing is kept between hops.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// One expansion with its own network access manager, which goes away with it.
class ExpansionJob final : public QObject {
public:
    ExpansionJob(const QUrl &url, ShortLinkExpander::AddressGuard guard, const QNetworkProxy &proxy,
                 std::chrono::milliseconds timeout, ShortLinkExpander::Completion done, QObject *parent)
        : QObject(parent)
        , m_input(url)
        , m_guard(std::move(guard))
        , m_done(std::move(done))
        , m_network(new QNetworkAccessManager(this))
    {
        m_network->setCookieJar(new NoCookies(m_network));
        m_network->setProxy(proxy);
        m_network->setAutoDeleteReplies(false);
        m_timer.setSingleShot(true);
        m_timer.setInterval(timeout);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(std::nullopt); });
    }

    void start()
    {
        m_timer.start();
        requestHop(m_input);
    }

private:
    // Every hop is a request of its own, so each redirect target passes the
    // guard before anything is sent to it.
    void requestHop(const QUrl &url)
    {
        m_current = url;
        m_guard(url, m_hop, this, [this](bool allowed) {
            if (m_finished)
                return;
            if (allowed)
                send();
            else
                finish(std::nullopt);
        });
    }

    void send()
    {
        QNetworkRequest head(m_current);
        head.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        head.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        head.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        head.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        head.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        head.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

        if (m_reply)
            m_reply->deleteLater();
        m_reply = m_network->head(head);
        connect(m_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
    }

    void onFinished()
    {
        if (m_finished)
            return;
        // Only the transport decides: an error page at the end of the chain
        // still tells where the link leads.
        const QNetworkReply::NetworkError error = m_reply->error();
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool statusError
            = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
            || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
        if (!status.isValid() || (error != QNetworkReply::NoError && !statusError)) {
            finish(std::nullopt);
            return;
        }

        if (const std::optional<QUrl> target = redirectTarget(status.toInt())) {
            if (++m_hop > kMaxRedirects) {
                finish(std::nullopt);
                return;
            }
            m_timer.start();
            requestHop(*target);
            return;
        }

        if (m_current == m_input)
            finish(std::nullopt);
        else
            finish(linkcleaner::clean(m_current));
    }

    // The next address when the answer is a redirect with a usable Location.
    std::optional<QUrl> redirectTarget(int status) const
    {
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            return std::nullopt;
        const QByteArray location = m_reply->rawHeader("Location");
        if (location.isEmpty())
            return std::nullopt;
        QUrl target = m_current.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode));
        // A target without a fragment keeps the one of the address it came from.
        if (!target.hasFragment() && m_current.hasFragment())
            target.setFragment(m_current.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
        if (!target.isValid())
            return std::nullopt;
        return target;
    }

    void finish(std::optional<QUrl> result)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
        ShortLinkExpander::Completion done = std::move(m_done);
        deleteLater();
        if (done)
            done(std::move(result));
    }

    // As many hops as a browser follows before giving up.
    static constexpr int kMaxRedirects = 20;

    const QUrl m_input;
    QUrl m_current;
    ShortLinkExpander::AddressGuard m_guard;
    ShortLinkExpander::Completion m_done;
    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    int m_hop = 0;
    bool m_finished = false;
};

} // namespace

ShortLinkExpander::ShortLinkExpander(QObject *parent)
    : ShortLinkExpander(publicAddressGuard(), CheckingProxy::Rules{}, defaultTimeout, parent)
{
}

ShortLinkExpander::ShortLinkExpander(AddressGuard guard, CheckingProxy::Rules connections,
                                     std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_guard(std::move(guard))
    , m_timeout(timeout)
    , m_proxy(std::move(connections))
{
}

ShortLinkExpander::~ShortLinkExpander() = default;

ShortLinkExpander::AddressGuard ShortLinkExpander::publicAddressGuard()
{
    return [](const QUrl &url, int, QObject *context, std::function<void(bool)> done) {
        const bool allowed = publicaddress::mayRequest(url);
        QMetaObject::invokeMethod(context, [done = std::move(done), allowed] { done(allowed); },
                                  Qt::QueuedConnection);
    };
}

void ShortLinkExpander::expand(const QUrl &url, Completion done)
{
    // A user name and password in the address are the user's own: never sent.
    if (!m_proxy.start() || !url.userInfo().isEmpty()) {
        // Nothing is sent without the proxy.
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    auto *job = new ExpansionJob(url, m_guard, m_proxy.networkProxy(), m_timeout, std::move(done), this);
    job->start();
}

} // namespace mirvane
