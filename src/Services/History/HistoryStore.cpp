#include "Services/History/HistoryStore.h"

#include "Models/ContentClassifier.h"
#include "Support/CaselessFinder.h"
#include "Support/Graphemes.h"
#include "Support/PrivateFiles.h"
#include "Support/Text.h"
#include "Support/Uuid.h"

#include <QRunnable>

#include <openssl/evp.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <climits>
#include <numeric>
#include <utility>

namespace mirvane {

namespace {

constexpr qsizetype kMaxLinkTitleCharacters = 200;
// The writer thread ends when it has had nothing to do for this long.
constexpr int kIdleThreadMs = 2000;

QString filePathOf(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// The last component of a path, ignoring trailing slashes ("/a/b/" -> "b").
QString lastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    const QStringView trimmed = QStringView(path).left(end);
    if (trimmed == u"/")
        return QStringLiteral("/");
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return trimmed.mid(slash + 1).toString();
}

bool isTagTrimmed(char32_t c)
{
    return c == U'#' || c == U',';
}

// Secret texts live only in memory: they are never written to the history file.
bool isMemoryOnly(const ClipItem &item)
{
    return item.kind == ClipItem::Kind::text && item.secretKind;
}

bool isExpired(const ClipItem &item, Timestamp now)
{
    return item.expiresAt && !item.isPinned && *item.expiresAt <= now;
}

// Containment without regard to letter case (by Unicode case folding).
bool contains(const std::optional<QString> &field, const text::CaselessFinder &word)
{
    return field && word.isIn(*field);
}

template<typename Predicate>
int countIf(const QList<ClipItem> &items, Predicate &&predicate)
{
    return int(std::count_if(items.cbegin(), items.cend(), std::forward<Predicate>(predicate)));
}

} // namespace

HistoryStore::HistoryStore(HistoryPersistence persistence, LimitProvider limitProvider, const Clock &clock,
                           std::unique_ptr<OneShotTimer> saveTimer, Timing timing, QObject *parent)
    : HistoryStore(false, std::move(persistence), std::move(limitProvider), clock, std::move(saveTimer), timing,
                   parent)
{
}

HistoryStore::HistoryStore(InBackground, HistoryPersistence persistence, LimitProvider limitProvider,
                           const Clock &clock, std::unique_ptr<OneShotTimer> saveTimer, Timing timing,
                           QObject *parent)
    : HistoryStore(true, std::move(persistence), std::move(limitProvider), clock, std::move(saveTimer), timing,
                   parent)
{
}

HistoryStore::HistoryStore(bool inBackground, HistoryPersistence persistence, LimitProvider limitProvider,
                           const Clock &clock, std::unique_ptr<OneShotTimer> saveTimer, Timing timing,
                           QObject *parent)
    : QObject(parent)
    , m_persistence(std::move(persistence))
    , m_limitProvider(std::move(limitProvider))
    , m_clock(clock)
    , m_saveTimer(saveTimer ? std::move(saveTimer) : std::make_unique<QtOneShotTimer>())
    , m_timing(timing)
    , m_writer(std::make_shared<WriterState>())
{
    m_ioQueue.setMaxThreadCount(1);
    m_ioQueue.setThreadPriority(QThread::LowPriority);
    m_ioQueue.setObjectName(QStringLiteral("history-io"));
    // Writes come in bursts seconds or hours apart: the thread ends soon
    // after each instead of idling between them.
    m_ioQueue.setExpiryTimeout(kIdleThreadMs);
    m_saveTimer->onTimeout = [this] { writeNow(); };

    if (!inBackground) {
        adoptLoaded(m_persistence.load());
        return;
    }
    m_loading = true;
    m_pendingLoad = std::make_shared<std::optional<HistoryPersistence::LoadResult>>();
    m_ioQueue.start([this, persistence = m_persistence, result = m_pendingLoad] {
        *result = persistence.load();
        // Queued to this object: dropped if the store is gone by then (it
        // then took the result itself, see finishLoad).
        QMetaObject::invokeMethod(this, [this] { finishLoad(); }, Qt::QueuedConnection);
    });
}

void HistoryStore::finishLoad(bool wait)
{
    if (!m_loading)
        return;
    if (wait)
        m_ioQueue.waitForDone();
    // The pool's wait, or the queued call the job posted last, orders this
    // read after the job's write.
    if (!m_pendingLoad || !m_pendingLoad->has_value())
        return;
    HistoryPersistence::LoadResult result = std::move(**m_pendingLoad);
    m_pendingLoad.reset();
    m_loading = false;
    adoptLoaded(std::move(result));
    invalidateCaches();
    Q_EMIT itemsChanged();
    Q_EMIT loaded();
}

void HistoryStore::adoptLoaded(HistoryPersistence::LoadResult loaded)
{
    m_loadState = loaded.state;
    m_canWrite = loaded.state != HistoryPersistence::LoadState::stuck;
    m_loadProblem = loaded.problem;
    // The clips added while the file was read come after its clips.
    QList<ClipItem> added = std::move(m_items);
    m_items = std::move(loaded.items);
#if defined(__GLIBC__)
    // Reading and parsing the file took several times its size in short-lived
    // buffers; give that memory back instead of keeping it for the whole run.
    malloc_trim(0);
#endif
    m_hashCounts.clear();
    m_hashCounts.reserve(m_items.size() + added.size());
    m_unpinnedCount = 0;
    for (const ClipItem &item : std::as_const(m_items)) {
        ++m_hashCounts[item.contentHash];
        m_unpinnedCount += item.isPinned ? 0 : 1;
    }
    m_loadedUnpinnedCount = m_unpinnedCount;
    // The file is written again at start only when it would differ: it is
    // missing or was set aside, or it holds secret texts that must drop out.
    const bool rewrite = m_loadState != HistoryPersistence::LoadState::loaded || loaded.journalFound
        || std::any_of(m_items.cbegin(), m_items.cend(), isMemoryOnly);
    m_dirty = m_dirty || rewrite;
    m_wholeWriteDue = m_wholeWriteDue || rewrite;
    m_journalInUse = loaded.journalFound;
    // A copy of something the file holds moves that clip to the time of the
    // copy, as it would have had the file been read first; its note, tags
    // and pin stay. Each clip added meanwhile was new among those added.
    for (ClipItem &item : added) {
        if (m_hashCounts.contains(item.contentHash)) {
            for (ClipItem &existing : m_items) {
                if (existing.contentHash == item.contentHash) {
                    existing.createdAt = std::max(existing.createdAt, item.createdAt);
                    noteChanged(existing);
                    break;
                }
            }
            m_changedIDs.remove(item.id);
            removeFiles(item);
            m_dirty = true;
            continue;
        }
        ++m_hashCounts[item.contentHash];
        m_unpinnedCount += item.isPinned ? 0 : 1;
        m_items.append(std::move(item));
    }
    applyLimit();
}

HistoryStore::~HistoryStore()
{
    // Clips added during a load not yet adopted are written with the file's.
    if (m_loading || isSavePending() || m_journalInUse)
        flush();
    m_saveTimer->onTimeout = nullptr;
    m_ioQueue.waitForDone();
}

QString HistoryStore::hash(const QByteArray &bytes)
{
    return digest(bytes).toString();
}

ContentHash HistoryStore::digest(const QByteArray &bytes)
{
    unsigned char value[32];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), value, &length, EVP_sha256(), nullptr) != 1
        || length != sizeof value)
        return {};
    return ContentHash::fromDigest(value);
}

// --- saving ---------------------------------------------------------------

bool HistoryStore::isSavePending() const
{
    return m_saveTimer->isActive();
}

void HistoryStore::scheduleSave(bool changed)
{
    m_dirty = m_dirty || changed;
    const Timestamp now = m_clock.now();
    if (!m_firstUnsavedAt)
        m_firstUnsavedAt = now;
    const double untilBound = *m_firstUnsavedAt + m_timing.maxSaveDelay - now;
    m_saveTimer->start(std::max(0.0, std::min(m_timing.saveDelay, untilBound)));
}

void HistoryStore::noteWrite(bool ok, const QString &error)
{
    if (ok) {
        m_writeFailure.reset();
        return;
    }
    // The next save tries again, whole, even with nothing else changed.
    m_dirty = true;
    m_wholeWriteDue = true;
    if (m_writeFailure == error)
        return;
    m_writeFailure = error;
    Q_EMIT storageFailed(error);
}

void HistoryStore::noteChanged(const ClipItem &item)
{
    m_changedIDs.insert(item.id);
}

void HistoryStore::noteRemoved(const QUuid &id)
{
    m_changedIDs.remove(id);
    m_removedIDs.insert(id);
}

namespace {

// A save of more clips than this writes the history file whole.
constexpr qsizetype kMaxJournalledClips = 64;
// The journal is folded into the history file once it holds this share of
// the file (and at least the bytes below): a whole write then serves many
// saves, so each costs about the same at any history size.
constexpr qint64 kJournalShare = 4;
constexpr qint64 kMinJournalBytes = 256 * 1024;

} // namespace

void HistoryStore::writeNow(bool whole)
{
    m_saveTimer->stop();
    m_firstUnsavedAt.reset();
    // Until the file's clips are in, a write would replace them with the few
    // added since start; the save is scheduled again when they arrive.
    if (m_loading || !m_canWrite || !m_dirty)
        return;
    m_dirty = false;
    whole = whole || m_wholeWriteDue || m_changedIDs.size() + m_removedIDs.size() > kMaxJournalledClips;
    m_wholeWriteDue = false;
    // The journal's lines: the removed clips, then the changed ones as they
    // are now (a clip no longer written, a secret, leaves the file).
    QByteArray lines;
    if (!whole) {
        for (const QUuid &id : std::as_const(m_removedIDs))
            HistoryPersistence::appendJournalRemoval(lines, id);
        // In the list's order; new clips are at its end, so each is looked
        // for from there.
        QList<qsizetype> positions;
        for (const QUuid &id : std::as_const(m_changedIDs)) {
            for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
                if (m_items.at(i).id == id) {
                    positions.append(i);
                    break;
                }
            }
        }
        std::sort(positions.begin(), positions.end());
        for (const qsizetype position : std::as_const(positions)) {
            const ClipItem &item = m_items.at(position);
            if (isMemoryOnly(item))
                HistoryPersistence::appendJournalRemoval(lines, item.id);
            else
                HistoryPersistence::appendJournalRecord(lines, item);
        }
    }
    m_changedIDs.clear();
    m_removedIDs.clear();
    m_journalInUse = !whole;
    // The main thread hands over a shared copy of the list, which costs
    // nothing; the writer drops it as soon as it knows it needs no whole write.
    m_ioQueue.start([this, persistence = m_persistence, writer = m_writer, items = m_items, whole,
                     lines = std::move(lines)]() mutable {
        WriterState &state = *writer;
        const bool readHeader = !whole && !state.headerRead;
        if (readHeader) {
            // The first save since start extends the file as it is on disk,
            // read a piece at a time: a whole copy of it would stay in this
            // thread's memory after the write.
            state.headerRead = true;
            qint64 historyBytes = 0;
            if (std::optional<QByteArray> header = persistence.journalHeaderOfFile(historyBytes)) {
                state.journalHeader = std::move(*header);
                state.historyBytes = historyBytes;
                state.journalBytes = 0;
            }
        }
        const auto releaseMemory = [] {
#if defined(__GLIBC__)
            // A whole file was a short-lived buffer in this thread's arena:
            // give the memory back.
            malloc_trim(0);
#endif
        };
        const qint64 foldAt = std::max(kMinJournalBytes, state.historyBytes / kJournalShare);
        QString error;
        bool ok = false;
        bool wroteWhole = false;
        if (!whole && !state.journalHeader.isEmpty() && state.journalBytes + lines.size() <= foldAt) {
            items = {}; // let the main thread change its list without copying it
            const bool fresh = state.journalBytes == 0;
            if (fresh)
                lines.prepend(state.journalHeader);
            ok = persistence.appendJournal(lines, fresh, &error);
            state.journalBytes += lines.size();
            if (!ok)
                state.journalHeader.clear(); // a torn line may end the journal: write whole next
        } else {
            const QByteArray bytes =
                HistoryPersistence::encode(items, [](const ClipItem &item) { return !isMemoryOnly(item); }).value();
            items = {};
            ok = persistence.write(bytes, &error);
            wroteWhole = true;
            state.headerRead = true;
            state.journalHeader.clear();
            if (ok) {
                persistence.removeJournal();
                state.journalHeader = HistoryPersistence::journalHeader(bytes);
                state.historyBytes = bytes.size();
                state.journalBytes = 0;
            }
        }
        if (wroteWhole)
            releaseMemory();
        // Queued to this object: dropped if the store is gone by then.
        QMetaObject::invokeMethod(this, [this, ok, error] { noteWrite(ok, error); }, Qt::QueuedConnection);
    });
}

void HistoryStore::flush()
{
    // The load reads a regular file of bounded size: waiting for it is short.
    finishLoad(true);
    if (m_journalInUse)
        m_dirty = true;
    writeNow(true);
    waitForWrites();
}

void HistoryStore::waitForWrites()
{
    m_ioQueue.waitForDone();
}

// --- files of a clip --------------------------------------------------------

std::optional<QUrl> HistoryStore::imageURL(const ClipItem &item) const
{
    if (!item.imageFileName)
        return std::nullopt;
    return m_persistence.imageURL(*item.imageFileName);
}

std::optional<QUrl> HistoryStore::linkImageURL(const ClipItem &item) const
{
    if (!item.linkImageFileName)
        return std::nullopt;
    return m_persistence.imageURL(*item.linkImageFileName);
}

std::optional<QByteArray> HistoryStore::imageData(const ClipItem &item) const
{
    if (!item.imageFileName || !HistoryPersistence::isOwnFileName(item.id, *item.imageFileName))
        return std::nullopt;
    return m_persistence.readFile(*item.imageFileName);
}

std::optional<RichData> HistoryStore::richTypes(const ClipItem &item) const
{
    if (!item.richFileName || !HistoryPersistence::isOwnFileName(item.id, *item.richFileName))
        return std::nullopt;
    const std::optional<QByteArray> bytes = m_persistence.readFile(*item.richFileName);
    if (!bytes)
        return std::nullopt;
    return richdata::decodePlist(*bytes);
}

void HistoryStore::removeFile(const QUuid &id, const std::optional<QString> &name)
{
    // Only the clip's own files are ever deleted.
    if (name && HistoryPersistence::isOwnFileName(id, *name))
        m_persistence.removeImage(*name);
}

void HistoryStore::removeFiles(const ClipItem &item)
{
    removeFile(item.id, item.imageFileName);
    removeFile(item.id, item.linkImageFileName);
    removeFile(item.id, item.richFileName);
}

// --- change steps -------------------------------------------------------------

qsizetype HistoryStore::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == id)
            return i;
    }
    return -1;
}

void HistoryStore::invalidateCaches()
{
    m_sortedOrder.reset();
    m_sortedCache.reset();
    m_recentCache.reset();
    m_tagCache.reset();
}

template<typename Change>
void HistoryStore::edit(const QUuid &id, Change &&change)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    if (!change(m_items[index]))
        return;
    noteChanged(m_items.at(index));
    itemsDidChange();
    scheduleSave();
}

void HistoryStore::itemsDidChange()
{
    m_dirty = true;
    invalidateCaches();
    Q_EMIT itemsChanged();
}

void HistoryStore::setContentHash(ClipItem &item, const ContentHash &contentHash)
{
    auto old = m_hashCounts.find(item.contentHash);
    if (old != m_hashCounts.end() && --old.value() <= 0)
        m_hashCounts.erase(old);
    item.contentHash = contentHash;
    ++m_hashCounts[contentHash];
}

void HistoryStore::append(ClipItem item)
{
    ++m_hashCounts[item.contentHash];
    m_unpinnedCount += item.isPinned ? 0 : 1;
    noteChanged(item);
    m_items.append(std::move(item));
    itemsDidChange();
}

void HistoryStore::removeAt(const QList<qsizetype> &positions)
{
    if (positions.isEmpty())
        return;
    for (qsizetype position : positions) {
        const ClipItem &victim = m_items.at(position);
        noteRemoved(victim.id);
        removeFiles(victim);
        auto count = m_hashCounts.find(victim.contentHash);
        if (count != m_hashCounts.end() && --count.value() <= 0)
            m_hashCounts.erase(count);
        m_unpinnedCount -= victim.isPinned ? 0 : 1;
    }
    // A clip record is several hundred bytes, so moving thousands of them
    // would cost more than the rest of an add. The usual single removal, the
    // oldest clip near the front, moves only the clips before it and drops
    // the first slot, which QList does without moving anything.
    const qsizetype first = positions.first();
    if (positions.size() == 1 && first < m_items.size() / 2) {
        for (qsizetype i = first; i > 0; --i)
            m_items[i] = std::move(m_items[i - 1]);
        m_items.removeFirst();
    } else {
        HistoryPersistence::removeAt(m_items, positions);
    }
    itemsDidChange();
}

// --- adding -------------------------------------------------------------------

bool HistoryStore::bumpExisting(const ContentHash &contentHash)
{
    if (!m_hashCounts.contains(contentHash))
        return false;
    for (ClipItem &item : m_items) {
        if (item.contentHash == contentHash) {
            item.createdAt = m_clock.now();
            noteChanged(item);
            itemsDidChange();
            scheduleSave();
            return true;
        }
    }
    return false;
}

std::optional<QString> HistoryStore::writeRich(const RichData &rich, const QUuid &id)
{
    if (richdata::totalSize(rich) > maxRichBytes)
        return std::nullopt;
    const std::optional<QByteArray> bytes = richdata::encodeBinaryPlist(rich);
    if (!bytes)
        return std::nullopt;
    const QString name = HistoryPersistence::richFileName(id);
    QString error;
    if (!m_persistence.writeFile(*bytes, name, &error)) {
        noteWrite(false, error);
        return std::nullopt;
    }
    return name;
}

HistoryStore::TextFacts HistoryStore::textFacts(const QString &text, const std::optional<QString> &sourceBundleID)
{
    return {digest(text.toUtf8()), contentclassifier::classify(text, sourceBundleID)};
}

std::optional<ClipItem> HistoryStore::addText(const QString &text, const CopySource &source,
                                              const std::optional<RichData> &rich,
                                              std::optional<SecretKind> secretKind,
                                              std::optional<Timestamp> expiresAt, std::optional<TextFacts> facts)
{
    if (text.isEmpty())
        return std::nullopt;
    TextFacts known = facts ? std::move(*facts) : textFacts(text, source.bundleID);
    if (bumpExisting(known.contentHash))
        return std::nullopt;

    ClipItem item;
    item.id = uuid::create();
    item.kind = ClipItem::Kind::text;
    item.createdAt = m_clock.now();
    item.contentHash = std::move(known.contentHash);
    item.text = text;
    item.sourceApp = source.appName;
    item.sourceBundleID = source.bundleID;
    item.sourceURL = source.url;
    item.category = known.category;
    item.secretKind = secretKind;
    if (secretKind)
        item.expiresAt = expiresAt;
    // A secret never has its rich formats on disk.
    if (rich && !rich->isEmpty() && !secretKind)
        item.richFileName = writeRich(*rich, item.id);

    const ClipItem added = item;
    append(std::move(item));
    applyLimit();
    return added;
}

std::optional<ClipItem> HistoryStore::addImage(const QByteArray &pngData, const CopySource &source,
                                               const std::optional<QString> &note,
                                               const std::optional<QStringList> &tags)
{
    if (pngData.isEmpty() || pngData.size() > maxImageBytes)
        return std::nullopt;
    const ContentHash contentHash = digest(pngData);
    if (bumpExisting(contentHash))
        return std::nullopt;

    const QUuid id = uuid::create();
    const QString fileName = HistoryPersistence::imageFileName(id);
    QString error;
    if (!m_persistence.writeImage(pngData, fileName, &error)) {
        noteWrite(false, error);
        return std::nullopt;
    }

    ClipItem item;
    item.id = id;
    item.kind = ClipItem::Kind::image;
    item.createdAt = m_clock.now();
    item.contentHash = contentHash;
    item.imageFileName = fileName;
    item.sourceApp = source.appName;
    item.sourceBundleID = source.bundleID;
    item.sourceURL = source.url;
    item.category = ClipCategory::image;
    item.note = note;
    item.tags = tags;

    const ClipItem added = item;
    append(std::move(item));
    applyLimit();
    return added;
}

std::optional<ClipItem> HistoryStore::addFiles(const QList<QUrl> &urls, const CopySource &source)
{
    QStringList paths;
    QStringList names;
    paths.reserve(urls.size());
    names.reserve(urls.size());
    for (const QUrl &url : urls) {
        paths.append(filePathOf(url));
        names.append(lastPathComponent(paths.constLast()));
    }
    if (paths.isEmpty())
        return std::nullopt;
    const ContentHash contentHash = digest(QStringLiteral("files\n").append(paths.join(u'\n')).toUtf8());
    if (bumpExisting(contentHash))
        return std::nullopt;

    ClipItem item;
    item.id = uuid::create();
    item.kind = ClipItem::Kind::file;
    item.createdAt = m_clock.now();
    item.contentHash = contentHash;
    item.text = names.join(QStringLiteral(", "));
    item.filePaths = paths;
    item.sourceApp = source.appName;
    item.sourceBundleID = source.bundleID;
    item.sourceURL = source.url;
    item.category = ClipCategory::file;

    const ClipItem added = item;
    append(std::move(item));
    applyLimit();
    return added;
}

std::optional<ClipItem> HistoryStore::addShared(const std::optional<QString> &text,
                                                const std::optional<QByteArray> &imagePNG, const SharedInfo &info,
                                                const std::optional<QString> &note,
                                                const std::optional<QStringList> &tags,
                                                const std::optional<QString> &sourceApp)
{
    for (const ClipItem &item : std::as_const(m_items)) {
        if (item.shared && item.shared->clipID == info.clipID)
            return std::nullopt;
    }

    CopySource source;
    source.appName = sourceApp;
    QUuid id;
    // Whether the marker goes on a clip the user already had.
    bool adopted = false;
    if (imagePNG) {
        const std::optional<ClipItem> added = addImage(*imagePNG, source);
        if (!added)
            return std::nullopt;
        id = added->id;
    } else if (text) {
        if (const std::optional<ClipItem> added = addText(*text, source)) {
            id = added->id;
        } else {
            const ContentHash contentHash = digest(text->toUtf8());
            const auto repeat = std::find_if(m_items.cbegin(), m_items.cend(),
                                             [&](const ClipItem &item) { return item.contentHash == contentHash; });
            if (repeat == m_items.cend())
                return std::nullopt;
            id = repeat->id;
            adopted = !repeat->shared || repeat->shared->adopted || repeat->shared->isOutgoing;
        }
    } else {
        return std::nullopt;
    }

    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    ClipItem &item = m_items[index];
    item.shared = info;
    item.shared->adopted = adopted;
    itemsDidChange();
    if (note && !note->isEmpty()) {
        item.note = *note;
        itemsDidChange();
    }
    if (tags && !tags->isEmpty()) {
        QStringList merged = item.tagList();
        for (const QString &tag : *tags) {
            if (!merged.contains(tag))
                merged.append(tag);
        }
        std::sort(merged.begin(), merged.end());
        item.tags = merged;
        itemsDidChange();
    }
    if (info.isBurn && !item.secretKind && !adopted) {
        item.secretKind = SecretKind::token;
        itemsDidChange();
    }
    noteChanged(item);
    scheduleSave();
    return m_items.at(index);
}

QList<ClipItem> HistoryStore::restorePinned(QList<ClipItem> clips)
{
    // First the unpinned clips of the same content give way, then the
    // restored ones go in: positions stay valid in each step.
    QList<qsizetype> replaced;
    QList<ClipItem> accepted;
    for (ClipItem &clip : clips) {
        if (clip.kind != ClipItem::Kind::text || !clip.text.hasContent() || indexOf(clip.id) >= 0)
            continue;
        const auto sameID = [&clip](const ClipItem &other) { return other.id == clip.id; };
        if (std::any_of(accepted.cbegin(), accepted.cend(), sameID))
            continue;
        clip.isPinned = true;
        clip.contentHash = digest(clip.text.toUtf8());
        // The files of a clip are in the history folder, never in what was kept elsewhere.
        clip.imageFileName.reset();
        clip.linkImageFileName.reset();
        clip.richFileName.reset();
        if (m_hashCounts.contains(clip.contentHash)) {
            for (qsizetype i = 0; i < m_items.size(); ++i) {
                const ClipItem &other = m_items.at(i);
                if (other.isPinned || other.contentHash != clip.contentHash || replaced.contains(i))
                    continue;
                clip.createdAt = std::max(clip.createdAt, other.createdAt);
                if (!clip.note)
                    clip.note = other.note;
                QStringList tags = clip.tagList();
                for (const QString &tag : other.tagList()) {
                    if (!tags.contains(tag))
                        tags.append(tag);
                }
                if (!tags.isEmpty())
                    clip.tags = tags;
                replaced.append(i);
                break;
            }
        }
        accepted.append(clip);
    }
    if (!replaced.isEmpty()) {
        std::sort(replaced.begin(), replaced.end());
        removeAt(replaced);
    }
    bool fileChanges = !replaced.isEmpty();
    for (const ClipItem &clip : std::as_const(accepted)) {
        qsizetype at = m_items.size();
        while (at > 0 && m_items.at(at - 1).createdAt > clip.createdAt)
            --at;
        ++m_hashCounts[clip.contentHash];
        m_items.insert(at, clip);
        // A secret's text stays out of the history file: nothing to write for it.
        if (!isMemoryOnly(clip)) {
            noteChanged(clip);
            fileChanges = true;
        }
    }
    if (accepted.isEmpty())
        return accepted;
    invalidateCaches();
    Q_EMIT itemsChanged();
    if (fileChanges)
        scheduleSave();
    return accepted;
}

// --- removing -----------------------------------------------------------------

void HistoryStore::applyLimit()
{
    const Limit provided = m_limitProvider ? m_limitProvider() : Limit(INT_MAX);
    qsizetype limit = std::max(provided.value, 1);
    // Clips are never deleted because the setting is missing (a lost or
    // reset settings file): only a limit the user chose trims what was loaded.
    if (!provided.chosen)
        limit = std::max(limit, m_loadedUnpinnedCount);
    if (m_unpinnedCount <= limit) {
        // Nothing trimmed: the write is still scheduled, and skipped when
        // nothing else changed.
        scheduleSave(false);
        return;
    }

    // Newest first; of two clips copied at the same time the one inserted
    // earlier counts as newer. This is a strict total order, so taking the
    // first `limit` gives exactly what a stable sort by date would.
    struct Candidate {
        Timestamp createdAt;
        qsizetype position;
    };
    const auto newer = [](const Candidate &a, const Candidate &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return a.position < b.position;
    };
    QList<qsizetype> victims;
    if (m_unpinnedCount == limit + 1) {
        // One over, as after an add to a full history: the oldest goes.
        std::optional<Candidate> oldest;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            const ClipItem &item = m_items.at(i);
            const Candidate candidate{item.createdAt, i};
            if (!item.isPinned && (!oldest || newer(*oldest, candidate)))
                oldest = candidate;
        }
        victims.append(oldest->position);
    } else {
        QList<Candidate> unpinned;
        unpinned.reserve(m_unpinnedCount);
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (!m_items.at(i).isPinned)
                unpinned.append({m_items.at(i).createdAt, i});
        }
        std::nth_element(unpinned.begin(), unpinned.begin() + limit, unpinned.end(), newer);
        victims.reserve(unpinned.size() - limit);
        for (auto it = unpinned.cbegin() + limit; it != unpinned.cend(); ++it)
            victims.append(it->position);
        std::sort(victims.begin(), victims.end());
    }
    removeAt(victims);
    scheduleSave();
}

void HistoryStore::purgeExpired(Timestamp now)
{
    QList<qsizetype> victims;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (isExpired(m_items.at(i), now))
            victims.append(i);
    }
    if (victims.isEmpty())
        return;
    removeAt(victims);
    scheduleSave();
}

void HistoryStore::deleteItem(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    removeAt({index});
    scheduleSave();
}

void HistoryStore::removeShared(const QList<qint64> &clipIDs)
{
    QList<qsizetype> victims;
    bool unmarked = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        auto &shared = m_items[i].shared;
        if (!shared || !clipIDs.contains(shared->clipID))
            continue;
        // The user's own clip stays; only the share goes.
        if (shared->adopted) {
            shared.reset();
            noteChanged(m_items.at(i));
            unmarked = true;
        } else {
            victims.append(i);
        }
    }
    if (victims.isEmpty() && !unmarked)
        return;
    if (victims.isEmpty())
        itemsDidChange();
    else
        removeAt(victims);
    scheduleSave();
}

void HistoryStore::dropShared(const QUuid &id)
{
    const std::optional<ClipItem> found = item(id);
    if (!found || !found->shared)
        return;
    removeShared({found->shared->clipID});
}

void HistoryStore::clearUnpinned()
{
    QList<qsizetype> victims;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!m_items.at(i).isPinned)
            victims.append(i);
    }
    if (victims.isEmpty())
        itemsDidChange();
    else
        removeAt(victims);
    scheduleSave();
}

// --- editing ------------------------------------------------------------------

void HistoryStore::togglePin(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    m_items[index].isPinned = !m_items.at(index).isPinned;
    m_unpinnedCount += m_items.at(index).isPinned ? -1 : 1;
    noteChanged(m_items.at(index));
    itemsDidChange();
    applyLimit();
}

void HistoryStore::setNote(const QUuid &id, const QString &note)
{
    edit(id, [&](ClipItem &item) {
        const QString trimmed = text::trimmedWhitespaceAndNewlines(note);
        if (trimmed.isEmpty())
            item.note.reset();
        else
            item.note = trimmed;
        return true;
    });
}

QString HistoryStore::normalizedTag(const QString &tag)
{
    QString result = text::trimmedOf(text::trimmedWhitespaceAndNewlines(tag), isTagTrimmed).toLower();
    result.replace(u' ', u'-');
    return result;
}

void HistoryStore::addTag(const QUuid &id, const QString &tag)
{
    const QString normalized = normalizedTag(tag);
    if (normalized.isEmpty())
        return;
    edit(id, [&](ClipItem &item) {
        if (item.tags && item.tags->contains(normalized))
            return false;
        if (!item.tags)
            item.tags = QStringList();
        item.tags->append(normalized);
        return true;
    });
}

void HistoryStore::removeTag(const QUuid &id, const QString &tag)
{
    edit(id, [&](ClipItem &item) {
        if (item.tags) {
            item.tags->removeAll(tag);
            if (item.tags->isEmpty())
                item.tags.reset();
        }
        return true;
    });
}

void HistoryStore::updateText(const QUuid &id, const QString &newText, const std::optional<QString> &sourceBundleID)
{
    Q_UNUSED(sourceBundleID)
    edit(id, [&](ClipItem &item) {
        if (item.kind != ClipItem::Kind::text || newText.isEmpty() || item.text == newText)
            return false;
        item.text = newText;
        setContentHash(item, digest(newText.toUtf8()));
        item.category = contentclassifier::classify(newText, item.sourceBundleID);
        item.editedAt = m_clock.now();
        item.resolvedURL.reset();
        item.linkTitle.reset();
        item.linkStatus.reset();
        // The rich formats and the page snapshot showed the old text.
        removeFile(item.id, item.richFileName);
        item.richFileName.reset();
        removeFile(item.id, item.linkImageFileName);
        item.linkImageFileName.reset();
        return true;
    });
}

void HistoryStore::setSourceURL(const QUuid &id, const QString &url)
{
    edit(id, [&](ClipItem &item) {
        item.sourceURL = url;
        return true;
    });
}

void HistoryStore::setResolvedURL(const QUuid &id, const QString &url)
{
    edit(id, [&](ClipItem &item) {
        item.resolvedURL = url;
        return true;
    });
}

void HistoryStore::setLinkStatus(const QUuid &id, LinkStatus status)
{
    edit(id, [&](ClipItem &item) {
        item.linkStatus = status;
        return true;
    });
}

void HistoryStore::markShared(const QUuid &id, const SharedInfo &info)
{
    edit(id, [&](ClipItem &item) {
        item.shared = info;
        return true;
    });
}

void HistoryStore::applyLinkPreview(const QUuid &id, const std::optional<QString> &title,
                                    const std::optional<QByteArray> &imageData)
{
    edit(id, [&](ClipItem &item) {
        if (title) {
            const QString trimmed = text::trimmedWhitespaceAndNewlines(*title);
            if (!trimmed.isEmpty())
                item.linkTitle = graphemes::prefix(trimmed, kMaxLinkTitleCharacters);
        }
        if (imageData && !imageData->isEmpty()) {
            const QString name = HistoryPersistence::pageSnapshotFileName(item.id);
            if (m_persistence.writeImage(*imageData, name))
                item.linkImageFileName = name;
        }
        item.linkStatus = (item.linkImageFileName || item.linkTitle) ? LinkStatus::ready : LinkStatus::failed;
        return true;
    });
}

void HistoryStore::clearLinkPreviews()
{
    bool changed = false;
    for (ClipItem &item : m_items) {
        if (!item.linkImageFileName)
            continue;
        removeFile(item.id, item.linkImageFileName);
        item.linkImageFileName.reset();
        item.linkStatus.reset();
        changed = true;
    }
    if (changed) {
        m_wholeWriteDue = true;
        itemsDidChange();
    }
    scheduleSave();
}

// --- reading ------------------------------------------------------------------

std::optional<ClipItem> HistoryStore::item(const QUuid &id) const
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return m_items.at(index);
}

template <typename Before> QList<qsizetype> HistoryStore::stableOrder(Before &&before) const
{
    // Sorting positions moves small integers instead of whole records.
    QList<qsizetype> order(m_items.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return before(m_items.at(a), m_items.at(b)); });
    return order;
}

QList<ClipItem> HistoryStore::inOrder(const QList<qsizetype> &order) const
{
    QList<ClipItem> sorted;
    sorted.reserve(order.size());
    for (qsizetype index : order)
        sorted.append(m_items.at(index));
    return sorted;
}

const QList<qsizetype> &HistoryStore::sortedOrder() const
{
    if (!m_sortedOrder) {
        m_sortedOrder = stableOrder([](const ClipItem &a, const ClipItem &b) {
            if (a.isPinned != b.isPinned)
                return a.isPinned;
            return a.createdAt > b.createdAt;
        });
    }
    return *m_sortedOrder;
}

QList<ClipItem> HistoryStore::sortedItems() const
{
    if (!m_sortedCache)
        m_sortedCache = inOrder(sortedOrder());
    return *m_sortedCache;
}

QList<ClipItem> HistoryStore::recent() const
{
    if (!m_recentCache)
        m_recentCache = inOrder(
            stableOrder([](const ClipItem &a, const ClipItem &b) { return a.createdAt > b.createdAt; }));
    return *m_recentCache;
}

QList<ClipItem> HistoryStore::active(int count) const
{
    const QList<ClipItem> all = recent();
    return all.first(std::min<qsizetype>(std::max(count, 1), all.size()));
}

QList<ClipItem> HistoryStore::sharedItems() const
{
    QList<ClipItem> shared;
    const QList<ClipItem> sorted = sortedItems(); // const: walking it must not copy the clips
    for (const ClipItem &item : sorted) {
        if (item.shared)
            shared.append(item);
    }
    return shared;
}

QStringList HistoryStore::allTags() const
{
    if (!m_tagCache) {
        QHash<QString, int> uses;
        for (const ClipItem &item : m_items) {
            if (item.tags) {
                for (const QString &tag : *item.tags)
                    ++uses[tag];
            }
        }
        QStringList tags = uses.keys();
        std::sort(tags.begin(), tags.end(), [&uses](const QString &a, const QString &b) {
            const int usesA = uses.value(a);
            const int usesB = uses.value(b);
            if (usesA != usesB)
                return usesA > usesB;
            return a < b; // by UTF-16 code unit, the same in every locale
        });
        m_tagCache = std::move(tags);
    }
    return *m_tagCache;
}

int HistoryStore::pinnedCount() const
{
    return countIf(m_items, [](const ClipItem &item) { return item.isPinned; });
}

int HistoryStore::countForTag(const QString &tag) const
{
    return countIf(m_items, [&tag](const ClipItem &item) { return item.tags && item.tags->contains(tag); });
}

int HistoryStore::count(std::optional<ClipCategory> category) const
{
    if (!category)
        return int(m_items.size());
    return countIf(m_items, [category](const ClipItem &item) { return item.effectiveCategory() == *category; });
}

int HistoryStore::linkCount(std::optional<LinkKind> kind) const
{
    if (!kind)
        return count(ClipCategory::link);
    return countIf(m_items, [kind](const ClipItem &item) {
        // Only a link clip has a kind; skip the address parse for the rest.
        return item.effectiveCategory() == ClipCategory::link && item.linkKind() == kind;
    });
}

QList<qsizetype> HistoryStore::filtered(
    const SmartQuery &query, std::optional<ClipCategory> category, const QList<qsizetype> *among) const
{
    QList<text::CaselessFinder> words;
    for (const QString &word : query.words())
        words.append(text::CaselessFinder(word));
    const std::optional<text::CaselessFinder> source =
        query.source ? std::optional(text::CaselessFinder(*query.source)) : std::nullopt;
    QStringList tags;
    tags.reserve(query.tags.size());
    for (const QString &tag : query.tags)
        tags.append(tag.toLower());

    const auto hasTags = [&tags](const ClipItem &item) {
        if (tags.isEmpty())
            return true;
        if (!item.tags)
            return false;
        QStringList own;
        own.reserve(item.tags->size());
        for (const QString &tag : *item.tags)
            own.append(tag.toLower());
        return std::all_of(tags.cbegin(), tags.cend(), [&own](const QString &tag) { return own.contains(tag); });
    };

    QList<qsizetype> matches;
    for (const qsizetype index : among ? *among : sortedOrder()) {
        const ClipItem &item = m_items.at(index);
        if (category || query.category) {
            const ClipCategory effective = item.effectiveCategory();
            if ((category && effective != *category) || (query.category && effective != *query.category))
                continue;
        }
        if (query.since && item.createdAt < *query.since)
            continue;
        if (query.until && !(item.createdAt < *query.until))
            continue;
        if (query.secretsOnly && !item.secretKind)
            continue;
        if (!hasTags(item))
            continue;
        if (source && !sourceMatches(item, *source))
            continue;
        if (!textMatches(item, words))
            continue;
        matches.append(index);
    }
    return matches;
}

bool HistoryStore::sourceMatches(const ClipItem &item, const text::CaselessFinder &source)
{
    return contains(item.sourceApp, source) || (item.shared && source.isIn(item.shared->senderName))
        || contains(item.sourceDomain(), source) || contains(item.linkDomain(), source);
}

bool HistoryStore::textMatches(const ClipItem &item, const QList<text::CaselessFinder> &words)
{
    if (words.isEmpty())
        return true;
    // Any field may hold any word. The fields stored in the record are tried
    // first; the two domains, which need an address parsed, only for a word
    // none of them holds, and then once per clip.
    QStringView fields[7];
    qsizetype count = 0;
    // A secret's text is never searched. A long text is searched in the
    // UTF-8 it is held in, after the other fields.
    const bool searchText = item.text && !item.secretKind;
    const QByteArray *longText = searchText ? item.text.compactUtf8() : nullptr;
    QString text;
    if (searchText && !longText) {
        text = *item.text;
        fields[count++] = text;
    }
    if (item.sourceApp)
        fields[count++] = *item.sourceApp;
    if (item.linkTitle)
        fields[count++] = *item.linkTitle;
    if (item.note)
        fields[count++] = *item.note;
    QString joinedTags;
    if (item.tags) {
        joinedTags = item.tags->join(u' ');
        fields[count++] = joinedTags;
    }
    if (item.shared)
        fields[count++] = item.shared->senderName;
    QString joinedPaths;
    if (item.filePaths) {
        joinedPaths = item.filePaths->join(u' ');
        fields[count++] = joinedPaths;
    }

    std::optional<QString> sourceDomain, linkDomain;
    bool domainsRead = false;
    for (const text::CaselessFinder &word : words) {
        const bool inRecord =
            std::any_of(fields, fields + count, [&word](QStringView field) { return word.isIn(field); })
            || (longText && word.isInUtf8(*longText));
        if (inRecord)
            continue;
        if (!domainsRead) {
            sourceDomain = item.sourceDomain();
            linkDomain = item.linkDomain();
            domainsRead = true;
        }
        if (!contains(sourceDomain, word) && !contains(linkDomain, word))
            return false;
    }
    return true;
}

} // namespace mirvane
