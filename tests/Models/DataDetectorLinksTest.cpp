/*
 * Checks which stretches of a text are found as links and which address each one leads to. Most
 * cases pass through a helper that turns all matches into one string, so a single comparison
 * covers the number of links, their order, their extent and their addresses. Separate tests check
 * that offsets fall on character boundaries and that very long texts yield no false links.
 */
#include "Models/DataDetector.h"
#include "Support/Graphemes.h"
#include "TestSupport/TestMain.h"

#include <QTest>

using namespace mirvane;

namespace {
// "matched text -> address" for every link found, one per line.
QString describe(const QString &text)
{
    // Gives an empty string if nothing is found, which is what the rows without links expect. Two
    // links give two lines in the order in which the detector returns them.
    QStringList lines;
    for (const datadetector::Match &m : datadetector::links(text))
        lines.append(text.mid(m.start, m.length) + u" -> " + m.url.toString());
    return lines.join(u'\n');
}
} // namespace

class DataDetectorLinksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole address") << u"https://example.com"_qs << u"https://example.com -> https://example.com"_qs;
        QTest::newRow("bare host, sentence full stop")
            << u"Visit example.com."_qs << u"example.com -> http://example.com"_qs;
        QTest::newRow("www with path and query")
            << u"see www.example.org/path?x=1, then"_qs << u"www.example.org/path?x=1 -> http://www.example.org/path?x=1"_qs;
        QTest::newRow("host with port") << u"example.com:8080/x"_qs << u"example.com:8080/x -> http://example.com:8080/x"_qs;
        // A colon belongs to the link if a port follows, as in the row above. Here it is
        // punctuation and is left out.
        QTest::newRow("colon after host") << u"example.com: a site"_qs << u"example.com -> http://example.com"_qs;
        // The text ends in two closing brackets for one opening bracket inside the link. The inner
        // one has its partner and stays, the outer one does not.
        QTest::newRow("balanced brackets kept")
            << u"(see https://en.wikipedia.org/wiki/Foo_(bar))"_qs
            << u"https://en.wikipedia.org/wiki/Foo_(bar) -> https://en.wikipedia.org/wiki/Foo_(bar)"_qs;
        QTest::newRow("unbalanced bracket dropped")
            << u"[https://example.com/a]"_qs << u"https://example.com/a -> https://example.com/a"_qs;
        // A quotation mark and an angle bracket end a link, so neither ends up in the address.
        QTest::newRow("quotes and angle brackets")
            << u"\"https://example.com/a\" <https://example.org>"_qs
            << u"https://example.com/a -> https://example.com/a\nhttps://example.org -> https://example.org"_qs;
        // Trailing marks are removed one after another, not just the last one.
        QTest::newRow("trailing punctuation") << u"Is it example.com/x?!"_qs << u"example.com/x -> http://example.com/x"_qs;
        QTest::newRow("e-mail") << u"mail john.doe@example.co.uk!"_qs
                                << u"john.doe@example.co.uk -> mailto:john.doe@example.co.uk"_qs;
        // The prefix is already there and belongs to the match, so it is not added a second time.
        QTest::newRow("mailto") << u"mailto:a@example.com"_qs << u"mailto:a@example.com -> mailto:a@example.com"_qs;
        QTest::newRow("other scheme") << u"ftp://files.example.com/a"_qs
                                      << u"ftp://files.example.com/a -> ftp://files.example.com/a"_qs;
        // A written scheme is enough to accept a host without a dot. Without one the ending must
        // be a known domain, which is why root@localhost further down gives nothing.
        QTest::newRow("dotless host with scheme") << u"http://localhost:8080/x"_qs
                                                  << u"http://localhost:8080/x -> http://localhost:8080/x"_qs;
        // These brackets are part of the host and must escape the rule that drops unbalanced ones.
        QTest::newRow("ipv6 literal") << u"http://[::1]:8080/x"_qs << u"http://[::1]:8080/x -> http://[::1]:8080/x"_qs;
        // "Link:" is not taken for a scheme, and a link may begin straight after the colon.
        QTest::newRow("after a colon") << u"Link:example.com"_qs << u"example.com -> http://example.com"_qs;
        QTest::newRow("two links") << u"a.com, b.org"_qs << u"a.com -> http://a.com\nb.org -> http://b.org"_qs;
        QTest::newRow("internationalised host") << u"bücher.de"_qs << u"bücher.de -> http://bücher.de"_qs;
        // The match keeps the text as typed, while the address has its host in lower case. The
        // path keeps its capital, since paths can be case-sensitive.
        QTest::newRow("capitals kept in the match") << u"Example.COM/Path"_qs << u"Example.COM/Path -> http://example.com/Path"_qs;
        QTest::newRow("numbers") << u"version 1.2.3 costs 3.14"_qs << QString();
        // The shape is that of a host name, so it is the ending that has to rule it out.
        QTest::newRow("file name") << u"open notes.txt"_qs << QString();
        QTest::newRow("abbreviations") << u"e.g. i.e. U.S.A."_qs << QString();
        QTest::newRow("ellipsis") << u"Hello...world"_qs << QString();
        // The underscore makes this one word. The part after it must not be reported as a link of
        // its own.
        QTest::newRow("inside a word") << u"foo_example.com"_qs << QString();
        QTest::newRow("host followed by letters of a word") << u"example.com_foo"_qs << QString();
        QTest::newRow("e-mail without a known domain") << u"root@localhost"_qs << QString();
        QTest::newRow("scheme alone") << u"https://"_qs << QString();
        // A label may neither start nor end with a hyphen, and the rest of the host is not offered
        // as a shorter link instead.
        QTest::newRow("label starting with hyphen") << u"-example.com"_qs << QString();
        QTest::newRow("label ending in hyphen") << u"example-.com"_qs << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void links()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(text), expected);
    }

    // Offsets are UTF-16 units and always fall between whole characters, with
    // emoji sequences and combining marks around and inside the links.
    void offsetsRespectCharacters()
    {
        // The first link touches an emoji without a space, the second has an accent of its own
        // code point inside, and the third ends in one before a full stop.
        const QString text = u"👨‍👩‍👧 see example.com👍 and cafe\u0301.example.org/ü 🇩🇪 https://x.org/e\u0301."_qs;
        const QList<datadetector::Match> found = datadetector::links(text);
        // QCOMPARE returns on failure, so the indexing below is reached with exactly three
        // matches.
        QCOMPARE(found.size(), 3);
        QCOMPARE(text.mid(found[0].start, found[0].length), u"example.com"_qs);
        // Eight units for the emoji, then a space, "see" and another space: 8 + 1 + 3 + 1 = 13.
        // Counted in characters the same stretch is 1 + 1 + 3 + 1 = 6.
        QCOMPARE(found[0].start, 13); // the family emoji is 8 units, one character
        QCOMPARE(graphemes::count(text.left(found[0].start)), 6);
        QCOMPARE(text.mid(found[1].start, found[1].length), u"cafe\u0301.example.org/ü"_qs);
        // The full stop is dropped, but the combining accent before it stays with its letter.
        QCOMPARE(text.mid(found[2].start, found[2].length), u"https://x.org/e\u0301"_qs);
        const QList<qsizetype> boundaries = graphemes::boundaries(text);
        for (const datadetector::Match &m : found) {
            // A start or end inside a character would split an emoji or part a letter from its
            // accent when the range is cut out.
            QVERIFY(boundaries.contains(m.start));
            QVERIFY(boundaries.contains(m.start + m.length));
        }
    }

    void longTextWithoutLinks()
    {
        // Many word starts and dots, no link: must stay quick and find nothing.
        QString text;
        // The pieces are near misses: hosts spoilt by an underscore, a version number and an
        // e-mail address without a known domain. Repeated 5,000 times they make 130,000 UTF-16
        // units.
        for (int i = 0; i < 5000; ++i)
            text += u"word.word.word_ 1.2.3 a@b "_qs;
        QVERIFY(datadetector::links(text).isEmpty());

        // One long word with many places where a link could begin.
        QString blob;
        // This makes 200,000 units without a blank. A scan to the end of the word from every plus
        // sign and slash would grow with the square of the length.
        for (int i = 0; i < 20000; ++i)
            blob += u"QUJD+ZGVm/"_qs;
        QVERIFY(datadetector::links(blob).isEmpty());
        // The long word must not make the search give up, so a link after it is still found.
        QCOMPARE(datadetector::links(blob + u" example.com"_qs).size(), 1);
    }
};

// The moc output included next supplies the meta-object of the class above, which is defined in
// this .cpp file.
MIRVANE_TEST_GUILESS_MAIN(DataDetectorLinksTest)
#include "DataDetectorLinksTest.moc"
