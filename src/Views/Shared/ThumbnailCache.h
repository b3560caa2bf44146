#pragma once

// Downsampled images of files (image clips, page snapshots, listed image
// files), decoded off the main thread and kept in memory.
//
// Entries are keyed by path, target size, modification time and file size, so
// a file rewritten in place (a refreshed page snapshot) is read again. The
// cache is bounded by the bytes of its decoded pixels. A failed load is
// remembered, so a broken file is not decoded on every repaint; asking again
// with retryFailed (a card shown again) clears that memory.
//
// Use from the thread that owns the cache (the GUI thread); decoding runs in
// the cache's own pool of two threads and results come back to the owner
// thread with a queued call that is dropped when the requester is gone.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <optional>

namespace mirvane {

class ThumbnailCache final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultByteBudget = 200LL * 1024 * 1024;

    explicit ThumbnailCache(qint64 byteBudget = kDefaultByteBudget, QObject *parent = nullptr);
    ~ThumbnailCache() override;

    // The application's cache; made on first use, on the GUI thread.
    static ThumbnailCache &shared();

    enum class State { absent, loading, ready, failed };
    struct Lookup {
        State state = State::absent;
        QImage image; // set when ready
    };
    // What is known now of path at maxPixel, without touching the disk: the
    // last image delivered for it (while it stays in the cache), a load in
    // progress, or a remembered failure.
    Lookup lookup(const QString &path, int maxPixel) const;

    // A null image means the file could not be read as an image.
    using Callback = std::function<void(const QImage &image)>;
    // Checks the file in the pool and delivers the cached image when the file
    // is unchanged, else decodes it once for every concurrent request of the
    // same path and size. With a remembered failure and !retryFailed, delivers
    // the failure again without reading anything. `done` runs on the owner
    // thread only while `receiver` exists (receiver may be null: always runs);
    // a receiver already waiting on the same load is not added again.
    void load(const QString &path, int maxPixel, QObject *receiver, Callback done, bool retryFailed = false);
    // Forgets remembered failures of every size of path.
    void forgetFailures(const QString &path);

    // Reads path as an image whose longer side is at most maxPixel (never
    // enlarged), upright per its orientation tag. Null on failure. Any thread.
    static QImage downsample(const QString &path, int maxPixel);

    qint64 byteBudget() const { return m_budget; }
    qint64 cachedBytes() const;
    int cachedCount() const;
    // Files decoded since the cache was made (tests and statistics).
    int decodeCount() const { return m_decodes.load(); }
    // The pool the cache decodes in; image and file facts are read there too.
    QThreadPool &pool() { return m_pool; }

Q_SIGNALS:
    // After a load of path at maxPixel finished (image or failure).
    void loaded(const QString &path, int maxPixel);

private:
    struct Waiter {
        QPointer<QObject> receiver;
        bool guarded = false;
        Callback done;
    };
    static QString slotKey(const QString &path, int maxPixel);
    void finish(const QString &slot, const QString &path, int maxPixel, const QImage &image);

    const qint64 m_budget;
    mutable QMutex m_mutex; // guards m_images and m_latest (touched by the pool)
    mutable QCache<QString, QImage> m_images; // full key (path, size, mtime, bytes) -> image
    QHash<QString, QString> m_latest; // slot (path#size) -> full key last stored
    QHash<QString, QList<Waiter>> m_inFlight; // slot -> requests waiting (owner thread)
    QSet<QString> m_failed; // slots whose last load failed (owner thread)
    std::atomic<int> m_decodes { 0 };
    QThreadPool m_pool;
};

// The pixel size and byte size of an image file.
struct ImageInfo {
    int width = 0;
    int height = 0;
    qint64 bytes = 0;

    bool operator==(const ImageInfo &) const = default;

    // Nothing when the file is no readable image; bytes 0 when its size
    // cannot be read. Reads only the header. Any thread.
    static std::optional<ImageInfo> read(const QString &path);
    // read() in the shared cache's pool; done runs on the GUI thread while receiver exists.
    static void load(
        const QString &path, QObject *receiver, std::function<void(std::optional<ImageInfo>)> done);
    // "2.4 MB": the byte count in decimal units.
    QString formattedBytes() const;
};

} // namespace mirvane
