#include "Platform/X11/WebEnginePageSnapshotter.h"

#include "Support/PublicAddress.h"

#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <mutex>

namespace mirvane {

namespace {

using publicaddress::isPublicAddress;

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Decides which requests a preview page may make. A host's verdict is kept
// for the life of the page, so each name is resolved at most once.
class RequestGuard final : public QWebEngineUrlRequestInterceptor {
public:
    explicit RequestGuard(QSet<QString> allowedForTesting) : allowedForTesting(std::move(allowedForTesting)) {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        // Inline data within the page reaches no host.
        const QString scheme = url.scheme().toLower();
        if ((scheme == u"data" || scheme == u"blob")
            && info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        if (!allows(url))
            info.block(true);
    }

    // Verdict without a lookup when one is known or needs none.
    std::optional<bool> knownVerdict(const QUrl &url)
    {
        if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty())
            return false;
        const QString host = url.host();
        if (allowedForTesting.contains(host))
            return true;
        QHostAddress literal;
        if (literal.setAddress(host))
            return isPublicAddress(literal);
        if (host == u"localhost" || host.endsWith(u".localhost"))
            return false;
        std::lock_guard guard(lock);
        if (auto it = verdicts.constFind(host); it != verdicts.constEnd())
            return *it;
        return std::nullopt;
    }

    void remember(const QString &host, bool verdict)
    {
        std::lock_guard guard(lock);
        verdicts.insert(host, verdict);
    }

    static bool verdictOf(const QHostInfo &info)
    {
        const QList<QHostAddress> addresses = info.addresses();
        if (info.error() != QHostInfo::NoError || addresses.isEmpty())
            return false;
        for (const QHostAddress &address : addresses) {
            if (!isPublicAddress(address))
                return false;
        }
        return true;
    }

    bool allows(const QUrl &url)
    {
        if (const std::optional<bool> known = knownVerdict(url))
            return *known;
        // The engine waits for the verdict, so the lookup cannot be deferred.
        // The page's own host was resolved before the load began; this only
        // happens for redirects and subresources on other hosts.
        const bool verdict = verdictOf(QHostInfo::fromName(url.host()));
        remember(url.host(), verdict);
        return verdict;
    }

private:
    const QSet<QString> allowedForTesting;
    std::mutex lock;
    QHash<QString, bool> verdicts;
};

// Navigations (the page itself and each redirect of it) are judged again
// before the engine follows them, so a redirect the request guard did not see
// is still refused.
class GuardedPage final : public QWebEnginePage {
public:
    GuardedPage(QWebEngineProfile *profile, RequestGuard *guard)
        : QWebEnginePage(profile)
        , m_guard(guard)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override { return m_guard->allows(url); }

private:
    RequestGuard *m_guard;
};

class WebEngineSnapshotPage final : public SnapshotPage {
public:
    WebEngineSnapshotPage(QSize size, const QSet<QString> &allowedForTesting)
        : profile(new QWebEngineProfile), guard(new RequestGuard(allowedForTesting))
    {
        // A profile without a storage name is off the record: nothing is
        // written to disk and nothing is shared with another page.
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setUrlRequestInterceptor(guard);

        page = new GuardedPage(profile, guard);
        page->setAudioMuted(true);
        QWebEngineSettings *settings = page->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
        settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
        settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
        settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);

        // A window of its own, far off every screen, that the window manager
        // does not manage: it never shows, takes focus or receives input.
        view = new QWebEngineView;
        view->setPage(page);
        view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                             | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        view->setAttribute(Qt::WA_ShowWithoutActivating);
        view->setGeometry(QRect(QPoint(-8000, -8000), size));

        QObject::connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            responseTimer.stop();
            if (!stopped)
                Q_EMIT loadFinished(ok);
        });
        // The address changes when the response to the page's request arrives
        // and the page is committed.
        responseTimer.setSingleShot(true);
        QObject::connect(page, &QWebEnginePage::urlChanged, &responseTimer, &QTimer::stop);
        QObject::connect(&responseTimer, &QTimer::timeout, this, [this] {
            page->triggerAction(QWebEnginePage::Stop);
            if (!stopped)
                Q_EMIT loadFinished(false);
        });
    }

    ~WebEngineSnapshotPage() override
    {
        // The page goes before its profile.
        delete view;
        delete page;
        delete profile;
        delete guard;
    }

    void load(const QUrl &url, std::chrono::milliseconds requestTimeout) override
    {
        view->show();
        responseTimer.start(requestTimeout);
        // The page's own host is checked before anything is requested, without
        // holding up the main thread; the guard then knows its verdict.
        if (const std::optional<bool> known = guard->knownVerdict(url)) {
            start(url, *known);
            return;
        }
        QHostInfo::lookupHost(url.host(), this, [this, url](const QHostInfo &info) {
            const bool verdict = RequestGuard::verdictOf(info);
            guard->remember(url.host(), verdict);
            start(url, verdict);
        });
    }

    QString title() const override
    {
        const QString text = page->title();
        // Without a <title>, the engine reports the address instead.
        const QUrl url = page->url();
        if (text == url.toString() || text == url.toString(QUrl::RemoveScheme).mid(2)
            || text == url.toDisplayString() || text == url.host() + url.path())
            return {};
        return text;
    }

    void takeSnapshot(int width, std::function<void(QImage)> done) override
    {
        QTimer::singleShot(0, this, [this, width, done = std::move(done)] {
            const QImage image = view->grab().toImage();
            if (image.isNull()) {
                done(QImage());
                return;
            }
            done(image.scaledToWidth(width, Qt::SmoothTransformation));
        });
    }

    void stop() override
    {
        stopped = true;
        responseTimer.stop();
        page->triggerAction(QWebEnginePage::Stop);
        view->hide();
    }

private:
    void start(const QUrl &url, bool allowed)
    {
        if (stopped)
            return;
        if (!allowed) {
            QTimer::singleShot(0, this, [this] {
                if (!stopped)
                    Q_EMIT loadFinished(false);
            });
            return;
        }
        page->load(url);
    }

    QWebEngineProfile *profile;
    RequestGuard *guard;
    QWebEnginePage *page = nullptr;
    QWebEngineView *view = nullptr;
    QTimer responseTimer;
    bool stopped = false;
};

} // namespace

std::unique_ptr<SnapshotPage> WebEnginePageSnapshotter::createPage(QSize size)
{
    return std::make_unique<WebEngineSnapshotPage>(size, hostsAllowedForTesting);
}

void WebEnginePageSnapshotter::allowHostForTesting(const QString &host)
{
    hostsAllowedForTesting.insert(host);
}

} // namespace mirvane
