/*
 * Checks where phone numbers, postal addresses and dates are found in a text, by cutting out the
 * reported ranges and comparing them with the expected pieces. One helper does the cutting and
 * flags impossible ranges, and another fills in the whole text where a row expects a single full
 * match. Phone rows name a region and locale rows name a locale, while the remaining date rows
 * depend on the default QLocale. That default is set to C at the start and again after each test,
 * so a test may change it freely.
 */
#include "Models/DataDetector.h"
#include "TestSupport/TestMain.h"

#include <QLocale>
#include <QTest>

using namespace mirvane;

namespace {

// The matched pieces of the text, read back through the UTF-16 offsets.
QStringList pieces(const QString &text, const QList<datadetector::Match> &found)
{
    // The comparison in the tests is of whole lists, so a missing piece, an extra one or a wrong
    // order fails too.
    QStringList out;
    for (const datadetector::Match &m : found) {
        // QString::mid() quietly shortens a range that runs past the end, which could hide a wrong
        // offset. In a text of 6 units, start 3 and length 5 give "<bad range 3+5>", which matches
        // no expected piece.
        if (m.start < 0 || m.length <= 0 || m.start + m.length > text.size())
            out.append(QStringLiteral("<bad range %1+%2>").arg(m.start).arg(m.length));
        else
            out.append(text.mid(m.start, m.length));
    }
    return out;
}

// "<the whole text>" stands for a single match covering all of it.
const QString whole = QStringLiteral("<whole>");

// Puts the text in place of the marker, so that a row need not write its input twice. Entries
// without the marker pass through unchanged, and an empty list stays empty.
QStringList expand(const QStringList &expected, const QString &text)
{
    // A copy, because replaceInStrings() changes the list it is called on.
    QStringList out = expected;
    out.replaceInStrings(whole, text);
    return out;
}

} // namespace

// The _data functions supply the rows for the tests of the same stem. The two tests without rows
// cover the defaults used when no region or locale is passed.
class DataDetectorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The English rows below hold in the C locale, whatever the machine's.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    // Qt Test calls this after each test and each data row, failed ones included. A locale set in
    // a test therefore cannot leak into the next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void phoneNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QStringList>("expected");

        const QStringList none;
        // The country code decides how the number is read, so the region does not matter. This is
        // why German and US regions are paired with foreign numbers here.
        QTest::newRow("country code, parentheses, hyphen")
            << QStringLiteral("+1 (415) 555-0132") << QStringLiteral("DE") << QStringList{whole};
        QTest::newRow("UK number from a German locale")
            << QStringLiteral("+44 20 7946 0958") << QStringLiteral("DE") << QStringList{whole};
        QTest::newRow("French grouping") << QStringLiteral("+33 1 42 68 53 00") << QStringLiteral("US")
                                         << QStringList{whole};
        // The same text appears in the next row with another region and gives nothing. Without a
        // country code a number is read by the rules of the region.
        QTest::newRow("national number of the default region")
            << QStringLiteral("(650) 253-0000") << QStringLiteral("US") << QStringList{whole};
        QTest::newRow("national number of another region")
            << QStringLiteral("(650) 253-0000") << QStringLiteral("DE") << none;
        // Neither the blank before the number nor the word after it belongs to the match.
        QTest::newRow("inside a sentence") << QStringLiteral("Call me at +49 30 901820 tomorrow.")
                                           << QStringLiteral("US") << QStringList{QStringLiteral("+49 30 901820")};
        QTest::newRow("two numbers")
            << QStringLiteral("office +1 650-253-0000, home +44 20 7946 0958") << QStringLiteral("US")
            << QStringList{QStringLiteral("+1 650-253-0000"), QStringLiteral("+44 20 7946 0958")};
        QTest::newRow("six digits") << QStringLiteral("123456") << QStringLiteral("US") << none;
        // Ten digits are the right length for a US number, but length alone is not enough.
        QTest::newRow("invalid ten digits") << QStringLiteral("1234567890") << QStringLiteral("US") << none;
        // This row and the next two have enough digits for a phone number, grouped in other ways.
        // They keep dates and amounts from being reported as phones.
        QTest::newRow("ISO date, German locale") << QStringLiteral("2024-03-03") << QStringLiteral("DE") << none;
        QTest::newRow("slashed date") << QStringLiteral("03/03/2024") << QStringLiteral("US") << none;
        QTest::newRow("amount") << QStringLiteral("$1,234,567.89") << QStringLiteral("US") << none;
        QTest::newRow("empty") << QString() << QStringLiteral("US") << none;
        // Offsets are UTF-16 units although the library counts UTF-8 bytes.
        QTest::newRow("after emoji and accents")
            << QStringLiteral("👨‍👩‍👧 Zoë 🇩🇪: +1 650-253-0000 ✓") << QStringLiteral("US")
            << QStringList{QStringLiteral("+1 650-253-0000")};
        // A lone surrogate has no UTF-8 form of its own, so converting offsets must cope with
        // whatever replaces it. The number still has to start at UTF-16 unit 2, after the
        // surrogate and the blank.
        QTest::newRow("after a lone surrogate")
            << (QString(QChar(0xD800)) + QStringLiteral(" +1 650-253-0000")) << QStringLiteral("US")
            << QStringList{QStringLiteral("+1 650-253-0000")};
    }
    void phoneNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QString, region);
        QFETCH(QStringList, expected);
        // Cutting by offset exposes a mix-up of units: the family emoji in one row takes 8 UTF-16
        // units but 18 UTF-8 bytes.
        QCOMPARE(pieces(text, datadetector::phoneNumbers(text, region)), expand(expected, text));
    }

    void defaultRegionIsAPhoneRegion()
    {
        const QString region = datadetector::defaultPhoneRegion();
        // Region codes have two letters. The result depends on the machine, so its value is not
        // compared.
        QCOMPARE(region.size(), 2);
        // The number carries its country code and is therefore found whatever the default region
        // turns out to be.
        const QString text = QStringLiteral("+1 650-253-0000");
        QCOMPARE(pieces(text, datadetector::phoneNumbers(text)), QStringList{text});
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        const QStringList none;
        // United States and Canada
        QTest::newRow("US one line") << QStringLiteral("1 Infinite Loop, Cupertino, CA 95014") << QStringList{whole};
        // A line break may separate the street from the city just as a comma does.
        QTest::newRow("US two lines") << QStringLiteral("1600 Amphitheatre Parkway\nMountain View, CA 94043")
                                      << QStringList{whole};
        // The house number is followed by another number, "5th", which belongs to the street name.
        // The suite and the country at the end are part of the match.
        QTest::newRow("US suite, ordinal, country")
            << QStringLiteral("350 5th Ave, Suite 300, New York, NY 10118, USA") << QStringList{whole};
        QTest::newRow("US ZIP+4, direction")
            << QStringLiteral("742 W Evergreen Terrace, Springfield, IL 62704-1234") << QStringList{whole};
        // With no commas, the state and the ZIP code have to show where the address ends.
        QTest::newRow("US without commas") << QStringLiteral("500 Main St Anytown NY 12345") << QStringList{whole};
        QTest::newRow("Canada") << QStringLiteral("24 Sussex Drive, Ottawa, ON K1M 1M4") << QStringList{whole};
        // A clear street word is enough without a city. The weak street words further down are
        // not.
        QTest::newRow("street line alone") << QStringLiteral("5 Main Street") << QStringList{whole};
        // United Kingdom
        QTest::newRow("UK postcode") << QStringLiteral("10 Downing Street, London SW1A 2AA") << QStringList{whole};
        // The house number may carry a letter, and the city is accepted without a postcode.
        QTest::newRow("UK city last") << QStringLiteral("221B Baker Street, London") << QStringList{whole};
        QTest::newRow("UK three lines") << QStringLiteral("1 Long Lane\nLondon\nEC1A 9HF") << QStringList{whole};
        // Continental Europe
        QTest::newRow("German") << QStringLiteral("Hauptstraße 5, 10115 Berlin") << QStringList{whole};
        // In the German style the number follows the street, whose type is the ending of the name
        // and not a separate word.
        QTest::newRow("German street alone") << QStringLiteral("Hauptstraße 5") << QStringList{whole};
        QTest::newRow("German words, country")
            << QStringLiteral("Alte Schönhauser Straße 12, 10119 Berlin, Deutschland") << QStringList{whole};
        QTest::newRow("Swiss two lines") << QStringLiteral("Bahnhofstrasse 1\n8001 Zürich") << QStringList{whole};
        // The Dutch postcode contains a blank and letters, so the city is not simply the next word
        // after the digits.
        QTest::newRow("Dutch postcode") << QStringLiteral("Keizersgracht 123, 1015 CJ Amsterdam") << QStringList{whole};
        QTest::newRow("French") << QStringLiteral("12 rue de Rivoli, 75001 Paris, France") << QStringList{whole};
        QTest::newRow("Spanish") << QStringLiteral("Calle de Alcalá 50, 28014 Madrid") << QStringList{whole};
        QTest::newRow("Italian") << QStringLiteral("Via Roma 1, 00185 Roma") << QStringList{whole};
        // The street is announced by an abbreviation before its name, and the postcode has a
        // hyphen.
        QTest::newRow("Polish") << QStringLiteral("ul. Marszałkowska 1, 00-001 Warszawa") << QStringList{whole};
        // The postcode and city are what confirm this street. "Bring 2 bottles" below has the same
        // beginning, a word in "ring" or "weg" style and a number, but no locality.
        QTest::newRow("weak street word with locality") << QStringLiteral("Ringweg 4, 12345 Neustadt")
                                                        << QStringList{whole};
        // Inside other text
        QTest::newRow("inside a message")
            << QStringLiteral("Meet us at 1 Infinite Loop, Cupertino, CA 95014 after lunch.")
            << QStringList{QStringLiteral("1 Infinite Loop, Cupertino, CA 95014")};
        // The name line is not part of the match, even though the text as a whole may still be
        // classified as an address.
        QTest::newRow("name line before")
            << QStringLiteral("Acme Corp.\n1 Infinite Loop, Cupertino, CA 95014")
            << QStringList{QStringLiteral("1 Infinite Loop, Cupertino, CA 95014")};
        // The first match must stop before "to". Otherwise the second house number would be drawn
        // into it.
        QTest::newRow("two addresses")
            << QStringLiteral("From Hauptstraße 5, 10115 Berlin to 10 Downing Street, London SW1A 2AA")
            << QStringList{QStringLiteral("Hauptstraße 5, 10115 Berlin"),
                           QStringLiteral("10 Downing Street, London SW1A 2AA")};
        QTest::newRow("after emoji") << QStringLiteral("🏠👨‍👩‍👧 Hauptstraße 5, 10115 Berlin")
                                     << QStringList{QStringLiteral("Hauptstraße 5, 10115 Berlin")};
        // Not addresses
        QTest::newRow("weak street word alone") << QStringLiteral("Bring 2 bottles") << none;
        // Word and number stand in the same order as in a German street line, and "Spring" ends
        // like a street name. A number alone must not complete it.
        QTest::newRow("season") << QStringLiteral("Spring 2024") << none;
        // "road" is a street word, but here it is in lower case and far from the number.
        QTest::newRow("lower-case street words") << QStringLiteral("I walked 5 miles down the road") << none;
        QTest::newRow("number and a word") << QStringLiteral("3 Apples") << none;
        QTest::newRow("version") << QStringLiteral("Version 2.0 released") << none;
        // A house number has to begin a word, so the 1 after the x does not count.
        QTest::newRow("house number glued to a word") << QStringLiteral("x1 Infinite Loop") << none;
        QTest::newRow("empty") << QString() << none;
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(pieces(text, datadetector::addresses(text)), expand(expected, text));
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        const QStringList none;
        // Written dates
        QTest::newRow("day month year") << QStringLiteral("3 March 2024") << QStringList{whole};
        QTest::newRow("month day, year") << QStringLiteral("March 3, 2024") << QStringList{whole};
        QTest::newRow("weekday, ordinal of") << QStringLiteral("Sunday, 3rd of March 2024") << QStringList{whole};
        // Abbreviated names may have a full stop, and the year can be missing.
        QTest::newRow("abbreviated") << QStringLiteral("Tue. Mar. 5") << QStringList{whole};
        QTest::newRow("lower case") << QStringLiteral("march 3rd") << QStringList{whole};
        QTest::newRow("month year") << QStringLiteral("September 2023") << QStringList{whole};
        // 2024 is a leap year, so the day exists. The next row has no year and is accepted because
        // the day exists in some years.
        QTest::newRow("leap day") << QStringLiteral("29 February 2024") << QStringList{whole};
        QTest::newRow("leap day without year") << QStringLiteral("Feb 29") << QStringList{whole};
        // Numeric dates
        QTest::newRow("ISO") << QStringLiteral("2024-03-03") << QStringList{whole};
        QTest::newRow("ISO with time and zone") << QStringLiteral("2024-03-03T14:30:00Z") << QStringList{whole};
        QTest::newRow("ISO with offset") << QStringLiteral("2024-03-03 14:30+01:00") << QStringList{whole};
        QTest::newRow("slashes") << QStringLiteral("03/03/2024") << QStringList{whole};
        QTest::newRow("slashes, short year") << QStringLiteral("3/3/24") << QStringList{whole};
        // 31 cannot be a month, so this must be read with the month first. The row "13/13/2024"
        // below fails in either order.
        QTest::newRow("month first") << QStringLiteral("12/31/2024") << QStringList{whole};
        QTest::newRow("dots") << QStringLiteral("31.12.2024") << QStringList{whole};
        QTest::newRow("hyphens") << QStringLiteral("03-03-2024") << QStringList{whole};
        QTest::newRow("year first") << QStringLiteral("2024/3/3") << QStringList{whole};
        // Relative dates, weekdays and times
        QTest::newRow("weekday") << QStringLiteral("Monday") << QStringList{whole};
        QTest::newRow("tomorrow at 5pm") << QStringLiteral("tomorrow at 5pm") << QStringList{whole};
        QTest::newRow("next Friday") << QStringLiteral("next Friday") << QStringList{whole};
        // The time may come before the date as well as after it, and both form one match.
        QTest::newRow("time then date") << QStringLiteral("5pm tomorrow") << QStringList{whole};
        // The weekday makes the 24-hour time part of a date. Standing alone, "12:30" is rejected
        // further down under the C locale.
        QTest::newRow("24-hour time on a weekday") << QStringLiteral("17:30 on Monday") << QStringList{whole};
        QTest::newRow("date at time with zone") << QStringLiteral("March 3, 2024 at 10:30 a.m. EST")
                                                << QStringList{whole};
        QTest::newRow("time with am/pm") << QStringLiteral("10:30 pm") << QStringList{whole};
        // Inside other text
        QTest::newRow("inside a sentence")
            << QStringLiteral("The meeting is on March 3, 2024 at 10am in Room 4.")
            << QStringList{QStringLiteral("March 3, 2024 at 10am")};
        QTest::newRow("after emoji") << QStringLiteral("📅👨‍👩‍👧 3 March 2024!") << QStringList{QStringLiteral("3 March 2024")};
        // Hyphens occur within each date, and the word between the dates must separate them.
        QTest::newRow("two dates") << QStringLiteral("from 2024-03-01 to 2024-03-05")
                                   << QStringList{QStringLiteral("2024-03-01"), QStringLiteral("2024-03-05")};
        // Not dates
        QTest::newRow("bare 24-hour time") << QStringLiteral("12:30") << none;
        // The day is checked against the month. The rest, "February 2024", looks like the accepted
        // "September 2023" but must not be reported in its place.
        QTest::newRow("no such day") << QStringLiteral("31 February 2024") << none;
        QTest::newRow("no such month") << QStringLiteral("2024-13-01") << none;
        QTest::newRow("no reading as a day") << QStringLiteral("13/13/2024") << none;
        // The first three groups would make a date. They are part of a longer run of numbers, so
        // nothing is taken from it.
        QTest::newRow("longer numeric run") << QStringLiteral("1.2.2024.5") << none;
        QTest::newRow("version") << QStringLiteral("Version 1.2.3") << none;
        // "sat", "sun", "may" and "mar" are also short names of days and months. In lower case
        // without a day number they are ordinary words, whereas "march 3rd" above has one.
        QTest::newRow("abbreviations in running text") << QStringLiteral("I sat in the sun and may mar it") << none;
        QTest::newRow("year alone") << QStringLiteral("2024") << none;
        QTest::newRow("plain number") << QStringLiteral("42") << none;
        QTest::newRow("empty") << QString() << none;
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // No locale is passed, so these rows run under the C locale that initTestCase() and
        // cleanup() set.
        QCOMPARE(pieces(text, datadetector::dates(text)), expand(expected, text));
    }

    // Dates as each locale writes them (English stays understood in all),
    // and numbers in sentences that are no dates there.
    void localeDates_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        const QStringList none;
        // Puts the locale in front of the row name, as in "de_DE: long", because names such as
        // "long" and "time" recur for every language.
        const auto row = [](const char *locale, const char *name, const QString &text, const QStringList &expected) {
            QTest::addRow("%s: %s", locale, name) << QByteArray(locale) << text << expected;
        };
        // German
        row("de_DE", "long", QStringLiteral("3. März 2024"), {whole});
        row("de_DE", "full", QStringLiteral("Sonntag, 3. März 2024"), {whole});
        // German writes these names with a capital, but a full date is recognised without it.
        row("de_DE", "full in lower case", QStringLiteral("sonntag, 3. märz 2024"), {whole});
        row("de_DE", "medium", QStringLiteral("03.03.2024"), {whole});
        row("de_DE", "short", QStringLiteral("03.03.24"), {whole});
        row("de_DE", "day and month", QStringLiteral("3. März"), {whole});
        row("de_DE", "abbreviated month", QStringLiteral("3. Okt. 2024"), {whole});
        row("de_DE", "month and year", QStringLiteral("Oktober 2024"), {whole});
        // A bare time counts in German, while the same kind of text under en_US and C does not.
        row("de_DE", "time", QStringLiteral("10:30"), {whole});
        row("de_DE", "time with seconds", QStringLiteral("10:30:15"), {whole});
        // "um" joins date and time into one match. In the sentence below, "Uhr" after the time is
        // left out.
        row("de_DE", "date and time", QStringLiteral("3. März 2024 um 10:30"), {whole});
        row("de_DE", "weekday", QStringLiteral("Donnerstag"), {whole});
        // English dates stay readable under another locale.
        row("de_DE", "English still", QStringLiteral("March 3, 2024"), {whole});
        row("de_DE", "in a sentence", QStringLiteral("Termin am 3. März 2024 um 10:30 Uhr"),
            {QStringLiteral("3. März 2024 um 10:30")});
        // Although "Oktober 2024" is a date above, "Februar 2024" must not be picked out of this
        // impossible one. The Spanish row after it checks the same with its connecting words.
        row("de_DE", "no such day", QStringLiteral("31. Februar 2024"), none);
        row("es_ES", "no such day", QStringLiteral("31 de febrero de 2024"), none);
        row("de_DE", "price", QStringLiteral("Das kostet 3,50 € oder 12,99 EUR"), none);
        // With dots between the groups this has the shape of a short German date, day 1 of month 2
        // in year 34, and still has to be rejected.
        row("de_DE", "version", QStringLiteral("Version 1.2.34"), none);
        row("de_DE", "phone-like", QStringLiteral("Tel. 030 12345678"), none);
        row("de_DE", "3 of 4", QStringLiteral("3 von 4"), none);
        // The hour needs two digits in German. Japanese accepts "9:30", as its row shows.
        row("de_DE", "hour without its zero", QStringLiteral("9:30"), none);
        // "So" is also the German abbreviation of Sonntag, so a capital letter alone does not make
        // it a weekday.
        row("de_DE", "abbreviation in running text", QStringLiteral("So ist es"), none);
        // French
        row("fr_FR", "long", QStringLiteral("3 mars 2024"), {whole});
        row("fr_FR", "full", QStringLiteral("dimanche 3 mars 2024"), {whole});
        // French writes these names in lower case, and capitals are accepted as well.
        row("fr_FR", "capitalised", QStringLiteral("Dimanche 3 Mars 2024"), {whole});
        row("fr_FR", "medium", QStringLiteral("3 déc. 2024"), {whole});
        row("fr_FR", "short", QStringLiteral("03/03/2024"), {whole});
        row("fr_FR", "day and month", QStringLiteral("14 juillet"), {whole});
        row("fr_FR", "time", QStringLiteral("10:30"), {whole});
        // The word "à" joins the time to the date, and the full stop of the sentence stays
        // outside.
        row("fr_FR", "in a sentence", QStringLiteral("Rendez-vous le 3 mars 2024 à 10:30."),
            {QStringLiteral("3 mars 2024 à 10:30")});
        row("fr_FR", "price", QStringLiteral("Prix : 3,50 €"), none);
        row("fr_FR", "version", QStringLiteral("version 2.1.0"), none);
        row("fr_FR", "phone-like", QStringLiteral("06 12 34 56 78"), none);
        row("fr_FR", "3 of 4", QStringLiteral("3 sur 4"), none);
        // Spanish
        row("es_ES", "long", QStringLiteral("3 de marzo de 2024"), {whole});
        row("es_ES", "full", QStringLiteral("domingo, 3 de marzo de 2024"), {whole});
        row("es_ES", "short", QStringLiteral("3/3/24"), {whole});
        // The same connecting word appears in "3 de 4" below, which is no date because a number
        // stands where the month name should be.
        row("es_ES", "day and month", QStringLiteral("3 de marzo"), {whole});
        row("es_ES", "time", QStringLiteral("17:45"), {whole});
        row("es_ES", "price", QStringLiteral("Cuesta 3,50 €"), none);
        row("es_ES", "version", QStringLiteral("versión 1.2.3"), none);
        row("es_ES", "phone-like", QStringLiteral("912 345 678"), none);
        row("es_ES", "3 of 4", QStringLiteral("3 de 4"), none);
        // Japanese
        row("ja_JP", "long", QStringLiteral("2024年3月3日"), {whole});
        // The weekday follows the day without a blank and is part of the match.
        row("ja_JP", "full", QStringLiteral("2024年3月3日日曜日"), {whole});
        row("ja_JP", "medium", QStringLiteral("2024/03/03"), {whole});
        row("ja_JP", "day and month", QStringLiteral("3月3日"), {whole});
        row("ja_JP", "time", QStringLiteral("9:30"), {whole});
        row("ja_JP", "date and time", QStringLiteral("2024/03/03 9:30"), {whole});
        // No blanks mark where the date begins or ends, so it must be found between the characters
        // around it.
        row("ja_JP", "inside Japanese text", QStringLiteral("会議は2024年3月3日です"), {QStringLiteral("2024年3月3日")});
        // The calendar check applies to this notation too: February 2024 has 29 days.
        row("ja_JP", "no such day", QStringLiteral("2024年2月30日"), none);
        row("ja_JP", "price", QStringLiteral("価格は1,500円です"), none);
        row("ja_JP", "version", QStringLiteral("バージョン1.2.3"), none);
        // Three groups of digits with hyphens look like a numeric date, but 1234 and 5678 fit
        // neither a month nor a day.
        row("ja_JP", "phone-like", QStringLiteral("03-1234-5678"), none);
        row("ja_JP", "3 of 4", QStringLiteral("4つのうち3つ"), none);
        // British English
        row("en_GB", "long", QStringLiteral("3 March 2024"), {whole});
        row("en_GB", "full", QStringLiteral("Sunday 3 March 2024"), {whole});
        row("en_GB", "short", QStringLiteral("03/03/2024"), {whole});
        // British English accepts a bare 24-hour time, unlike the American rows below, so the
        // language alone does not settle it.
        row("en_GB", "time", QStringLiteral("10:30"), {whole});
        row("en_GB", "price", QStringLiteral("It costs £3.50"), none);
        row("en_GB", "version", QStringLiteral("v1.2.3"), none);
        row("en_GB", "phone-like", QStringLiteral("07700 900123"), none);
        row("en_GB", "3 of 4", QStringLiteral("3 of 4"), none);
        row("en_GB", "lower-case abbreviations", QStringLiteral("I sat in the sun and may mar it"), none);
        // American English: a time alone needs its am/pm
        row("en_US", "long", QStringLiteral("March 3, 2024"), {whole});
        row("en_US", "medium", QStringLiteral("Mar 3, 2024"), {whole});
        row("en_US", "short", QStringLiteral("3/3/24"), {whole});
        row("en_US", "time", QStringLiteral("10:30 AM"), {whole});
        row("en_US", "date and time", QStringLiteral("March 3, 2024 at 10:30 PM"), {whole});
        row("en_US", "bare 24-hour time", QStringLiteral("12:30"), none);
        row("en_US", "price", QStringLiteral("It costs $3.50"), none);
        row("en_US", "version", QStringLiteral("1.2.3"), none);
        row("en_US", "phone-like", QStringLiteral("(555) 123-4567"), none);
        row("en_US", "3 of 4", QStringLiteral("3 of 4"), none);
        // The C locale: English alone
        row("C", "bare 24-hour time", QStringLiteral("12:30"), none);
        // The same text is a date under de_DE, which shows that the locale passed in makes the
        // difference.
        row("C", "German date", QStringLiteral("3. März 2024"), none);
    }
    void localeDates()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // The locale is an argument here and the default stays C, so a finder that ignored the
        // argument would fail the rows in other languages.
        QCOMPARE(pieces(text, datadetector::dates(text, locale)), expand(expected, text));
    }

    // Without a locale given, the finder reads the user's locale.
    void datesFollowTheDefaultLocale()
    {
        const QString text = QStringLiteral("3. März 2024");
        // Has to run before the default is changed. It proves that the later match comes from the
        // new locale.
        QVERIFY(datadetector::dates(text).isEmpty());
        // Not reset here, since cleanup() does that even if the next comparison fails.
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        QCOMPARE(pieces(text, datadetector::dates(text)), QStringList{text});
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the moc output included below must be
// compiled along with it.
MIRVANE_TEST_APPLESS_MAIN(DataDetectorTest)
#include "DataDetectorTest.moc"
