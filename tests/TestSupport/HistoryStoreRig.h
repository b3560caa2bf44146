#pragma once

#include "Services/History/HistoryStore.h"
#include "TestSupport/ManualOneShotTimer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

namespace mirvane::testsupport {

// A history store over a temporary support folder, a manual clock and a
// save timer the test fires by hand.
struct HistoryStoreRig {
    QTemporaryDir dir;
    ManualClock clock{700'000'000.0};
    int limit = 500;
    // False: the limit is the default of a missing setting.
    bool limitChosen = true;
    // Where the support folder is, when not in `dir`.
    QString rootPath;
    ManualOneShotTimer *timer = nullptr;
    std::unique_ptr<HistoryStore> store;

    QString root() const { return rootPath.isEmpty() ? dir.filePath(QStringLiteral("Support/Mirvane")) : rootPath; }
    HistoryPersistence persistence() const { return HistoryPersistence(root()); }
    QString historyPath() const { return persistence().historyFilePath(); }

    HistoryStore &open()
    {
        store.reset();
        auto manual = std::make_unique<ManualOneShotTimer>(clock);
        timer = manual.get();
        store = std::make_unique<HistoryStore>(persistence(), [this] { return HistoryStore::Limit(limit, limitChosen); }, clock, std::move(manual));
        return *store;
    }

    // The store as the program opens it: the file is read in the background
    // and its clips arrive with a queued call, so until the test lets events
    // run the store is still loading.
    HistoryStore &openInBackground()
    {
        store.reset();
        auto manual = std::make_unique<ManualOneShotTimer>(clock);
        timer = manual.get();
        store = std::make_unique<HistoryStore>(HistoryStore::InBackground(), persistence(),
                                               [this] { return HistoryStore::Limit(limit, limitChosen); }, clock,
                                               std::move(manual));
        return *store;
    }

    // Moves the clock and lets a due save run, then waits for the writer.
    void advance(double seconds)
    {
        clock.advance(seconds);
        if (timer->fireIfDue())
            store->waitForWrites();
    }

    bool historyExists() const { return QFile::exists(historyPath()); }

    QByteArray historyBytes() const
    {
        QFile file(historyPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The clips saved so far as the next start reads them: the history file
    // with its journal applied.
    QByteArray savedBytes() const
    {
        if (!QFile::exists(persistence().journalFilePath()))
            return historyBytes();
        return HistoryPersistence::encode(persistence().load().items).value();
    }

    QJsonArray historyArray() const { return QJsonDocument::fromJson(savedBytes()).array(); }
};

} // namespace mirvane::testsupport
