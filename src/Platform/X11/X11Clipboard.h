#pragma once

#include "Platform/Clipboard.h"

#include <QPointer>
#include <QThreadPool>

#include <chrono>
#include <memory>

class QClipboard;

namespace mirvane::x11 {

class SelectionWorker;

// The CLIPBOARD selection on X11.
//
// Writes and the change count go through QClipboard: Qt listens for XFixes
// selection-owner notices and says so through QClipboard::changed, which
// bumps the count, so reading it costs nothing. Reads do not: Qt's own reads
// block the calling thread for up to 5 s per format when the owner hangs.
// Reads therefore run on a worker thread with a connection of their own, and
// every conversion is bounded by answerTimeout. The thread ends when it has
// had nothing to read for a moment; the connection stays for the next one. A whole read job is bounded
// by readBudget and ends early when the selection changes owner.
class X11Clipboard final : public Clipboard {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultAnswerTimeout{1000};
    static constexpr std::chrono::milliseconds defaultReadBudget{5000};
    // The largest content one conversion may bring in (64 MiB): far above
    // the largest image or text a capture keeps, and low enough that an
    // owner announcing or sending without end costs the program little. A
    // transfer whose announced or running size passes it is dropped at once.
    // The reader's thread ends once it has had nothing to do for this long.
    static constexpr std::chrono::milliseconds idleThreadTimeout{2000};
    static constexpr qsizetype defaultMaxTransferBytes = qsizetype(64) * 1024 * 1024;

    explicit X11Clipboard(std::chrono::milliseconds answerTimeout = defaultAnswerTimeout,
                          std::chrono::milliseconds readBudget = defaultReadBudget,
                          qsizetype maxTransferBytes = defaultMaxTransferBytes, QObject *parent = nullptr);
    ~X11Clipboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    bool ownsContent() const override;
    bool announcesChanges() const override { return m_announces; }
    void read(std::function<void(ClipboardReader &)> job, std::function<void()> done) override;
    void completeReads(int timeoutMs) override;
    qint64 write(const ClipboardContent &content) override;

private:
    QClipboard *m_clipboard;
    qint64 m_changeCount = 0;
    bool m_announces = false;
    // One thread at a time: reads run in the order asked for.
    QThreadPool m_pool;
    std::shared_ptr<SelectionWorker> m_worker;
};

} // namespace mirvane::x11
