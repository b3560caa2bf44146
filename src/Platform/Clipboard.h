#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace mirvane {

// MIME types the program reads and writes on the clipboard.
namespace mime {
inline const QString plainText = QStringLiteral("text/plain;charset=utf-8");
inline const QString html = QStringLiteral("text/html");
inline const QString rtf = QStringLiteral("text/rtf");
inline const QString png = QStringLiteral("image/png");
inline const QString tiff = QStringLiteral("image/tiff");
inline const QString url = QStringLiteral("text/x-moz-url");
inline const QString uriList = QStringLiteral("text/uri-list");
inline const QString gnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
// A password manager's copy: the value "secret" asks clipboard managers to keep it out of history.
inline const QString concealed = QStringLiteral("x-kde-passwordManagerHint");
} // namespace mime

// Text of a target that browsers fill in UTF-16 (with or without a
// byte-order mark, recognised by it or by NUL bytes) or UTF-8.
QString decodeBrowserText(const QByteArray &bytes);

// The addresses of a URI list ("text/uri-list", comments skipped) or of a
// file manager copy (after a leading "copy" or "cut" line).
QList<QUrl> urlsFromList(const QByteArray &list);

// What the program puts on the clipboard in one write. The clipboard is
// cleared first; an empty content leaves it empty.
struct ClipboardContent {
    // The plain string, offered under every text target.
    std::optional<QString> text;
    // File references, offered as a URI list and as a file manager copy.
    QList<QUrl> fileURLs;
    // Any other formats, in the order they are offered: MIME type and bytes.
    QList<std::pair<QString, QByteArray>> formats;

    bool isEmpty() const { return !text && fileURLs.isEmpty() && formats.isEmpty(); }
};

// Bounded, synchronous access to the clipboard's current content. Used only
// inside Clipboard::read jobs, off the main thread. A read that the owner
// does not answer in time gives nothing, and so does every later read of the
// same job.
class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;
    // The MIME types (X11 target names) the owner offers; empty when there is
    // no owner or it does not answer.
    virtual QStringList types() = 0;
    virtual std::optional<QByteArray> data(const QString &type) = 0;

    // The plain string: the first readable UTF-8 or Latin-1 text target.
    std::optional<QString> text();
    // The addresses of the URI list, else of the file manager copy; empty
    // when neither is offered.
    QList<QUrl> urls();
};

// The CLIPBOARD selection. Lives on the main thread.
class Clipboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Goes up by one for every change of the content, the program's own
    // writes included. Reading it never talks to the X server.
    virtual qint64 changeCount() const = 0;
    // True while the current content is the program's own write.
    virtual bool ownsContent() const = 0;
    // True when changed() is emitted for every change, other programs'
    // copies included, as it happens; otherwise changes are found only by
    // reading changeCount() now and then.
    virtual bool announcesChanges() const { return false; }
    // Runs job against the current content off the main thread, then calls
    // done on the main thread. Jobs run one at a time in the order given.
    virtual void read(std::function<void(ClipboardReader &)> job, std::function<void()> done) = 0;
    // At quit, when the event loop no longer runs: waits at most timeoutMs
    // for the reads under way (each bounded by its own deadlines) and calls
    // the done of those that ended, so what they read is recorded before the
    // history is written for the last time.
    virtual void completeReads(int timeoutMs) { Q_UNUSED(timeoutMs); }
    // Clears the clipboard and offers content; gives the new change count.
    virtual qint64 write(const ClipboardContent &content) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace mirvane
