/*
 * Checks that colour texts are read into channel values from 0 to 1 and written back as hex, rgb
 * and hsl. One table of inputs serves twice: row by row through parse_data(), and as a whole
 * through checkAllCases(), which the locale test calls after switching the process to a decimal
 * comma. Expected and actual colours are compared with a small tolerance, since channels are the
 * result of divisions.
 */
#include "Models/ColorTools.h"
#include "TestSupport/TestMain.h"

#include <QtTest>

#include <clocale>
#include <cstdlib>
#include <vector>

using namespace mirvane;
namespace ct = mirvane::colortools;

Q_DECLARE_METATYPE(std::optional<mirvane::RGBA>)

namespace {

// Takes channels as bytes, so 128 becomes 128 / 255. Returns an optional so that its result fits
// the table beside std::nullopt.
std::optional<RGBA> rgb8(int r, int g, int b, int a = 255)
{
    return RGBA{r / 255.0, g / 255.0, b / 255.0, a / 255.0};
}

struct ParseCase {
    const char *name;
    QString input;
    std::optional<RGBA> expected;
};

// The table is static because both users walk it by reference. A new row therefore also runs under
// the German locale.
const std::vector<ParseCase> &parseCases()
{
    // Some rows need working out. In "#+12345" the sign uses one of the six places, leaving
    // 0x12345, so the bytes are 01, 23 and 45. "rgba(0,5 0 0)" splits at the comma into 0, 5, 0,
    // 0, which makes the last 0 the opacity. Channels inside rgb() are clamped, so 300 counts as
    // 255, but three bare numbers with a 256 among them are no colour. Hues wrap: 480 - 360 = 120
    // is green, and -60 + 360 = 300 is magenta.
    static const std::vector<ParseCase> cases{
        {"short hex", "#abc", rgb8(0xaa, 0xbb, 0xcc)},
        {"short hex with opacity", "#ABC3", rgb8(0xaa, 0xbb, 0xcc, 0x33)},
        {"long hex", "#ABCDEF", rgb8(0xab, 0xcd, 0xef)},
        {"hex with opacity, blanks", "  #aabbcc80 \n", rgb8(0xaa, 0xbb, 0xcc, 0x80)},
        {"five digits", "#abcde", std::nullopt},
        {"seven digits", "#abcdefa", std::nullopt},
        {"non-hex letter", "#abcdeg", std::nullopt},
        {"0x prefix", "0xFF8000", rgb8(0xff, 0x80, 0x00)},
        {"0x short", "0x08f", rgb8(0x00, 0x88, 0xff)},
        {"plus sign takes a place", "#+12345", rgb8(0x01, 0x23, 0x45)},
        {"minus before zeros", "#-00000", rgb8(0, 0, 0)},
        {"minus before a digit", "#-00001", std::nullopt},
        {"bare six", "ABCDEF", rgb8(0xab, 0xcd, 0xef)},
        {"bare eight", "abcdef12", rgb8(0xab, 0xcd, 0xef, 0x12)},
        {"bare three", "abc", std::nullopt},
        {"rgb", "rgb(255, 128, 0)", rgb8(255, 128, 0)},
        {"rgba percent opacity", "RGBA(255 0 0 / 50%)", RGBA{1, 0, 0, 0.5}},
        {"rgba fraction opacity", "rgba(255,0,0,0.5)", RGBA{1, 0, 0, 0.5}},
        {"opacity above 1", "rgba(255, 0, 0, 2)", rgb8(255, 0, 0)},
        {"red above 255", "rgb(300, 0, 0)", rgb8(255, 0, 0)},
        {"percent channels", "rgb(100%, 50%, 0%)", RGBA{1, 0.5, 0, 1}},
        {"no closing parenthesis", "rgb(255, 0, 0", std::nullopt},
        {"text after parenthesis", "rgb(1, 2, 3) is nice", rgb8(1, 2, 3)},
        {"fifth component ignored", "rgba(1, 2, 3, 0.5, 9)", RGBA{1 / 255.0, 2 / 255.0, 3 / 255.0, 0.5}},
        {"two numbers", "rgb(1, 2)", std::nullopt},
        {"word alone", "rgb", std::nullopt},
        {"without parentheses, colon", "rgb: 255 128 0", rgb8(255, 128, 0)},
        {"without parentheses, commas", "rgb 255,128,0", rgb8(255, 128, 0)},
        {"C number forms", "rgb(1e2, 0x10, +5)", rgb8(100, 16, 5)},
        {"decimal point", "rgb(127.5, 0, 0)", RGBA{0.5, 0, 0, 1}},
        {"infinity clamps", "rgb(inf, -infinity, 0)", rgb8(255, 0, 0)},
        {"not a number", "rgb(nan, 0, 0)", std::nullopt},
        {"tab is no separator", "rgb(1,\t2, 3)", std::nullopt},
        {"decimal comma is a separator", "rgba(0,5 0 0)", RGBA{0, 5 / 255.0, 0, 0}},
        {"broken number", "rgb(0.5e, 0, 0)", std::nullopt},
        {"hsl", "hsl(120, 100%, 50%)", RGBA{0, 1, 0, 1}},
        {"hue 480", "hsl(480, 100%, 50%)", RGBA{0, 1, 0, 1}},
        {"hue -60", "hsl(-60, 100%, 50%)", RGBA{1, 0, 1, 1}},
        {"deg and no percent", "HSL(120deg 100 50)", RGBA{0, 1, 0, 1}},
        {"hsla", "hsla(30, 100%, 50%, 0.2)", RGBA{1, 0.5, 0, 0.2}},
        {"hsl without parentheses", "hsl: 240, 100%, 50%", RGBA{0, 0, 1, 1}},
        {"infinite hue", "hsl(inf, 100%, 50%)", std::nullopt},
        {"three numbers, commas", "255, 128, 0", rgb8(255, 128, 0)},
        {"three numbers, blanks", "255 128 0", rgb8(255, 128, 0)},
        {"three numbers, one 256", "256, 0, 0", std::nullopt},
        {"empty", "", std::nullopt},
        {"colour name", "red", std::nullopt},
    };
    return cases;
}

bool sameColor(const std::optional<RGBA> &a, const std::optional<RGBA> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are empty at this point, which counts as equal: the text was rightly rejected.
    if (!a)
        return true;
    // One byte step is about 0.0039, so this tolerance hides rounding in the last digits but never
    // a wrong byte.
    auto close = [](double x, double y) { return std::abs(x - y) < 1e-9; };
    return close(a->r, b->r) && close(a->g, b->g) && close(a->b, b->b) && close(a->a, b->a);
}

QString describe(const std::optional<RGBA> &c)
{
    if (!c)
        return QStringLiteral("nothing");
    return QStringLiteral("{%1, %2, %3, %4}").arg(c->r).arg(c->g).arg(c->b).arg(c->a);
}

} // namespace

class ColorToolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void byteRounding();
    void format_data();
    void format();
    void hexRoundTrip();
    void decimalCommaLocale();

private:
    // Not a slot, so Qt Test does not run it as a test of its own.
    void checkAllCases();
};

void ColorToolsTest::parse_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<std::optional<RGBA>>("expected");
    for (const ParseCase &c : parseCases())
        QTest::newRow(c.name) << c.input << c.expected;
}

void ColorToolsTest::parse()
{
    QFETCH(QString, input);
    QFETCH(std::optional<RGBA>, expected);
    const std::optional<RGBA> got = ct::parse(input);
    QVERIFY2(sameColor(got, expected), qPrintable(describe(got) + u" != " + describe(expected)));
}

// 0.5 * 255 is 127.5 and rounds up to 128. Values outside 0 to 1 are clamped, so they cannot wrap
// around.
void ColorToolsTest::byteRounding()
{
    QCOMPARE(ct::detail::byte(0.5), 128);
    QCOMPARE(ct::detail::byte(1.5), 255);
    QCOMPARE(ct::detail::byte(-0.1), 0);
}

// Opacity appears in the hex and rgb texts only when it is below 1, and never in the hsl text.
void ColorToolsTest::format_data()
{
    QTest::addColumn<RGBA>("color");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("rgb");
    QTest::addColumn<QString>("hsl");

    QTest::newRow("orange") << RGBA{1, 0.5, 0, 1} << "#FF8000" << "rgb(255, 128, 0)" << "hsl(30, 100%, 50%)";
    QTest::newRow("translucent orange") << RGBA{1, 0.5, 0, 0.2} << "#FF800033" << "rgba(255, 128, 0, 0.20)"
                                        << "hsl(30, 100%, 50%)";
    QTest::newRow("half opacity") << RGBA{0, 0, 1, 0.5} << "#0000FF80" << "rgba(0, 0, 255, 0.50)"
                                  << "hsl(240, 100%, 50%)";
    // 0.125 is exact in binary, so two decimals round the tie to the even digit, 0.12. As a byte
    // it is 31.875, which rounds to 32, or 20 in hex.
    QTest::newRow("opacity written as printf does") << RGBA{0, 0, 0, 0.125} << "#00000020"
                                                    << "rgba(0, 0, 0, 0.12)" << "hsl(0, 0%, 0%)";
    QTest::newRow("grey") << RGBA{0.3, 0.3, 0.3, 1} << "#4D4D4D" << "rgb(77, 77, 77)" << "hsl(0, 0%, 30%)";
    // Red is the maximum and blue exceeds green by half the range, so the hue is 60 * -0.5 = -30,
    // written as 330.
    QTest::newRow("negative hue wraps") << RGBA{1, 0, 0.5, 1} << "#FF0080" << "rgb(255, 0, 128)"
                                        << "hsl(330, 100%, 50%)";
    // The lightness is (0.6 + 0.2) / 2 = 0.4, the saturation 0.4 / 0.8 = 0.5 and the hue 60 * (2 +
    // 0.2 / 0.4) = 150.
    QTest::newRow("green maximum") << RGBA{0.2, 0.6, 0.4, 1} << "#339966" << "rgb(51, 153, 102)"
                                   << "hsl(150, 50%, 40%)";
}

void ColorToolsTest::format()
{
    QFETCH(RGBA, color);
    QFETCH(QString, hex);
    QFETCH(QString, rgb);
    QFETCH(QString, hsl);
    QCOMPARE(ct::hex(color), hex);
    QCOMPARE(ct::rgbString(color), rgb);
    QCOMPARE(ct::hslString(color), hsl);
}

// Reading divides by 255 and writing multiplies again, so rounding has to restore each byte, even
// an opacity of 01.
void ColorToolsTest::hexRoundTrip()
{
    for (const QString &text : {QStringLiteral("#12345678"), QStringLiteral("#00FF7F"), QStringLiteral("#FFFFFF01")}) {
        const auto color = ct::parse(text);
        QVERIFY(color);
        QCOMPARE(ct::hex(*color), text);
    }
}

void ColorToolsTest::checkAllCases()
{
    for (const ParseCase &c : parseCases()) {
        const std::optional<RGBA> got = ct::parse(c.input);
        QVERIFY2(sameColor(got, c.expected), qPrintable(QString::fromLatin1(c.name) + u": " + describe(got)));
    }
    QCOMPARE(ct::rgbString(RGBA{1, 0.5, 0, 0.5}), QStringLiteral("rgba(255, 128, 0, 0.50)"));
    QCOMPARE(ct::hslString(RGBA{1, 0.5, 0, 0.5}), QStringLiteral("hsl(30, 100%, 50%)"));
}

// The program runs in the user's locale. Under one that writes a decimal
// comma, the C library's number reader and writer change; colour texts
// must not.
void ColorToolsTest::decimalCommaLocale()
{
    const QByteArray oldLocPath = qgetenv("LOCPATH");
    // Copied into a string, because later setlocale calls may overwrite the buffer the pointer
    // refers to.
    const std::string oldNumeric = std::setlocale(LC_ALL, nullptr);
    const QLocale oldDefault;
    QTemporaryDir dir;
    // Runs on every way out, including the early returns inside QVERIFY and QSKIP, so later tests
    // keep their locale. Declared after dir, it runs before the directory is deleted.
    const auto restore = qScopeGuard([&] {
        std::setlocale(LC_ALL, oldNumeric.c_str());
        // A null value means the variable was not set at all, which is different from being set to
        // an empty text.
        if (oldLocPath.isNull())
            qunsetenv("LOCPATH");
        else
            qputenv("LOCPATH", oldLocPath);
        QLocale::setDefault(oldDefault);
    });

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        // Not generated on this machine: build it privately from the
        // system's locale sources.
        QVERIFY(dir.isValid());
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                         dir.filePath(QStringLiteral("de_DE.UTF-8"))});
        // The outcome is not examined here. If localedef is missing or fails, the second setlocale
        // call fails too and the test is skipped.
        localedef.waitForFinished(60000);
        // Has to be set before the next setlocale call, which looks for the new locale in this
        // directory.
        qputenv("LOCPATH", QFile::encodeName(dir.path()));
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            QSKIP("no German locale available (localedef and its sources are missing)");
    }
    // The locale is in force: the C reader now takes a comma, not a point.
    QCOMPARE(std::strtod("0,5", nullptr), 0.5);
    QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));

    // Must come while the guard is still alive, as the old locale returns when this function ends.
    checkAllCases();
}

MIRVANE_TEST_GUILESS_MAIN(ColorToolsTest)
#include "ColorToolsTest.moc"
