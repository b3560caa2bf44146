/*
 * Writes timestamps as text and reads text back through ICU's C interface. Formatters come from
 * open(), built either from a pair of styles or from a pattern, and write() applies one to a
 * timestamp. format() keeps the formatters it opened per thread, while the other functions open
 * theirs anew on each call. vocabulary() gathers a locale's patterns and names, and parse() tries
 * those patterns in turn until one reads the whole text. ICU failures end in an empty or missing
 * result, not an exception.
 */
#include "Support/LocaleDates.h"

#include <QLocale>

#include <unicode/udat.h>
#include <unicode/ucal.h>
#include <unicode/udatpg.h>

#include <memory>

namespace mirvane::localedates {
namespace {

struct DateFormatCloser {
    void operator()(UDateFormat *f) const { udat_close(f); }
};
using DateFormatPtr = std::unique_ptr<UDateFormat, DateFormatCloser>;

struct PatternGeneratorCloser {
    void operator()(UDateTimePatternGenerator *g) const { udatpg_close(g); }
};

// The pointer is borrowed from the string, so it holds only while that string lives unchanged.
const UChar *utf16(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

UDateFormatStyle icuStyle(Style style)
{
    switch (style) {
    case Style::none:
        return UDAT_NONE;
    case Style::shortStyle:
        return UDAT_SHORT;
    case Style::medium:
        return UDAT_MEDIUM;
    case Style::longStyle:
        return UDAT_LONG;
    case Style::full:
        return UDAT_FULL;
    }
    return UDAT_NONE;
}

// Takes the time style before the date style, as ICU does and the reverse of format(). For a
// pattern both styles must be UDAT_PATTERN. Gives null when ICU fails, so callers test the result
// before using it.
DateFormatPtr open(UDateFormatStyle time, UDateFormatStyle date, const Context &context,
                   const QString &pattern = {})
{
    const QString zone = QString::fromUtf8(context.timeZone.id());
    UErrorCode status = U_ZERO_ERROR;
    DateFormatPtr format(udat_open(time, date, context.locale.constData(), utf16(zone),
                                   int32_t(zone.size()), pattern.isEmpty() ? nullptr : utf16(pattern),
                                   pattern.isEmpty() ? 0 : int32_t(pattern.size()), &status));
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

QString write(UDateFormat *format, Timestamp t)
{
    const UDate millis = unixSecondsFromTimestamp(t) * 1000.0;
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    // ICU reports a text longer than the buffer as a failure. One of exactly 256 units fits
    // without a terminating null, which is why the string is built from the length.
    const int32_t length = udat_format(format, millis, buffer, 256, nullptr, &status);
    if (U_FAILURE(status) || length > 256)
        return {};
    return QString(reinterpret_cast<const QChar *>(buffer), length);
}

} // namespace

QByteArray currentLocale()
{
    return QLocale().name().toUtf8();
}

Context Context::current()
{
    return Context{currentLocale(), QTimeZone::systemTimeZone()};
}

QString format(Timestamp t, Style date, Style time, const Context &context)
{
    if (date == Style::none && time == Style::none)
        return {};
    // Opening a formatter costs far more than formatting one date (the
    // detail pane writes two for every clip it shows): each thread keeps the
    // last few it opened. A formatter is used by one thread at a time.
    struct Opened {
        Style date;
        Style time;
        QByteArray locale;
        QByteArray zone;
        // Shared rather than unique, so that an entry can be copied with its list and the
        // formatter is still closed once.
        std::shared_ptr<UDateFormat> format;
    };
    thread_local QList<Opened> opened;
    const QByteArray zone = context.timeZone.id();
    for (const Opened &known : std::as_const(opened)) {
        if (known.date == date && known.time == time && known.locale == context.locale && known.zone == zone)
            return known.format ? write(known.format.get(), t) : QString();
    }
    std::shared_ptr<UDateFormat> f(
        open(icuStyle(time), icuStyle(date), context).release(), DateFormatCloser());
    // A hit does not move its entry, so the one dropped is the one opened longest ago: a ninth
    // combination pushes out the first.
    if (opened.size() >= 8)
        opened.removeFirst();
    opened.append(Opened { date, time, context.locale, zone, f });
    return f ? write(f.get(), t) : QString();
}

// A skeleton names the wanted fields only; the generator picks their order and punctuation for the
// locale, and the resulting pattern is opened like any other.
QString formatSkeleton(Timestamp t, const QString &skeleton, const Context &context)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, PatternGeneratorCloser> generator(
        udatpg_open(context.locale.constData(), &status));
    if (U_FAILURE(status))
        return {};
    UChar pattern[128];
    const int32_t length = udatpg_getBestPattern(generator.get(), utf16(skeleton), int32_t(skeleton.size()),
                                                 pattern, 128, &status);
    if (U_FAILURE(status) || length > 128)
        return {};
    const DateFormatPtr f
        = open(UDAT_PATTERN, UDAT_PATTERN, context, QString(reinterpret_cast<const QChar *>(pattern), length));
    return f ? write(f.get(), t) : QString();
}

} // namespace mirvane::localedates

namespace mirvane::localedates {
namespace {

QString pattern(UDateFormat *format)
{
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    // The false asks for the standard pattern letters, not localised ones; parse() opens these
    // patterns again and looks for those letters in them.
    const int32_t length = udat_toPattern(format, false, buffer, 256, &status);
    if (U_FAILURE(status) || length > 256)
        return {};
    return QString(reinterpret_cast<const QChar *>(buffer), length);
}

// Every distinct symbol of the given types at an index, in the order given.
QStringList symbols(UDateFormat *format, std::initializer_list<UDateFormatSymbolType> types, int32_t index)
{
    QStringList out;
    for (const UDateFormatSymbolType type : types) {
        UChar buffer[128];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = udat_getSymbols(format, type, index, buffer, 128, &status);
        // A symbol the locale lacks is skipped, so the list may be shorter than the types given,
        // or empty. Russian March yields two entries, "марта" and "март"; English yields one.
        if (U_FAILURE(status) || length <= 0 || length > 128)
            continue;
        const QString symbol(reinterpret_cast<const QChar *>(buffer), length);
        if (!out.contains(symbol))
            out.append(symbol);
    }
    return out;
}

void appendOnce(QStringList &list, const QString &item)
{
    if (!item.isEmpty() && !list.contains(item))
        list.append(item);
}

} // namespace

Vocabulary vocabulary(const QByteArray &locale)
{
    Vocabulary out;
    if (locale.isEmpty() || locale == "C" || locale == "POSIX" || locale.startsWith("C.") || locale.startsWith("POSIX."))
        return out;
    // No time is formatted here, just patterns and names read, so the zone has no effect on the
    // result.
    const Context context{locale, QTimeZone::utc()};
    const UDateFormatStyle dateStyles[] = {UDAT_FULL, UDAT_LONG, UDAT_MEDIUM, UDAT_SHORT};
    const UDateFormatStyle timeStyles[] = {UDAT_MEDIUM, UDAT_SHORT};
    for (const UDateFormatStyle date : dateStyles) {
        if (const DateFormatPtr f = open(UDAT_NONE, date, context))
            appendOnce(out.datePatterns, pattern(f.get()));
        for (const UDateFormatStyle time : timeStyles) {
            if (const DateFormatPtr f = open(time, date, context))
                appendOnce(out.dateTimePatterns, pattern(f.get()));
        }
    }
    for (const UDateFormatStyle time : timeStyles) {
        if (const DateFormatPtr f = open(time, UDAT_NONE, context))
            appendOnce(out.timePatterns, pattern(f.get()));
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, PatternGeneratorCloser> generator(udatpg_open(locale.constData(), &status));
    if (U_SUCCESS(status)) {
        for (const char16_t *skeleton : {u"MMMMd", u"MMMd", u"MMMMEEEEd", u"MMMEd", u"yMMMM", u"yMMM", u"yMMMd", u"yMMMEd"}) {
            UChar buffer[128];
            // A status of its own lets one failing skeleton be skipped without spoiling the rest.
            // The -1 tells ICU that the skeleton ends with a null.
            UErrorCode s = U_ZERO_ERROR;
            const int32_t length = udatpg_getBestPattern(generator.get(), reinterpret_cast<const UChar *>(skeleton), -1,
                                                         buffer, 128, &s);
            if (U_SUCCESS(s) && length <= 128)
                appendOnce(out.partialDatePatterns, QString(reinterpret_cast<const QChar *>(buffer), length));
        }
    }
    const DateFormatPtr f = open(UDAT_NONE, UDAT_LONG, context);
    // Gives up the patterns gathered so far as well, so a vocabulary that is not empty also has
    // its full count of month and weekday entries.
    if (!f || out.datePatterns.isEmpty())
        return {};
    for (int32_t month = 0; month < 12; ++month) {
        // Appended even when no symbol was found, so that the index stays the month number less
        // one.
        out.monthNames.append(symbols(f.get(), {UDAT_MONTHS, UDAT_STANDALONE_MONTHS}, month));
        out.monthAbbreviations.append(symbols(f.get(), {UDAT_SHORT_MONTHS, UDAT_STANDALONE_SHORT_MONTHS}, month));
    }
    for (int32_t day = 0; day < 7; ++day) {
        // Monday, 0, becomes 2; Saturday, 5, becomes 7; Sunday, 6, wraps to 1.
        const int32_t icuDay = day == 6 ? 1 : day + 2; // ICU counts from Sunday = 1
        out.weekdayNames.append(symbols(f.get(), {UDAT_WEEKDAYS, UDAT_STANDALONE_WEEKDAYS}, icuDay));
        out.weekdayAbbreviations.append(symbols(f.get(), {UDAT_SHORT_WEEKDAYS, UDAT_STANDALONE_SHORT_WEEKDAYS}, icuDay));
    }
    out.amPm = symbols(f.get(), {UDAT_AM_PMS}, 0) + symbols(f.get(), {UDAT_AM_PMS}, 1);
    return out;
}

namespace {

struct CalendarCloser {
    void operator()(UCalendar *c) const { ucal_close(c); }
};

// Text in quotes is literal and does not count: "MMMM 'de' y" has no "d" field, although the
// letter occurs in it. A doubled quote flips the state twice and so leaves it as it was.
bool hasField(const QString &pattern, QStringView letters)
{
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && letters.contains(c))
            return true;
    }
    return false;
}

} // namespace

// The first pattern that reads the whole text wins, so the order of the lists decides between
// several that could. A locale with an empty vocabulary, such as "C", leaves nothing to try and
// gives none.
std::optional<Timestamp> parse(const QString &text, Timestamp now, const Context &context)
{
    if (text.isEmpty())
        return std::nullopt;
    const Vocabulary v = vocabulary(context.locale);
    const QString zone = QString::fromUtf8(context.timeZone.id());
    for (const QStringList *patterns : {&v.dateTimePatterns, &v.datePatterns, &v.partialDatePatterns, &v.timePatterns}) {
        for (const QString &pattern : *patterns) {
            const DateFormatPtr f = open(UDAT_PATTERN, UDAT_PATTERN, context, pattern);
            if (!f)
                continue;
            UErrorCode status = U_ZERO_ERROR;
            // Made anew for each pattern, because a failed attempt may already have changed some
            // fields. Gregorian is asked for whatever calendar the locale prefers.
            std::unique_ptr<UCalendar, CalendarCloser> calendar(
                ucal_open(utf16(zone), int32_t(zone.size()), context.locale.constData(), UCAL_GREGORIAN, &status));
            if (U_FAILURE(status))
                return std::nullopt;
            // What the pattern leaves out: today, at noon, on the first of a month named without a day.
            ucal_setMillis(calendar.get(), unixSecondsFromTimestamp(now) * 1000.0, &status);
            ucal_set(calendar.get(), UCAL_HOUR_OF_DAY, 12);
            ucal_set(calendar.get(), UCAL_MINUTE, 0);
            ucal_set(calendar.get(), UCAL_SECOND, 0);
            ucal_set(calendar.get(), UCAL_MILLISECOND, 0);
            // Without this, "February 2026" read on the 31st would mean 31 February, which ICU's
            // lenient calendar carries over to 3 March.
            if (hasField(pattern, u"ML") && !hasField(pattern, u"d"))
                ucal_set(calendar.get(), UCAL_DATE, 1);
            int32_t position = 0;
            // Parsing overwrites the fields the text names and keeps the others: "8:56 PM"
            // replaces the noon set above but leaves today's date. ICU also accepts a text of
            // which it read just the beginning, hence the check that position reached the end.
            udat_parseCalendar(f.get(), calendar.get(), utf16(text), int32_t(text.size()), &position, &status);
            if (U_FAILURE(status) || position != text.size())
                continue;
            // The written day counts, not a weekday after it ("2024年3月3日日曜日").
            if (hasField(pattern, u"d")) {
                // Must come before ucal_getMillis(), which works out the date from the fields and
                // favours those set last.
                ucal_clearField(calendar.get(), UCAL_DAY_OF_WEEK);
                ucal_clearField(calendar.get(), UCAL_DOW_LOCAL);
            }
            const UDate millis = ucal_getMillis(calendar.get(), &status);
            if (U_FAILURE(status))
                continue;
            return timestampFromUnixSeconds(millis / 1000.0);
        }
    }
    return std::nullopt;
}

} // namespace mirvane::localedates
