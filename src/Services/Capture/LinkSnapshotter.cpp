#include "Services/Capture/LinkSnapshotter.h"

#include <QPointer>

namespace mirvane {

LinkSnapshotter::LinkSnapshotter(PageSnapshotter &pages, SnapshotTiming timing) : pages(pages), timing(timing) {}

void LinkSnapshotter::capture(const QUrl &url, QObject *context, SnapshotJob::Completion completion)
{
    auto *job = new SnapshotJob(pages, timing);
    QPointer<QObject> guard(context);
    // The job is destroyed with the context too, so no page outlives its owner.
    QObject::connect(context, &QObject::destroyed, job, &QObject::deleteLater);
    job->capture(url, [job, guard, completion = std::move(completion)](LinkSnapshot snapshot) {
        job->deleteLater();
        if (guard)
            completion(std::move(snapshot));
    });
}

} // namespace mirvane
