#pragma once

#include "Models/ClipItem.h"

#include <QList>

namespace mirvane::testsupport {

// Text clips "clip 0", "clip 1" … newest first, as the history lists them.
inline QList<ClipItem> sampleClips(int count)
{
    QList<ClipItem> clips;
    for (int i = 0; i < count; ++i) {
        ClipItem item;
        item.id = QUuid::createUuid();
        item.text = QStringLiteral("clip %1").arg(i);
        clips << item;
    }
    return clips;
}

} // namespace mirvane::testsupport
