/*
 * Converts between Timestamp, Unix seconds and QDateTime by way of a fixed offset, and reads the
 * wall clock through the same conversion.
 */
#include "Support/Timestamp.h"

#include <chrono>
#include <cmath>

namespace mirvane {

Timestamp timestampFromUnixSeconds(double unixSeconds)
{
    return unixSeconds - kReferenceDateUnixOffset;
}

double unixSecondsFromTimestamp(Timestamp t)
{
    return t + kReferenceDateUnixOffset;
}

Timestamp timestampFromDateTime(const QDateTime &dateTime)
{
    return timestampFromUnixSeconds(double(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime dateTimeFromTimestamp(Timestamp t)
{
    // Floor rounds towards the past where the bare cast would round towards zero: -0.0005 Unix
    // seconds become -1 ms, not 0.
    const double ms = std::floor(unixSecondsFromTimestamp(t) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

Timestamp SystemClock::now() const
{
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    return timestampFromUnixSeconds(duration<double>(sinceEpoch).count());
}

const SystemClock &SystemClock::instance()
{
    static const SystemClock clock;
    return clock;
}

} // namespace mirvane
