/*
 * Follows a short link's redirects with HEAD requests and reports the cleaned final address, or
 * nothing. Each expansion is a job of its own, which asks the address guard about the input and
 * then about each redirect target before any request goes there. The guard answers through a
 * callback, so an answer may come after the job has ended. Success, refusal, failure and timeout
 * all meet in finish(), which reports once and schedules the job's deletion.
 */
#include "Services/ShortLinkExpander.h"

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
    ExpansionJob(const QUrl &url, ShortLinkExpander::AddressGuard guard, std::chrono::milliseconds timeout,
                 ShortLinkExpander::Completion done, QObject *parent)
        : QObject(parent)
        , m_input(url)
        , m_guard(std::move(guard))
        , m_done(std::move(done))
        , m_network(new QNetworkAccessManager(this))
    {
        // The manager takes ownership of the jar.
        m_network->setCookieJar(new NoCookies(m_network));
        m_network->setAutoDeleteReplies(false);
        m_timer.setSingleShot(true);
        m_timer.setInterval(timeout);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(std::nullopt); });
    }

    void start()
    {
        m_timer.start();
        // Hop 0 is the link itself; redirect targets count from 1. The timer is already running,
        // so a guard that never answers ends in a timeout.
        m_guard(m_input, 0, this, [this](bool allowed) {
            if (m_finished)
                return;
            if (allowed)
                send();
            else
                finish(std::nullopt);
        });
    }

private:
    void send()
    {
        QNetworkRequest request(m_input);
        // Under this policy Qt holds each redirect until redirectAllowed is emitted, which gives
        // the guard time to answer.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setTransferTimeout(0); // the job's own timer covers lookups as well

        // HEAD asks for the headers alone, which are enough to follow the chain without
        // downloading the page.
        m_reply = m_network->head(request);
        connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl &target) { onRedirect(target); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
    }

    void onRedirect(const QUrl &target)
    {
        ++m_hop;
        // Each hop gets the full interval again, so a chain of two redirects may take up to three
        // intervals in all.
        m_timer.start();
        const QPointer<QNetworkReply> reply = m_reply;
        m_guard(target, m_hop, this, [this, reply](bool allowed) {
            if (m_finished || !reply)
                return;
            if (allowed)
                Q_EMIT reply->redirectAllowed();
            else
                finish(std::nullopt);
        });
    }

    void onFinished()
    {
        if (m_finished)
            return;
        // Only the transport decides: an error page at the end of the chain
        // still tells where the link leads.
        const QNetworkReply::NetworkError error = m_reply->error();
        const bool httpAnswered = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // Qt reports HTTP statuses as errors too: a 404 falls in the first range and a 503 in the
        // second, and both are accepted. A connection closed early falls in neither and fails.
        const bool statusError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
            || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
        if (!httpAnswered || (error != QNetworkReply::NoError && !statusError)) {
            finish(std::nullopt);
            return;
        }
        const QUrl final = m_reply->url();
        // An address equal to the input means nothing was expanded. The comparison comes before
        // cleaning, so a link that would merely lose parameters is not reported as expanded.
        if (!final.isValid() || final == m_input)
            finish(std::nullopt);
        else
            finish(linkcleaner::clean(final));
    }

    void finish(std::optional<QUrl> result)
    {
        if (m_finished)
            return;
        // Set before anything else: a late guard answer, or a second call, then finds the job
        // ended and does nothing.
        m_finished = true;
        m_timer.stop();
        if (m_reply) {
            // abort() emits finished() at once, so the connections are cut first.
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
        ShortLinkExpander::Completion done = std::move(m_done);
        // Deferred because finish() can be running inside a signal of the job's own timer or
        // reply.
        deleteLater();
        if (done)
            done(std::move(result));
    }

    const QUrl m_input;
    ShortLinkExpander::AddressGuard m_guard;
    ShortLinkExpander::Completion m_done;
    QNetworkAccessManager *m_network;
    // Null until the guard has let the first request go, so finish() must allow for having no
    // reply.
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    int m_hop = 0;
    bool m_finished = false;
};

} // namespace

ShortLinkExpander::ShortLinkExpander(QObject *parent)
    : ShortLinkExpander(publicAddressGuard(), defaultTimeout, parent)
{
}

ShortLinkExpander::ShortLinkExpander(AddressGuard guard, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_guard(std::move(guard))
    , m_timeout(timeout)
{
}

ShortLinkExpander::~ShortLinkExpander() = default;

ShortLinkExpander::AddressGuard ShortLinkExpander::publicAddressGuard()
{
    return [](const QUrl &url, int, QObject *context, std::function<void(bool)> done) {
        publicaddress::checkUrlIsPublic(url, context, std::move(done));
    };
}

void ShortLinkExpander::expand(const QUrl &url, Completion done)
{
    // The job is a child of the expander: destroying the expander drops unfinished jobs without
    // running their completions.
    auto *job = new ExpansionJob(url, m_guard, m_timeout, std::move(done), this);
    job->start();
}

} // namespace mirvane
