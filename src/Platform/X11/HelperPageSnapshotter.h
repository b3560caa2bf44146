#pragma once

#include "Platform/PageSnapshotter.h"

#include <QHostAddress>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace mirvane {

class SnapshotHelperProcess;

// Pages for link previews rendered by the helper program `mirvane-snapshot`
// (the only program that links the web engine), talked to over its standard
// input and output. One helper serves a few pages in turn and ends when it has
// been idle for a while. A helper that crashes, hangs, refuses or answers
// nonsense fails the pages it held and nothing else; the next page starts a
// new one.
//
// Run as root, where the engine's sandbox cannot start, no helper is started
// and every page fails at once (logged once), unless the engine's own
// QTWEBENGINE_DISABLE_SANDBOX=1 is set in the environment, which the helper
// then inherits (also logged once).
class HelperPageSnapshotter final : public PageSnapshotter {
public:
    struct Options {
        // Default: mirvane-snapshot next to the running program.
        QString program;
        QStringList arguments;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A snapshot not answered by then ends the helper.
        std::chrono::milliseconds replyTimeout{10000};
        // A helper without pages ends after this long, or at once after
        // serving `pagesPerHelper` pages.
        std::chrono::milliseconds idleTimeout{15000};
        int pagesPerHelper = 20;
        // The most memory the helper and every process it started may hold
        // together; past it the helper is ended (its pages fail, the next
        // page starts a new one). Checked every memoryCheckInterval.
        qint64 memoryBudgetBytes = qint64(1536) * 1024 * 1024;
        std::chrono::milliseconds memoryCheckInterval{1000};
        // Default: whether the program runs as root.
        std::optional<bool> runningAsRoot;
        // Default: standard error.
        std::function<void(const QString &)> log;
    };

    HelperPageSnapshotter();
    explicit HelperPageSnapshotter(Options options);
    ~HelperPageSnapshotter() override;

    std::unique_ptr<SnapshotPage> createPage(QSize size) override;

    // Tests only: the helper treats this address as public, so pages can be
    // served from this computer.
    void admitAddressForTesting(const QHostAddress &address);
    // Tests only: the helper's lookups of `name` answer these address lists in
    // turn, the last one for every further lookup.
    void resolveForTesting(const QString &name, const QList<QList<QHostAddress>> &answers);

    // The helper serving pages now, if one runs (tests).
    qint64 helperProcessId() const;

private:
    void logOnce(bool &said, const QString &line);

    Options m_options;
    QObject *m_processes = nullptr; // parent of every helper still running
    QPointer<SnapshotHelperProcess> m_helper;
    int m_nextPage = 1;
    bool m_saidRoot = false;
    bool m_saidCrash = false;
    bool m_saidMemory = false;
};

} // namespace mirvane
