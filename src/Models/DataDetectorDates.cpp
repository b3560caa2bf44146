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
//
// Besides these, the dates of the user's locale, as ICU writes them: each
// pattern of its full, long, medium and short date styles, of its short and
// medium times, of the two joined, and of its day-and-month and month-and-year
// forms becomes one form ("d. MMMM y" reads "3. März 2024", "y年M月d日" reads
// "2024年3月3日"). A numeric field takes as many digits as the pattern gives it
// ("dd.MM.yy" reads "03.03.24" but no "1.2.34"); wide month and weekday names
// are matched in any case, abbreviations as the locale writes them, capitalised
// or in capitals, with or without their final ".". A time alone counts in the
// locale's own form only: with its am/pm where the locale writes one, and with
// the two-digit hour where the locale writes one. The weekday alone counts by
// its wide name. A match is bounded by anything but letters of the scripts
// that separate words with blanks (Latin, Greek, Cyrillic) and digits, so a
// date stands inside Japanese or Chinese text.

#include "Models/DataDetector.h"
#include "Models/DataDetectorGrammar.h"
#include "Support/LocaleDates.h"
#include "Support/Text.h"

#include <QDate>
#include <QHash>
#include <QMutex>

#include <memory>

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

// A year of four digits, or of two in this century.
int writtenYear(const QString &digits)
{
    const int year = leadingNumber(digits);
    return digits.size() == 2 ? year + 2000 : year;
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
    const int year = writtenYear(m.captured(QStringLiteral("year")));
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

// ---- The locale's own forms ----

struct LocaleWords {
    QHash<QString, int> months; // every month word, lower case and without a final ".", to 1 … 12
};

QString withoutFinalDot(const QString &word)
{
    return word.endsWith(u'.') ? word.chopped(1) : word;
}

// An alternation of words, longest first. Wide words match in any case;
// abbreviations as written, capitalised or in capitals, each with an optional
// final ".".
QString alternation(const QList<QStringList> &groups, bool abbreviated)
{
    QStringList words;
    for (const QStringList &group : groups) {
        for (const QString &word : group) {
            const QString bare = withoutFinalDot(word).trimmed();
            if (bare.isEmpty())
                continue;
            QStringList forms{bare};
            if (abbreviated)
                forms << bare.left(1).toUpper() + bare.mid(1) << bare.toUpper();
            for (const QString &form : forms) {
                if (!words.contains(form))
                    words.append(form);
            }
        }
    }
    if (words.isEmpty())
        return {};
    std::sort(words.begin(), words.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (QString &word : words)
        word = QRegularExpression::escape(word);
    const QString joined = words.join(u'|');
    return abbreviated ? QStringLiteral("(?-i:%1)\\.?").arg(joined) : QStringLiteral("(?i:%1)").arg(joined);
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\u00a0' || c == u'\u202f' || c == u'\t';
}

struct Translation {
    QString regex;
    bool startsWithDigit = false;
    bool endsWithDigit = false;
    bool hasAmPm = false;
    bool twelveHour = false;
};

// One ICU date pattern as a regular expression; empty when the pattern holds a
// field this reader does not know (eras, quarters, week numbers, zones) or a
// field twice.
Translation translate(const QString &pattern, const localedates::Vocabulary &v)
{
    Translation out;
    QStringList seen;
    bool lastWasDigit = false;
    bool first = true;
    const auto field = [&](const QString &name, const QString &body, bool digits) -> bool {
        if (body.isEmpty())
            return false;
        if (!name.isEmpty()) {
            if (seen.contains(name))
                return false;
            seen.append(name);
        }
        out.regex += name.isEmpty() ? QStringLiteral("(?:%1)").arg(body) : QStringLiteral("(?<%1>%2)").arg(name, body);
        if (first)
            out.startsWithDigit = digits;
        first = false;
        lastWasDigit = digits;
        return true;
    };
    const auto literal = [&](const QString &piece) {
        for (QChar c : piece) {
            if (isBlank(c)) {
                if (!out.regex.endsWith(QStringLiteral("[ \\t\\x{a0}\\x{202f}]+")))
                    out.regex += QStringLiteral("[ \\t\\x{a0}\\x{202f}]+");
            } else if (c == u',') {
                out.regex += QStringLiteral(",?");
            } else {
                out.regex += QRegularExpression::escape(QString(c));
            }
        }
        if (!piece.isEmpty()) {
            first = false;
            lastWasDigit = false;
        }
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            // Quoted text; '' is a quote.
            qsizetype j = i + 1;
            QString quoted;
            while (j < pattern.size()) {
                if (pattern.at(j) == u'\'') {
                    if (j + 1 < pattern.size() && pattern.at(j + 1) == u'\'') {
                        quoted += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                quoted += pattern.at(j++);
            }
            literal(j == i + 1 ? QStringLiteral("'") : quoted);
            i = j + 1;
            continue;
        }
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
            literal(QString(c));
            ++i;
            continue;
        }
        qsizetype n = 1;
        while (i + n < pattern.size() && pattern.at(i + n) == c)
            ++n;
        i += n;
        bool ok = true;
        switch (c.unicode()) {
        case u'y':
        case u'u':
            ok = field(QStringLiteral("year"), n == 2 ? QStringLiteral("\\d{2}") : QStringLiteral("[12]\\d{3}"), true);
            break;
        case u'M':
        case u'L':
            if (n == 1)
                ok = field(QStringLiteral("month"), QStringLiteral("1[0-2]|0?[1-9]"), true);
            else if (n == 2)
                ok = field(QStringLiteral("month"), QStringLiteral("1[0-2]|0[1-9]"), true);
            else if (n <= 4)
                ok = field(QStringLiteral("monthname"), alternation(n == 3 ? v.monthAbbreviations : v.monthNames, n == 3),
                           false);
            else
                ok = false;
            break;
        case u'd':
            ok = field(QStringLiteral("day"), n == 1 ? QStringLiteral("3[01]|[12]\\d|0?[1-9]") : QStringLiteral("3[01]|[12]\\d|0[1-9]"), true);
            break;
        case u'E':
        case u'c':
        case u'e':
            if ((c != u'E' && n < 3) || n > 4)
                ok = false;
            else
                ok = field(QStringLiteral("weekday"), alternation(n == 4 ? v.weekdayNames : v.weekdayAbbreviations, n != 4), false);
            break;
        case u'H':
        case u'k':
            ok = field(QStringLiteral("hour"),
                       QStringLiteral("%1|%2").arg(n == 1 ? QStringLiteral("[01]?\\d") : QStringLiteral("[01]\\d"),
                                                   c == u'k' ? QStringLiteral("2[0-4]") : QStringLiteral("2[0-3]")),
                       true);
            break;
        case u'h':
        case u'K':
            ok = field(QStringLiteral("hour"), n == 1 ? QStringLiteral("1[0-2]|0?\\d") : QStringLiteral("1[0-2]|0\\d"), true);
            out.twelveHour = true;
            break;
        case u'm':
            ok = field(QStringLiteral("minute"), QStringLiteral("[0-5]\\d"), true);
            break;
        case u's':
            ok = field(QStringLiteral("second"), QStringLiteral("[0-5]\\d"), true);
            break;
        case u'S':
            ok = field(QString(), QStringLiteral("\\d{1,9}"), true);
            break;
        case u'a':
        case u'b':
            ok = field(QStringLiteral("ampm"), alternation({v.amPm}, false), false);
            out.hasAmPm = true;
            break;
        default:
            ok = false; // eras, quarters, weeks, day periods, zones
        }
        if (!ok)
            return {};
    }
    out.endsWithDigit = lastWasDigit;
    return out;
}

bool localeDateExists(const QRegularExpressionMatch &m, const LocaleWords &words)
{
    const QString day = m.captured(u"day");
    if (day.isEmpty())
        return true; // month and year, a time, a weekday
    const QString name = m.captured(u"monthname");
    const int month = name.isEmpty() ? leadingNumber(m.captured(u"month"))
                                     : words.months.value(withoutFinalDot(name).toLower());
    return dayExists(writtenYear(m.captured(u"year")), month, leadingNumber(day));
}

// Letters of the scripts that write blanks between words, and digits: what a
// match must not continue into.
const QString wordChar = QStringLiteral("[\\p{Latin}\\p{Greek}\\p{Cyrillic}\\p{N}]");

// What the locale writes between a day and its month ("d. MMMM", "d 'de'
// MMMM"), as a look-behind, so that "Februar 2024" is not found in the
// refused "31. Februar 2024".
QString afterRefusedDay(const localedates::Vocabulary &v)
{
    static const QRegularExpression joint = text::regex(QStringLiteral("d+((?:[^A-Za-z']|'[^']*')+)M"));
    QStringList joints;
    for (const QStringList *patterns : {&v.datePatterns, &v.partialDatePatterns}) {
        for (const QString &pattern : *patterns) {
            const QRegularExpressionMatch m = joint.match(pattern);
            if (!m.hasMatch())
                continue;
            const QString between = m.captured(1).remove(u'\'');
            QString piece;
            for (QChar c : between) {
                piece += isBlank(c) ? QStringLiteral("[ \\t\\x{a0}\\x{202f}]") : QRegularExpression::escape(QString(c));
            }
            if (!joints.contains(piece))
                joints.append(piece);
        }
    }
    return joints.isEmpty() ? QString() : QStringLiteral("(?<!\\p{N}%1)").arg(joints.join(QStringLiteral("|\\p{N}")));
}

QList<grammar::Form> localeForms(const localedates::Vocabulary &v)
{
    QList<grammar::Form> out;
    if (v.isEmpty())
        return out;
    auto words = std::make_shared<LocaleWords>();
    for (int month = 0; month < v.monthNames.size(); ++month) {
        for (const QStringList *group : {&v.monthNames.at(month), &v.monthAbbreviations.at(month)}) {
            for (const QString &word : *group)
                words->months.insert(withoutFinalDot(word).trimmed().toLower(), month + 1);
        }
    }
    const QString notAfterDay = afterRefusedDay(v);
    const auto add = [&](const Translation &t) {
        if (t.regex.isEmpty())
            return;
        const QString start = t.startsWithDigit ? QStringLiteral("(?<!%1|\\p{N}[./\\-])").arg(wordChar)
                                                : QStringLiteral("(?<!%1)%2").arg(wordChar, notAfterDay);
        const QString end = t.endsWithDigit ? QStringLiteral("(?!%1|[./\\-]\\p{N})").arg(wordChar)
                                            : QStringLiteral("(?!%1)").arg(wordChar);
        // Built from the locale's data, not a constant: checked here.
        const QRegularExpression re(start + t.regex + end, QRegularExpression::UseUnicodePropertiesOption);
        if (!re.isValid())
            return;
        out.append({re, [words](const QRegularExpressionMatch &m) { return localeDateExists(m, *words); }});
    };
    for (const QStringList *patterns : {&v.datePatterns, &v.dateTimePatterns, &v.partialDatePatterns}) {
        for (const QString &pattern : *patterns)
            add(translate(pattern, v));
    }
    for (const QString &pattern : v.timePatterns) {
        // A time alone: with the locale's am/pm where its clock has one, else
        // as its 24-hour clock writes it ("10:30" in German; "9:30" stays a
        // score or a ratio there, the locale writes "09:30").
        const Translation t = translate(pattern, v);
        if (t.hasAmPm || !t.twelveHour)
            add(t);
    }
    Translation weekday;
    weekday.regex = QStringLiteral("(?<weekday>%1)").arg(alternation(v.weekdayNames, false));
    if (weekday.regex != QStringLiteral("(?<weekday>)"))
        add(weekday);
    return out;
}

// The English forms and those of a locale, built once per locale and kept for
// the run.
std::shared_ptr<const QList<grammar::Form>> formsOfLocale(const QByteArray &locale)
{
    static QMutex mutex;
    static QHash<QByteArray, std::shared_ptr<const QList<grammar::Form>>> cache;
    QMutexLocker lock(&mutex);
    auto &forms = cache[locale];
    if (!forms)
        forms = std::make_shared<const QList<grammar::Form>>(dateForms() + localeForms(localedates::vocabulary(locale)));
    return forms;
}

} // namespace

QList<Match> dates(const QString &text)
{
    return dates(text, localedates::currentLocale());
}

QList<Match> dates(const QString &text, const QByteArray &locale)
{
    return grammar::findAll(text, *formsOfLocale(locale));
}

} // namespace mirvane::datadetector
