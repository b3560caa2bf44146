#pragma once

#include "Models/ClipItem.h"
#include "Models/SmartQuery.h"
#include "Services/History/HistoryPersistence.h"
#include "Support/OneShotTimer.h"
#include "Support/RichData.h"
#include "Support/Timestamp.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace mirvane {

namespace text {
class CaselessFinder;
}

// When the history file is written after a change.
struct HistorySaveTiming {
    // A change writes the history this long after the last change ...
    double saveDelay = 0.4;
    // ... but never later than this after the first change not yet written,
    // so a steady stream of changes cannot postpone the write until exit.
    double maxSaveDelay = 2.0;
};

// The one store of the clip history. Lives on the main thread; every change
// goes through it, notifies observers with itemsChanged() and schedules one
// debounced save, which is encoded and written on a private worker thread, in
// order; a save with nothing changed writes nothing. A save of a few clips
// appends them to the history's journal; the history file is written whole
// when the journal has grown to a share of it, when many clips changed at
// once, and by flush().
class HistoryStore : public QObject {
    Q_OBJECT

public:
    // The history limit. One the user never chose (the setting is absent)
    // never deletes clips that were already there at start-up: the history
    // then keeps at least as many unpinned clips as it loaded.
    struct Limit {
        Limit(int value, bool chosen = true) : value(value), chosen(chosen) {} // NOLINT: an int is a chosen limit
        int value;
        bool chosen;
    };
    using LimitProvider = std::function<Limit()>;

    using Timing = HistorySaveTiming;

    // Builds the store and loads the history. `saveTimer` defaults to a
    // QTimer; tests hand in one they fire themselves.
    HistoryStore(HistoryPersistence persistence, LimitProvider limitProvider,
                 const Clock &clock = SystemClock::instance(),
                 std::unique_ptr<OneShotTimer> saveTimer = nullptr, Timing timing = {},
                 QObject *parent = nullptr);

    // Builds the store empty and reads the history file on the writer
    // thread, so capture can start at once. Clips added meanwhile are kept:
    // when the file's clips arrive they come first, and a clip whose content
    // the file already holds becomes that clip, moved to the time of the
    // copy. Nothing is written before the file has been read; loaded() then
    // says the history is whole.
    struct InBackground {};
    HistoryStore(InBackground, HistoryPersistence persistence, LimitProvider limitProvider,
                 const Clock &clock = SystemClock::instance(),
                 std::unique_ptr<OneShotTimer> saveTimer = nullptr, Timing timing = {},
                 QObject *parent = nullptr);
    // Writes a pending change and waits for every queued write.
    ~HistoryStore() override;

    // Every clip, in insertion order.
    const QList<ClipItem> &items() const { return m_items; }
    const HistoryPersistence &persistence() const { return m_persistence; }
    // True until the history file's clips are in the list (only ever after
    // the InBackground constructor).
    bool isLoading() const { return m_loading; }
    // How the history file was found at start.
    HistoryPersistence::LoadState loadState() const { return m_loadState; }
    // What was wrong with the history file at start-up (empty when nothing
    // was); a sentence for the user.
    const QString &loadProblem() const { return m_loadProblem; }

    // SHA-256 of the bytes as 64 lower-case hexadecimal digits.
    static QString hash(const QByteArray &bytes);
    // The same, as the clip holds it.
    static ContentHash digest(const QByteArray &bytes);

    // Writes the history file whole now (folding the journal into it) and
    // returns when it, and every write queued before it, is on disk. Safe to call again and from the quit path: it
    // never runs the event loop.
    void flush();
    // Returns when every write already handed to the writer is on disk.
    void waitForWrites();
    // True while a debounced save is waiting.
    bool isSavePending() const;
    // Why the last write failed, while no write has succeeded since.
    const std::optional<QString> &writeFailure() const { return m_writeFailure; }

    // --- reading ---
    // The lists below are built on first read after a change and kept until
    // the next one; every other query walks the clips on each call.

    // The first clip with this identifier.
    std::optional<ClipItem> item(const QUuid &id) const;
    // Every clip, pinned first, each group newest first; clips created at
    // the same moment keep their insertion order.
    QList<ClipItem> sortedItems() const;
    // Every clip, newest first, pinned or not.
    QList<ClipItem> recent() const;
    // The first `count` clips of recent(), at least one.
    QList<ClipItem> active(int count) const;
    // The clips of sortedItems() shared through a team, in that order.
    QList<ClipItem> sharedItems() const;
    // Every distinct tag, most used first, then in plain character order.
    QStringList allTags() const;
    int pinnedCount() const;
    // Clips carrying exactly this tag.
    int countForTag(const QString &tag) const;
    // Clips of this effective category; every clip without one.
    int count(std::optional<ClipCategory> category) const;
    // Clips whose link is of this kind; without one, the link clips.
    int linkCount(std::optional<LinkKind> kind) const;
    // The clips of sortedItems() that match the query and the category
    // chosen beside it, in that order, as positions in items(): nothing is
    // copied, and the positions hold until the history next changes
    // (itemsChanged). `among`: only these positions are tried (the results
    // of a query this one narrows), in their order.
    QList<qsizetype> filtered(const SmartQuery &query, std::optional<ClipCategory> category = std::nullopt,
        const QList<qsizetype> *among = nullptr) const;

    // --- a clip's files ---
    std::optional<QUrl> imageURL(const ClipItem &item) const;
    std::optional<QUrl> linkImageURL(const ClipItem &item) const;
    std::optional<QByteArray> imageData(const ClipItem &item) const;
    std::optional<RichData> richTypes(const ClipItem &item) const;

    // --- adding ---
    static constexpr qint64 maxImageBytes = 26'214'400;
    static constexpr qint64 maxRichBytes = 4'194'304;

    // What adding a text computes from its characters alone: linear in its
    // length and free of the store, so capture works it out off the main
    // thread and hands it to addText.
    struct TextFacts {
        ContentHash contentHash;
        ClipCategory category = ClipCategory::text;
    };
    static TextFacts textFacts(const QString &text, const std::optional<QString> &sourceBundleID);

    // `facts`, when given, must be textFacts(text, source.bundleID).
    std::optional<ClipItem> addText(const QString &text, const CopySource &source,
                                    const std::optional<RichData> &rich = std::nullopt,
                                    std::optional<SecretKind> secretKind = std::nullopt,
                                    std::optional<Timestamp> expiresAt = std::nullopt,
                                    std::optional<TextFacts> facts = std::nullopt);
    std::optional<ClipItem> addImage(const QByteArray &pngData, const CopySource &source,
                                     const std::optional<QString> &note = std::nullopt,
                                     const std::optional<QStringList> &tags = std::nullopt);
    std::optional<ClipItem> addFiles(const QList<QUrl> &urls, const CopySource &source);
    std::optional<ClipItem> addShared(const std::optional<QString> &text,
                                      const std::optional<QByteArray> &imagePNG, const SharedInfo &info,
                                      const std::optional<QString> &note = std::nullopt,
                                      const std::optional<QStringList> &tags = std::nullopt,
                                      const std::optional<QString> &sourceApp = std::nullopt);

    // Puts back pinned text clips kept outside the history file (secrets the
    // keyring holds), each where its creation time places it. A clip whose
    // identifier the store already holds is skipped. An unpinned clip of the
    // same content gives way: the restored one replaces it, with the newer of
    // the two creation times and the note and tags it lacked. Returns the
    // clips put back, as they now are.
    QList<ClipItem> restorePinned(QList<ClipItem> clips);

    // --- removing ---
    void applyLimit();
    void purgeExpired(Timestamp now);
    void deleteItem(const QUuid &id);
    // Removes the clips of these team shares; a clip the user already had
    // before the share arrived only loses its marker.
    void removeShared(const QList<qint64> &clipIDs);
    // removeShared() of the one clip's share.
    void dropShared(const QUuid &id);
    void clearUnpinned();

    // --- editing ---
    void togglePin(const QUuid &id);
    void setNote(const QUuid &id, const QString &note);
    void addTag(const QUuid &id, const QString &tag);
    void removeTag(const QUuid &id, const QString &tag);
    // `sourceBundleID` is not consulted: classification uses the clip's own.
    void updateText(const QUuid &id, const QString &text, const std::optional<QString> &sourceBundleID = std::nullopt);
    void setSourceURL(const QUuid &id, const QString &url);
    void setResolvedURL(const QUuid &id, const QString &url);
    void setLinkStatus(const QUuid &id, LinkStatus status);
    void applyLinkPreview(const QUuid &id, const std::optional<QString> &title,
                          const std::optional<QByteArray> &imageData);
    void markShared(const QUuid &id, const SharedInfo &info);
    void clearLinkPreviews();

    // Trimmed, "#" and "," trimmed, lower-cased, spaces to "-".
    static QString normalizedTag(const QString &tag);

Q_SIGNALS:
    // `items` changed.
    void itemsChanged();
    // Writing the history or one of its files failed, for the reason given.
    // Said once per failure: again only after a write succeeded in between
    // or for another reason.
    void storageFailed(const QString &reason);
    // The history file's clips joined the list (after itemsChanged()); its
    // load state and problem are known from now on.
    void loaded();

private:
    HistoryStore(bool inBackground, HistoryPersistence persistence, LimitProvider limitProvider,
                 const Clock &clock, std::unique_ptr<OneShotTimer> saveTimer, Timing timing, QObject *parent);
    // Takes the clips of the file, before any added since the store was
    // built, and schedules the save the load calls for.
    void adoptLoaded(HistoryPersistence::LoadResult loaded);
    // Adopts the background load's result once it is there; with `wait`,
    // waits for it first.
    void finishLoad(bool wait = false);

    // Called on the main thread with the outcome of every write.
    void noteWrite(bool ok, const QString &error = {});
    qsizetype indexOf(const QUuid &id) const;
    // Change steps for one clip: locate it (nothing happens when it is not
    // there), apply the change, and when it reports a change clear the caches,
    // notify and schedule a save.
    template<typename Change>
    void edit(const QUuid &id, Change &&change);
    // Change steps: the caches are cleared and observers told.
    void itemsDidChange();
    // Drops every cached query result; rebuilt on the next read.
    void invalidateCaches();
    // `changed` false: the write is scheduled as usual, but skipped when
    // nothing else changed since the last one.
    void scheduleSave(bool changed = true);
    // `whole`: the history file is written whole even when the journal could
    // take the changes.
    void writeNow(bool whole = false);
    // What the next save writes about this clip.
    void noteChanged(const ClipItem &item);
    void noteRemoved(const QUuid &id);

    bool bumpExisting(const ContentHash &contentHash);
    std::optional<QString> writeRich(const RichData &rich, const QUuid &id);
    void append(ClipItem item);
    // Removes the clips at the given ascending positions, deleting their files
    // first; the others keep their order.
    void removeAt(const QList<qsizetype> &positions);
    void removeFiles(const ClipItem &item);
    void removeFile(const QUuid &id, const std::optional<QString> &name);
    void setContentHash(ClipItem &item, const ContentHash &contentHash);

    // The clip names the source text as its application, page, link domain
    // or team sender.
    static bool sourceMatches(const ClipItem &item, const text::CaselessFinder &source);
    // Every word is in some searchable field of the clip (never in a
    // secret's text).
    static bool textMatches(const ClipItem &item, const QList<text::CaselessFinder> &words);
    // Positions of the clips in the order `before` gives, equal ones in
    // insertion order.
    template <typename Before> QList<qsizetype> stableOrder(Before &&before) const;
    // Copies of the clips at these positions.
    QList<ClipItem> inOrder(const QList<qsizetype> &order) const;
    // Positions of the clips in the order of sortedItems().
    const QList<qsizetype> &sortedOrder() const;

    HistoryPersistence m_persistence;
    LimitProvider m_limitProvider;
    const Clock &m_clock;
    std::unique_ptr<OneShotTimer> m_saveTimer;
    Timing m_timing;
    HistoryPersistence::LoadState m_loadState = HistoryPersistence::LoadState::missing;
    QString m_loadProblem;
    qsizetype m_loadedUnpinnedCount = 0;
    // The reason of the last failed write until one succeeds.
    std::optional<QString> m_writeFailure;
    bool m_canWrite = true;

    QList<ClipItem> m_items;
    // How many clips carry each content hash: most adds are new content,
    // and this answers "no repeat" without walking the history.
    QHash<ContentHash, int> m_hashCounts;
    // Clips the history limit counts.
    qsizetype m_unpinnedCount = 0;
    // Query results kept until the next change.
    mutable std::optional<QList<qsizetype>> m_sortedOrder;
    mutable std::optional<QList<ClipItem>> m_sortedCache;
    mutable std::optional<QList<ClipItem>> m_recentCache;
    mutable std::optional<QStringList> m_tagCache;
    // First change not yet handed to the writer.
    std::optional<Timestamp> m_firstUnsavedAt;

    // A change not yet handed to the writer.
    bool m_dirty = false;

    // The clips changed or added, and those removed, since the last save;
    // with too many of them, or a change these do not describe, the next save
    // writes the file whole.
    QSet<QUuid> m_changedIDs;
    QSet<QUuid> m_removedIDs;
    bool m_wholeWriteDue = false;
    // The journal may hold saves the history file does not.
    bool m_journalInUse = false;

    // What the writer knows of the files on disk; touched only by its jobs.
    struct WriterState {
        // SHA-256 header of the journal for the file on disk; empty when the
        // next save must write the file whole.
        QByteArray journalHeader;
        qint64 historyBytes = 0;
        qint64 journalBytes = 0;
        bool headerRead = false;
    };

    // Set while the history file is read in the background.
    bool m_loading = false;
    // The background load's result, handed over by the writer thread.
    std::shared_ptr<std::optional<HistoryPersistence::LoadResult>> m_pendingLoad;

    // One worker thread: writes reach the disk in the order they were made
    // (and after the background load). It ends when idle for a moment.
    QThreadPool m_ioQueue;
    std::shared_ptr<WriterState> m_writer;
};

} // namespace mirvane
