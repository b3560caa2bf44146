#pragma once

#include "Services/Capture/SnapshotJob.h"

#include <QObject>
#include <QUrl>

#include <functional>

namespace mirvane {

// Captures link previews, each with a fresh SnapshotJob that is released once
// its result is delivered.
class LinkSnapshotter {
public:
    // `pages` must outlive the snapshotter.
    explicit LinkSnapshotter(PageSnapshotter &pages, SnapshotTiming timing = {});

    // Captures the page; `completion` runs once on the main thread, unless
    // `context` is destroyed first.
    void capture(const QUrl &url, QObject *context, SnapshotJob::Completion completion);

private:
    PageSnapshotter &pages;
    SnapshotTiming timing;
};

} // namespace mirvane
