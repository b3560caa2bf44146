/*
 * Checks which actions are offered for a clip and what each chosen action makes of a text. The
 * helpers ids and run both go through available, so an action is tested only on a clip that really
 * offers it, and the order of the offered ids counts as well. The later tests call the parsers and
 * converters directly, with zone, locale and now passed in, so that results do not depend on the
 * machine. A conversion that is not possible is expected as nullopt, which differs from an empty
 * result.
 */
#include "Models/SmartActions.h"
#include "TestSupport/TestMain.h"

#include <QtTest>

using namespace mirvane;
namespace sa = mirvane::SmartActions;


namespace {

// A linkTitle of nullopt means that there is no title, whereas an empty QString is a title that is
// present but blank; the catalogue rows rely on this difference.
ClipItem textClip(const QString &text, std::optional<QString> linkTitle = std::nullopt)
{
    ClipItem item;
    item.kind = ClipItem::Kind::text;
    item.text = text;
    item.linkTitle = linkTitle;
    return item;
}

QStringList ids(const ClipItem &item)
{
    QStringList out;
    for (const SmartAction &action : sa::available(item))
        out.append(action.id);
    return out;
}

// Looks the action up among those offered for the item, then applies it to a separate input, as
// when the text was edited after the offer. The closing marker is neither nullopt nor an expected
// text, so a missing action cannot pass for a failed conversion.
std::optional<QString> run(const ClipItem &item, const QString &id, const QString &input)
{
    for (const SmartAction &action : sa::available(item)) {
        if (action.id == id)
            return action.transform(input);
    }
    return QStringLiteral("<not offered>");
}

// What a short text on one line is offered when nothing special is recognised in it, in the order
// of the offer.
const QStringList kPlain{"b64.encode", "url.encode", "case.upper", "case.lower", "case.title",
                         "case.camel", "case.snake", "case.kebab"};

// Actions for recognised content come before the plain ones, and the white-space actions come
// after them.
QStringList plainAnd(QStringList before, QStringList after = {})
{
    return before + kPlain + after;
}

// 2001-01-01 and 2100-01-01 UTC in Unix seconds.
constexpr qint64 kLow = 978'307'200;
// Both ends belong to the accepted range: epochDate takes kLow and kHigh and refuses kLow - 1 and
// kHigh + 1.
constexpr qint64 kHigh = 4'102'444'800;

} // namespace

class SmartActionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void catalogue_data()
    {
        QTest::addColumn<ClipItem>("item");
        QTest::addColumn<QStringList>("expected");
        // The plain list without the three identifier styles, which are not offered for text of
        // several lines or of 201 characters.
        const QStringList caseOnly{"b64.encode", "url.encode", "case.upper", "case.lower", "case.title"};
        QTest::newRow("three spaces") << textClip("   ") << plainAnd({}, {"text.trim"});
        QTest::newRow("JSON with spaces around")
            << textClip("  {\"a\": [1, 2]}  ") << plainAnd({"json.pretty", "json.minify"}, {"text.trim"});
        // A bare number is valid JSON too, but it is not offered the JSON actions.
        QTest::newRow("number is no JSON") << textClip("42") << kPlain;
        QTest::newRow("unclosed array") << textClip("[1, 2") << kPlain;
        // U+0301 joins the bracket to form one visible character, so the text does not begin with
        // a plain bracket.
        QTest::newRow("bracket with combining mark") << textClip(QString::fromUtf8("[\u0301]")) << kPlain;
        QTest::newRow("curl alone") << textClip("curl") << kPlain;
        // The command name is matched in either letter case, but it needs something after it, as
        // the row above shows.
        QTest::newRow("CURL and a space")
            << textClip("CURL http://x") << plainAnd({"curl.swift", "curl.python", "curl.js"});
        QTest::newRow("ten-digit seconds") << textClip("1700000000") << plainAnd({"epoch.date"});
        QTest::newRow("ISO date-time") << textClip("2024-03-15T12:00:00+01:00") << plainAnd({"date.epoch"});
        QTest::newRow("date in words") << textClip("March 3, 2024") << plainAnd({"date.epoch"});
        // The date has to be the whole text; words around it withdraw the offer.
        QTest::newRow("date inside a sentence") << textClip("see you March 3, 2024 ok") << kPlain;
        QTest::newRow("colour") << textClip("#ff8000")
                                << plainAnd({"color.hex", "color.rgb", "color.hsl", "color.swiftui"});
        QTest::newRow("bad percent") << textClip("100%zz") << kPlain;
        QTest::newRow("good percent") << textClip("a%20b") << plainAnd({"url.decode"});
        // %E2%82%AC is a complete euro sign, but %E2%82 holds two bytes of a three-byte sequence.
        // The text as a whole is then not valid UTF-8, and decoding is not offered for the part
        // that is.
        QTest::newRow("percent, last sequence cut off") << textClip("%E2%82%AC%E2%82") << kPlain;
        QTest::newRow("base64") << textClip("aGVsbG8gd29ybGQ=") << plainAnd({"b64.decode"});
        // The blank title still counts as a title, so the Markdown link is offered. Nothing in the
        // address needs removing, so link.clean is not.
        QTest::newRow("link with title, clean")
            << textClip("https://example.com/a?id=1", QString()) << plainAnd({"link.markdown"});
        QTest::newRow("link with title, tracking")
            << textClip("https://example.com/a?utm_source=x&id=1", "Page")
            << plainAnd({"link.clean", "link.markdown"});
        QTest::newRow("two lines") << textClip("a\nb") << caseOnly + QStringList{"text.oneline"};
        QTest::newRow("201 characters on one line") << textClip(QString(201, u'a')) << caseOnly;
        // Offers shrink as the text grows: at 201 characters the identifier styles are gone, at
        // 5,001 the case changes too, and at 100,001 the encoders.
        QTest::newRow("5,001 characters") << textClip(QString(5001, u'a')) << QStringList{"b64.encode", "url.encode"};
        QTest::newRow("100,001 characters") << textClip(QString(100'001, u'a')) << QStringList{};
        // Each e with its accent is one character but two UTF-16 units. The encoders are still
        // offered at 200,000 units, so the limit counts characters and not QString::size().
        QTest::newRow("100,000 characters in 200,000 units")
            << textClip(QString::fromUtf8("e\u0301").repeated(100'000)) << QStringList{"b64.encode", "url.encode"};
        ClipItem image;
        image.kind = ClipItem::Kind::image;
        // The text is set on purpose: the kind alone must rule the actions out.
        image.text = "text";
        QTest::newRow("image") << image << QStringList{};
        ClipItem file = textClip("a.txt");
        file.kind = ClipItem::Kind::file;
        QTest::newRow("file") << file << QStringList{};
        ClipItem noText;
        QTest::newRow("no text") << noText << QStringList{};
        QTest::newRow("empty text") << textClip("") << QStringList{};
    }

    void catalogue()
    {
        QFETCH(ClipItem, item);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(item), expected);
    }

    void sizeLimitInCharacters()
    {
        // Nothing is offered here because the encoders have already gone and there is no outer
        // white space to trim. The trailing space in the cases below is what makes the upper limit
        // visible.
        QCOMPARE(ids(textClip(QString(2'000'000, u'a'))), QStringList{});
        // Exactly 2,000,000 characters is examined (a trailing space: Trim is offered).
        QCOMPARE(ids(textClip(QString(1'999'999, u'a') + u' ')), QStringList{"text.trim"});
        QCOMPARE(ids(textClip(QString(2'000'000, u'a') + u' ')), QStringList{});
        // Thumbs with skin tones: four code units, one character each.
        const QString thumb = QString::fromUtf8("👍🏽");
        // 1,999,999 thumbs and a space are 2,000,000 characters but 7,999,997 code units, so a
        // limit on units would refuse this text.
        QCOMPARE(ids(textClip(thumb.repeated(1'999'999) + u' ')), QStringList{"text.trim"});
        QCOMPARE(ids(textClip(thumb.repeated(2'000'000) + u' ')), QStringList{});
    }

    void titlesAndSymbols()
    {
        // The positions follow the order checked in the catalogue: Swift at 0, Python at 1,
        // fetch() at 2.
        const QList<SmartAction> actions = sa::available(textClip("CURL http://x"));
        QCOMPARE(actions.at(0).title, QString::fromUtf8("cURL → Swift"));
        QCOMPARE(actions.at(2).title, QString::fromUtf8("cURL → fetch()"));
        QCOMPARE(actions.at(2).symbol, "chevron.left.forwardslash.chevron.right");
    }

    void transforms_data()
    {
        QTest::addColumn<ClipItem>("item");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("input");
        QTest::addColumn<std::optional<QString>>("expected");
        const auto ok = [](const QString &s) { return std::optional<QString>(s); };
        const std::optional<QString> none;
        // The number is larger than a signed 64-bit integer can hold and has more digits than a
        // double keeps, so a round trip through either would change it. The keys stand out of
        // order to tell sorting from copying.
        const ClipItem json = textClip("{\"b\": 12345678901234567890, \"a\": \"x/y\"}");
        // Pretty printing sorts the keys and indents by two spaces; the number and the slash must
        // come out as they went in.
        QTest::newRow("pretty") << json << "json.pretty" << *json.text
                                << ok("{\n  \"a\": \"x/y\",\n  \"b\": 12345678901234567890\n}");
        QTest::newRow("minify keeps order and slash") << json << "json.minify" << " " + *json.text + "\n"
                                                      << ok("{\"b\":12345678901234567890,\"a\":\"x/y\"}");
        // The offer was made for the item's own text, but the transform judges the input it is
        // given and reports failure by nullopt.
        QTest::newRow("pretty of edited non-JSON") << json << "json.pretty" << "{" << none;
        const ClipItem colour = textClip("rgb(255, 128, 0)");
        // Colour and link actions work from the clip the offer was made for, so the input has no
        // effect. Here 255, 128, 0 gives FF, 80, 00.
        QTest::newRow("hex ignores input") << colour << "color.hex" << "anything" << ok("#FF8000");
        // Each channel is divided by 255 and shown with three decimals: 128 / 255 is 0.502.
        QTest::newRow("SwiftUI colour") << colour << "color.swiftui" << "" << ok("Color(red: 1.000, green: 0.502, blue: 0.000)");
        const ClipItem tracked = textClip("https://example.com/a?utm_source=x&id=1", "Title");
        QTest::newRow("clean link") << tracked << "link.clean" << "" << ok("https://example.com/a?id=1");
        QTest::newRow("markdown uses cleaned link") << tracked << "link.markdown" << ""
                                                    << ok("[Title](https://example.com/a?id=1)");
        const ClipItem any = textClip("x");
        // The text is encoded as UTF-8 first: é becomes the two bytes C3 A9, so five characters
        // give six bytes and eight Base64 characters without padding.
        QTest::newRow("base64 encode") << any << "b64.encode" << QString::fromUtf8("héllo") << ok("aMOpbGxv");
        QTest::newRow("url encode reserved") << any << "url.encode" << "a b&c=d+e?f/g#%" << ok("a%20b%26c%3Dd%2Be%3Ff%2Fg%23%25");
        QTest::newRow("url encode keeps allowed") << any << "url.encode" << "-._~!$'()*,;:@Az09" << ok("-._~!$'()*,;:@Az09");
        QTest::newRow("url encode non-ASCII") << any << "url.encode" << QString::fromUtf8("é") << ok("%C3%A9");
        // One ß becomes two letters, so the result is longer than the input and a change made
        // character by character would not do.
        QTest::newRow("upper full mapping") << any << "case.upper" << QString::fromUtf8("straße") << ok("STRASSE");
        QTest::newRow("lower") << any << "case.lower" << QString::fromUtf8("ÀB") << ok(QString::fromUtf8("àb"));
        // A word starts after white space, and only its first character is raised. In (x) that
        // character is the bracket, so x stays small; the ß at the start of a word becomes Ss. The
        // line break is kept.
        QTest::newRow("title") << any << "case.title" << QString::fromUtf8("hELLO wORLD\n(x) ßa")
                               << ok(QString::fromUtf8("Hello World\n(x) Ssa"));
        // A new word begins where a capital follows a small letter, not inside a run of capitals.
        // The words are therefore XMLHttp and Request, which give xmlhttp and Request.
        QTest::newRow("camel") << any << "case.camel" << "XMLHttpRequest" << ok("xmlhttpRequest");
        QTest::newRow("camel digits") << any << "case.camel" << "user id 42" << ok("userId42");
        QTest::newRow("snake") << any << "case.snake" << "__user id 42--" << ok("user_id_42");
        // A capital after a digit starts a word as well, but a digit after a letter does not, so
        // version2 stays whole.
        QTest::newRow("kebab") << any << "case.kebab" << "HelloWorld  version2Update" << ok("hello-world-version2-update");
        // No words is an empty result, not a failure.
        QTest::newRow("identifier without words") << any << "case.snake" << "--- !!" << ok("");
        // Each line is trimmed, blank lines are dropped and the rest is joined with single spaces.
        // U+2028 counts as a line break here.
        QTest::newRow("join lines") << textClip(" a\nb ") << "text.oneline" << "  a \r\n\r\n b\u2028c\t\n" << ok("a b c");
        const ClipItem lines = textClip("a\nb");
        QTest::newRow("join blank lines") << lines << "text.oneline" << " \n\t\n" << ok("");
        // No-break space and paragraph separator count as white space at the ends, while the space
        // between x and y is kept.
        QTest::newRow("trim") << textClip(" a\nb ") << "text.trim" << QString::fromUtf8("\u00a0 x y\u2029\n") << ok("x y");
        const ClipItem percent = textClip("a%20b");
        // A plus sign stays a plus sign; it is not read as a space, as it would be in form data.
        QTest::newRow("url decode") << percent << "url.decode" << "%E2%82%AC+%41" << ok(QString::fromUtf8("€+A"));
        QTest::newRow("url decode trailing digit") << percent << "url.decode" << "a%2" << none;
        // The escape itself is well formed, but the byte FF does not occur in UTF-8.
        QTest::newRow("url decode not UTF-8") << percent << "url.decode" << "%FF" << none;
        QTest::newRow("url decode cut-off sequence") << percent << "url.decode" << "%E2%82%AC%E2%82" << none;
        const ClipItem b64 = textClip("aGVsbG8gd29ybGQ=");
        QTest::newRow("base64 decode trims") << b64 << "b64.decode" << "\n aGVsbG8gd29ybGQ= \n" << ok("hello world");
        QTest::newRow("epoch to date of other text") << textClip("1700000000") << "epoch.date" << "x" << none;
    }

    void transforms()
    {
        QFETCH(ClipItem, item);
        QFETCH(QString, id);
        QFETCH(QString, input);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(run(item, id, input), expected);
    }

    void epochDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("unixSeconds");
        const std::optional<double> none;
        QTest::newRow("lower bound") << QString::number(kLow) << std::optional<double>(kLow);
        QTest::newRow("upper bound") << QString::number(kHigh) << std::optional<double>(kHigh);
        QTest::newRow("below") << QString::number(kLow - 1) << none;
        QTest::newRow("above") << QString::number(kHigh + 1) << none;
        // Thirteen digits are taken as milliseconds and divided by 1000, which keeps .123 as a
        // fraction.
        QTest::newRow("milliseconds") << "1700000000123" << std::optional<double>(1700000000.123);
        // Twelve digits are still read as seconds, and 100,000,000,000 lies far above kHigh.
        QTest::newRow("1e11 is not divided") << "100000000000" << none;
        QTest::newRow("fraction kept") << "1700000000.25" << std::optional<double>(1700000000.25);
        QTest::newRow("eight digits") << "17000000" << none;
        QTest::newRow("fourteen digits") << "17000000000000" << none;
        QTest::newRow("point without digits") << "1700000000." << none;
        QTest::newRow("sign") << "+1700000000" << none;
        // These are digits in Unicode, but only 0 to 9 are accepted.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٧٠٠٠٠٠٠٠٠") << none;
    }

    void epochDate()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, unixSeconds);
        const auto t = sa::epochDate(text);
        // Compared first, so that the expected value below is dereferenced only when it is there.
        QCOMPARE(t.has_value(), unixSeconds.has_value());
        if (t)
            QCOMPARE(unixSecondsFromTimestamp(*t), *unixSeconds);
    }

    // The result has two lines: the UTC time in ISO form, then the same moment in the wording of
    // the locale and the clock of the zone.
    void epochToDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<std::optional<QString>>("expected");
        // ICU's own wording: a narrow no-break space before AM/PM in English.
        QTest::newRow("en_US, UTC, fraction dropped")
            << " 1700000000.9\n" << "en_US" << "UTC"
            << std::optional<QString>(QString::fromUtf8("2023-11-14T22:13:20Z\nTuesday, November 14, 2023 at 10:13:20\u202fPM"));
        // Milliseconds of the same moment. Berlin is at UTC+1 in November, so the second line says
        // 23:13 while the first stays at 22:13Z.
        QTest::newRow("de_DE, Berlin")
            << "1700000000000" << "de_DE" << "Europe/Berlin"
            << std::optional<QString>(QString::fromUtf8("2023-11-14T22:13:20Z\nDienstag, 14. November 2023 um 23:13:20"));
        QTest::newRow("not a time") << "12" << "en_US" << "UTC" << std::optional<QString>();
    }

    void epochToDate()
    {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(QString, zone);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(sa::epochToDate(text, QLocale(locale), QTimeZone(zone.toUtf8())), expected);
    }

    void dateToEpoch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> none;
        const auto ok = [](const char *s) { return std::optional<QString>(QString::fromLatin1(s)); };
        QTest::newRow("ISO Z") << "2024-03-15T12:00:00Z" << ok("1710504000");
        // 12:00 at +01:00 is 11:00Z, so the value is 3600 less than in the row above. Outer spaces
        // are ignored.
        QTest::newRow("ISO offset") << " 2024-03-15T12:00:00+01:00 " << ok("1710500400");
        QTest::newRow("ISO before 1970") << "1969-12-31T23:59:59Z" << ok("-1");
        // Without an offset the time is read in the zone passed in, here UTC, which gives the same
        // value as the row with Z.
        QTest::newRow("ISO without zone, no words") << "2024-03-15T12:00:00" << ok("1710504000");
        // This is 1.5 seconds before 1970, and it comes out as -1, not -2.
        QTest::newRow("ISO with fraction is read as words") << "1969-12-31T23:59:58.5Z" << ok("-1");
        QTest::newRow("ISO bad day") << "2024-02-30T12:00:00Z" << none;
        QTest::newRow("words with time and zone") << "March 3, 2024 at 5pm UTC" << ok("1709485200");
        QTest::newRow("words, noon in the zone") << "3 March 2024" << ok("1709467200");
        // The month comes first: 1709573400 is 4 March 2024, 17:30, not 3 April.
        QTest::newRow("numeric date and time") << "03/04/2024 17:30" << ok("1709573400");
        // Tomorrow counts from now, 15 March, and gets noon as its time: 16 March, 12:00 UTC.
        QTest::newRow("relative") << "tomorrow" << ok("1710590400");
        // Now is itself a Friday, so this is the one a week later, 22 March at noon.
        QTest::newRow("next weekday") << "next Friday" << ok("1711108800");
        // The first Monday after Friday 15 March is the 18th, again at noon.
        QTest::newRow("weekday alone is the coming one") << "Monday" << ok("1710763200");
        QTest::newRow("time before a relative day") << "5pm tomorrow" << ok("1710608400");
        QTest::newRow("weekday and ordinal") << "Sunday, 3rd of March 2024" << ok("1709467200");
        QTest::newRow("time alone is today") << "5pm" << ok("1710522000");
        QTest::newRow("date inside words") << "due March 3, 2024" << none;
        QTest::newRow("65 characters") << QString(65, u' ') + "x" << none;
        QTest::newRow("no date") << "hello" << none;
    }

    void dateToEpoch()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, expected);
        // Now: Friday 2024-03-15 10:00 UTC.
        const Timestamp now = timestampFromUnixSeconds(1710496800);
        QCOMPARE(sa::dateToEpoch(text, now, QTimeZone("UTC")), expected);
    }

    void dateValueLimit()
    {
        QVERIFY(sa::dateValue(QStringLiteral("2024-03-15T12:00:00Z").leftJustified(64, u' ').trimmed()));
        QVERIFY(!sa::dateValue(QString(64, u'x') + u'1'));
    }

    void base64Decoded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> none;
        // Encodes the raw bytes in place, so a refused row below fails for what it decodes to and
        // not for a faulty Base64 text.
        const auto b64 = [](const QByteArray &raw) { return QString::fromLatin1(raw.toBase64()); };
        QTest::newRow("text") << b64("hello world") << std::optional<QString>("hello world");
        QTest::newRow("line feeds, tabs, returns") << b64("a\nb\tc\r\n") << std::optional<QString>("a\nb\tc\r\n");
        QTest::newRow("invalid UTF-8") << b64("\xff\xfe\xfd\xfc\xfb\xfa") << none;
        QTest::newRow("last sequence cut off") << b64("euro \xe2\x82\xac\xe2\x82") << none;
        // The length is given because a QByteArray made from a C string alone would end at the NUL
        // and lose the byte under test.
        QTest::newRow("NUL") << b64(QByteArray("abc\0def", 7)) << none;
        QTest::newRow("escape character") << b64("abc\x1b[0m") << none;
        // The bytes are U+200B. The literal is split because c, d, e and f are hex digits and
        // would otherwise be read as part of the \x8b escape.
        QTest::newRow("format character") << b64("ab\xe2\x80\x8b" "cdef") << none;
        QTest::newRow("seven characters") << "aGVsbG8" << none;
        // The valid text from the other tests without its pad: 15 characters. Padding is required,
        // not filled in.
        QTest::newRow("not a multiple of four") << "aGVsbG8gd29ybGQ" << none;
        QTest::newRow("white space inside") << "aGVs bG8gd29y" << none;
        QTest::newRow("three pads") << "aGVsbG===" << none;
        QTest::newRow("pad in the middle") << "aGVs=G8gd29ybGQ=" << none;
        // Length and padding are right; the underscore alone causes the refusal.
        QTest::newRow("URL-safe alphabet") << "aGVsbG8_d29ybGQ=" << none;
    }

    void base64Decoded()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(sa::base64Decoded(text), expected);
    }

    // Text without any word must give an empty string in all three styles. QString compares null
    // and empty as equal, so either would pass.
    void identifierOfNothing()
    {
        for (auto style : {sa::IdentifierStyle::camel, sa::IdentifierStyle::snake, sa::IdentifierStyle::kebab}) {
            QCOMPARE(sa::identifier(QString(), style), QString());
            QCOMPARE(sa::identifier(QStringLiteral(" -_ "), style), QString());
        }
    }
};

MIRVANE_TEST_GUILESS_MAIN(SmartActionsTest)
#include "SmartActionsTest.moc"
