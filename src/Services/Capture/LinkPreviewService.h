#pragma once

#include "Models/ClipItem.h"
#include "Services/Capture/LinkSnapshotter.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace mirvane {

class HistoryStore;

// Captures the page preview (title and picture) of link clips, one page at a
// time, oldest request first, and hands each result to the history store.
// Main thread only.
class LinkPreviewService : public QObject {
    Q_OBJECT

public:
    // `store` and `snapshotter` must outlive the service.
    LinkPreviewService(HistoryStore &store, LinkSnapshotter &snapshotter, QObject *parent = nullptr);

    // Asks for a preview of the clip. Clips without a page address are
    // ignored, and so is a clip already waiting. Marks the clip pending.
    void enqueue(const ClipItem &item);

    // Forgets the clips waiting (when previews are turned off); they are
    // marked failed. The page being captured finishes.
    void dropQueued();
    // Clips waiting, oldest first (the one being captured is not among them).
    const QList<QUuid> &queued() const { return queue; }
    bool isRunning() const { return running; }

    // The address a clip's preview is captured from: its expanded address
    // when that parses, else the web address its text stands for; nothing
    // for an address that carries a user name or password.
    static std::optional<QUrl> pageAddress(const ClipItem &item);

private:
    void pump();
    void drain();

    HistoryStore &store;
    LinkSnapshotter &snapshotter;
    QList<QUuid> queue;
    bool running = false;
};

} // namespace mirvane
