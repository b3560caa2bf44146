/*
 * Decodes scaled-down images on a pool of two threads and keeps them in a cache limited by bytes.
 * lookup() only reports what is known; load() joins a running decode or starts one, and the worker
 * posts its result back to the cache's thread, where finish() calls the waiters and emits
 * loaded(). Workers share the images and the latest-key map under the mutex. The in-flight and
 * failed sets have no lock, so lookup(), load() and forgetFailures() belong on the cache's thread.
 */
#include "Views/Shared/ThumbnailCache.h"

#include "Support/ImageLimits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace mirvane {

ThumbnailCache::ThumbnailCache(qint64 byteBudget, QObject *parent)
    : QObject(parent)
    , m_budget(byteBudget)
{
    m_images.setMaxCost(qsizetype(std::min<qint64>(byteBudget, std::numeric_limits<qsizetype>::max())));
    m_pool.setMaxThreadCount(2);
    m_pool.setObjectName(QStringLiteral("app.mirvane.thumbnails"));
}

ThumbnailCache::~ThumbnailCache()
{
    // Jobs use the cache's members: let them finish before those go.
    m_pool.clear();
    // Waits for the jobs already running; clear() has dropped those not yet started. Results still
    // queued for this object are discarded by Qt, so their waiters are not called.
    m_pool.waitForDone();
}

ThumbnailCache &ThumbnailCache::shared()
{
    // The parent is qApp, so the first call must come from the application's thread. Once the
    // application has deleted the cache, the QPointer is null again.
    static QPointer<ThumbnailCache> cache;
    if (!cache)
        cache = new ThumbnailCache(kDefaultByteBudget, qApp);
    return *cache;
}

QString ThumbnailCache::slotKey(const QString &path, int maxPixel)
{
    // Names a request, such as "/a/b.png#256", whatever the file's present contents; the key of a
    // stored image adds the file's time and size.
    return path + QLatin1Char('#') + QString::number(maxPixel);
}

ThumbnailCache::Lookup ThumbnailCache::lookup(const QString &path, int maxPixel) const
{
    const QString slot = slotKey(path, maxPixel);
    Lookup result;
    {
        QMutexLocker lock(&m_mutex);
        const auto latest = m_latest.constFind(slot);
        if (latest != m_latest.constEnd()) {
            // The image may have been evicted while its key is still listed, so a null here is
            // normal. The disk is not consulted: a changed file shows its earlier image until
            // load() runs again.
            if (const QImage *image = m_images.object(*latest)) {
                result.state = State::ready;
                result.image = *image;
            }
        }
    }
    if (result.state == State::ready)
        return result;
    if (m_inFlight.contains(slot))
        result.state = State::loading;
    else if (m_failed.contains(slot))
        result.state = State::failed;
    return result;
}

void ThumbnailCache::load(
    const QString &path, int maxPixel, QObject *receiver, Callback done, bool retryFailed)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QString slot = slotKey(path, maxPixel);
    // The flag tells a call made without a receiver, which is always answered, from one whose
    // receiver has since been destroyed; the pointer is null in both.
    Waiter waiter { receiver, receiver != nullptr, std::move(done) };
    if (m_failed.contains(slot) && !retryFailed && !m_inFlight.contains(slot)) {
        // The answer is queued, as it is for a real load, so the callback does not run inside
        // load() itself.
        QMetaObject::invokeMethod(
            this,
            [waiter] {
                if (!waiter.guarded || waiter.receiver)
                    waiter.done(QImage());
            },
            Qt::QueuedConnection);
        return;
    }
    if (retryFailed)
        m_failed.remove(slot);
    auto flight = m_inFlight.find(slot);
    if (flight != m_inFlight.end()) {
        // Painters ask on every paint while the load runs: a receiver
        // already waiting is told once.
        const bool waiting = receiver && std::any_of(flight->cbegin(), flight->cend(), [receiver](const Waiter &w) {
            return w.guarded && w.receiver == receiver;
        });
        if (!waiting)
            flight->append(std::move(waiter));
        return;
    }
    // Registered before the job starts, so a further request for the slot joins this one instead
    // of decoding twice.
    m_inFlight.insert(slot, { std::move(waiter) });
    m_pool.start([this, slot, path, maxPixel] {
        QFileInfo info(path);
        QImage image;
        if (info.isFile()) {
            // A file that was rewritten gets another time or size, so it misses here and is
            // decoded again; the old image stays until it is evicted.
            const QString full = slot + QLatin1Char('#')
                + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('#')
                + QString::number(info.size());
            bool hit = false;
            {
                QMutexLocker lock(&m_mutex);
                if (const QImage *cached = m_images.object(full)) {
                    image = *cached;
                    hit = true;
                    m_latest.insert(slot, full);
                }
            }
            if (!hit) {
                // Decoded without holding the lock, so a lookup() during painting does not wait
                // for it.
                image = downsample(path, maxPixel);
                m_decodes.fetch_add(1);
                if (!image.isNull()) {
                    QMutexLocker lock(&m_mutex);
                    // An image over the whole budget is delivered but not kept.
                    if (m_images.insert(full, new QImage(image), qsizetype(image.sizeInBytes())))
                        m_latest.insert(slot, full);
                    else
                        m_latest.remove(slot);
                }
            }
        }
        QMetaObject::invokeMethod(
            this, [this, slot, path, maxPixel, image] { finish(slot, path, maxPixel, image); },
            Qt::QueuedConnection);
    });
}

void ThumbnailCache::finish(const QString &slot, const QString &path, int maxPixel, const QImage &image)
{
    // A path that is not a regular file arrives here as a null image too and counts as failed
    // until a retry succeeds or forgetFailures() is called.
    if (image.isNull())
        m_failed.insert(slot);
    else
        m_failed.remove(slot);
    // The list is taken out before the callbacks run, so one that calls load() for the same slot
    // starts a new flight instead of changing the list being walked.
    const QList<Waiter> waiters = m_inFlight.take(slot);
    for (const Waiter &waiter : waiters) {
        if (!waiter.guarded || waiter.receiver)
            waiter.done(image);
    }
    Q_EMIT loaded(path, maxPixel);
}

void ThumbnailCache::forgetFailures(const QString &path)
{
    // The '#' ends the path, so forgetting "/a/b" leaves "/a/bc#64" alone while covering each
    // pixel size of "/a/b".
    const QString prefix = path + QLatin1Char('#');
    m_failed.removeIf([&](const QString &slot) { return slot.startsWith(prefix); });
}

QImage ThumbnailCache::downsample(const QString &path, int maxPixel)
{
    raiseImageAllocationLimit();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    // Only shrinks: with a limit of 256, 4000 × 3000 becomes 256 × 192, and a smaller image keeps
    // its size. The longer side is the same before and after a quarter turn, so the limit also
    // holds for rotated photos.
    if (maxPixel > 0 && source.isValid() && std::max(source.width(), source.height()) > maxPixel) {
        // Decoders that can (JPEG) decode straight at the reduced size.
        reader.setScaledSize(source.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio));
        // Qt's JPEG reader scales in the DCT (reading an eighth of the
        // pixels) only below quality 50; above it decodes whole and then
        // scales. The result is smooth-scaled to the exact size either way.
        reader.setQuality(49);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Catches images whose size was not known before decoding.
    if (maxPixel > 0 && std::max(image.width(), image.height()) > maxPixel)
        image = image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The formats the raster painter draws without converting.
    return image.convertToFormat(
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

qint64 ThumbnailCache::cachedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_images.totalCost();
}

int ThumbnailCache::cachedCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_images.count());
}

// ---------------------------------------------------------------- image info

std::optional<ImageInfo> ImageInfo::read(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    // Asks for the stored dimensions, before any rotation, without decoding the pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    const QFileInfo file(path);
    return ImageInfo { size.width(), size.height(), file.exists() ? file.size() : 0 };
}

void ImageInfo::load(
    const QString &path, QObject *receiver, std::function<void(std::optional<ImageInfo>)> done)
{
    ThumbnailCache &cache = ThumbnailCache::shared();
    // Unlike ThumbnailCache::load(), a null receiver means done is not called at all.
    QPointer<QObject> guard(receiver);
    // Capturing the cache by reference is sound because its destructor waits for running jobs.
    cache.pool().start([&cache, path, guard, done = std::move(done)] {
        const std::optional<ImageInfo> info = read(path);
        QMetaObject::invokeMethod(
            &cache,
            [guard, done, info] {
                if (guard)
                    done(info);
            },
            Qt::QueuedConnection);
    });
}

QString ImageInfo::formattedBytes() const
{
    // SI units count in thousands: 1500000 bytes read as 1.5 MB, with the system locale's decimal
    // sign.
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace mirvane
