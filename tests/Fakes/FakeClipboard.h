#pragma once

#include "Platform/Clipboard.h"

#include <QHash>

#include <deque>

namespace mirvane::fakes {

// An in-memory clipboard. Another application's copy is copyFromOtherApp();
// the program's writes land in lastWrite and show up as readable content.
class FakeClipboard final : public Clipboard {
    Q_OBJECT
public:
    using Clipboard::Clipboard;

    qint64 changeCount() const override { return m_count; }
    bool ownsContent() const override { return m_owned; }
    bool announcesChanges() const override { return m_announces; }
    void read(std::function<void(ClipboardReader &)> job, std::function<void()> done) override;
    qint64 write(const ClipboardContent &content) override;

    // Another application takes the clipboard with these formats, in order.
    void copyFromOtherApp(const QList<std::pair<QString, QByteArray>> &formats);
    void copyTextFromOtherApp(const QString &text);

    // Whether the program is told of each change (as on X11 with XFixes);
    // changed() is emitted either way.
    void setAnnounces(bool announces) { m_announces = announces; }
    // The owner stops answering: every read gives nothing.
    void setHung(bool hung) { m_hung = hung; }
    // Reads wait in a queue until finishReads() instead of finishing at once;
    // each sees the content as it was when it was asked for.
    void setDeferReads(bool defer) { m_defer = defer; }
    void finishReads();
    int pendingReads() const { return int(m_pending.size()); }

    // How many times a job read the types or any data.
    int readCount() const { return m_readCount; }
    int writeCount() const { return m_writeCount; }
    const std::optional<ClipboardContent> &lastWrite() const { return m_lastWrite; }
    QStringList types() const { return m_types; }
    std::optional<QByteArray> data(const QString &type) const;

private:
    void setFormats(const QList<std::pair<QString, QByteArray>> &formats);

    qint64 m_count = 0;
    bool m_owned = false;
    bool m_hung = false;
    bool m_announces = false;
    bool m_defer = false;
    int m_readCount = 0;
    int m_writeCount = 0;
    QStringList m_types;
    QHash<QString, QByteArray> m_data;
    std::optional<ClipboardContent> m_lastWrite;
    struct Snapshot {
        QStringList types;
        QHash<QString, QByteArray> data;
    };
    struct PendingRead {
        Snapshot snapshot;
        std::function<void(ClipboardReader &)> job;
        std::function<void()> done;
    };
    void runJob(const Snapshot &snapshot, const std::function<void(ClipboardReader &)> &job);
    std::deque<PendingRead> m_pending;
};

} // namespace mirvane::fakes
