#pragma once

#include "Models/ClipItem.h"
#include "Models/PasteMode.h"
#include "Platform/Clipboard.h"
#include "Services/History/HistoryStore.h"
#include "Support/RichData.h"
#include "Support/Timestamp.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QTimer;

namespace mirvane {

class AppSettings;
class DesktopSession;
class SourceResolver;

// Records the copies made in other applications. Where the clipboard
// announces its changes, each notice checks at once; elsewhere a 0.3 s poll
// does. A check compares the clipboard's change count with the last one
// seen; a new count is consumed at once and, unless the copy is concealed,
// transient (when the settings say so), the program's own or made in an
// ignored application, read off the main thread and recorded as files, an
// image or a text with its rich formats. A change seen while a read runs is
// checked again as soon as that read ends, so a burst of copies always ends
// with the newest one recorded.
//
// Change notices are paced: copies a person makes (a few tenths of a second
// apart) are each read at once, but changes that follow each other faster
// than a person copies are folded, with a growing gap between reads while
// the flood lasts, so an owner that takes the clipboard a thousand times a
// second adds a handful of clips. The content current when the clipboard has
// been still for a moment is always read, so the newest copy is never lost.
//
// Everything that grows with the size of a copied text (its hash, its
// category, secret detection, the links in it) is worked out with the read,
// off the main thread; the main thread only stores the result.
//
// Every write the program makes to the clipboard goes through copy() or
// records its change count in lastChangeCount, so it is never recorded.
class PasteboardMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 300;
    // Pacing of change notices: the least time between two reads, changes
    // closer than floodGapMs count as a flood (the gap between reads then
    // doubles, up to maxReadGapMs), and a clipboard still for settleMs is
    // read whatever the gap.
    static constexpr int minReadGapMs = 250;
    static constexpr int maxReadGapMs = 4000;
    static constexpr int floodGapMs = 100;
    static constexpr int settleMs = 300;
    static constexpr qint64 maxPNGBytes = 26'214'400;
    // Images with more pixels than this are scaled down even when their PNG
    // is small: a few MB of PNG can decode to gigabytes.
    static constexpr qint64 maxImagePixels = 50'000'000;
    static constexpr qint64 maxRichBytes = 4'194'304;
    static constexpr int maxEmbeddedLinks = 5;
    static inline const QList<int> fittingSides{4096, 3072, 2048, 1600};

    PasteboardMonitor(Clipboard &pasteboard, HistoryStore &store, AppSettings &settings, DesktopSession &desktop,
                      const SourceResolver &sources, const Clock &clock = SystemClock::instance(),
                      QObject *parent = nullptr);
    ~PasteboardMonitor() override;

    // Starts listening for changes, or the poll timer where the clipboard
    // does not announce them; a second call does nothing.
    void start();
    // One check for a new copy; change notices and the timer call it.
    void poll();

    // Writes a clip back in a paste mode and records the new change count.
    // False, and the clipboard untouched, when the clip has nothing to write
    // (an image whose file is gone).
    bool copy(const ClipItem &item, PasteMode mode);
    // Writes a text that is no clip as the plain string.
    void copy(const QString &text);
    // Writes PNG bytes as an image, replacing the clipboard's content.
    void copyImage(const QByteArray &png);

    Clipboard &pasteboard() const { return m_pasteboard; }
    qint64 lastChangeCount = 0;
    std::function<void(const ClipItem &)> onNewItem;
    std::function<std::optional<int>()> secretExpiryMinutes = [] { return std::optional<int>(10); };

    // --- the rules of a capture, pure and usable from any thread ---
    static const QString &concealedType();
    static const QStringList &transientTypes();
    static const QStringList &imageTypes();
    static const QStringList &richTypes();
    static const QStringList &imageFileExtensions();

    // Whether a text that comes with an image says nothing of its own.
    static bool isIncidental(const QString &text);
    // PNG data kept as it is up to 25 MiB; larger images re-encoded at the
    // first fitting size of the ladder; nothing when none fits.
    static std::optional<QByteArray> fitted(const QByteArray &png);
    // Any readable image as fitted PNG data.
    static std::optional<QByteArray> pngData(const QByteArray &imageData, const QString &type);
    // The plain text of HTML.
    static QString plainTextFromHTML(const QByteArray &html);

    // What a read of the clipboard found.
    struct Capture {
        enum class Kind { nothing, files, image, text };
        Kind kind = Kind::nothing;
        QList<QUrl> files;
        QByteArray png;
        QString text;
        std::optional<SecretKind> secretKind;
        std::optional<HistoryStore::TextFacts> facts;
        // The links inside the text, when they are to be recorded too.
        QStringList embeddedLinks;
        std::optional<RichData> rich;
        QHash<QString, QByteArray> sourceFormats;
    };
    struct CaptureRules {
        bool respectTransientMarkers = false;
        bool secretGuardEnabled = true;
        std::optional<QString> sourceBundleID;
        QStringList sourceTypes; // read along for the page address
        bool extractEmbeddedLinks = false;
    };
    // Reads the clipboard through the reader and decides what the copy is.
    static Capture capture(ClipboardReader &reader, const CaptureRules &rules);

private:
    // A change notice: reads now, or when the pacing allows.
    void noticeChange();
    void readPaced();
    void finish(const Capture &capture, const CopySource &source);
    std::optional<ClipItem> record(const Capture &capture, const CopySource &source);
    void announce(const ClipItem &item);

    Clipboard &m_pasteboard;
    HistoryStore &m_store;
    AppSettings &m_settings;
    DesktopSession &m_desktop;
    const SourceResolver &m_sources;
    const Clock &m_clock;
    QTimer *m_timer = nullptr;
    bool m_listening = false;
    bool m_reading = false;
    // A change was seen while a read ran: check again when it ends.
    bool m_checkAgain = false;
    // Pacing of notices, in ms of m_since.
    QElapsedTimer m_since;
    qint64 m_lastNotice = -1;
    qint64 m_previousNotice = -1;
    qint64 m_lastRead = -1;
    int m_readGap = minReadGapMs;
    QTimer *m_pacing = nullptr;
};

} // namespace mirvane
