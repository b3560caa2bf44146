/*
 * Feeds tables of JSON byte strings to the reformatter and compares the output byte for byte, or
 * expects an empty optional where the text must be refused. Qt Test runs each test function once
 * for every row that its _data partner adds. The compact table mixes good and bad input and also
 * holds isValid to the same verdict, while the pretty table has good input only. A last test
 * without a table probes the nesting limit.
 */
#include "Models/JsonReformatter.h"
#include "TestSupport/TestMain.h"

#include <QtTest>

using namespace mirvane;
namespace jr = mirvane::jsonreformatter;

// Table columns keep their values in the meta-type system, and this lets one of them hold an
// optional.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class JsonReformatterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compact_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<std::optional<QByteArray>>("expected");
        // A row value must have exactly the type of its column, so a bare QByteArray would not do
        // for an expected result.
        const auto ok = [](const char *s) { return std::optional<QByteArray>(QByteArray(s)); };
        const std::optional<QByteArray> none;
        // Passing through a number type would break this row: the first value exceeds a signed
        // 64-bit integer, 1.10 would lose its zero and 1e400 overflows a double.
        QTest::newRow("numbers keep their lexemes")
            << QByteArray("[ 12345678901234567890 , 1.10, 1e400, -0, 0.5E-3, 1E+2 ]")
            << ok("[12345678901234567890,1.10,1e400,-0,0.5E-3,1E+2]");
        QTest::newRow("members keep their order")
            << QByteArray("{ \"b\" : 1, \"a\" : 2 }") << ok("{\"b\":1,\"a\":2}");
        QTest::newRow("duplicate keys are all kept") << QByteArray("{\"a\":1,\"a\":2}") << ok("{\"a\":1,\"a\":2}");
        QTest::newRow("slash unescaped") << QByteArray("{\"u\":\"http:\\/\\/x\\/y\"}") << ok("{\"u\":\"http://x/y\"}");
        QTest::newRow("escapes resolved")
            << QByteArray("[\"\\u00e9\\u0041\", \"\\ud83d\\ude00\", \"a\\\"b\\\\c\", \"\\u0009\\u0001\\n\"]")
            << ok("[\"\xc3\xa9" "A\",\"\xf0\x9f\x98\x80\",\"a\\\"b\\\\c\",\"\\t\\u0001\\n\"]");
        // Half a pair has no UTF-8 form, so the escape stays, down to the case of its hex digits.
        QTest::newRow("lone surrogate kept as written") << QByteArray("[\"\\uD800x\"]") << ok("[\"\\uD800x\"]");
        QTest::newRow("top-level scalar") << QByteArray("  42  ") << ok("42");
        QTest::newRow("top-level string") << QByteArray("\"x\"") << ok("\"x\"");
        QTest::newRow("literals") << QByteArray("[true,false,null]") << ok("[true,false,null]");
        QTest::newRow("white space around") << QByteArray("\r\n\t {}\n") << ok("{}");
        QTest::newRow("empty") << QByteArray("") << none;
        QTest::newRow("unclosed") << QByteArray("[1, 2") << none;
        QTest::newRow("trailing comma") << QByteArray("[1,]") << none;
        QTest::newRow("two values") << QByteArray("1 2") << none;
        QTest::newRow("leading zero") << QByteArray("[01]") << none;
        QTest::newRow("bare point") << QByteArray("[1.]") << none;
        QTest::newRow("plus sign") << QByteArray("[+1]") << none;
        QTest::newRow("NaN") << QByteArray("[NaN]") << none;
        QTest::newRow("raw control character in string") << QByteArray("[\"a\tb\"]") << none;
        QTest::newRow("bad escape") << QByteArray("[\"\\x41\"]") << none;
        QTest::newRow("short unicode escape") << QByteArray("[\"\\u12\"]") << none;
        // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
        QTest::newRow("invalid UTF-8") << QByteArray("[\"\xc3\x28\"]") << none;
        // These bytes would decode to U+D800, which is refused raw although the same value is
        // accepted as an escape.
        QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << none;
        // C2 A0 is a no-break space; JSON allows only space, tab, line feed and carriage return
        // between tokens.
        QTest::newRow("non-JSON space") << QByteArray("\xc2\xa0[]") << none;
        QTest::newRow("single quotes") << QByteArray("['a']") << none;
        QTest::newRow("key not a string") << QByteArray("{a:1}") << none;
    }

    void compact()
    {
        QFETCH(QByteArray, input);
        QFETCH(std::optional<QByteArray>, expected);
        QCOMPARE(jr::reformat(input, jr::Style::compact), expected);
        QCOMPARE(jr::isValid(input), expected.has_value());
    }

    void pretty_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("keys sorted, nested indented")
            << QByteArray("{\"b\":[1,{\"d\":null,\"c\":1.10}],\"a\":{},\"e\":[]}")
            << QByteArray("{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"c\": 1.10,\n      \"d\": null\n    }\n  ],\n"
                          "  \"e\": []\n}");
        // Sorting works on the resolved keys: 0x41, 0x61, 0x7A, 0xE9. Sorting the escaped text
        // would put both escaped keys before a, since a backslash is 0x5C.
        QTest::newRow("keys by code point, escaped keys resolved")
            << QByteArray("{\"\\u00e9\":1,\"z\":2,\"\\u0041\":3,\"a\":4}")
            << QByteArray("{\n  \"A\": 3,\n  \"a\": 4,\n  \"z\": 2,\n  \"\xc3\xa9\": 1\n}");
        // The sort has to be stable, or the two k members could change places.
        QTest::newRow("equal keys keep their order") << QByteArray("{\"k\":2,\"a\":0,\"k\":1}")
                                                     << QByteArray("{\n  \"a\": 0,\n  \"k\": 2,\n  \"k\": 1\n}");
        QTest::newRow("scalar") << QByteArray("1e400") << QByteArray("1e400");
    }

    void pretty()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(jr::reformat(input, jr::Style::pretty), std::optional<QByteArray>(expected));
    }

    void deepNestingFailsCleanly()
    {
        // The brackets balance, so depth alone can make this input fail.
        const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
        QCOMPARE(jr::reformat(deep, jr::Style::pretty), std::nullopt);
        QVERIFY(!jr::isValid(deep));
        // The limit is inclusive: kMaxDepth levels pass and one more is refused.
        const QByteArray atCap = QByteArray(jr::kMaxDepth, '[') + QByteArray(jr::kMaxDepth, ']');
        QVERIFY(jr::isValid(atCap));
        const QByteArray overCap = QByteArray(jr::kMaxDepth + 1, '[') + QByteArray(jr::kMaxDepth + 1, ']');
        QVERIFY(!jr::isValid(overCap));
        QVERIFY(!jr::isValid(QByteArray(100'000, '{')));
    }
};

MIRVANE_TEST_GUILESS_MAIN(JsonReformatterTest)
#include "JsonReformatterTest.moc"
