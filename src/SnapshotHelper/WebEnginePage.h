#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace mirvane::snapshothelper {

class RequestGuard;

// One page rendered off screen by QtWebEngine for a link preview. It has an
// off-the-record profile of its own (no disk cache, no cookies kept, nothing
// shared) and a request guard that lets only http and https requests through,
// and refuses at once address literals that are not public and names of this
// computer, for the page, every redirect and every subresource. Names are
// resolved and checked by the helper's checking proxy, which every request
// goes through, without holding up the page.
class WebEnginePage final : public QObject {
    Q_OBJECT

public:
    explicit WebEnginePage(QSize size, QObject *parent = nullptr);
    ~WebEnginePage() override;

    // Starts loading, bypassing any cache. Ends with one loadFinished(); a
    // refused or failed load reports false, and so does a load without a
    // response within `requestTimeout`.
    void load(const QUrl &url, std::chrono::milliseconds requestTimeout);
    // The page's own title; empty when it has none.
    QString title() const;
    // The page's first screen scaled to `width`, later; null when none.
    void takeSnapshot(int width, std::function<void(QImage)> done);
    // Stops loading; nothing is reported after.
    void stop();

Q_SIGNALS:
    void loadFinished(bool ok);
    void titleChanged(const QString &title);

private:
    QWebEngineProfile *m_profile;
    RequestGuard *m_guard;
    QWebEnginePage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    QTimer m_responseTimer;
    bool m_stopped = false;
    bool m_loading = false;
};

} // namespace mirvane::snapshothelper
