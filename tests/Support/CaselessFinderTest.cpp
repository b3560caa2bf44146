// Caseless word search: the same answers as Qt's case-insensitive contains.
#include "Support/CaselessFinder.h"
#include "TestSupport/TestMain.h"

#include <QTest>

#include <random>

using mirvane::text::CaselessFinder;

// The table rows pin chosen cases by hand, the random rounds take their expectation from Qt, and
// the piecewise test covers long UTF-8 input. The first two put each text through both isIn and
// isInUtf8, so the UTF-16 and UTF-8 searches are held to one answer.
class CaselessFinderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void isIn_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty word") << QString() << u"abc"_qs << true;
        QTest::newRow("empty word, empty text") << QString() << QString() << true;
        QTest::newRow("empty text") << u"a"_qs << QString() << false;
        QTest::newRow("capitals") << u"zebra"_qs << u"A ZEBRA"_qs << true;
        QTest::newRow("at the very end") << u"Ra"_qs << u"zebra"_qs << true;
        QTest::newRow("longer than the text") << u"zebras"_qs << u"zebra"_qs << false;
        // The start at index 1 fails on its third letter, yet the match at index 2 shares letters
        // with it, so a search may not skip past what it has already compared.
        QTest::newRow("overlapping starts") << u"aab"_qs << u"xaaab"_qs << true;
        QTest::newRow("rare letter inside, too close to the start") << u"maze"_qs << u"ze"_qs << false;
        // The z is at index 2 of the word. The z at index 0 would put the start at -2 and must be
        // passed over; the Z at 5 gives start 3, which matches.
        QTest::newRow("rare letter inside, first one too early") << u"maze"_qs << u"ze MAZE"_qs << true;
        QTest::newRow("rare letter only early") << u"maze"_qs << u"z maze"_qs << true;
        QTest::newRow("accented capital") << u"é"_qs << u"CAFÉ"_qs << true;
        QTest::newRow("accents count") << u"cafe"_qs << u"café"_qs << false;
        // U+212A folds to k but takes three bytes in UTF-8 where k takes one, so word and match
        // can differ in byte length.
        QTest::newRow("Kelvin sign") << u"k"_qs << u"5 \u212A"_qs << true;
        QTest::newRow("long s") << u"S"_qs << u"\u017F"_qs << true;
        QTest::newRow("final sigma") << u"ΣΟΦΟΣ"_qs << u"σοφος"_qs << true;
        QTest::newRow("final sigma in the text") << u"σ"_qs << u"λόγος"_qs << true;
        QTest::newRow("outside the BMP") << u"\U00010400"_qs << u"x\U00010428"_qs << true;
        QTest::newRow("outside the BMP, with a letter") << u"\U00010400b"_qs << u"\U00010428B"_qs << true;
        // Both characters share the high surrogate D801 and differ in the low one, so comparing
        // the first half alone would report a false match.
        QTest::newRow("half a pair is not a match") << u"\U00010400"_qs << u"\U00010401"_qs << false;
        QTest::newRow("byte order mark at the start") << u"\uFEFFa"_qs << u"\uFEFFabc"_qs << true;
        QTest::newRow("no spelling of the rare letter") << u"quiz"_qs << u"a quick fox"_qs << false;
    }

    void isIn()
    {
        QFETCH(QString, word);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        // Qt is asked first, so a wrong expectation in the table fails here and is not blamed on
        // the finder.
        QCOMPARE(text.contains(word, Qt::CaseInsensitive), expected);
        QCOMPARE(CaselessFinder(word).isIn(text), expected);
        QCOMPARE(CaselessFinder(word).isInUtf8(text.toUtf8()), expected);
    }

    // A long text is read in pieces: a word across any cut between them is
    // found, whatever the width of the characters at the cut.
    void utf8AcrossPieces()
    {
        const QString word = u"zÉ\U00010400k"_qs;
        const QString found = u"Zé\U00010428\u212A"_qs;
        for (const QString &filler : {u"a"_qs, u"é"_qs, u"テ"_qs, u"\U0001F600"_qs}) {
            // The first cut lies near 16 KB of UTF-8.
            const qsizetype middle = 16 * 1024 / filler.toUtf8().size();
            // The match is 10 bytes of UTF-8 (1 + 2 + 4 + 3). With the one-byte filler it starts
            // at bytes 16376 to 16391, so a cut at 16384 falls before it and inside each of its
            // characters.
            for (qsizetype at = middle - 8; at < middle + 8; ++at) {
                const QString text = filler.repeated(at) + found + filler.repeated(50);
                const QByteArray utf8 = text.toUtf8();
                QVERIFY2(CaselessFinder(word).isInUtf8(utf8), qPrintable(filler + QString::number(at)));
                // No text here holds a q, so this catches a false match from joining the pieces
                // wrongly.
                QVERIFY(!CaselessFinder(word + u'q').isInUtf8(utf8));
            }
        }
    }

    // Random words and texts over characters with several spellings.
    void agreesWithQtOnRandomTexts()
    {
        const QStringList pieces{u"a"_qs,  u"A"_qs,       u"b"_qs,       u"s"_qs,       u"S"_qs,
                                 u"\u017F"_qs, u"k"_qs,  u"\u212A"_qs,  u"σ"_qs,       u"ς"_qs,
                                 u"Σ"_qs,  u"é"_qs,       u"É"_qs,       u"\U00010400"_qs, u"\U00010428"_qs,
                                 u" "_qs,  u"ß"_qs,       u"z"_qs};
        // The fixed seed and plain remainders give the same words and texts on each run, so a
        // failure can be repeated.
        std::mt19937 rng(4);
        const auto random = [&](int maxPieces) {
            QString s;
            const int n = int(rng() % unsigned(maxPieces + 1));
            // Whole pieces are appended, so a surrogate pair is not split and toUtf8 loses
            // nothing.
            for (int i = 0; i < n; ++i)
                s += pieces.at(qsizetype(rng() % unsigned(pieces.size())));
            return s;
        };
        for (int round = 0; round < 20000; ++round) {
            const QString word = random(4);
            const QString text = random(40);
            const bool expected = text.contains(word, Qt::CaseInsensitive);
            if (CaselessFinder(word).isIn(text) != expected || CaselessFinder(word).isInUtf8(text.toUtf8()) != expected)
                QFAIL(qPrintable(QStringLiteral("word \"%1\" in \"%2\"").arg(word, text)));
        }
    }
};

MIRVANE_TEST_GUILESS_MAIN(CaselessFinderTest)
#include "CaselessFinderTest.moc"
