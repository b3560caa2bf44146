/*
 * Checks how styled text becomes Markdown from three sources: ready-made runs, HTML and RTF. The
 * table of runs fixes how spacing, nesting and link addresses are written, and the HTML and RTF
 * tables add what has to be read out of each format first. One slot also compares the runs taken
 * from an RTF file with expected ones, which tells a reading error from a writing error. Results
 * that may be absent are compared through a marker string, so that nothing and empty text stay
 * distinct.
 */
#include "Models/MarkdownConverter.h"
#include "Models/RtfReader.h"
#include "TestSupport/TestMain.h"

#include <QFile>
#include <QTest>

using namespace mirvane;

// The runs column of fromRuns_data holds this type, so Qt's metatype system has to know it.
Q_DECLARE_METATYPE(mirvane::FormattedText)

namespace mirvane {
// How a run prints in a failed comparison.
char *toString(const FormattedRun &run)
{
    // QTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
    // of FormattedRun. The array that QTest::toString allocates is released by the test framework
    // after printing.
    return QTest::toString(QStringLiteral("{\"%1\" b=%2 i=%3 link=%4}")
                               .arg(run.text)
                               .arg(run.bold)
                               .arg(run.italic)
                               .arg(run.link.value_or(QStringLiteral("-"))));
}
} // namespace mirvane

namespace {

// Takes the place of an empty optional in comparisons. No table expects this text as a real
// result, so a missing result cannot pass for an empty one.
const QString none = QStringLiteral("<nothing>");

// The braces in these builders give text, bold, italic and link in that order. Swapping the two
// flags would still compile.
FormattedRun plain(const QString &text)
{
    return {text, false, false, std::nullopt};
}
FormattedRun bold(const QString &text)
{
    return {text, true, false, std::nullopt};
}
FormattedRun italic(const QString &text)
{
    return {text, false, true, std::nullopt};
}
FormattedRun linked(const QString &text, const QString &address, bool isBold = false)
{
    return {text, isBold, false, address};
}

} // namespace

class MarkdownConverterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromRuns_data()
    {
        QTest::addColumn<FormattedText>("runs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << FormattedText{} << QString();
        // Asterisks in plain text are passed through without escaping.
        QTest::newRow("plain") << FormattedText{plain(QStringLiteral("a *b* c"))} << QStringLiteral("a *b* c");
        QTest::newRow("bold") << FormattedText{bold(QStringLiteral("strong"))} << QStringLiteral("**strong**");
        QTest::newRow("italic") << FormattedText{italic(QStringLiteral("soft"))} << QStringLiteral("_soft_");
        // Marks nest in a fixed order, with the link outside, then bold, then italic next to the
        // text. The bold link below shows the outer part.
        QTest::newRow("bold and italic, italic innermost")
            << FormattedText{{QStringLiteral("both"), true, true, std::nullopt}} << QStringLiteral("**_both_**");
        QTest::newRow("bold link")
            << FormattedText{linked(QStringLiteral("docs"), QStringLiteral("https://example.com/docs"), true)}
            << QStringLiteral("[**docs**](https://example.com/docs)");
        // Markdown does not close bold when a space comes right before the closing asterisks, so
        // blanks at the edge of a run are moved outside its marks.
        QTest::newRow("space after bold stays outside")
            << FormattedText{bold(QStringLiteral("Hello ")), plain(QStringLiteral("world"))}
            << QStringLiteral("**Hello** world");
        // The break moves behind the closing marks and must not be written a second time inside
        // them.
        QTest::newRow("line break after bold once, outside")
            << FormattedText{bold(QStringLiteral("Title\n")), plain(QStringLiteral("body"))}
            << QStringLiteral("**Title**\nbody");
        // Tabs and the no-break space U+00A0 count as blanks too, at both ends of the run.
        QTest::newRow("leading and trailing blanks")
            << FormattedText{italic(QStringLiteral(" \t word\u00A0 "))} << QStringLiteral(" \t _word_\u00A0 ");
        // With the blanks moved out nothing would be left to mark, and empty marks such as ****
        // would show up as text. The result is a, two breaks, one space and b.
        QTest::newRow("white space only run unchanged even bold or linked")
            << FormattedText{plain(QStringLiteral("a")), bold(QStringLiteral("\n\n")),
                             linked(QStringLiteral(" "), QStringLiteral("https://x.test")), plain(QStringLiteral("b"))}
            << QStringLiteral("a\n\n b");
        // The address is written as stored; it need not look like a URL.
        QTest::newRow("link stored as text") << FormattedText{linked(QStringLiteral("home"), QStringLiteral("example"))}
                                             << QStringLiteral("[home](example)");
        // Marking each run separately would give **a****b**. Neighbours with equal attributes are
        // therefore joined before the marks are written.
        QTest::newRow("adjacent bold runs written once")
            << FormattedText{bold(QStringLiteral("a")), bold(QStringLiteral("b"))} << QStringLiteral("**ab**");
        QTest::newRow("different attributes stay apart")
            << FormattedText{bold(QStringLiteral("a")), {QStringLiteral("b"), true, true, std::nullopt}}
            << QStringLiteral("**a****_b_**");
        // Joining comes before the blanks are moved out, so the space after read is inside the
        // link text and stays there.
        QTest::newRow("same link joined")
            << FormattedText{linked(QStringLiteral("read "), QStringLiteral("https://x.test")),
                             linked(QStringLiteral("more"), QStringLiteral("https://x.test"))}
            << QStringLiteral("[read more](https://x.test)");
        // A space or an unbalanced parenthesis would end the address early, so they are
        // percent-encoded: space to %20, ( to %28 and ) to %29.
        QTest::newRow("address with space and parentheses stays one link")
            << FormattedText{linked(QStringLiteral("wiki"), QStringLiteral("https://en.example.org/wiki/A_(b) c"))}
            << QStringLiteral("[wiki](https://en.example.org/wiki/A_%28b%29%20c)");
        QTest::newRow("address with a line break")
            << FormattedText{linked(QStringLiteral("x"), QStringLiteral("https://x.test/a\nb"))}
            << QStringLiteral("[x](https://x.test/a%0Ab)");
        // This emoji takes two UTF-16 units, and cutting the trailing blank must not split the
        // pair.
        QTest::newRow("emoji core") << FormattedText{bold(QStringLiteral("\U0001F600 "))}
                                    << QStringLiteral("**\U0001F600** ");
        QTest::newRow("ideographic space is white space")
            << FormattedText{bold(QStringLiteral("\u3000漢字\u3000"))} << QStringLiteral("\u3000**漢字**\u3000");
    }
    void fromRuns()
    {
        QFETCH(FormattedText, runs);
        QFETCH(QString, expected);
        QCOMPARE(MarkdownConverter::markdown(runs), expected);
    }

    void fromHTML_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("bold then plain") << QByteArray("<b>bold</b> plain")
                                         << std::optional(QStringLiteral("**bold** plain"));
        QTest::newRow("strong and em") << QByteArray("<strong>a</strong> and <em>b</em>")
                                       << std::optional(QStringLiteral("**a** and _b_"));
        QTest::newRow("nested") << QByteArray("<b><i>both</i></b>") << std::optional(QStringLiteral("**_both_**"));
        // One line break separates the paragraphs, and none is left after the last.
        QTest::newRow("paragraphs") << QByteArray("<p><b>Title</b></p><p>text</p>")
                                    << std::optional(QStringLiteral("**Title**\ntext"));
        QTest::newRow("line break") << QByteArray("one<br>two") << std::optional(QStringLiteral("one\ntwo"));
        // The break lies inside the run, not at its edge, so the bold marks span both lines.
        QTest::newRow("bold across a line break") << QByteArray("<b>one<br>two</b>")
                                                  << std::optional(QStringLiteral("**one\ntwo**"));
        QTest::newRow("link") << QByteArray("see <a href=\"https://example.com/a?b=1\">this</a>.")
                              << std::optional(QStringLiteral("see [this](https://example.com/a?b=1)."));
        QTest::newRow("bold link") << QByteArray("<a href=\"https://x.test\"><b>x</b></a>")
                                   << std::optional(QStringLiteral("[**x**](https://x.test)"));
        QTest::newRow("link with space and parenthesis")
            << QByteArray("<a href=\"https://x.test/a b)\">x</a>")
            << std::optional(QStringLiteral("[x](https://x.test/a%20b%29)"));
        // Colour is not carried into the runs, so the two pieces end up with equal attributes and
        // are joined.
        QTest::newRow("split bold joined") << QByteArray("<b>a</b><b style=\"color:red\">b</b>")
                                           << std::optional(QStringLiteral("**ab**"));
        // A heading is written as bold text, without number signs.
        QTest::newRow("heading is bold") << QByteArray("<h1>Head</h1><p>x</p>")
                                         << std::optional(QStringLiteral("**Head**\nx"));
        QTest::newRow("list items keep their markers") << QByteArray("<ul><li>a</li><li><i>b</i></li></ul>")
                                                        << std::optional(QStringLiteral("- a\n- _b_"));
        QTest::newRow("numbered list") << QByteArray("<ol><li>one</li><li>two</li></ol>")
                                       << std::optional(QStringLiteral("1. one\n2. two"));
        // Each level adds four spaces, and each list keeps its own numbering: the inner items are
        // 1 and 2 beneath a bullet.
        QTest::newRow("nested lists are indented")
            << QByteArray("<ul><li>a<ol><li>first</li><li>second<ul><li>deep</li></ul></li></ol></li><li>b</li></ul>")
            << std::optional(QStringLiteral("- a\n    1. first\n    2. second\n        - deep\n- b"));
        QTest::newRow("text around a list") << QByteArray("<p>Steps:</p><ol><li><b>mix</b></li></ol><p>done</p>")
                                            << std::optional(QStringLiteral("Steps:\n1. **mix**\ndone"));
        // An empty cell still gets its tab, so pears is followed by one and the columns keep their
        // places.
        QTest::newRow("table rows are lines, cells tab-separated")
            << QByteArray("<table><tr><td>Name</td><td>Qty</td></tr><tr><td>pears</td><td></td></tr>"
                          "<tr><td>figs</td><td>12</td></tr></table>")
            << std::optional(QStringLiteral("Name\tQty\npears\t\nfigs\t12"));
        QTest::newRow("text around a table") << QByteArray("<p>Prices</p><table><tr><td>a</td><td>1</td></tr></table>"
                                                       "<p>end</p>")
                                             << std::optional(QStringLiteral("Prices\na\t1\nend"));
        // A line break inside a cell would split the row, so the paragraphs a and b are joined by
        // a space, and the tab still marks the next cell.
        QTest::newRow("paragraphs of one cell stay on the row")
            << QByteArray("<table><tr><td><p>a</p><p>b</p></td><td>c</td></tr></table>")
            << std::optional(QStringLiteral("a b\tc"));
        // The device never reaches an end, so trying to load the import would hang the test or use
        // up memory instead of returning the bold text.
        QTest::newRow("stylesheet import of an endless file is not read")
            << QByteArray("<style>@import url(file:///dev/zero);</style><b>safe</b>")
            << std::optional(QStringLiteral("**safe**"));
        QTest::newRow("linked stylesheet is not read")
            << QByteArray("<html><head><link rel=\"stylesheet\" href=\"file:///dev/zero\"></head><p>x</p></html>")
            << std::optional(QStringLiteral("x"));
        QTest::newRow("UTF-8") << QByteArray("<meta charset='utf-8'><b>café ✓</b>")
                               << std::optional(QStringLiteral("**café ✓**"));
        QTest::newRow("image left out") << QByteArray("<img src=\"a.png\">a") << std::optional(QStringLiteral("a"));
        // The line breaks and comment markers around the fragment leave no trace in the result.
        QTest::newRow("clipboard fragment with comments")
            << QByteArray("<html><body>\n<!--StartFragment--><b>x</b> y<!--EndFragment-->\n</body>\n</html>")
            << std::optional(QStringLiteral("**x** y"));
        // The style wins over the tag: the b element is set to normal weight, and only the span
        // with 700, which is bold, gets marks.
        QTest::newRow("weight by style") << QByteArray("<b style=\"font-weight:normal\"><span style=\"font-weight:700\">"
                                                       "on</span> off</b>")
                                         << std::optional(QStringLiteral("**on** off"));
        QTest::newRow("empty bytes") << QByteArray() << std::optional<QString>();
        // Markup without text gives no result, just as empty bytes do, rather than an empty
        // string.
        QTest::newRow("no text") << QByteArray("<p></p>") << std::optional<QString>();
    }
    void fromHTML()
    {
        QFETCH(QByteArray, html);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(MarkdownConverter::markdownFromHTML(html).value_or(none), expected.value_or(none));
    }

    void rtfFixture()
    {
        // The directory macro has to expand to a string literal, as it is joined to the path by
        // the preprocessor's neighbouring literals.
        QFile file(QStringLiteral(MIRVANE_TEST_DATA_DIR "/markdown/notes.rtf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray rtf = file.readAll();
        const auto runs = RtfReader::read(rtf);
        QVERIFY(runs);
        // The reader leaves the title's break inside the bold run and the address unescaped.
        // Moving the break out and encoding the space and parentheses is left to the Markdown step
        // below.
        const FormattedText expectedRuns{
            bold(QStringLiteral("Release notes\n")),
            plain(QStringLiteral("Fixed the ")),
            italic(QStringLiteral("café")),
            plain(QStringLiteral(" crash – see ")),
            linked(QStringLiteral("the notes"), QStringLiteral("https://example.com/notes (v2)"), true),
            plain(QStringLiteral(".\n“Quoted” and \U0001F600 done.")),
        };
        QCOMPARE(*runs, expectedRuns);
        QCOMPARE(MarkdownConverter::markdownFromRTF(rtf).value_or(none),
                 (QStringLiteral("**Release notes**\nFixed the _café_ crash – see "
                                              "[**the notes**](https://example.com/notes%20%28v2%29).\n"
                                              "“Quoted” and \U0001F600 done.")));
    }

    void rtfPrefixesAndDeepNesting()
    {
        // Every cut of a document reads without harm, and so does nesting far
        // deeper than any document has.
        QFile file(QStringLiteral(MIRVANE_TEST_DATA_DIR "/markdown/notes.rtf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray rtf = file.readAll();
        // Five bytes are the opening brace and the word \rtf, the least that identifies the
        // format. Longer cuts may end in an open group or half an escape and must still return a
        // value.
        for (qsizetype n = 5; n <= rtf.size(); ++n)
            QVERIFY(RtfReader::read(rtf.first(n)));
        // Recursing once per group could exhaust the stack at 100000 levels. Bold is set in the
        // innermost group only, so y after the closing braces is plain again.
        const QByteArray deep = "{\\rtf1 " + QByteArray(100000, '{') + "\\b x" + QByteArray(100000, '}') + " y}";
        QCOMPARE(MarkdownConverter::markdownFromRTF(deep).value_or(none), QStringLiteral("**x** y"));
    }

    void rtf_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("not RTF") << QByteArray("<b>x</b>") << std::optional<QString>();
        QTest::newRow("groups scope bold") << QByteArray("{\\rtf1 {\\b bold} plain}")
                                           << std::optional(QStringLiteral("**bold** plain"));
        // The spaces after the control words only end them and are not text. x is bold and italic,
        // y only bold and z plain, which gives three separate runs.
        QTest::newRow("b0 and i0") << QByteArray("{\\rtf1 \\b\\i x\\i0 y\\b0 z}")
                                   << std::optional(QStringLiteral("**_x_****y**z"));
        // Of the two spaces after \plain the first ends the control word and the second is text.
        QTest::newRow("plain resets") << QByteArray("{\\rtf1 \\b\\i x\\plain  y}")
                                      << std::optional(QStringLiteral("**_x_** y"));
        QTest::newRow("par and line") << QByteArray("{\\rtf1 a\\par b\\line c}")
                                      << std::optional(QStringLiteral("a\nb\nc"));
        QTest::newRow("source line ends are not text") << QByteArray("{\\rtf1 a\r\nb}")
                                                       << std::optional(QStringLiteral("ab"));
        QTest::newRow("escaped braces and backslash") << QByteArray("{\\rtf1 \\{x\\}\\\\}")
                                                      << std::optional(QStringLiteral("{x}\\"));
        QTest::newRow("unicode with default fallback") << QByteArray("{\\rtf1 caf\\u233?!}")
                                                       << std::optional(QStringLiteral("café!"));
        QTest::newRow("uc2 skips two fallback bytes")
            << QByteArray("{\\rtf1\\uc2 \\u8212\\'97\\'97x}") << std::optional(QStringLiteral("—x"));
        QTest::newRow("uc scoped to group") << QByteArray("{\\rtf1 {\\uc0 \\u8364}\\u8364?}")
                                            << std::optional(QStringLiteral("€€"));
        QTest::newRow("hex in code page 1251") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'e0\\'e1}")
                                               << std::optional(QStringLiteral("аб"));
        // The two escapes form a single character in this code page. Bytes have to be collected
        // before decoding, as neither is complete alone.
        QTest::newRow("double-byte code page") << QByteArray("{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}")
                                               << std::optional(QStringLiteral("あ"));
        QTest::newRow("mac character set") << QByteArray("{\\rtf1\\mac \\'8e}") << std::optional(QStringLiteral("é"));
        QTest::newRow("tables skipped")
            << QByteArray("{\\rtf1{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red0;}{\\stylesheet{\\s0 Normal;}}x}")
            << std::optional(QStringLiteral("x"));
        // The \* mark lets a reader drop a whole destination it does not know, including groups
        // nested in it, so more never appears as bold text.
        QTest::newRow("ignorable destinations skipped")
            << QByteArray("{\\rtf1{\\*\\generator Writer;}{\\*\\unknownthing junk {\\b more}}x}")
            << std::optional(QStringLiteral("x"));
        QTest::newRow("binary data skipped") << QByteArray("{\\rtf1{\\pict\\bin4 }{}\\b}x}")
                                             << std::optional(QStringLiteral("x"));
        // Only the instruction is dropped; the displayed result of the field remains as plain
        // text.
        QTest::newRow("field that is not a link")
            << QByteArray("{\\rtf1{\\field{\\*\\fldinst{PAGE}}{\\fldrslt 3}}}") << std::optional(QStringLiteral("3"));
        // Without quotes the address ends at the space, which must not become part of the link.
        QTest::newRow("unquoted hyperlink")
            << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK https://x.test/a }{\\fldrslt go}}}")
            << std::optional(QStringLiteral("[go](https://x.test/a)"));
        QTest::newRow("special characters") << QByteArray("{\\rtf1 a\\~b\\tab c\\emdash\\ldblquote q\\rdblquote}")
                                            << std::optional(QStringLiteral("a\u00A0b\tc—“q”"));
        // The third closing brace has no partner. It must not pop a state that does not exist, and
        // y after it is still read, as plain text.
        QTest::newRow("unbalanced groups") << QByteArray("{\\rtf1 {\\b x}}} y")
                                           << std::optional(QStringLiteral("**x** y"));
    }
    void rtf()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(std::optional<QString>, expected);
        // Both sides fall back to the same marker, so a row expecting nothing passes only when the
        // optional is empty.
        QCOMPARE(MarkdownConverter::markdownFromRTF(rtf).value_or(none), expected.value_or(none));
    }
};

MIRVANE_TEST_MAIN(MarkdownConverterTest)
#include "MarkdownConverterTest.moc"
