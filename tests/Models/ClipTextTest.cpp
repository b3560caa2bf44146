// A clip's text reads back as it was given, whichever form it is held in,
// and equal texts compare equal however they were made.
#include "Models/ClipText.h"
#include "TestSupport/TestMain.h"

#include <QTest>

using namespace mirvane;

// Each text is held in a ClipText and compared with the plain string, once built from the string
// and once from its UTF-8 bytes.
class ClipTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsBackAsGiven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("compact");
        const qsizetype from = ClipText::compactFrom;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("a word") << QStringLiteral("hello") << false;
        QTest::newRow("one byte short of long") << QString(from - 1, u'a') << false;
        QTest::newRow("long ASCII") << QString(from, u'a') << true;
        // 400 characters, 1,200 bytes of UTF-8: the length that counts is the UTF-8 one.
        QTest::newRow("short in characters, long in UTF-8") << QStringLiteral("テ").repeated(400) << true;
        // Each repeat takes 8 UTF-16 units but 12 bytes, so the text has 1,600 units and 2,400
        // bytes, and mixing up the two counts would show.
        QTest::newRow("beyond the basic plane") << QStringLiteral("\U0001F600 déjà\n").repeated(200) << true;
        // A lone surrogate has no UTF-8 form; the text keeps it.
        QTest::newRow("lone surrogate") << QString(from, u'a') + QChar(0xD800) + QStringLiteral("z") << false;
    }

    void readsBackAsGiven()
    {
        QFETCH(QString, text);
        QFETCH(bool, compact);
        const ClipText held(text);
        QVERIFY(held.has_value());
        QCOMPARE(held.isCompact(), compact);
        QCOMPARE(*held, text);
        QCOMPARE(held->size(), text.size());
        QCOMPARE(held.hasContent(), !text.isEmpty());
        QVERIFY(held == text);
        // Lengths count UTF-16 units, as in QString. A length of 1 cuts the emoji row inside its
        // surrogate pair, 399 and 400 lie at the end of the 400-character row, and the last
        // reaches past the end.
        for (const qsizetype units : {qsizetype(0), qsizetype(1), qsizetype(399), qsizetype(400), text.size() + 5})
            QCOMPARE(held.left(units), text.left(units));
        // The lone surrogate is left out because its UTF-8 would not lead back to the same text.
        if (text.isValidUtf16()) {
            QCOMPARE(held.toUtf8(), text.toUtf8());
            const ClipText fromBytes = ClipText::fromValidUtf8(text.toUtf8());
            QCOMPARE(fromBytes.isCompact(), compact);
            QVERIFY(fromBytes == held);
        }
    }

    void noTextIsNotAnEmptyText()
    {
        const ClipText none;
        QVERIFY(!none.has_value());
        QVERIFY(!none.hasContent());
        QCOMPARE(none.value_or(QStringLiteral("fallback")), QStringLiteral("fallback"));
        QVERIFY(!(none == QString()));
        QVERIFY(none == std::optional<QString>());
        QVERIFY(ClipText(QString()) == QString());
    }

    // The first pair differs only in its last character. The second compares a compact text with
    // one just too short to be compact.
    void differentLongTextsDiffer()
    {
        const QString base = QString(ClipText::compactFrom, u'a');
        QVERIFY(!(ClipText(base + u'b') == ClipText(base + u'c')));
        QVERIFY(!(ClipText(base) == ClipText(base.left(base.size() - 1))));
    }
};

MIRVANE_TEST_GUILESS_MAIN(ClipTextTest)
#include "ClipTextTest.moc"
