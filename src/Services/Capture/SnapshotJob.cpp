/*
 * Drives one page through load, settling and capture, then hands the outcome to a stored callback.
 * The load signal and two single-shot timers lead into finish(), where the stored callback doubles
 * as the mark that the job is still open. Both endings post the callback through the event queue,
 * so it does not run inside capture() or a page signal, and the page is stopped before the
 * callback runs.
 */
#include "Services/Capture/SnapshotJob.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>

namespace mirvane {

SnapshotJob::SnapshotJob(PageSnapshotter &snapshotter, SnapshotTiming timing, QObject *parent)
    : QObject(parent), page(snapshotter.createPage(pageSize)), timing(timing)
{
    watchdog.setSingleShot(true);
    settle.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [this] { finish(true); });
    connect(&settle, &QTimer::timeout, this, [this] { finish(true); });
    connect(page.get(), &SnapshotPage::loadFinished, this, [this](bool ok) {
        if (ok)
            settle.start(this->timing.settleDelay);
        else
            finish(false);
    });
}

SnapshotJob::~SnapshotJob()
{
    teardown();
}

void SnapshotJob::capture(const QUrl &url, Completion completion)
{
    continuation = std::move(completion);
    watchdog.start(timing.watchdog);
    page->load(url, timing.requestTimeout);
}

void SnapshotJob::finish(bool takeSnapshot)
{
    if (!continuation)
        return;
    Completion done = std::move(continuation);
    // A moved-from std::function is in an unspecified state, so it is emptied by hand for the test
    // above to hold. With the default times, a load finishing at 27.5 s would settle at 29 s; the
    // watchdog at 28 s takes the picture instead.
    continuation = nullptr;
    watchdog.stop();
    settle.stop();

    const QString pageTitle = page->title();
    std::optional<QString> title;
    if (!pageTitle.isEmpty())
        title = pageTitle;

    if (!takeSnapshot) {
        teardown();
        // Reported later, like every other ending.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), title] { done(LinkSnapshot{title, std::nullopt}); },
            Qt::QueuedConnection);
        return;
    }

    QPointer<SnapshotJob> self(this);
    page->takeSnapshot(snapshotWidth, [self, done = std::move(done), title](const QImage &image) {
        std::optional<QByteArray> jpeg = jpegData(image);
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, done, title, jpeg = std::move(jpeg)] {
                if (!self)
                    return;
                self->teardown();
                done(LinkSnapshot{title, jpeg});
            },
            Qt::QueuedConnection);
    });
}

void SnapshotJob::teardown()
{
    watchdog.stop();
    settle.stop();
    if (page) {
        // Cut the signals before stopping, so a loadFinished raised by the stop cannot start the
        // settle timer again.
        disconnect(page.get(), nullptr, this, nullptr);
        page->stop();
    }
}

std::optional<QByteArray> SnapshotJob::jpegData(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    // JPEG has no alpha: flatten onto white rather than black.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        // With a ratio of 2, a 1920 pixel wide image drawn on a canvas of ratio 1 would fill only
        // 960 pixels of it.
        opaque.setDevicePixelRatio(image.devicePixelRatio());
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    if (!writer.write(opaque.convertToFormat(QImage::Format_RGB32)) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace mirvane
