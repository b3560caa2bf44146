/*
 * Checks how a typed search line is split into free words and filters: category, time range,
 * source, tags and secrets, with a chip for each filter recognised. Parsing takes now and a
 * calendar as arguments, so most tests use one fixed Wednesday in Berlin and are independent of
 * the machine. The daylight-saving test instead changes the process's own zone and locale, and has
 * to put both back. The last tests compare two parsed queries to see whether one merely narrows
 * the other.
 */
#include "Models/SmartQuery.h"
#include "TestSupport/TestMain.h"

#include <QtTest>

#include <time.h>

using namespace mirvane;

namespace {

const QByteArray kBerlin("Europe/Berlin");

// A wall-clock time in the given zone, "yyyy-MM-dd HH:mm".
Timestamp at(const QString &local, const QTimeZone &zone)
{
    // The text is first read as the system's local time; its date and clock time are then placed
    // in the given zone. Nothing is converted, so 14:30 stays 14:30 there.
    QDateTime dt = QDateTime::fromString(local, QStringLiteral("yyyy-MM-dd HH:mm"));
    dt = QDateTime(dt.date(), dt.time(), zone);
    Q_ASSERT(dt.isValid());
    return timestampFromDateTime(dt);
}

// The text has to carry its own Z; without it Qt::ISODate would give local time.
Timestamp utc(const QString &iso)
{
    return timestampFromDateTime(QDateTime::fromString(iso, Qt::ISODate));
}

// Lets a table row write a missing bound as an empty string.
std::optional<Timestamp> optionalAt(const QString &local, const QTimeZone &zone)
{
    if (local.isEmpty())
        return std::nullopt;
    return at(local, zone);
}

} // namespace

class SmartQueryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void weekFollowsFirstWeekday();
    void daylightSavingDays();
    void categoryWords();
    void words();
    void narrows_data();
    void narrows();

private:
    // Wednesday 15 May 2024, 14:30 in Berlin; weeks begin on Monday.
    const QTimeZone m_zone{kBerlin};
    // Members are initialised in the order of their declaration, so m_zone has to stay above
    // m_calendar and m_now, which both use it.
    const UserCalendar m_calendar{m_zone, Qt::Monday};
    const Timestamp m_now = at(QStringLiteral("2024-05-15 14:30"), m_zone);
};

void SmartQueryTest::parse_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("category"); // raw value, "" for none
    QTest::addColumn<QString>("since");    // local wall time, "" for none
    QTest::addColumn<QString>("until");
    QTest::addColumn<QString>("source"); // "-" for none
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<bool>("secretsOnly");
    QTest::addColumn<QStringList>("chips");

    const QString none;
    // The source has a marker of its own for none, which parse turns into nullopt; category and
    // the two times use an empty string instead.
    const QString noSource = QStringLiteral("-");
    // A range ends where the next period starts: yesterday runs from midnight on the 14th to
    // midnight on the 15th. Today and the current week or month get no end.
    const QString today = QStringLiteral("2024-05-15 00:00");
    const QString yesterday = QStringLiteral("2024-05-14 00:00");

    QTest::newRow("empty") << "" << "" << none << none << none << noSource << QStringList() << false
                           << QStringList();
    // U+2003 is an em space, so separators are not limited to ASCII white space.
    QTest::newRow("blanks") << " \t\n\u2003 " << "" << none << none << none << noSource << QStringList() << false
                            << QStringList();
    // The source is stored in small letters, but its chip shows the word as it was typed.
    QTest::newRow("category, source, yesterday")
        << "links from FireFox yesterday" << "" << "link" << yesterday << today << "firefox" << QStringList()
        << false << QStringList{"Links", "From FireFox", "Yesterday"};
    QTest::newRow("tag lower-cased") << "#Invoice March" << "March" << none << none << none << noSource
                                     << QStringList{"invoice"} << false << QStringList{"#invoice"};
    // A lone # has no name and remains a free word. In ## the first sign marks the tag and the
    // second is its name.
    QTest::newRow("lone and double hash") << "#  ##" << "#" << none << none << none << noSource
                                          << QStringList{"#"} << false << QStringList{"##"};
    // With no word after it, from is ordinary text.
    QTest::newRow("from last") << "hello from" << "hello from" << none << none << none << noSource
                               << QStringList() << false << QStringList();
    // The word after from is taken as a source before it can be read as a date, so no time range
    // is set.
    QTest::newRow("from takes a reserved word") << "from today" << "" << none << none << none << "today"
                                                << QStringList() << false << QStringList{"From today"};
    QTest::newRow("from takes one word") << "from Visual Studio" << "Studio" << none << none << none << "visual"
                                         << QStringList() << false << QStringList{"From Visual"};
    // The query holds one source and the later one replaces the earlier, yet both chips remain.
    QTest::newRow("last source wins") << "from a from B" << "" << none << none << none << "b" << QStringList()
                                      << false << QStringList{"From a", "From B"};
    // This and last count only together with a period they know; otherwise they stay in the text,
    // and so does the word after them.
    QTest::newRow("this without period") << "this year last" << "this year last" << none << none << none
                                         << noSource << QStringList() << false << QStringList();
    QTest::newRow("this then today") << "this today" << "this" << none << today << none << noSource
                                     << QStringList() << false << QStringList{"Today"};
    // Only the first category word becomes the filter; a later one is searched for as text.
    QTest::newRow("second category is a word") << "links images" << "images" << "link" << none << none
                                               << noSource << QStringList() << false << QStringList{"Links"};
    // Repeated tags and chips are not merged. Tags are lower-cased first, so #a and #A give the
    // same entry twice.
    QTest::newRow("duplicates kept") << "secret Secrets #a #A" << "" << none << none << none << noSource
                                     << QStringList{"a", "a"} << true
                                     << QStringList{"Secrets", "Secrets", "#a", "#a"};
    // The later phrase sets its own start, Monday the 13th, and clears the end that yesterday had
    // set.
    QTest::newRow("yesterday then this week")
        << "yesterday this week" << "" << none << "2024-05-13 00:00" << none << noSource << QStringList()
        << false << QStringList{"Yesterday", "This week"};
    QTest::newRow("this week then yesterday")
        << "this week yesterday" << "" << none << yesterday << today << noSource << QStringList() << false
        << QStringList{"This week", "Yesterday"};
    // Today moves the start but leaves the end set by yesterday, so both are midnight on the 15th.
    QTest::newRow("yesterday then today") << "yesterday today" << "" << none << today << today << noSource
                                          << QStringList() << false << QStringList{"Yesterday", "Today"};
    // Now is Wednesday the 15th and its week began on Monday the 13th, so last week runs from the
    // 6th to the 13th.
    QTest::newRow("last week in capitals")
        << "LAST WEEK" << "" << none << "2024-05-06 00:00" << "2024-05-13 00:00" << noSource << QStringList()
        << false << QStringList{"Last week"};
    QTest::newRow("plural week") << "last weeks" << "last weeks" << none << none << none << noSource
                                 << QStringList() << false << QStringList();
    QTest::newRow("last month") << "Last Month" << "" << none << "2024-04-01 00:00" << "2024-05-01 00:00"
                                << noSource << QStringList() << false << QStringList{"Last month"};
    QTest::newRow("this month") << "this month" << "" << none << "2024-05-01 00:00" << none << noSource
                                << QStringList() << false << QStringList{"This month"};
    QTest::newRow("today") << "today" << "" << none << today << none << noSource << QStringList() << false
                           << QStringList{"Today"};
    // These two categories have no search words, which the categoryWords test checks from the
    // other side.
    QTest::newRow("no date or text category") << "dates text" << "dates text" << none << none << none
                                              << noSource << QStringList() << false << QStringList();
    QTest::newRow("category chips") << "Code COLOURS phone" << "COLOURS phone" << "code" << none << none
                                    << noSource << QStringList() << false << QStringList{"Code"};
    QTest::newRow("phone chip") << "phones" << "" << "phone" << none << none << noSource << QStringList()
                                << false << QStringList{"Phone"};
    // Folder selects the file category. The remaining words keep their letter case but are joined
    // with single spaces.
    QTest::newRow("free words keep case") << "Hello   Wörld\tfolder" << "Hello Wörld" << "file" << none
                                          << none << noSource << QStringList() << false
                                          << QStringList{"Files"};
}

void SmartQueryTest::parse()
{
    QFETCH(QString, input);
    QFETCH(QString, text);
    QFETCH(QString, category);
    QFETCH(QString, since);
    QFETCH(QString, until);
    QFETCH(QString, source);
    QFETCH(QStringList, tags);
    QFETCH(bool, secretsOnly);
    QFETCH(QStringList, chips);

    const SmartQuery q = SmartQuery::parse(input, m_now, m_calendar);
    QCOMPARE(q.text, text);
    QCOMPARE(q.category, category.isEmpty() ? std::nullopt : clipcategory::fromRawValue(category));
    QCOMPARE(q.since, optionalAt(since, m_zone));
    QCOMPARE(q.until, optionalAt(until, m_zone));
    // Wrapping in std::optional makes the expected source a value that is present, so that it can
    // be compared with q.source.
    QCOMPARE(q.source, source == u"-" ? std::nullopt : std::optional(source));
    QCOMPARE(q.tags, tags);
    QCOMPARE(q.secretsOnly, secretsOnly);
    QCOMPARE(q.chips, chips);
}

// Only the first weekday differs from m_calendar: for the same Wednesday the week now begins on
// Sunday the 12th, not on Monday the 13th.
void SmartQueryTest::weekFollowsFirstWeekday()
{
    const UserCalendar sundayFirst(m_zone, Qt::Sunday);
    const SmartQuery thisWeek = SmartQuery::parse(QStringLiteral("this week"), m_now, sundayFirst);
    QCOMPARE(thisWeek.since, at(QStringLiteral("2024-05-12 00:00"), m_zone));
    const SmartQuery lastWeek = SmartQuery::parse(QStringLiteral("last week"), m_now, sundayFirst);
    QCOMPARE(lastWeek.since, at(QStringLiteral("2024-05-05 00:00"), m_zone));
    QCOMPARE(lastWeek.until, at(QStringLiteral("2024-05-12 00:00"), m_zone));
}

// Day boundaries are calendar days in the user's own zone: the day after the
// spring clock change has a 23-hour yesterday, the autumn change day has 25
// hours.
void SmartQueryTest::daylightSavingDays()
{
    const QByteArray oldTz = qgetenv("TZ");
    const QLocale oldLocale;
    qputenv("TZ", "America/New_York");
    // The C library reads TZ again only when told to, so tzset has to follow the change here and
    // again when it is undone.
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A failing QCOMPARE returns from the test at once. The guard runs on that path too, so the
    // other tests do not inherit this zone and locale.
    const auto restore = qScopeGuard([&] {
        // qgetenv gives a null array for a variable that is not set, as opposed to one set to
        // nothing, and each case is put back as it was.
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
        QLocale::setDefault(oldLocale);
    });

    // Has to come after the zone and the locale are set, since both are expected to show up in it.
    const UserCalendar calendar = UserCalendar::current();
    QCOMPARE(calendar.timeZone().id(), QByteArray("America/New_York"));
    QCOMPARE(calendar.firstDayOfWeek(), Qt::Sunday);

    // Monday 11 March 2024, noon EDT; clocks went forward on Sunday the 10th.
    const SmartQuery yesterday =
        SmartQuery::parse(QStringLiteral("yesterday"), utc(QStringLiteral("2024-03-11T16:00:00Z")), calendar);
    QCOMPARE(yesterday.since, utc(QStringLiteral("2024-03-10T05:00:00Z"))); // midnight EST
    QCOMPARE(yesterday.until, utc(QStringLiteral("2024-03-11T04:00:00Z"))); // midnight EDT
    // From 05:00Z on the 10th to 04:00Z on the 11th is 23 hours. Taking 24 hours off midnight
    // would give 04:00Z, an hour too early.
    QCOMPARE(*yesterday.until - *yesterday.since, 23 * 3600.0);

    // Sunday 3 November 2024, 20:00 EST; clocks went back at 02:00 EDT.
    const SmartQuery today =
        SmartQuery::parse(QStringLiteral("today"), utc(QStringLiteral("2024-11-04T01:00:00Z")), calendar);
    // The clock shows 20:00, but 21 hours have passed since midnight. Taking 20 hours off now
    // would land on 01:00 EDT.
    QCOMPARE(today.since, utc(QStringLiteral("2024-11-03T04:00:00Z"))); // midnight EDT, 25 hours earlier

    // The week of the spring change, Sunday to Sunday.
    const SmartQuery lastWeek =
        SmartQuery::parse(QStringLiteral("last week"), utc(QStringLiteral("2024-03-20T16:00:00Z")), calendar);
    // The week starts in winter time and ends in summer time, so it has 167 hours instead of 168.
    QCOMPARE(lastWeek.since, utc(QStringLiteral("2024-03-10T05:00:00Z")));
    QCOMPARE(lastWeek.until, utc(QStringLiteral("2024-03-17T04:00:00Z")));

    // A locale whose weeks begin on Monday moves the week with it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A new calendar is taken because calendar above was made under the American locale. The zone
    // is still New York, so Monday the 11th begins at 04:00Z.
    const SmartQuery thisWeek = SmartQuery::parse(QStringLiteral("this week"),
                                                  utc(QStringLiteral("2024-03-13T16:00:00Z")), UserCalendar::current());
    QCOMPARE(thisWeek.since, utc(QStringLiteral("2024-03-11T04:00:00Z")));
}

void SmartQueryTest::categoryWords()
{
    const auto &words = SmartQuery::categoryWords();
    // The exact number makes adding or removing a word a deliberate change that has to be repeated
    // here.
    QCOMPARE(words.size(), 33);
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        // Keys have to be in small letters, since typed words match whatever their letter case, as
        // in the row with Code.
        QCOMPARE(it.key(), it.key().toLower());
        QVERIFY(it.value() != ClipCategory::date && it.value() != ClipCategory::text);
    }
}

void SmartQueryTest::words()
{
    // A no-break space and a line feed separate words like a blank. The category word is taken
    // out, and the others are joined with single spaces in text.
    const SmartQuery q = SmartQuery::parse(QStringLiteral("  links  alpha\u00A0beta\n gamma "), m_now, m_calendar);
    QCOMPARE(q.text, QStringLiteral("alpha beta gamma"));
    QCOMPARE(q.words(), (QStringList{"alpha", "beta", "gamma"}));
    QCOMPARE(SmartQuery().words(), QStringList());
}

void SmartQueryTest::narrows_data()
{
    QTest::addColumn<QString>("wider");
    QTest::addColumn<QString>("narrower");
    QTest::addColumn<bool>("narrows");
    QTest::newRow("a character typed") << "th"
                                       << "the" << true;
    // TH is found inside other, so a word may match anywhere in the longer one and not just at its
    // start.
    QTest::newRow("letter case aside") << "TH"
                                       << "other" << true;
    QTest::newRow("a word added") << "build"
                                  << "build merge" << true;
    // A query without words or filters is narrowed by a query that adds words.
    QTest::newRow("from nothing") << ""
                                  << "merge" << true;
    QTest::newRow("same filters, a word typed") << "links th"
                                                << "links the" << true;
    QTest::newRow("a character deleted") << "the"
                                         << "th" << false;
    QTest::newRow("another word") << "merge"
                                  << "build" << false;
    // The filters have to be the same on both sides: adding one does not count as narrowing, and
    // neither does dropping one in the next row.
    QTest::newRow("a filter added") << "th"
                                    << "links the" << false;
    QTest::newRow("a filter dropped") << "links th"
                                      << "the" << false;
    // Tags are compared whole. Typing one more letter makes a different tag, unlike a free word.
    QTest::newRow("another tag") << "#work"
                                 << "#works" << false;
}

void SmartQueryTest::narrows()
{
    QFETCH(QString, wider);
    QFETCH(QString, narrower);
    QFETCH(bool, narrows);
    const SmartQuery a = SmartQuery::parse(wider, m_now, m_calendar);
    const SmartQuery b = SmartQuery::parse(narrower, m_now, m_calendar);
    // The direction matters: the later, narrower query is asked about the earlier, wider one.
    QCOMPARE(b.narrows(a), narrows);
}

MIRVANE_TEST_GUILESS_MAIN(SmartQueryTest)
#include "SmartQueryTest.moc"
