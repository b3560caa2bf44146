#include "Support/Graphemes.h"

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
    }
    void count()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, clusters);
        QCOMPARE(graphemes::count(text), clusters);
        QCOMPARE(graphemes::split(text).size(), clusters);
        QCOMPARE(graphemes::split(text).join(QString()), text);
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
        QCOMPARE(graphemes::boundaries(QStringLiteral("e\u0301x")), (QList<qsizetype>{0, 2, 3}));
    }
};

QTEST_GUILESS_MAIN(GraphemesTest)
#include "GraphemesTest.moc"
