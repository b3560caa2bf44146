#pragma once

#include <QDateTime>

namespace mirvane {

// A point in time as seconds (with fraction) since 2001-01-01 00:00:00 UTC,
// the unit of the history file and of every date the program stores.
using Timestamp = double;

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double kReferenceDateUnixOffset = 978307200.0;

Timestamp timestampFromUnixSeconds(double unixSeconds);
double unixSecondsFromTimestamp(Timestamp t);
Timestamp timestampFromDateTime(const QDateTime &dateTime);
// Millisecond precision; keep the Timestamp itself where the fraction matters.
QDateTime dateTimeFromTimestamp(Timestamp t);

// The source of "now". Services take one in their constructor so tests can
// move time by hand instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;
};

// The wall clock. Stateless; one shared instance serves everyone.
class SystemClock final : public Clock {
public:
    Timestamp now() const override;
    static const SystemClock &instance();
};

// A clock that only moves when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Timestamp start = 0) : m_now(start) {}
    Timestamp now() const override { return m_now; }
    void set(Timestamp t) { m_now = t; }
    void advance(double seconds) { m_now += seconds; }

private:
    Timestamp m_now;
};

} // namespace mirvane
