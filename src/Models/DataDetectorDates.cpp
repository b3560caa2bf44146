// Dates and times in free text, by a small grammar of English forms. Words
// are matched in any letter case.
//
//   DateTime   := Date [Joiner Time [Zone]]            "March 3, 2024 at 5pm"
//               | Time [Zone] [Blank ["on" Blank] Date] "5pm tomorrow", "17:30 on Monday"
//                 (a Time standing alone must carry am/pm or be noon or midnight:
//                 "5pm", "10:30 a.m."; a bare "12:30" is no date, it is as often a
//                 score or a ratio)
//   Date       := [Weekday [","] Blank] ["the" Blank] Day [Blank "of"] Blank Month [[","] Blank Year]
//                                                       "3 March 2024", "Sunday, 3rd of March 2024"
//               | [Weekday [","] Blank] Month Blank Day [[","] Blank Year]
//                                                       "March 3, 2024", "Mar 3rd"
//               | Month [","] Blank Year                "March 2024"
//               | Year "-" MM "-" DD                    "2024-03-03" (ISO 8601; a "T" may join
//                                                       the time, fractions of a second and a
//                                                       zone "Z" or "+01:00" may follow)
//               | D "/" D "/" (YY | Year)               "03/03/2024", "3/3/24"
//               | D "." D "." Year | D "-" D "-" Year   "03.03.2024", "03-03-2024"
//               | Year "/" MM "/" DD                    "2024/03/03"
//               | Weekday                               "Monday", "Tue"
//               | Relative                              "today", "tomorrow", "next Friday"
//   Relative   := today | tomorrow | yesterday | tonight | [the] day after tomorrow
//               | day before yesterday | (next | last | this) (Weekday | week | weekend | month | year)
//   Joiner     := [","] Blank ["at" | "@"] [Blank] | "T" (ISO only)
//   Time       := H ":" MM [":" SS] [Blank? AmPm] | H12 Blank? AmPm | noon | midnight
//   AmPm       := am | pm | a.m. | p.m.
//   Zone       := Blank? (UTC | GMT | Z | a common abbreviation such as CET, PST, EDT | ±HH[:]MM)
//   Month      := January … December, Jan, Feb, Mar, Apr, Jun, Jul, Aug, Sep, Sept, Oct, Nov,
//                 Dec, abbreviations with an optional "."
//   Weekday    := Monday … Sunday, Mon, Tue, Tues, Wed, Thu, Thur, Thurs, Fri, Sat, Sun, with an
//                 optional "."
//                 (abbreviations and "May" are written capitalised or in capitals, so
//                 that "sat", "sun", "mar" and "may" in running text are no dates)
//   Day        := 1 … 31 with an optional "st", "nd", "rd", "th"
//   Year       := four digits from 1000 to 2999
//
// A date must exist: "31 February 2024" and "2024-13-01" are not dates; without a
// year a day up to 29 is allowed in February. A numeric D/D/Y date is accepted
// when it reads as day/month or as month/day. A match starts and ends at a word
// boundary, and a numeric date does not continue with further digits ("1.2.2024.5").

#include "Models/DataDetector.h"
#include "Models/DataDetectorGrammar.h"
#include "Support/Text.h"

#include <QDate>

namespace mirvane::datadetector {

int grammar::monthNumber(const QString &name)
{
    static const QStringList prefixes = {
        QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"), QStringLiteral("apr"),
        QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("aug"),
        QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec"),
    };
    const QString lower = name.left(3).toLower();
    return int(prefixes.indexOf(lower)) + 1; // 0 when unknown
}

namespace {

using grammar::monthNumber;

int leadingNumber(const QString &s)
{
    int value = 0;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// A day of a month, with or without a year.
bool dayExists(int year, int month, int day)
{
    if (month < 1 || month > 12 || day < 1)
        return false;
    if (year > 0)
        return QDate(year, month, day).isValid();
    return day <= QDate(2000, month, 1).daysInMonth(); // 2000 is a leap year
}

bool namedDateExists(const QRegularExpressionMatch &m)
{
    const QString day = m.captured(QStringLiteral("day"));
    if (day.isEmpty())
        return true; // "March 2024"
    return dayExists(leadingNumber(m.captured(QStringLiteral("year"))), monthNumber(m.captured(QStringLiteral("month"))),
                     leadingNumber(day));
}

bool isoDateExists(const QRegularExpressionMatch &m)
{
    return dayExists(leadingNumber(m.captured(QStringLiteral("year"))), leadingNumber(m.captured(QStringLiteral("month"))),
                     leadingNumber(m.captured(QStringLiteral("day"))));
}

bool numericDateExists(const QRegularExpressionMatch &m)
{
    const int a = leadingNumber(m.captured(QStringLiteral("a")));
    const int b = leadingNumber(m.captured(QStringLiteral("b")));
    const QString yearText = m.captured(QStringLiteral("year"));
    int year = leadingNumber(yearText);
    if (yearText.size() == 2)
        year += 2000;
    return dayExists(year, b, a) || dayExists(year, a, b);
}

QList<grammar::Form> dateForms()
{
    const QString blank = grammar::blank();
    const QString month = QStringLiteral(
        "(?<month>January|February|March|April|June|July|August|September|October|November|December"
        "|(?-i:May|MAY)|(?-i:Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sept|Sep|Oct|Nov|Dec"
        "|JAN|FEB|MAR|APR|JUN|JUL|AUG|SEPT|SEP|OCT|NOV|DEC)\\.?)");
    const QString weekday = QStringLiteral(
        "(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday"
        "|(?-i:Mon|Tues|Tue|Wed|Thurs|Thur|Thu|Fri|Sat|Sun|MON|TUE|WED|THU|FRI|SAT|SUN)\\.?)");
    const QString day = QStringLiteral("(?<day>(?:3[01]|[12]\\d|0?[1-9])(?:st|nd|rd|th)?)");
    const QString year = QStringLiteral("(?<year>[12]\\d{3})");
    const QString ampm = QStringLiteral("(?:am|pm|a\\.m\\.|p\\.m\\.)");
    const QString clock = QStringLiteral("(?:[01]?\\d|2[0-3]):[0-5]\\d(?::[0-5]\\d(?:\\.\\d+)?)?");
    const QString time = QStringLiteral("(?:%1(?:[ \\t]?%2)?|(?:1[0-2]|0?[1-9])[ \\t]?%2|noon|midnight)").arg(clock, ampm);
    const QString timeWithAmPm =
        QStringLiteral("(?:%1[ \\t]?%2|(?:1[0-2]|0?[1-9])[ \\t]?%2|noon|midnight)").arg(clock, ampm);
    const QString zone = QStringLiteral(
        "(?:[ \\t]?(?:UTC|GMT|Z|CET|CEST|EET|EEST|WET|WEST|BST|IST|PST|PDT|MST|MDT|CST|CDT|EST|EDT|AEST|AEDT|JST)"
        "|[ \\t]?[+\\-](?:[01]\\d|2[0-3]):?[0-5]\\d)");
    const QString joiner = QStringLiteral("(?:,?%1(?:(?:at|@)%1)?|,?[ \\t]*@[ \\t]*)").arg(blank);
    const QString weekdayLead = QStringLiteral("(?:%1,?%2)?").arg(weekday, blank);
    const QString relative = QStringLiteral(
        "(?:today|tomorrow|yesterday|tonight|(?:the%1)?day%1after%1tomorrow|(?:the%1)?day%1before%1yesterday"
        "|(?:next|last|this)%1(?:%2|week|weekend|month|year))")
                                 .arg(blank, weekday);
    const QString start = grammar::wordStart();
    const QString end = grammar::wordEnd();
    // Numeric dates must not be part of a longer run of numbers and separators.
    const QString numericStart = QStringLiteral("(?<![\\p{L}\\p{N}]|[\\p{N}][./\\-])");
    const QString numericEnd = QStringLiteral("(?![\\p{L}\\p{N}]|[./\\-]\\p{N})");

    const QString timeTail = QStringLiteral("(?:%1%2%3?)?").arg(joiner, time, zone);
    const QString timeLead = QStringLiteral("%1%2?%3(?:on%3)?").arg(time, zone, blank);
    const QString dayMonth = QStringLiteral("%1(?:the%2)?%3(?:%2of)?%2%4(?:,?%2%5)?").arg(weekdayLead, blank, day, month, year);
    const QString monthDay = QStringLiteral("%1%2%3%4(?:,?%3%5)?").arg(weekdayLead, month, blank, day, year);
    // Not the tail of a day-month-year that was refused ("31 February 2024").
    const QString monthYear = QStringLiteral("(?<!\\p{N}[ \\t]|\\p{N}(?:st|nd|rd|th)[ \\t]|of[ \\t])%1,?%2%3")
                                  .arg(month, blank, year);
    const QString iso = QStringLiteral(
        "%1-(?<month>0[1-9]|1[0-2])-(?<day>0[1-9]|[12]\\d|3[01])"
        "(?:(?:T|%2)%3%4?)?")
                            .arg(year, blank, clock, zone);
    const QString slashes = QStringLiteral("(?<a>\\d{1,2})/(?<b>\\d{1,2})/(?<year>\\d{4}|\\d{2})");
    const QString dotsOrHyphens = QStringLiteral("(?<a>\\d{1,2})(?<sep>[.\\-])(?<b>\\d{1,2})\\k<sep>(?<year>\\d{4})");
    const QString yearFirst = QStringLiteral("(?<year>[12]\\d{3})/(?<a>0?[1-9]|1[0-2])/(?<b>0?[1-9]|[12]\\d|3[01])");

    const auto plain = [](const QRegularExpressionMatch &) { return true; };
    const auto yearFirstExists = [](const QRegularExpressionMatch &m) {
        return dayExists(leadingNumber(m.captured(QStringLiteral("year"))), leadingNumber(m.captured(QStringLiteral("a"))),
                         leadingNumber(m.captured(QStringLiteral("b"))));
    };

    // Every date form twice: "<date> [at <time>]" and "<time> [on] <date>".
    const QList<std::pair<QString, grammar::Form>> dateForms = {
        {dayMonth, {{}, namedDateExists}},
        {monthDay, {{}, namedDateExists}},
        {monthYear, {{}, plain}},
        {weekday, {{}, plain}},
        {relative, {{}, plain}},
        {iso, {{}, isoDateExists}},
        {slashes, {{}, numericDateExists}},
        {dotsOrHyphens, {{}, numericDateExists}},
        {yearFirst, {{}, yearFirstExists}},
    };
    QList<grammar::Form> out;
    for (const auto &[date, form] : dateForms) {
        const bool numeric = date.startsWith(QStringLiteral("(?<a>")) || date.startsWith(year);
        const QString &first = numeric ? numericStart : start;
        const QString &last = numeric ? numericEnd : end;
        out.append({text::regex(QStringLiteral("(?i:%1%2%3%4)").arg(first, date, timeTail, last)), form.accept});
        out.append({text::regex(QStringLiteral("(?i:%1%2%3%4)").arg(start, timeLead, date, last)), form.accept});
    }
    out.append({text::regex(QStringLiteral("(?i:%1%2%3?%4)").arg(start, timeWithAmPm, zone, end)), plain});
    return out;
}

} // namespace

QList<Match> dates(const QString &text)
{
    static const QList<grammar::Form> forms = dateForms();
    return grammar::findAll(text, forms);
}

} // namespace mirvane::datadetector
