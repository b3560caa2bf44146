#pragma once

#include "Platform/PageSnapshotter.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mirvane {

// What a page preview captured: the page title and a JPEG of its first screen.
struct LinkSnapshot {
    std::optional<QString> title;
    std::optional<QByteArray> imageData;

    bool operator==(const LinkSnapshot &) const = default;
};

// How long a capture waits.
struct SnapshotTiming {
    // A load that has had no response by then fails.
    std::chrono::milliseconds requestTimeout{20000};
    // After the page finished loading, for late layout and images.
    std::chrono::milliseconds settleDelay{1500};
    // After the load started: a page still loading is captured as it is.
    std::chrono::milliseconds watchdog{28000};
};

// Loads one page off screen and captures it once: after it finished loading
// and settled, or when the watchdog fires, or (without a picture) when the
// load fails. Only the first of these counts. Main thread only.
class SnapshotJob : public QObject {
    Q_OBJECT

public:
    // The page size, and the part of the page that is captured.
    static constexpr QSize pageSize{1280, 800};
    // The width the capture is scaled to.
    static constexpr int snapshotWidth = 960;
    // JPEG quality of the stored picture (0-100).
    static constexpr int jpegQuality = 82;

    using Completion = std::function<void(LinkSnapshot)>;

    explicit SnapshotJob(PageSnapshotter &snapshotter, SnapshotTiming timing = {}, QObject *parent = nullptr);
    ~SnapshotJob() override;

    // Loads the page; `completion` is called exactly once, later, on the main
    // thread. Call once per job.
    void capture(const QUrl &url, Completion completion);

    // The picture as JPEG at jpegQuality; nothing for a null image or when
    // encoding fails.
    static std::optional<QByteArray> jpegData(const QImage &image);

private:
    void finish(bool takeSnapshot);
    void teardown();

    std::unique_ptr<SnapshotPage> page;
    Completion continuation;
    SnapshotTiming timing;
    QTimer watchdog;
    QTimer settle;
};

} // namespace mirvane
