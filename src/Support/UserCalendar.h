#pragma once

#include "Support/Timestamp.h"

#include <QCalendar>
#include <QTimeZone>

#include <optional>

namespace mirvane {

// Day, week and month arithmetic the way the user reads a calendar: in their
// time zone, with their locale's first day of the week. Days are calendar
// days, so one that has 23 or 25 hours because of a clock change still runs
// from midnight to midnight.
class UserCalendar {
public:
    enum class Component { day, week, month };

    struct Interval {
        Timestamp start = 0;
        Timestamp end = 0; // exclusive

        bool operator==(const Interval &) const = default;
    };

    UserCalendar(QTimeZone timeZone, Qt::DayOfWeek firstDayOfWeek, QCalendar system = QCalendar());

    // The system time zone and the default locale's first weekday, read now.
    static UserCalendar current();

    const QTimeZone &timeZone() const { return m_zone; }
    Qt::DayOfWeek firstDayOfWeek() const { return m_firstDay; }

    // The first instant of the day that contains t.
    Timestamp startOfDay(Timestamp t) const;
    // The same wall-clock time `value` days, weeks or months away (a month
    // step keeps the day of the month where it exists, else takes the last
    // one). Nothing when the result is outside the calendar's range.
    std::optional<Timestamp> adding(Component component, int value, Timestamp t) const;
    // The day, week or month that contains t.
    std::optional<Interval> interval(Component component, Timestamp t) const;

private:
    QDateTime local(Timestamp t) const;
    std::optional<Timestamp> start(QDate date) const;

    QTimeZone m_zone;
    Qt::DayOfWeek m_firstDay;
    QCalendar m_system;
};

} // namespace mirvane
