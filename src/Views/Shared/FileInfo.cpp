/*
 * Reads display facts about paths from disk and the MIME database, and caches them per path for
 * the GUI. FileFacts::read() gathers the plain functions' answers into one value on a pool thread;
 * FileFactsCache::load() then queues the result back to the GUI thread, which stores it, calls the
 * waiters and emits loaded(). Both hashes are touched on the GUI thread alone, so they need no
 * lock.
 */
#include "Views/Shared/FileInfo.h"

#include "Support/Text.h"
#include "Views/Shared/ThumbnailCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QThreadPool>

#include <algorithm>

namespace mirvane {

namespace FileInfo {

bool isImage(const QString &path)
{
    if (QFileInfo(path).suffix().isEmpty())
        return false;
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The inherits() test also rejects types derived from PDF, which a comparison of names would
    // miss.
    return type.isValid() && !type.isDefault() && type.name().startsWith(QLatin1String("image/"))
        && !type.inherits(QStringLiteral("application/pdf"));
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

QString sizeLabel(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        // Counts direct children, hidden ones included: two files and a subfolder holding fifty
        // more give 3 items.
        const qsizetype n
            = QDir(path)
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                  .size();
        return QStringLiteral("Folder · ") + text::counted(n, QStringLiteral("item"), QStringLiteral("items"));
    }
    // SI units step by 1000, so 2,400,000 bytes read as 2.4 MB.
    return QLocale::system().formattedDataSize(info.exists() ? info.size() : 0, 1, QLocale::DataSizeSIFormat);
}

} // namespace FileInfo

FileFacts FileFacts::read(const QString &path)
{
    FileFacts facts;
    const QFileInfo info(path);
    facts.exists = info.exists();
    facts.isFolder = info.isDir();
    facts.isImage = FileInfo::isImage(path);
    // A missing path keeps an empty label, where sizeLabel() itself would return zero bytes. Its
    // icon is still found from the name.
    if (facts.exists)
        facts.sizeLabel = FileInfo::sizeLabel(path);
    static const QMimeDatabase db;
    facts.iconName = facts.isFolder ? QStringLiteral("folder")
                                    : db.mimeTypeForFile(path, QMimeDatabase::MatchExtension).iconName();
    return facts;
}

FileFactsCache::FileFactsCache(QThreadPool *pool, QObject *parent)
    : QObject(parent)
    , m_pool(pool ? pool : &ThumbnailCache::shared().pool())
{
}

FileFactsCache &FileFactsCache::shared()
{
    // The application owns the cache and deletes it; the QPointer then turns null instead of
    // dangling.
    static QPointer<FileFactsCache> cache;
    if (!cache)
        cache = new FileFactsCache(nullptr, qApp);
    return *cache;
}

std::optional<FileFacts> FileFactsCache::lookup(const QString &path) const
{
    // No value means the path was never read. During a reload the previous facts are still
    // returned.
    const auto it = m_facts.constFind(path);
    if (it == m_facts.constEnd())
        return std::nullopt;
    return *it;
}

void FileFactsCache::load(const QString &path, QObject *receiver, std::function<void(const FileFacts &)> done)
{
    auto flight = m_inFlight.find(path);
    // The flag records whether a receiver was given, since a null QPointer alone could equally
    // mean one that has since been destroyed.
    Waiter waiter { receiver, receiver != nullptr, std::move(done) };
    if (flight != m_inFlight.end()) {
        // Painters ask on every paint while the read runs: a receiver
        // already waiting is told once.
        const bool waiting = receiver && std::any_of(flight->cbegin(), flight->cend(), [receiver](const Waiter &w) {
            return w.guarded && w.receiver == receiver;
        });
        // For a receiver already waiting, the new `done` is dropped and the earlier one runs.
        // Calls without a receiver are all queued.
        if (!waiting)
            flight->append(std::move(waiter));
        return;
    }
    m_inFlight.insert(path, { std::move(waiter) });
    QPointer<FileFactsCache> self(this);
    m_pool->start([self, path] {
        const FileFacts facts = FileFacts::read(path);
        // Back on the GUI thread, where the cache lives; nothing when it is gone.
        QMetaObject::invokeMethod(
            qApp,
            [self, path, facts] {
                if (!self)
                    return;
                self->m_facts.insert(path, facts);
                // Taking the list out first lets a callback call load() for the same path: that
                // starts a new read and leaves this loop's list unchanged. The facts are stored by
                // then, so lookup() inside a callback finds them.
                const QList<Waiter> waiters = self->m_inFlight.take(path);
                for (const Waiter &w : waiters) {
                    if (!w.guarded || w.receiver)
                        w.done(facts);
                }
                Q_EMIT self->loaded(path);
            },
            Qt::QueuedConnection);
    });
}

} // namespace mirvane
