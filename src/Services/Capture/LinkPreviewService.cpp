#include "Services/Capture/LinkPreviewService.h"

#include "Models/LinkTools.h"
#include "Services/History/HistoryStore.h"

#include <algorithm>

namespace mirvane {

LinkPreviewService::LinkPreviewService(HistoryStore &store, LinkSnapshotter &snapshotter, QObject *parent)
    : QObject(parent), store(store), snapshotter(snapshotter)
{
}

void LinkPreviewService::enqueue(const ClipItem &item)
{
    if (!item.linkURL() || !pageAddress(item))
        return;
    if (queue.contains(item.id))
        return;
    store.setLinkStatus(item.id, LinkStatus::pending);
    queue.append(item.id);
    if (!running)
        pump();
}

std::optional<QUrl> LinkPreviewService::pageAddress(const ClipItem &item)
{
    std::optional<QUrl> url;
    if (item.resolvedURL) {
        const QUrl resolved(*item.resolvedURL, QUrl::StrictMode);
        if (resolved.isValid() && !resolved.scheme().isEmpty())
            url = resolved;
    }
    if (!url && item.text)
        url = linktools::webURL(*item.text);
    // A user name and password in the address are the user's own: such a
    // page is never loaded.
    if (url && !url->userInfo().isEmpty())
        return std::nullopt;
    return url;
}

void LinkPreviewService::dropQueued()
{
    // The page being captured finishes; the waiting ones are not captured,
    // and say so instead of staying pending.
    for (const QUuid &id : std::exchange(queue, {}))
        store.setLinkStatus(id, LinkStatus::failed);
}

void LinkPreviewService::pump()
{
    running = true;
    QMetaObject::invokeMethod(this, &LinkPreviewService::drain, Qt::QueuedConnection);
}

void LinkPreviewService::drain()
{
    while (!queue.isEmpty()) {
        const QUuid id = queue.takeFirst();
        const QList<ClipItem> &items = store.items();
        const auto it = std::find_if(items.cbegin(), items.cend(), [&](const ClipItem &c) { return c.id == id; });
        // Gone, or edited into something that is not a link: skipped (it keeps "pending").
        if (it == items.cend() || it->effectiveCategory() != ClipCategory::link)
            continue;
        const std::optional<QUrl> url = pageAddress(*it);
        if (!url)
            continue;
        snapshotter.capture(*url, this, [this, id](const LinkSnapshot &snapshot) {
            store.applyLinkPreview(id, snapshot.title, snapshot.imageData);
            // After the finished job is released.
            QMetaObject::invokeMethod(this, &LinkPreviewService::drain, Qt::QueuedConnection);
        });
        return; // one page at a time; the completion goes on with the queue
    }
    running = false;
}

} // namespace mirvane
