/*
 * Turns a short English phrase into one point in time by taking it apart. wholeTextDate first
 * checks that the detected date spans the whole text, then has takeTime cut out the clock time and
 * zone, and hands the remainder to relativeDate and, if that finds nothing, to absoluteDate. The
 * time has to go first because the numeric and relative patterns are anchored at both ends and
 * would not match with a time still attached. The results meet in a Parts value, whose gaps are
 * filled just before the timestamp is built.
 */
#include "Models/NaturalDate.h"

#include "Models/DataDetector.h"
#include "Models/DataDetectorGrammar.h"
#include "Support/Text.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

namespace mirvane::naturaldate {
namespace {

// Gives 1 for Monday to 7 for Sunday, the numbering of QDate::dayOfWeek, and 0 for other words,
// since indexOf yields -1. Only the first three letters count: "Thurs" and "Thursday" both give 4,
// but "month" also gives 1.
int weekdayFromName(const QString &word)
{
    static const QStringList names = {
        QStringLiteral("mon"), QStringLiteral("tue"), QStringLiteral("wed"), QStringLiteral("thu"),
        QStringLiteral("fri"), QStringLiteral("sat"), QStringLiteral("sun"),
    };
    return int(names.indexOf(word.left(3).toLower())) + 1;
}

// Offsets of the abbreviations the detector knows, in hours.
std::optional<int> zoneAbbreviationHours(const QString &name)
{
    static const QHash<QString, int> hours = {
        {QStringLiteral("utc"), 0},   {QStringLiteral("gmt"), 0},   {QStringLiteral("z"), 0},
        {QStringLiteral("cet"), 1},   {QStringLiteral("cest"), 2},  {QStringLiteral("eet"), 2},
        {QStringLiteral("eest"), 3},  {QStringLiteral("wet"), 0},   {QStringLiteral("west"), 1},
        {QStringLiteral("bst"), 1},   {QStringLiteral("ist"), 5},   {QStringLiteral("pst"), -8},
        {QStringLiteral("pdt"), -7},  {QStringLiteral("mst"), -7},  {QStringLiteral("mdt"), -6},
        {QStringLiteral("cst"), -6},  {QStringLiteral("cdt"), -5},  {QStringLiteral("est"), -5},
        {QStringLiteral("edt"), -4},  {QStringLiteral("aest"), 10}, {QStringLiteral("aedt"), 11},
        {QStringLiteral("jst"), 9},
    };
    const auto it = hours.constFind(name.toLower());
    if (it == hours.constEnd())
        return std::nullopt;
    return *it;
}

// takeTime fills time and offsetSeconds, wholeTextDate fills date. An unset field means the text
// did not say, which is different from midnight or a zero offset.
struct Parts {
    std::optional<QDate> date;
    std::optional<QTime> time;
    std::optional<int> offsetSeconds; // a zone written in the text
};

// The time and zone at the end of the text, removed from it.
void takeTime(QString &rest, Parts &parts)
{
    // Three forms: a clock time with a colon, a bare hour that must carry am or pm, and noon or
    // midnight. The "3" of "March 3" is therefore not taken for an hour. One separator in front
    // belongs to the match, including the T of "2024-03-03T17:30".
    static const QRegularExpression timeRe = text::regex(QStringLiteral(
        "(?i)(?:^|[\\sT@,]|\\bat\\b)(?:(?<h>\\d{1,2}):(?<m>\\d{2})(?::(?<s>\\d{2})(?<f>\\.\\d+)?)?(?:[ \\t]?(?<ap>am|pm|a\\.m\\.|p\\.m\\.))?"
        "|(?<h12>\\d{1,2})[ \\t]?(?<ap2>am|pm|a\\.m\\.|p\\.m\\.)|(?<word>noon|midnight))"
        "(?:[ \\t]?(?<zone>UTC|GMT|Z|[A-Z]{3,4}|[+\\-]\\d{2}:?\\d{2}))?"
        "(?=$|[\\s,]|[ \\t]+on\\b)"));
    const QRegularExpressionMatch m = timeRe.match(rest);
    if (!m.hasMatch())
        return;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    QString ampm;
    if (!m.captured(u"word").isEmpty()) {
        hour = m.captured(u"word").toLower() == u"noon" ? 12 : 0;
    } else if (!m.captured(u"h12").isEmpty()) {
        hour = m.captured(u"h12").toInt();
        ampm = m.captured(u"ap2");
    } else {
        hour = m.captured(u"h").toInt();
        minute = m.captured(u"m").toInt();
        second = m.captured(u"s").toInt();
        // Up to three fraction digits are read and padded on the right: ".5" becomes "500", so 500
        // ms, and ".1239" becomes 123 ms.
        if (const QString fraction = m.captured(u"f"); !fraction.isEmpty())
            millisecond = std::min(999, int(QStringView(fraction).mid(1, 3).toString().leftJustified(3, u'0').toInt()));
        ampm = m.captured(u"ap");
    }
    if (!ampm.isEmpty()) {
        const bool pm = ampm.at(0).toLower() == u'p';
        // The remainder maps 12 to 0 before the half day is added: 12am gives 0, 12pm gives 12 and
        // 5pm gives 17.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    parts.time = QTime(hour, minute, second, millisecond);
    const QString zone = m.captured(u"zone");
    if (!zone.isEmpty()) {
        if (zone.front() == u'+' || zone.front() == u'-') {
            const QString digits = QString(zone).remove(u':');
            // With the colon gone, "+05:30" and "+0530" read alike: 5 * 3600 + 30 * 60 = 19800.
            // The sign is applied to the whole sum, so the minutes of a negative offset count
            // westwards too.
            const int v = digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60;
            parts.offsetSeconds = zone.front() == u'-' ? -v : v;
        } else if (const auto h = zoneAbbreviationHours(zone)) {
            // "EST" gives -5 * 3600 = -18000. A name that is not in the table leaves the offset
            // unset, and the caller's zone then applies.
            parts.offsetSeconds = *h * 3600;
        }
    }
    // Cuts out the separator in front as well, so "2024-03-03T17:30" leaves "2024-03-03". An "at"
    // before a blank stays behind for wholeTextDate to drop.
    rest.remove(m.capturedStart(), m.capturedLength());
}

std::optional<QDate> numericDate(int first, int second, int year, bool monthFirst)
{
    // The preferred order is tried first and the swapped one only if that date does not exist:
    // with monthFirst, 25/03/2024 has no month 25 and becomes 25 March. 31/31/2024 fails both ways
    // and gives nothing.
    const QDate a = monthFirst ? QDate(year, first, second) : QDate(year, second, first);
    if (a.isValid())
        return a;
    const QDate b = monthFirst ? QDate(year, second, first) : QDate(year, first, second);
    if (b.isValid())
        return b;
    return std::nullopt;
}

std::optional<QDate> relativeDate(const QString &words, const QDate &today)
{
    const QString w = words.simplified().toLower();
    if (w == u"today" || w == u"tonight")
        return today;
    if (w == u"tomorrow")
        return today.addDays(1);
    if (w == u"yesterday")
        return today.addDays(-1);
    // Matching the end of the text lets a leading "the" through.
    if (w.endsWith(u"day after tomorrow"))
        return today.addDays(2);
    if (w.endsWith(u"day before yesterday"))
        return today.addDays(-2);
    static const QRegularExpression rel = text::regex(QStringLiteral("^(next|last|this) (\\w+)\\.?$"));
    static const QRegularExpression weekdayOnly = text::regex(QStringLiteral("^(\\w+)\\.?$"));
    if (const auto m = rel.match(w); m.hasMatch()) {
        const QString which = m.captured(1);
        const QString unit = m.captured(2);
        const int step = which == u"next" ? 1 : which == u"last" ? -1 : 0;
        if (unit == u"week")
            return today.addDays(7 * step);
        // On a Wednesday (3), "this" gives +3 days, "next" +10 and "last" -4. On a Sunday (7),
        // "this weekend" is the day before.
        if (unit == u"weekend")
            return today.addDays(6 - today.dayOfWeek() + 7 * step); // that week's Saturday
        // Must stay ahead of the weekday test, where "month" would pass for Monday. addMonths
        // falls back to the last day of a shorter month, so 31 January leads to the end of
        // February.
        if (unit == u"month")
            return today.addMonths(step);
        if (unit == u"year")
            return today.addYears(step);
        if (const int day = weekdayFromName(unit)) {
            // On a Wednesday (3), Friday (5) is 2 days ahead and Monday (1) is (1 - 3 + 7) % 7 =
            // 5. "next" keeps that distance but turns 0 into 7; "last" subtracts 7, so Friday
            // gives -5.
            int ahead = (day - today.dayOfWeek() + 7) % 7; // this: the coming one (today counts)
            if (step == 1)
                ahead = ahead == 0 ? 7 : ahead;
            if (step == -1)
                ahead = ahead == 0 ? -7 : ahead - 7;
            return today.addDays(ahead);
        }
        return std::nullopt;
    }
    if (const auto m = weekdayOnly.match(w); m.hasMatch()) {
        if (const int day = weekdayFromName(m.captured(1)))
            return today.addDays((day - today.dayOfWeek() + 7) % 7);
    }
    return std::nullopt;
}

std::optional<QDate> absoluteDate(const QString &words, const QDate &today)
{
    static const QRegularExpression iso = text::regex(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    static const QRegularExpression yearFirst = text::regex(QStringLiteral("^(\\d{4})/(\\d{1,2})/(\\d{1,2})$"));
    static const QRegularExpression slashes = text::regex(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4}|\\d{2})$"));
    static const QRegularExpression dots = text::regex(QStringLiteral("^(\\d{1,2})[.\\-](\\d{1,2})[.\\-](\\d{4})$"));
    static const QRegularExpression named = text::regex(QStringLiteral("(?i)\\p{L}+\\.?|\\d+"));
    const QString w = words.trimmed();
    if (auto m = iso.match(w); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (auto m = yearFirst.match(w); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (auto m = slashes.match(w); m.hasMatch()) {
        int year = m.captured(3).toInt();
        // Two-digit years all fall in this century: 24 is 2024 and 99 is 2099.
        if (m.captured(3).size() == 2)
            year += 2000;
        return numericDate(m.captured(1).toInt(), m.captured(2).toInt(), year, true);
    }
    if (auto m = dots.match(w); m.hasMatch())
        return numericDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), false);
    // Named months: the month word, the day (1 to 31) and the year (4 digits).
    int month = 0, day = 0, year = 0;
    // Tokens may come in either order, so "3 March 2024" and "March 3, 2024" read alike. Weekday
    // names are skipped, and a word that yields month 0 leaves the search open for the next one.
    for (auto it = named.globalMatch(w); it.hasNext();) {
        const QString token = it.next().captured();
        if (token.front().isDigit()) {
            if (token.size() == 4)
                year = token.toInt();
            else if (day == 0)
                day = token.toInt();
        } else if (month == 0 && weekdayFromName(token) == 0) {
            month = datadetector::grammar::monthNumber(token);
        }
    }
    if (month == 0)
        return std::nullopt;
    // "March 2024" has no day and becomes 1 March. A day the month lacks, such as February 30,
    // gives nothing.
    const QDate date(year ? year : today.year(), month, day ? day : 1);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

std::optional<Timestamp> wholeTextDate(const QString &text, Timestamp now, const QTimeZone &zone)
{
    const QList<datadetector::Match> found = datadetector::dates(text);
    // The text is compared untrimmed, so the first match has to start at 0 and reach the very end.
    if (found.isEmpty() || found.first().start != 0 || found.first().length != text.size())
        return std::nullopt;
    // The calendar day depends on the zone: 23:30 UTC is already the next day at UTC+1. "today"
    // follows the given zone even when the text names another.
    const QDateTime localNow = dateTimeFromTimestamp(now).toTimeZone(zone);
    const QDate today = localNow.date();

    Parts parts;
    QString rest = text;
    takeTime(rest, parts);
    // Drops connecting words left around the removed time: "March 3 at 5pm" is "March 3 at" by now
    // and becomes "March 3".
    rest.replace(QRegularExpression(QStringLiteral("(?i)(^|\\s)(at|on|@)(?=\\s|$)")), QStringLiteral(" "));
    rest = rest.trimmed();
    if (rest.endsWith(u','))
        rest.chop(1);
    if (rest.isEmpty()) {
        if (!parts.time)
            return std::nullopt;
        parts.date = today;
    } else if (const auto relative = relativeDate(rest, today)) {
        parts.date = relative;
    } else {
        parts.date = absoluteDate(rest, today);
    }
    // absoluteDate passes on numeric dates such as 2024-02-30 unchecked, as an optional holding an
    // invalid QDate, so both tests are needed.
    if (!parts.date || !parts.date->isValid())
        return std::nullopt;
    const QTime time = parts.time.value_or(QTime(12, 0));
    // A written offset is fixed, while the given zone applies its own daylight-saving rules for
    // that date.
    const QDateTime when = parts.offsetSeconds
        ? QDateTime(*parts.date, time, QTimeZone(*parts.offsetSeconds))
        : QDateTime(*parts.date, time, zone);
    // Catches, for example, a written offset beyond the range QTimeZone accepts.
    if (!when.isValid())
        return std::nullopt;
    return timestampFromDateTime(when);
}

} // namespace mirvane::naturaldate
