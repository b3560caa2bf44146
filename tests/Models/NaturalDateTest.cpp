/*
 * Checks that a date or time written in a locale's own words or patterns is read as one point in
 * time. Each row of localeDates_data gives a locale, a text, a time zone and the expected UTC
 * time; localeDates passes the first three to wholeTextDate with a fixed now, so the results do
 * not depend on the day of the run. A date without a time of day stands for noon in the zone, and
 * a text that is refused is compared as an empty string.
 */
#include "Models/NaturalDate.h"
#include "TestSupport/TestMain.h"

#include <QDateTime>
#include <QTest>

using namespace mirvane;

// Dates written in a locale's own words and patterns, read to a point in time.
class NaturalDateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void localeDates_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expected"); // UTC, ISO 8601; empty for none

        const auto row = [](const char *locale, const QString &text, const char *zone, const char *expected) {
            QTest::addRow("%s: %s", locale, qPrintable(text))
                << QByteArray(locale) << text << QByteArray(zone) << QString::fromLatin1(expected);
        };
        // Now is Saturday 15 June 2024, 10:00 UTC.
        row("de_DE", QStringLiteral("3. März 2024"), "UTC", "2024-03-03T12:00:00Z");
        row("de_DE", QStringLiteral("03.03.24"), "UTC", "2024-03-03T12:00:00Z");
        // Without a year the year of now is taken, even though 3 March is already past on 15 June.
        row("de_DE", QStringLiteral("3. März"), "UTC", "2024-03-03T12:00:00Z");
        // Without a day the first of the month is taken, again at noon.
        row("de_DE", QStringLiteral("März 2024"), "UTC", "2024-03-01T12:00:00Z");
        row("de_DE", QStringLiteral("10:30"), "UTC", "2024-06-15T10:30:00Z");
        row("de_DE", QStringLiteral("Sonntag, 3. März 2024 um 10:30"), "UTC", "2024-03-03T10:30:00Z");
        // Berlin is one hour ahead of UTC on 3 March, so 10:30 there is 09:30Z.
        row("de_DE", QStringLiteral("3. März 2024 um 10:30"), "Europe/Berlin", "2024-03-03T09:30:00Z");
        // A day the month does not have is refused, not rolled over into March.
        row("de_DE", QStringLiteral("31. Februar 2024"), "UTC", "");
        row("fr_FR", QStringLiteral("3 mars 2024 à 10:30"), "UTC", "2024-03-03T10:30:00Z");
        row("fr_FR", QStringLiteral("14 juillet"), "UTC", "2024-07-14T12:00:00Z");
        row("es_ES", QStringLiteral("martes, 4 de junio de 2024"), "UTC", "2024-06-04T12:00:00Z");
        row("ja_JP", QStringLiteral("2024年3月3日日曜日"), "UTC", "2024-03-03T12:00:00Z");
        row("ja_JP", QStringLiteral("2024年3月3日月曜日"), "UTC", "2024-03-03T12:00:00Z"); // the day, not the weekday
        row("ja_JP", QStringLiteral("2024/03/03 9:30"), "UTC", "2024-03-03T09:30:00Z");
        row("en_US", QStringLiteral("March 3, 2024 at 10:30 PM"), "UTC", "2024-03-03T22:30:00Z");
        row("en_US", QStringLiteral("tomorrow at 5pm"), "UTC", "2024-06-16T17:00:00Z");
        row("C", QStringLiteral("3 March 2024"), "UTC", "2024-03-03T12:00:00Z");
        // The C locale knows English month names, so the German one is refused.
        row("C", QStringLiteral("3. März 2024"), "UTC", "");
    }
    void localeDates()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QString, text);
        QFETCH(QByteArray, zone);
        QFETCH(QString, expected);
        const Timestamp now = timestampFromDateTime(QDateTime::fromString(QStringLiteral("2024-06-15T10:00:00Z"), Qt::ISODate));
        const auto when = naturaldate::wholeTextDate(text, now, QTimeZone(zone), locale);
        const QString got = when ? dateTimeFromTimestamp(*when).toUTC().toString(Qt::ISODate) : QString();
        QCOMPARE(got, expected);
    }
};

MIRVANE_TEST_APPLESS_MAIN(NaturalDateTest)
#include "NaturalDateTest.moc"
