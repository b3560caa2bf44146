/*
 * Follows curl commands through the converter from tokens to a parsed request and on to Swift,
 * Python and JavaScript source. Tokenizing, parsing and string quoting are tested with rows of
 * small inputs, while the generated programs are compared with stored files. The rows also pin
 * down how unsupported or incomplete options are treated, so a change there shows up as a changed
 * request. A missing value (nullopt) and an empty one mean different things throughout.
 */
#include "Models/CurlConverter.h"
#include "TestSupport/TestMain.h"

#include <QtTest>

using namespace mirvane;
namespace cc = mirvane::CurlConverter;

// Lets an optional request be used as a test column in parse_data() and fetched in parse(). The
// macro has to stand at global scope, before the first use of the type.
Q_DECLARE_METATYPE(std::optional<mirvane::CurlConverter::Request>)

namespace {

// Returns a null string if the file cannot be opened. golden() therefore checks that the command
// is not empty, so that a missing input is reported as such.
QString fixture(const QString &name)
{
    QFile file(QStringLiteral(MIRVANE_TEST_DATA_DIR "/curl/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(file.readAll());
    // Removes one line feed at most. Any further blank line at the end stays and takes part in the
    // comparison.
    if (text.endsWith(u'\n')) // the files end with a line feed; the output has none
        text.chop(1);
    return text;
}

// Builds the expected request, so that a row names just what differs from a plain GET. A body of
// nullopt means no data option was given, while "" means one was given with empty data.
cc::Request request(const QString &url, const QString &method = QStringLiteral("GET"),
                    QList<QPair<QString, QString>> headers = {}, std::optional<QString> body = std::nullopt,
                    std::optional<QString> user = std::nullopt)
{
    // Aggregate initialisation: the order here has to match the order of the members in Request.
    return cc::Request{url, method, headers, body, user};
}

} // namespace

class CurlConverterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tokenize_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("plain words") << "curl  -s\thttp://x" << QStringList{"curl", "-s", "http://x"};
        // The quotes are removed and the pieces run together: a, "b c", "d e" and f give the
        // single token "ab cd ef".
        QTest::newRow("quoted pieces join") << "a'b c'\"d e\"f" << QStringList{"ab cd ef"};
        QTest::newRow("escaped space joins") << "a\\ b" << QStringList{"a b"};
        QTest::newRow("escaped semicolon alone") << "a \\; b" << QStringList{"a", ";", "b"};
        // After C++ escaping the command holds a backslash followed by the letter n, and both
        // survive.
        QTest::newRow("backslash in single quotes stays") << "'a\\nb'" << QStringList{"a\\nb"};
        // The command reads "a\"b\\c\d" and gives a"b\cd. The backslash goes even before the d,
        // where a POSIX shell would keep it.
        QTest::newRow("backslash in double quotes takes next") << "\"a\\\"b\\\\c\\d\"" << QStringList{"a\"b\\cd"};
        // Quotes start a token even with nothing between them. The parse row for empty data relies
        // on this, or -d would take the URL as its value.
        QTest::newRow("empty quotes give an empty token") << "-d '' x" << QStringList{"-d", "", "x"};
        QTest::newRow("open quote runs to the end") << "a \"b c" << QStringList{"a", "b c"};
        QTest::newRow("final backslash dropped") << "a b\\" << QStringList{"a", "b"};
        QTest::newRow("any white space separates") << QString::fromUtf8("a\u00a0b\u2003c\nd") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("nothing") << "  " << QStringList{};
    }

    void tokenize()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, tokens);
        QCOMPARE(cc::tokenize(command), tokens);
    }

    void parse_data()
    {
        using Headers = QList<QPair<QString, QString>>;
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::optional<cc::Request>>("expected");
        const std::optional<cc::Request> none;
        // Without a URL there is no request at all, whatever options are present.
        QTest::newRow("curl alone") << "curl" << none;
        QTest::newRow("options only") << "curl -s -L" << none;
        QTest::newRow("not curl") << "wget http://x" << none;
        QTest::newRow("any case") << "Curl http://x" << std::optional(request("http://x"));
        QTest::newRow("method upper-cased") << "curl -X post http://x" << std::optional(request("http://x", "POST"));
        QTest::newRow("data makes POST") << "curl -d a=1 http://x" << std::optional(request("http://x", "POST", {}, "a=1"));
        // An explicit method wins over the POST implied by data, in either order. The GET row
        // below shows that a GET that was asked for must be told apart from the default one.
        QTest::newRow("PUT before data") << "curl -X PUT -d a http://x" << std::optional(request("http://x", "PUT", {}, "a"));
        QTest::newRow("PUT after data") << "curl -d a -X PUT http://x" << std::optional(request("http://x", "PUT", {}, "a"));
        QTest::newRow("GET with data") << "curl -X GET -d a http://x" << std::optional(request("http://x", "GET", {}, "a"));
        // The data options replace each other and are not joined.
        QTest::newRow("later data wins") << "curl -d a --data-binary b http://x"
                                         << std::optional(request("http://x", "POST", {}, "b"));
        QTest::newRow("empty data is a body") << "curl -d '' http://x" << std::optional(request("http://x", "POST", {}, ""));
        // An unknown option is skipped alone, so its value is the first free word and becomes the
        // URL. The real address after it is then ignored.
        QTest::newRow("unknown option's value taken as URL") << "curl -o out.txt http://x"
                                                             << std::optional(request("out.txt"));
        // Values glued to the option are not read, so neither the method nor the data takes effect
        // and the request stays a plain GET.
        QTest::newRow("attached forms ignored") << "curl -XPOST --data=v http://x" << std::optional(request("http://x"));
        QTest::newRow("header without colon becomes URL") << "curl -H novalue http://x"
                                                          << std::optional(request("novalue"));
        // Splitting at the first colon gives " \tX-A \t" and "  b:c \t". Trimming both leaves X-A
        // and b:c, with the second colon kept in the value.
        QTest::newRow("header split at first colon, trimmed")
            << "curl -H ' \tX-A \t:  b:c \t' http://x" << std::optional(request("http://x", "GET", Headers{{"X-A", "b:c"}}));
        // Each --json adds its own content type header, even a repeated one, while the body is
        // that of the last option.
        QTest::newRow("json twice") << "curl --json '{\"a\":1}' --json '{\"b\":2}' http://x"
                                    << std::optional(request("http://x", "POST",
                                                             Headers{{"Content-Type", "application/json"},
                                                                     {"Content-Type", "application/json"}},
                                                             "{\"b\":2}"));
        // Unlike the value of -H, the agent is not trimmed.
        QTest::newRow("agent and referer kept as given") << "curl -A ' UA ' -e ref http://x"
                                                         << std::optional(request("http://x", "GET",
                                                                                  Headers{{"User-Agent", " UA "}, {"Referer", "ref"}}));
        // An option with no value after it is dropped, and the URL found earlier still counts.
        QTest::newRow("option as last token") << "curl http://x -X" << std::optional(request("http://x"));
        // A backslash with its line feed must leave no token behind, since a stray one would be
        // taken as the URL.
        QTest::newRow("line continuations") << "curl \\\n -u a:b \\\n http://x"
                                            << std::optional(request("http://x", "GET", {}, std::nullopt, "a:b"));
        // The tokenizer does yield an empty token here, but an empty URL does not make a request.
        QTest::newRow("empty URL token is no URL") << "curl ''" << none;
    }

    void parse()
    {
        QFETCH(QString, command);
        QFETCH(std::optional<cc::Request>, expected);
        QCOMPARE(cc::parse(command), expected);
    }

    void multilineParsesLikeOneLine()
    {
        // Adds to the row on line continuations by running a longer stored command against the
        // same command on one line, with options after the URL that do not affect the request.
        QCOMPARE(cc::parse(fixture("post-auth-multiline.curl")),
                 cc::parse("curl -X POST https://api.example.com/v1/orders -u 'ann:s3cr:et' "
                           "-H 'Content-Type: application/x-www-form-urlencoded' --data-raw 'item=42&qty=1' --compressed -s"));
    }

    void golden_data()
    {
        QTest::addColumn<QString>("name");
        // Each name is a stem with four stored files: the command as .curl and the expected
        // programs as .swift, .py and .js. A new case needs all four.
        for (const char *name : {"get-headers", "post-auth-multiline", "json-twice", "control-characters", "user-only"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void golden()
    {
        QFETCH(QString, name);
        const QString command = fixture(name + ".curl");
        QVERIFY(!command.isEmpty());
        // The generators return an optional, so the stored text is wrapped to compare like with
        // like. An expected file that could not be read counts as an empty string and does not
        // match a generated program.
        QCOMPARE(cc::swift(command), std::optional(fixture(name + ".swift")));
        QCOMPARE(cc::python(command), std::optional(fixture(name + ".py")));
        QCOMPARE(cc::javascript(command), std::optional(fixture(name + ".js")));
    }

    void noRequestNoCode()
    {
        // The generators pass on the parser's "no request" as nullopt and do not return an empty
        // program.
        for (const QString &command : {QStringLiteral("curl"), QStringLiteral("curl -v")}) {
            QCOMPARE(cc::swift(command), std::nullopt);
            QCOMPARE(cc::python(command), std::nullopt);
            QCOMPARE(cc::javascript(command), std::nullopt);
        }
    }

    void quoted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("swift");
        QTest::addColumn<QString>("python");
        QTest::addColumn<QString>("javascript");
        QTest::newRow("quote and backslash") << "a\"b\\c" << "\"a\\\"b\\\\c\"" << "\"a\\\"b\\\\c\"" << "\"a\\\"b\\\\c\"";
        QTest::newRow("line breaks and tab") << "a\nb\r\tc" << "\"a\\nb\\r\\tc\"" << "\"a\\nb\\r\\tc\"" << "\"a\\nb\\r\\tc\"";
        // Swift takes the bare hex code in braces, in capitals and without padding. Python and
        // JavaScript get exactly two lower-case digits, so U+0001 becomes \x01.
        QTest::newRow("other controls") << QString::fromUtf8("\x01\x7f\u0085")
                                        << "\"\\u{1}\\u{7F}\\u{85}\"" << "\"\\x01\\x7f\\x85\"" << "\"\\x01\\x7f\\x85\"";
        // Built from a QChar because a string literal would end at the NUL. The two-digit form
        // cannot run into a digit that follows it.
        QTest::newRow("NUL") << QString(QChar(0)) << "\"\\0\"" << "\"\\x00\"" << "\"\\x00\"";
        // U+2028 breaks lines although it is not a control character, so it is escaped as well. It
        // needs four hex digits, which rules out the \x form.
        QTest::newRow("line separator") << QString::fromUtf8("a\u2028b") << "\"a\\u{2028}b\"" << "\"a\\u2028b\""
                                        << "\"a\\u2028b\"";
        QTest::newRow("non-ASCII as is") << QString::fromUtf8("é👍") << QString::fromUtf8("\"é👍\"")
                                         << QString::fromUtf8("\"é👍\"") << QString::fromUtf8("\"é👍\"");
    }

    void quoted()
    {
        QFETCH(QString, text);
        QFETCH(QString, swift);
        QFETCH(QString, python);
        QFETCH(QString, javascript);
        // The expected strings include the surrounding quotes, as the function returns a complete
        // literal.
        QCOMPARE(cc::quoted(text, cc::Language::swift), swift);
        QCOMPARE(cc::quoted(text, cc::Language::python), python);
        QCOMPARE(cc::quoted(text, cc::Language::javascript), javascript);
    }
};

// The test class is defined in this .cpp file, so its moc output has to be included by hand right
// after this line.
MIRVANE_TEST_GUILESS_MAIN(CurlConverterTest)
#include "CurlConverterTest.moc"
