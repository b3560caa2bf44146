/*
 * Builds pages preset with the next title and picture, keeps a pointer to each for the test, and
 * answers their snapshots from the event loop.
 */
#include "FakePageSnapshotter.h"

#include <QTimer>

namespace mirvane {

void FakeSnapshotPage::takeSnapshot(int width, std::function<void(QImage)> done)
{
    ++snapshotsTaken;
    requestedWidth = width;
    // Never answers inside the call; a page destroyed first drops the answer.
    QTimer::singleShot(0, this, [this, width, done = std::move(done)] {
        done(picture.isNull() ? QImage() : picture.scaledToWidth(width));
    });
}

std::unique_ptr<SnapshotPage> FakePageSnapshotter::createPage(QSize size)
{
    auto page = std::make_unique<FakeSnapshotPage>(size);
    page->pageTitle = nextTitle;
    page->picture = nextPicture;
    pages.append(page.get());
    return page;
}

} // namespace mirvane
