#include "SnapshotHelper/WebEnginePage.h"

#include "SnapshotHelper/AddressRules.h"
#include "Support/PublicAddress.h"

#include <QPixmap>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace mirvane::snapshothelper {

// Decides at once, without a lookup, which requests a preview page may make:
// http and https only, and no address literal or name that is known not to be
// public. Everything else goes on to the checking proxy.
class RequestGuard final : public QWebEngineUrlRequestInterceptor {
public:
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

    static bool allows(const QUrl &url) { return publicaddress::mayRequest(url, admitsAddress); }
};

namespace {

// Navigations (the page itself and each redirect of it) are judged again
// before the engine follows them.
class GuardedPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        return RequestGuard::allows(url);
    }
};

} // namespace

WebEnginePage::WebEnginePage(QSize size, QObject *parent)
    : QObject(parent), m_profile(new QWebEngineProfile), m_guard(new RequestGuard)
{
    // A profile without a storage name is off the record: nothing is written
    // to disk and nothing is shared with another page.
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setUrlRequestInterceptor(m_guard);

    m_page = new GuardedPage(m_profile);
    m_page->setAudioMuted(true);
    QWebEngineSettings *settings = m_page->settings();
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

    // A window of its own, far off every screen, never taking focus or input.
    m_view = new QWebEngineView;
    m_view->setPage(m_page);
    m_view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                           | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    m_view->setAttribute(Qt::WA_ShowWithoutActivating);
    m_view->setGeometry(QRect(QPoint(-8000, -8000), size));

    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_responseTimer.stop();
        m_loading = false;
        if (!m_stopped)
            Q_EMIT loadFinished(ok);
    });
    connect(m_page, &QWebEnginePage::titleChanged, this, [this] {
        if (!m_stopped)
            Q_EMIT titleChanged(title());
    });
    // A renderer that crashed or was killed ends the load.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        m_responseTimer.stop();
        if (m_loading && !m_stopped) {
            m_loading = false;
            Q_EMIT loadFinished(false);
        }
    });
    // The address changes when the response to the page's request arrives
    // and the page is committed.
    m_responseTimer.setSingleShot(true);
    connect(m_page, &QWebEnginePage::urlChanged, &m_responseTimer, &QTimer::stop);
    connect(&m_responseTimer, &QTimer::timeout, this, [this] {
        m_page->triggerAction(QWebEnginePage::Stop);
        m_loading = false;
        if (!m_stopped)
            Q_EMIT loadFinished(false);
    });
}

WebEnginePage::~WebEnginePage()
{
    // The page goes before its profile.
    delete m_view;
    delete m_page;
    delete m_profile;
    delete m_guard;
}

void WebEnginePage::load(const QUrl &url, std::chrono::milliseconds requestTimeout)
{
    m_view->show();
    if (!RequestGuard::allows(url)) {
        QTimer::singleShot(0, this, [this] {
            if (!m_stopped)
                Q_EMIT loadFinished(false);
        });
        return;
    }
    m_loading = true;
    m_responseTimer.start(requestTimeout);
    m_page->load(url);
}

QString WebEnginePage::title() const
{
    const QString text = m_page->title();
    // Without a <title>, the engine reports the address instead.
    const QUrl url = m_page->url();
    if (text == url.toString() || text == url.toString(QUrl::RemoveScheme).mid(2) || text == url.toDisplayString()
        || text == url.host() + url.path())
        return {};
    return text;
}

void WebEnginePage::takeSnapshot(int width, std::function<void(QImage)> done)
{
    QTimer::singleShot(0, this, [this, width, done = std::move(done)] {
        const QImage image = m_view->grab().toImage();
        if (image.isNull()) {
            done(QImage());
            return;
        }
        done(image.scaledToWidth(width, Qt::SmoothTransformation));
    });
}

void WebEnginePage::stop()
{
    m_stopped = true;
    m_responseTimer.stop();
    m_page->triggerAction(QWebEnginePage::Stop);
    m_view->hide();
}

} // namespace mirvane::snapshothelper
