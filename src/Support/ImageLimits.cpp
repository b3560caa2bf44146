/*
 * Lifts Qt's image decoding limit to at least 1024 MB, keeping a higher one already set.
 */
#include "Support/ImageLimits.h"

#include <QImageReader>

#include <algorithm>
#include <mutex>

namespace mirvane {

void raiseImageAllocationLimit()
{
    static std::once_flag once;
    std::call_once(
        once, [] { QImageReader::setAllocationLimit(std::max(QImageReader::allocationLimit(), 1024)); });
}

} // namespace mirvane
