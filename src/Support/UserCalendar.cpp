/*
 * Turns a Timestamp into a local date, does day, week or month steps on that date, and turns the
 * result back into a Timestamp. local() is the way in and start() the way back for whole days;
 * adding() instead rebuilds the time of day itself. An invalid date or time along the way yields
 * nothing, except in startOfDay(), which falls back to its argument.
 */
#include "Support/UserCalendar.h"

#include <QLocale>

#include <cmath>

namespace mirvane {

UserCalendar::UserCalendar(QTimeZone timeZone, Qt::DayOfWeek firstDayOfWeek, QCalendar system)
    : m_zone(std::move(timeZone)), m_firstDay(firstDayOfWeek), m_system(system)
{
}

UserCalendar UserCalendar::current()
{
    return UserCalendar(QTimeZone::systemTimeZone(), QLocale().firstDayOfWeek());
}

QDateTime UserCalendar::local(Timestamp t) const
{
    const double ms = std::floor(unixSecondsFromTimestamp(t) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), m_zone);
}

std::optional<Timestamp> UserCalendar::start(QDate date) const
{
    if (!date.isValid())
        return std::nullopt;
    // Qt finds the first valid instant when midnight itself was skipped.
    const QDateTime dt = date.startOfDay(m_zone);
    if (!dt.isValid())
        return std::nullopt;
    return timestampFromDateTime(dt);
}

Timestamp UserCalendar::startOfDay(Timestamp t) const
{
    return start(local(t).date()).value_or(t);
}

std::optional<Timestamp> UserCalendar::adding(Component component, int value, Timestamp t) const
{
    const QDateTime dt = local(t);
    QDate date;
    switch (component) {
    case Component::day:
        date = dt.date().addDays(value);
        break;
    case Component::week:
        // Widened before the multiplication, so a large value cannot overflow int.
        date = dt.date().addDays(qint64(value) * 7);
        break;
    case Component::month:
        date = dt.date().addMonths(value, m_system);
        break;
    }
    if (!date.isValid())
        return std::nullopt;
    const QDateTime moved(date, dt.time(), m_zone);
    if (!moved.isValid())
        return std::nullopt;
    // Keep the fraction of a second the millisecond clock cannot hold.
    const double fraction = t - timestampFromDateTime(dt);
    // For t = 10.0004, dt holds 10.000 and the 0.0004 left over is added back.
    return timestampFromDateTime(moved) + fraction;
}

std::optional<UserCalendar::Interval> UserCalendar::interval(Component component, Timestamp t) const
{
    const QDate date = local(t).date();
    QDate first, next;
    switch (component) {
    case Component::day:
        first = date;
        next = date.addDays(1);
        break;
    case Component::week: {
        // Days since the week began, with 7 added so the difference cannot go negative: Wednesday
        // (3) in a Sunday-first week (7) gives (3 - 7 + 7) % 7 = 3.
        const int back = (date.dayOfWeek(m_system) - int(m_firstDay) + 7) % 7;
        first = date.addDays(-back);
        next = first.addDays(7);
        break;
    }
    case Component::month:
        first = QDate(date.year(m_system), date.month(m_system), 1, m_system);
        next = first.addMonths(1, m_system);
        break;
    }
    // The end is the start of the next period, so neighbouring intervals meet without a gap.
    const std::optional<Timestamp> s = start(first), e = start(next);
    if (!s || !e)
        return std::nullopt;
    return Interval{*s, *e};
}

} // namespace mirvane
