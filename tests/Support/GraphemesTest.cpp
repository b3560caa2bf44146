/*
 * Checks how text is cut into user-perceived characters. Each row of count_data pairs a string
 * with its cluster count, and count() holds counting, splitting and the limit test to that one
 * number, so they can't drift apart. A separate test covers cuts at either end and the raw
 * boundary offsets.
 */
#include "Support/Graphemes.h"
#include "TestSupport/TestMain.h"

#include <QTest>

using namespace mirvane;

class GraphemesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void count_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("clusters");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(3);
        QTest::newRow("combining acute") << QStringLiteral("e\u0301e\u0301") << qsizetype(2);
        QTest::newRow("family zwj") << QStringLiteral("👨‍👩‍👧‍👦") << qsizetype(1);
        QTest::newRow("flags") << QStringLiteral("🇩🇪🇫🇷") << qsizetype(2);
        QTest::newRow("skin tone") << QStringLiteral("👍🏽x") << qsizetype(2);
        QTest::newRow("crlf is one") << QStringLiteral("a\r\nb") << qsizetype(3);
        QTest::newRow("hangul jamo") << QStringLiteral("\u1100\u1161\u11A8") << qsizetype(1);
        // A closing consonant joins the syllable AC01, and a vowel joins the open syllable AC00;
        // with x that makes 3.
        QTest::newRow("hangul syllables and jamo") << QStringLiteral("\uAC01\u11A8\uAC00\u1161x") << qsizetype(3);
        // Regional indicators pair from the left and x breaks the run: DE, a lone F, x, FR.
        QTest::newRow("odd flags") << QStringLiteral("🇩🇪🇫x🇫🇷") << qsizetype(4);
        QTest::newRow("zwj after a letter") << QStringLiteral("a\u200D👩") << qsizetype(2);
        QTest::newRow("zwj emoji after a skin tone") << QStringLiteral("👩🏽\u200D💻é") << qsizetype(2);
        // U+0600 attaches to what follows, giving a, U+0600 with b, c.
        QTest::newRow("prepend") << QStringLiteral("a\u0600bc") << qsizetype(3);
        QTest::newRow("spacing mark") << QStringLiteral("\u0915\u0903x") << qsizetype(2);
        // A control takes no mark, so the accent stands alone: 1 + 1 + two CRLFs = 4.
        QTest::newRow("mark after a control") << QStringLiteral("\u0001\u0301\r\n\r\n") << qsizetype(4);
    }
    void count()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, clusters);
        QCOMPARE(graphemes::count(text), clusters);
        QCOMPARE(graphemes::split(text).size(), clusters);
        QCOMPARE(graphemes::split(text).join(QString()), text);
        QVERIFY(graphemes::atMost(text, clusters));
        // Only the empty row passes here, with a limit of -1.
        QCOMPARE(graphemes::atMost(text, clusters - 1), clusters == 0);
        // Repeating multiplies the count exactly because no row's end joins its own start.
        QVERIFY(graphemes::atMost(text.repeated(1000), 1000 * clusters));
        QCOMPARE(graphemes::atMost(text.repeated(1000), 1000 * clusters - 1), clusters == 0);
    }

    void prefixAndSuffixKeepClustersWhole()
    {
        const QString text = QStringLiteral("a👨‍👩‍👧‍👦e\u0301🇩🇪z");
        QCOMPARE(graphemes::prefix(text, 2), QStringLiteral("a👨‍👩‍👧‍👦"));
        QCOMPARE(graphemes::prefix(text, 3), QStringLiteral("a👨‍👩‍👧‍👦e\u0301"));
        QCOMPARE(graphemes::suffix(text, 2), QStringLiteral("🇩🇪z"));
        QCOMPARE(graphemes::prefix(text, 0), QString());
        QCOMPARE(graphemes::prefix(text, 99), text);
        QCOMPARE(graphemes::suffix(text, 99), text);
        // Offsets are UTF-16 units, with both ends included: the accent at 1 is no boundary.
        QCOMPARE(graphemes::boundaries(QStringLiteral("e\u0301x")), (QList<qsizetype>{0, 2, 3}));
    }
};

MIRVANE_TEST_GUILESS_MAIN(GraphemesTest)
#include "GraphemesTest.moc"
