/*
 * Checks into which category a text is sorted, given an optional application identifier, by
 * comparing category names with the expected ones. The functions ending in _data lay out rows, and
 * Qt Test runs the test function of the same stem once for each row. Many rows stand in pairs that
 * differ in one detail and so mark where one category gives way to another. Two builders supply
 * texts near the length limits, and a separate test confirms their sizes. The default QLocale is
 * shared state: the locale test changes it and then sets the C locale.
 */
#include "Models/ContentClassifier.h"
#include "TestSupport/TestMain.h"

#include "Support/Graphemes.h"

#include <QLocale>
#include <QTest>

using namespace mirvane;

namespace {

// Two identifiers that count as design applications and one that does not. The same bare hex or
// number triple is expected to change category with them, so "123456" is a colour from the first
// two and a number from the third.
const QString figma = QStringLiteral("com.figma.Desktop");
const QString gimp = QStringLiteral("org.gimp.GIMP");
const QString terminal = QStringLiteral("org.gnome.Terminal");

// A link of exactly `characters` user-perceived characters.
QString longLink(qsizetype characters)
{
    // The head has 20 characters, so longLink(4000) adds 3,980 letters. A request below 20 still
    // returns the whole head, because a QString built with a negative size is empty.
    const QString head = QStringLiteral("https://example.com/");
    return head + QString(characters - head.size(), u'a');
}

// "1 Infinite Loop, <city>, CA 95014" whose four-word city is written with
// combining accents: each word is a capital and `accented` letters "á" written
// as two UTF-16 units, so the text is far longer in UTF-16 units than in
// characters.
QString addressWithAccentedCity(int accented)
{
    QStringList words;
    // With 30 accented letters a word has 1 + 30 = 31 characters but 1 + 60 = 61 UTF-16 units,
    // since the combining accent is a unit of its own.
    for (const QChar capital : {u'B', u'C', u'D', u'F'})
        words.append(QString(capital) + QStringLiteral("a\u0301").repeated(accented));
    // For 30 accented letters the city has 4 × 31 + 3 spaces = 127 characters and the fixed text
    // around it 27, which makes 154. In UTF-16 units the same sum is 247 + 27 = 274.
    return QStringLiteral("1 Infinite Loop, %1, CA 95014").arg(words.join(u' '));
}

} // namespace

// Qt Test finds the private slots by name through the meta-object. A data function must therefore
// keep its test's name plus "_data", or the test finds no rows to fetch from.
class ContentClassifierTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void classify_data()
    {
        // Rows must stream their values in the order of these columns and with exactly these
        // types, because QFETCH looks a value up by column name and checks its type.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bundleID"); // empty: no bundle identifier
        QTest::addColumn<QString>("expected");

        // Stays empty, which classify() below turns into "no identifier" before it calls the
        // classifier.
        const QString none;
        // Empty and blank
        QTest::newRow("empty") << QString() << none << "text";
        // A no-break space and the Unicode line separator count as blank here, not just the ASCII
        // white space.
        QTest::newRow("blanks and line breaks") << QStringLiteral(" \t\n\r\n \u00A0\u2028") << none << "text";

        // Colours
        QTest::newRow("#rgb") << QStringLiteral("#a1F") << none << "color";
        QTest::newRow("#rgba") << QStringLiteral("#a1F8") << none << "color";
        QTest::newRow("#rrggbb") << QStringLiteral("#1E90FF") << none << "color";
        QTest::newRow("#rrggbbaa") << QStringLiteral("#1e90ff80") << none << "color";
        // Three, four, six and eight digits are colours in the rows above. Five is none of these
        // lengths, so the text falls through to plain text.
        QTest::newRow("#five digits") << QStringLiteral("#12345") << none << "text";
        QTest::newRow("rgb()") << QStringLiteral("rgb(30, 144, 255)") << none << "color";
        QTest::newRow("rgba()") << QStringLiteral("rgba(30,144,255,0.5)") << none << "color";
        QTest::newRow("hsl()") << QStringLiteral("hsl(210 100% 56%)") << none << "color";
        QTest::newRow("hsla()") << QStringLiteral("hsla(120, 100%, 50%, 0.3)") << none << "color";
        // The form with parentheses is matched in lower case. The looser form without them, tested
        // below with "HSL:", accepts capitals.
        QTest::newRow("RGB() in capitals") << QStringLiteral("RGB(30, 144, 255)") << none << "text";
        QTest::newRow("0x six") << QStringLiteral("0x1E90FF") << none << "color";
        QTest::newRow("0X eight") << QStringLiteral("0X1E90FF80") << none << "color";
        QTest::newRow("model word and commas") << QStringLiteral("rgb 30, 144, 255") << none << "color";
        QTest::newRow("model word in capitals, colon") << QStringLiteral("HSL: 210 100% 56.5%") << none << "color";
        // A component has at most three digits, the same rule that numberTriple_data() checks with
        // "1000 0 0". The letters then keep the text from being a number.
        QTest::newRow("model word, four digits") << QStringLiteral("rgb 1000 0 0") << none << "text";
        QTest::newRow("colour with blanks around") << QStringLiteral("\n  #1E90FF \t") << none << "color";
        // Without a prefix, six hex digits are a colour from an unknown source if they mix digits
        // and letters. Letters alone could be a word and digits alone a number, so the next rows
        // need a design application to make them colours.
        QTest::newRow("bare hex, digits and letters") << QStringLiteral("1e90ff") << none << "color";
        QTest::newRow("bare hex, letters only") << QStringLiteral("abcdef") << none << "text";
        QTest::newRow("bare hex, letters only, design app") << QStringLiteral("abcdef") << figma << "color";
        QTest::newRow("bare hex, digits only") << QStringLiteral("123456") << none << "number";
        QTest::newRow("bare hex, digits only, design app") << QStringLiteral("123456") << figma << "color";
        QTest::newRow("bare hex, digits only, Linux design app") << QStringLiteral("123456") << gimp << "color";
        QTest::newRow("bare hex, digits only, other app") << QStringLiteral("123456") << terminal << "number";
        QTest::newRow("triple, design app") << QStringLiteral("30 144 255") << figma << "color";
        QTest::newRow("triple with commas, design app") << QStringLiteral("30, 144,255") << gimp << "color";
        QTest::newRow("triple, other app") << QStringLiteral("30 144 255") << terminal << "number";
        // Three numbers read as a triple, but 300 is outside the colour range, so even a design
        // application leaves this a number.
        QTest::newRow("triple over 255, design app") << QStringLiteral("300 144 255") << figma << "number";
        // These digits are good enough for a number but not for a colour triple, which reads ASCII
        // digits.
        QTest::newRow("triple of Arabic-Indic digits, design app")
            << QStringLiteral("١٢ ٣٤ ٥٦") << figma << "number";

        // E-mail
        QTest::newRow("e-mail") << QStringLiteral("first.last+tag@mail.example.org") << none << "email";
        QTest::newRow("e-mail with blanks around") << QStringLiteral("  ada@example.com\n") << none << "email";
        // The last part of the domain needs more than one letter.
        QTest::newRow("e-mail, one-letter final part") << QStringLiteral("ada@example.c") << none << "text";

        // Links
        QTest::newRow("link") << QStringLiteral("https://example.com/path?q=1") << none << "link";
        QTest::newRow("link with blanks around") << QStringLiteral("\t https://example.com \n") << none << "link";
        // The link has to be the whole text, apart from blanks around it. A link within a sentence
        // leaves the sentence plain text.
        QTest::newRow("sentence with a link")
            << QStringLiteral("see https://example.com for details") << none << "text";
        // This row and the next fix the limit from both sides: 3,999 characters are still a link
        // and 4,000 are not.
        QTest::newRow("link of 3,999 characters") << longLink(3999) << none << "link";
        QTest::newRow("link of 4,000 characters") << longLink(4000) << none << "text";

        // Phone numbers
        QTest::newRow("phone with country code")
            << QStringLiteral("+1 (415) 555-0132") << none << "phone";
        QTest::newRow("phone, UK") << QStringLiteral("+44 20 7946 0958") << none << "phone";
        // The same digits without a separator would also fit a bare hex colour, but with no design
        // application as source they stay a number.
        QTest::newRow("six digits are never a phone") << QStringLiteral("650253") << none << "number";
        QTest::newRow("phone inside a sentence")
            << QStringLiteral("Call +1 (415) 555-0132 now") << none << "text";
        // The digits add up to 1 + 3 + 3 + 4 + 5 = 16, too many for a phone number. What remains
        // is digits, blanks and a plus sign, hence a number.
        QTest::newRow("sixteen digits") << QStringLiteral("+1 650 253 0000 12345") << none << "number";

        // Code
        QTest::newRow("one token, one line") << QStringLiteral("let total = price * count") << none << "text";
        QTest::newRow("one token, two indented lines")
            << QStringLiteral("let total =\n  price *\n\tcount") << none << "code";
        QTest::newRow("one token, one indented line")
            << QStringLiteral("let total =\n  price * count") << none << "text";
        QTest::newRow("braces, call and semicolon") << QStringLiteral("if (ready) { start(); }") << none << "code";
        // The semicolon occurs three times but is one kind of token, so repeating it does not add
        // evidence.
        QTest::newRow("token counted once") << QStringLiteral("a; b; c;") << none << "text";
        QTest::newRow("markup") << QStringLiteral("<br/>") << none << "text";
        QTest::newRow("markup, two tokens") << QStringLiteral("<b>bold</b><br/>") << none << "code";
        // Two indented lines are present, yet the text begins with "classify" and not with "class"
        // and a space. No token is found, and indentation without a token is not code.
        QTest::newRow("keyword needs its space") << QStringLiteral("classify\n  a\n  b") << none << "text";
        QTest::newRow("SQL") << QStringLiteral("SELECT name FROM users;") << none << "code";

        // Addresses
        QTest::newRow("address") << QStringLiteral("1 Infinite Loop, Cupertino, CA 95014") << none << "address";
        QTest::newRow("address, European") << QStringLiteral("Hauptstraße 5, 10115 Berlin") << none << "address";
        // A short extra line is tolerated, so the address need not cover the whole text. The
        // message two rows down has too much around its address and stays text.
        QTest::newRow("address with a name line")
            << QStringLiteral("Acme\n1 Infinite Loop, Cupertino, CA 95014") << none << "address";
        QTest::newRow("address inside a message")
            << QStringLiteral("Hi Sam, we moved to 1 Infinite Loop, Cupertino, CA 95014 last week. Come by!")
            << none << "text";
        // Characters, not UTF-16 units, bound the address test.
        QTest::newRow("address of 154 characters, 274 UTF-16 units") << addressWithAccentedCity(30) << none
                                                                     << "address";
        // Together with the row before it, this places the limit above 154 and below 174
        // characters. Had the test counted UTF-16 units, the 274 units of the other row would have
        // failed as well.
        QTest::newRow("address of 174 characters") << addressWithAccentedCity(35) << none << "text";

        // Dates
        QTest::newRow("written date") << QStringLiteral("3 March 2024") << none << "date";
        QTest::newRow("written date, month first") << QStringLiteral("March 3, 2024") << none << "date";
        QTest::newRow("ISO date") << QStringLiteral("2024-03-03") << none << "date";
        QTest::newRow("slashed date") << QStringLiteral("03/03/2024") << none << "date";
        QTest::newRow("relative date and time") << QStringLiteral("tomorrow at 5pm") << none << "date";
        // Like a link, a date has to make up the text and not merely occur in it.
        QTest::newRow("date inside a sentence") << QStringLiteral("See you on 3 March 2024") << none << "text";
        // February has no 31st day, so the date reading fails and the digits and dots are left to
        // count as a number.
        QTest::newRow("no such date") << QStringLiteral("31.02.2024") << none << "number";

        // Numbers
        QTest::newRow("amount") << QStringLiteral("$1,234,567.89") << none << "number";
        QTest::newRow("euro amount") << QStringLiteral("€ 99,90") << none << "number";
        QTest::newRow("negative integer") << QStringLiteral("-42") << none << "number";
        QTest::newRow("percentage in parentheses") << QStringLiteral("(12.5%)") << none << "number";
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢٣") << none << "number";
        QTest::newRow("digits and a letter") << QStringLiteral("42a") << none << "text";
        // Currency, minus and percent signs may accompany digits, but at least one digit is
        // required.
        QTest::newRow("signs without digits") << QStringLiteral("$ - %") << none << "text";
        // Each keycap is a digit joined with further code points into one emoji. Its digit does
        // not count as a digit of a number.
        QTest::newRow("keycap digits") << QStringLiteral("1️⃣2️⃣3️⃣") << none << "text";

        // Plain text
        QTest::newRow("sentence") << QStringLiteral("Remember to buy milk") << none << "text";
        QTest::newRow("emoji") << QStringLiteral("👨‍👩‍👧‍👦🇩🇪👍🏽") << none << "text";
    }
    void classify()
    {
        QFETCH(QString, text);
        QFETCH(QString, bundleID);
        QFETCH(QString, expected);
        // The classifier takes an optional, and passing an empty string would be a different input
        // from passing none.
        const std::optional<QString> source = bundleID.isEmpty() ? std::nullopt : std::optional(bundleID);
        // Comparing the category's name and not the enum value lets a failed row print both names
        // as text.
        QCOMPARE(clipcategory::rawValue(contentclassifier::classify(text, source)), expected);
    }

    // Dates in the user's language are dates; the same text in the C locale
    // is not, and numbers stay numbers.
    void datesOfTheUsersLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The rows repeat texts across locales on purpose: "3. März 2024" and "10:30" are dates
        // under de_DE and plain text under C.
        QTest::newRow("German date") << "de_DE" << QStringLiteral("3. März 2024") << "date";
        QTest::newRow("German time") << "de_DE" << QStringLiteral("10:30") << "date";
        QTest::newRow("German price") << "de_DE" << QStringLiteral("12,50") << "number";
        QTest::newRow("French date") << "fr_FR" << QStringLiteral("3 mars 2024") << "date";
        QTest::newRow("Japanese date") << "ja_JP" << QStringLiteral("2024年3月3日") << "date";
        QTest::newRow("German date in the C locale") << "C" << QStringLiteral("3. März 2024") << "text";
        QTest::newRow("bare time in the C locale") << "C" << QStringLiteral("10:30") << "text";
    }
    void datesOfTheUsersLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // classify() is given no locale, so the default one is the way to influence it.
        QLocale::setDefault(QLocale(locale));
        const ClipCategory category = contentclassifier::classify(text);
        // Must come before QCOMPARE, which returns from the function on failure and would leave
        // the row's locale in force for later tests.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(clipcategory::rawValue(category), expected);
    }

    void fixturesHaveTheirSizes()
    {
        // If a builder drifted, the limit rows in classify_data() would test other lengths than
        // their names say. This test would then fail and point to the cause.
        QCOMPARE(graphemes::count(longLink(4000)), 4000);
        QCOMPARE(graphemes::count(addressWithAccentedCity(30)), 154);
        QCOMPARE(addressWithAccentedCity(30).size(), 274);
        QCOMPARE(graphemes::count(addressWithAccentedCity(35)), 174);
    }

    void designApplications()
    {
        const QSet<QString> &ids = contentclassifier::designAppBundleIDs();
        // The listed identifiers must be present, but the set may hold more. Some are
        // reverse-domain names and others plain words such as "code", and the lookup is for the
        // exact string.
        for (const QString &id : {QStringLiteral("com.figma.Desktop"), QStringLiteral("com.bohemiancoding.sketch3"),
                                  QStringLiteral("com.apple.DigitalColorMeter"), QStringLiteral("com.microsoft.VSCode"),
                                  QStringLiteral("design.penpot"), QStringLiteral("com.linearity.vn"),
                                  QStringLiteral("org.inkscape.Inkscape"), QStringLiteral("code"),
                                  QStringLiteral("org.kde.krita"), QStringLiteral("figma-linux")})
            QVERIFY2(ids.contains(id), qPrintable(id));
        // The rows for "other app" in classify_data() depend on this identifier being absent.
        QVERIFY(!ids.contains(QStringLiteral("org.gnome.Terminal")));
    }

    void numberTriple_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<double>>("expected"); // empty: nothing

        QTest::newRow("blanks") << QStringLiteral("1 22 255") << QList<double>{1, 22, 255};
        QTest::newRow("commas") << QStringLiteral("1,22 , 255") << QList<double>{1, 22, 255};
        // Reading does not check the colour range. The classifier does, as its row with "300 144
        // 255" shows.
        QTest::newRow("above 255 still reads") << QStringLiteral("300 0 999") << QList<double>{300, 0, 999};
        QTest::newRow("four digits") << QStringLiteral("1000 0 0") << QList<double>{};
        QTest::newRow("two numbers") << QStringLiteral("1 2") << QList<double>{};
        QTest::newRow("four numbers") << QStringLiteral("1 2 3 4") << QList<double>{};
        QTest::newRow("decimals") << QStringLiteral("1.5 2 3") << QList<double>{};
        // One comma, with or without blanks, separates two numbers. An empty place between two
        // commas rejects the whole text and is not skipped.
        QTest::newRow("double comma") << QStringLiteral("1,,2,3") << QList<double>{};
        QTest::newRow("other digits do not read") << QStringLiteral("١ 2 3") << QList<double>{};
    }
    void numberTriple()
    {
        QFETCH(QString, text);
        QFETCH(QList<double>, expected);
        const auto triple = contentclassifier::numberTriple(text);
        // An empty list cannot be a real result, since a triple has three numbers, so it can stand
        // for "no value". The early return keeps the code below from reading an empty optional.
        if (expected.isEmpty()) {
            QVERIFY(!triple);
            return;
        }
        QVERIFY(triple);
        // Copied into a QList so that both sides of the comparison have the same type.
        QCOMPARE(QList<double>(triple->begin(), triple->end()), expected);
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a .cpp file.
// Without it the class's meta-object code would not be linked.
MIRVANE_TEST_APPLESS_MAIN(ContentClassifierTest)
#include "ContentClassifierTest.moc"
