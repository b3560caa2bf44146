#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace mirvane {

// One web page rendered off screen, never shown on a display and never taking
// focus. Lives on the main thread.
class SnapshotPage : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SnapshotPage() override = default;

    // Starts loading the page, bypassing any cache. Ends with one
    // loadFinished(); a refused or failed load reports false, and so does a
    // load that has had no response within `requestTimeout`.
    virtual void load(const QUrl &url, std::chrono::milliseconds requestTimeout) = 0;
    // The page's own title; empty when it has none.
    virtual QString title() const = 0;
    // A picture of the page's first screen scaled to `width`, handed to `done`
    // later on the main thread (never from within this call); a null image when
    // none could be taken.
    virtual void takeSnapshot(int width, std::function<void(QImage)> done) = 0;
    // Stops loading and takes the page off screen; nothing is reported after.
    virtual void stop() = 0;

Q_SIGNALS:
    void loadFinished(bool ok);
};

// Makes the pages link previews are captured from.
class PageSnapshotter {
public:
    virtual ~PageSnapshotter() = default;
    // A fresh page of the given size in CSS pixels, sharing nothing (cookies,
    // cache, storage) with any other page.
    virtual std::unique_ptr<SnapshotPage> createPage(QSize size) = 0;
};

} // namespace mirvane
