#pragma once

#include "Support/Timestamp.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

// Dates and times written the way the user's locale writes them, through
// ICU's date formats (Qt's own formats have no abbreviated style).
namespace mirvane::localedates {

enum class Style { none, shortStyle, medium, longStyle, full };

// Where and how a time is written: an ICU locale id ("en_US", "de_DE") and a
// time zone.
struct Context {
    QByteArray locale;
    QTimeZone timeZone;

    // The default locale (QLocale()) and the system time zone.
    static Context current();
};

// The date and the time in the given styles; Style::none leaves that half
// out. In US English, (medium, none) is "Dec 15, 2026" and (none, short) is
// "8:56 PM". Empty when ICU cannot format.
QString format(Timestamp t, Style date, Style time, const Context &context);

// The time written by the locale's best pattern for an ICU skeleton
// ("EEEE" is the full weekday name).
QString formatSkeleton(Timestamp t, const QString &skeleton, const Context &context);

} // namespace mirvane::localedates
