/*
 * Feeds raw clipboard file lists to the parser and compares the URLs it returns, in order and in
 * encoded form. Qt Test runs the check once for each row of the data function, which varies line
 * ends, NUL bytes, comments and lines that are not URLs.
 */
#include "Platform/Clipboard.h"
#include "TestSupport/TestMain.h"

#include <QTest>

using namespace mirvane;

// File lists as file managers and browsers put them on the clipboard.
class UrlListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void urlsFromList_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("urls");
        const QStringList two{QStringLiteral("file:///tmp/a%20b.txt"), QStringLiteral("file:///tmp/c")};
        QTest::newRow("LF") << QByteArray("file:///tmp/a%20b.txt\nfile:///tmp/c\n") << two;
        QTest::newRow("CRLF") << QByteArray("file:///tmp/a%20b.txt\r\nfile:///tmp/c\r\n") << two;
        // QByteArrayLiteral keeps the written NUL as part of the data; a QByteArray made from a
        // plain C string would stop before it.
        QTest::newRow("ends in NUL") << QByteArrayLiteral("file:///tmp/a%20b.txt\r\nfile:///tmp/c\0") << two;
        QTest::newRow("copy line, ends in NUL") << QByteArrayLiteral("copy\nfile:///tmp/a%20b.txt\nfile:///tmp/c\0")
                                                << two;
        QTest::newRow("comments skipped") << QByteArray("# from a browser\r\nfile:///tmp/c\r\n")
                                          << QStringList{QStringLiteral("file:///tmp/c")};
        // Only the line with the NUL is dropped; the good line after it is still read.
        QTest::newRow("NUL inside a line") << QByteArrayLiteral("file:///tmp/a\0b\nfile:///tmp/c\n")
                                           << QStringList{QStringLiteral("file:///tmp/c")};
        // One closing NUL is accepted, but with two the line yields no URL.
        QTest::newRow("two NULs at the end") << QByteArrayLiteral("file:///tmp/c\0\0") << QStringList();
        QTest::newRow("no scheme") << QByteArray("/tmp/c\n") << QStringList();
    }

    void urlsFromList()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, urls);
        QStringList read;
        // The qualifier is needed: inside this slot the bare name finds the slot itself.
        for (const QUrl &url : mirvane::urlsFromList(list))
            read << QString::fromUtf8(url.toEncoded());
        QCOMPARE(read, urls);
    }
};

MIRVANE_TEST_GUILESS_MAIN(UrlListTest)
#include "UrlListTest.moc"
