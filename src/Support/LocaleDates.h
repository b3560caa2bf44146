#pragma once

#include "Support/Timestamp.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>
#include <QTimeZone>

#include <optional>

// Dates and times written the way the user's locale writes them, through
// ICU's date formats (Qt's own formats have no abbreviated style).
namespace mirvane::localedates {

enum class Style { none, shortStyle, medium, longStyle, full };

// The ICU locale id of the default locale (QLocale()): "de_DE", "C".
QByteArray currentLocale();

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

// How a locale writes dates, as ICU knows it: the patterns (ICU pattern
// syntax, "d. MMMM y") of its full, long, medium and short date styles, of
// its short and medium times, of those dates joined with those times, and of
// its day-and-month and month-and-year forms; and its month and weekday names,
// wide and abbreviated, in their formatting and stand-alone forms. Empty for
// a locale ICU does not know and for "C" and "POSIX".
struct Vocabulary {
    QStringList datePatterns;
    QStringList timePatterns;
    QStringList dateTimePatterns;
    QStringList partialDatePatterns;
    QList<QStringList> monthNames;          // 12 entries, January first
    QList<QStringList> monthAbbreviations;  // 12 entries
    QList<QStringList> weekdayNames;        // 7 entries, Monday first
    QList<QStringList> weekdayAbbreviations; // 7 entries
    QStringList amPm;

    bool isEmpty() const { return datePatterns.isEmpty(); }
};

Vocabulary vocabulary(const QByteArray &locale);

// The point in time the whole text stands for when it is written in one of
// the locale's patterns (the vocabulary's, dates joined with times first).
// What the pattern leaves out is taken from now in the context's zone: the
// year, the day for a time alone; a date without a time is taken at noon, a
// month without a day on its first. None when no pattern reads all of it.
std::optional<Timestamp> parse(const QString &text, Timestamp now, const Context &context);

} // namespace mirvane::localedates
