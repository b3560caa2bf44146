/*
 * Checks that a page address is read from the clipboard data browsers attach to a copy, in UTF-8
 * for the Chromium type and UTF-16 for the Mozilla type. Each row passes one type with its bytes
 * to pageAddress and compares the result, where an empty text stands for no address.
 */
#include "Platform/X11/X11SourcePageResolver.h"
#include "TestSupport/TestMain.h"

#include <QtTest>

using namespace mirvane;
using mirvane::x11::X11SourcePageResolver;

namespace {

// Writes the low byte first whatever the host's byte order, so "h" becomes 68 00; the mark, if
// wanted, is ff fe.
QByteArray utf16(const QString &text, bool bom)
{
    QByteArray bytes = bom ? QByteArray("\xff\xfe", 2) : QByteArray();
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

class X11SourcePageResolverTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pageAddress_data();
    void pageAddress();
};

void X11SourcePageResolverTest::pageAddress_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("address");
    const QString page = QStringLiteral("https://news.example/2024/story?id=5");
    QTest::newRow("Chromium, UTF-8") << X11SourcePageResolver::chromiumSourceType << page.toUtf8() << page;
    QTest::newRow("Firefox, UTF-16 with mark") << X11SourcePageResolver::mozillaSourceType << utf16(page, true)
                                               << page;
    // Without a mark the bytes must still be read low byte first, and only the line before the
    // break is the address; the title is dropped.
    QTest::newRow("Firefox, UTF-16 without mark")
        << X11SourcePageResolver::mozillaSourceType << utf16(page + QStringLiteral("\nStory title"), false) << page;
    QTest::newRow("trailing line break") << X11SourcePageResolver::chromiumSourceType << (page + u'\n').toUtf8()
                                         << page;
    QTest::newRow("empty") << X11SourcePageResolver::chromiumSourceType << QByteArray() << QString();
    QTest::newRow("not an address") << X11SourcePageResolver::chromiumSourceType << QByteArray("missing value")
                                    << QString();
    // The bytes hold a valid address, so it is the type alone that rules them out.
    QTest::newRow("another type") << QStringLiteral("text/plain") << page.toUtf8() << QString();
}

void X11SourcePageResolverTest::pageAddress()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, data);
    QFETCH(QString, address);
    X11SourcePageResolver resolver;
    QVERIFY(resolver.sourceTypes().contains(QStringLiteral("chromium/x-source-url")));
    QVERIFY(resolver.sourceTypes().contains(QStringLiteral("text/x-moz-url-priv")));
    // The application stays "firefox" for the Chromium rows too, so the result has to follow from
    // the type and not from the name.
    const auto found = resolver.pageAddress(QStringLiteral("firefox"), {{type, data}});
    QCOMPARE(found.value_or(QString()), address);
}

MIRVANE_TEST_MAIN(X11SourcePageResolverTest)
#include "X11SourcePageResolverTest.moc"
