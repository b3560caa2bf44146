#pragma once

#include "Platform/PageSnapshotter.h"

#include <QList>
#include <QPointer>
#include <QUrl>

namespace mirvane {

// A page the test drives by hand: it finishes or fails when told, and answers
// snapshots with a fixed picture.
class FakeSnapshotPage final : public SnapshotPage {
public:
    explicit FakeSnapshotPage(QSize size) : size(size) {}

    void load(const QUrl &url, std::chrono::milliseconds timeout) override
    {
        loadedURL = url;
        requestTimeout = timeout;
    }
    QString title() const override { return pageTitle; }
    void takeSnapshot(int width, std::function<void(QImage)> done) override;
    void stop() override { stopped = true; }

    // Test controls.
    void finishLoading(bool ok) { Q_EMIT loadFinished(ok); }

    QSize size;
    QUrl loadedURL;
    std::chrono::milliseconds requestTimeout{0};
    QString pageTitle;
    QImage picture; // null: the snapshot fails
    int snapshotsTaken = 0;
    int requestedWidth = 0;
    bool stopped = false;
};

class FakePageSnapshotter final : public PageSnapshotter {
public:
    std::unique_ptr<SnapshotPage> createPage(QSize size) override;

    // Every page made, in order (null once destroyed).
    QList<QPointer<FakeSnapshotPage>> pages;
    // Title and picture each new page starts with.
    QString nextTitle;
    QImage nextPicture;
};

} // namespace mirvane
