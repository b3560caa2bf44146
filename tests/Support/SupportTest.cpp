/*
 * Checks the support helpers against fixed inputs and expected results: text, regular expressions,
 * UUIDs, timestamps, relative dates and owner-only files. Qt Test runs the private slots one by
 * one; a slot ending in _data fills a table, and the slot of the same name without that ending
 * then runs once per row, reading its columns with QFETCH. The slots share no members. The default
 * locale is process-wide, though, so relativeDates puts it back before it compares.
 */
#include "Support/PrivateFiles.h"
#include "Support/RelativeDate.h"
#include "Support/Text.h"
#include "Support/Timestamp.h"
#include "Support/Uuid.h"
#include "TestSupport/FileModes.h"
#include "TestSupport/TestMain.h"

#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace mirvane;
using mirvane::testsupport::modeOf;

// The class is declared in a .cpp file, so its moc output has to be included after it, at the end;
// without that include the Q_OBJECT members would have no definition.
class SupportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void trimming_data()
    {
        // Each row gives one input and two results: trimmed of blanks only, and trimmed of blanks
        // and newlines.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("blanks");
        QTest::addColumn<QString>("blanksAndNewlines");
        QTest::newRow("plain") << QStringLiteral(" a b\t") << QStringLiteral("a b") << QStringLiteral("a b");
        // The outermost characters are newlines, so the blanks-only trim stops at once and the
        // inner spaces stay.
        QTest::newRow("newlines") << QStringLiteral("\n x \r\n") << QStringLiteral("\n x \r\n")
                                  << QStringLiteral("x");
        QTest::newRow("nbsp and ideographic") << QStringLiteral("\u00A0\u3000x\u2003")
                                              << QStringLiteral("x") << QStringLiteral("x");
        // U+0085, U+2028 and U+2029 count as newlines here, not as blanks.
        QTest::newRow("line separators") << QStringLiteral("\u2028x\u0085\u2029")
                                         << QStringLiteral("\u2028x\u0085\u2029") << QStringLiteral("x");
        // U+200B is a format character in Unicode, not white space, so neither trim may remove it.
        QTest::newRow("zero width space stays") << QStringLiteral("\u200Bx") << QStringLiteral("\u200Bx")
                                                << QStringLiteral("\u200Bx");
        // The blanks-only trim takes the space and tab in front and the space behind, and stops at
        // the newline between them.
        QTest::newRow("all blank") << QStringLiteral(" \t\n ") << QStringLiteral("\n")
                                   << QString();
    }
    void trimming()
    {
        QFETCH(QString, input);
        QFETCH(QString, blanks);
        QFETCH(QString, blanksAndNewlines);
        QCOMPARE(text::trimmedWhitespace(input), blanks);
        QCOMPARE(text::trimmedWhitespaceAndNewlines(input), blanksAndNewlines);
    }

    void countsAgreeWithTheirNoun_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << qint64(0) << QStringLiteral("0 fields");
        QTest::newRow("one") << qint64(1) << QStringLiteral("1 field");
        QTest::newRow("two") << qint64(2) << QStringLiteral("2 fields");
        QTest::newRow("eleven") << qint64(11) << QStringLiteral("11 fields");
        // Only 1 takes the singular; a rule that looked at the last digit would give "21 field".
        QTest::newRow("twenty-one") << qint64(21) << QStringLiteral("21 fields");
    }
    void countsAgreeWithTheirNoun()
    {
        QFETCH(qint64, count);
        QFETCH(QString, shown);
        QCOMPARE(text::counted(count, QStringLiteral("field"), QStringLiteral("fields")), shown);
    }

    void unicodeRegex()
    {
        // \d and \b follow Unicode: Arabic-Indic digits are digits, and a
        // boundary sits between "é" and a space.
        QVERIFY(text::matches(text::regex(QStringLiteral("^\\d+$")), QStringLiteral("١٢٣")));
        QVERIFY(text::matches(text::regex(QStringLiteral("café\\b")), QStringLiteral("café au lait")));
        // In "shipping" the "pin" follows another "p", so no word boundary lies before it.
        QVERIFY(!text::matches(text::regex(QStringLiteral("\\bpin")), QStringLiteral("shipping")));
    }

    void uuidText()
    {
        const QUuid id = uuid::create();
        const QString written = uuid::toText(id);
        QCOMPARE(written.size(), 36);
        QCOMPARE(written, written.toUpper());
        QCOMPARE(uuid::fromText(written), id);
        QCOMPARE(uuid::fromText(written.toLower()), id);
        // Each bad text breaks one rule: braces around it, 35 characters, no hyphens, a first
        // character that is not hexadecimal, and another character where the first hyphen belongs.
        // QUuid's own parser takes the braced form, so fromText() has to be stricter.
        for (const QString &bad : {QStringLiteral("{%1}").arg(written), written.left(35),
                                   QString(written).remove(u'-'), QString(written).replace(0, 1, u'G'),
                                   QString(written).replace(8, 1, u'x')})
            QVERIFY2(!uuid::fromText(bad), qPrintable(bad));
    }

    void timestampsKeepTheirFraction()
    {
        // 978307200 is 2001-01-01 00:00 UTC in Unix time and the zero point of a Timestamp, so
        // 1.25 becomes 978307201.25.
        QCOMPARE(timestampFromUnixSeconds(978307200.0), 0.0);
        QCOMPARE(unixSecondsFromTimestamp(1.25), 978307201.25);
        const QDateTime dt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC);
        QCOMPARE(timestampFromDateTime(dt), 1.5);
        QCOMPARE(dateTimeFromTimestamp(1.5), dt);
        ManualClock clock(10);
        clock.advance(0.25);
        QCOMPARE(clock.now(), 10.25);
        // This reads the machine's real clock, so a host whose date is set too early fails here.
        QVERIFY(SystemClock::instance().now() > 788918400.0); // after 2026-01-01
    }

    // Card ages: the plural follows the count in the C locale too, which ICU
    // would otherwise read as its root locale ("1 seconds ago").
    void relativeDates_data()
    {
        // The offset is in seconds from now, negative for the past. Whole units are shown and the
        // rest is dropped: 7300 s is 2 hours and 100 s, and 86500 s is 1 day and 100 s.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("expected");
        QTest::newRow("C, now") << "C" << -0.4 << "now";
        QTest::newRow("C, one second") << "C" << -1.2 << "1 second ago";
        QTest::newRow("C, seconds") << "C" << -42.0 << "42 seconds ago";
        QTest::newRow("C, one minute") << "C" << -61.0 << "1 minute ago";
        QTest::newRow("C, hours ahead") << "C" << 7300.0 << "in 2 hours";
        QTest::newRow("en_GB, one day") << "en_GB" << -86500.0 << "1 day ago";
        QTest::newRow("de_DE, one second") << "de_DE" << -1.0 << "vor 1 Sekunde";
    }

    void relativeDates()
    {
        QFETCH(QString, locale);
        QFETCH(double, offset);
        QFETCH(QString, expected);
        const QLocale saved;
        QLocale::setDefault(QLocale(locale));
        const Timestamp now = 800000000;
        const QString text = relativeDateText(now + offset, now);
        // Restored before the comparison, because a failing QCOMPARE returns from the slot at once
        // and would leave the row's locale set for the tests after it.
        QLocale::setDefault(saved);
        QCOMPARE(text, expected);
    }

    void privateFilesAreOwnerOnly()
    {
        QTemporaryDir dir;
        // Neither "a" nor "b" exists yet, so ensureDirectory() has to create the parent too.
        const QString folder = dir.filePath(QStringLiteral("a/b"));
        QVERIFY(privatefiles::ensureDirectory(folder));
        QCOMPARE(modeOf(folder), 0700u);
        const QString file = folder + QStringLiteral("/f.json");
        QVERIFY(privatefiles::writeAtomically(file, "one"));
        // The second write goes over an existing file, so the content and mode checked below are
        // those after a replacement.
        QVERIFY(privatefiles::writeAtomically(file, "two"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("two"));
        QCOMPARE(modeOf(file), 0600u);
        QString error;
        // The folder "missing" does not exist: writeAtomically() must fail and fill in the error,
        // not create the folder.
        QVERIFY(!privatefiles::writeAtomically(dir.filePath(QStringLiteral("missing/x")), "x", &error));
        QVERIFY(!error.isEmpty());
    }
};

MIRVANE_TEST_GUILESS_MAIN(SupportTest)
#include "SupportTest.moc"
