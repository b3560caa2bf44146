#include "Platform/X11/X11Clipboard.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/TestImages.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace mirvane;
using namespace mirvane::testsupport;
using mirvane::x11::X11Clipboard;

namespace {

struct ReadResult {
    QStringList types;
    QHash<QString, QByteArray> data;
    std::optional<QString> text;
};

// Runs one read job for the given types and waits for it on the event loop.
ReadResult readNow(Clipboard &board, const QStringList &wanted)
{
    auto result = std::make_shared<ReadResult>();
    bool done = false;
    board.read(
        [result, wanted](ClipboardReader &reader) {
            result->types = reader.types();
            for (const QString &type : wanted) {
                if (auto bytes = reader.data(type))
                    result->data.insert(type, *bytes);
            }
            result->text = reader.text();
        },
        [&done] { done = true; });
    if (!QTest::qWaitFor([&done] { return done; }, 20000))
        qWarning("clipboard read did not finish");
    return *result;
}

} // namespace

class X11ClipboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void otherApplicationsCopyIsCountedAndRead_data();
    void otherApplicationsCopyIsCountedAndRead();
    void largeContentArrivesWhole();
    void ownWritesAreOwnedAndReadableByOthers_data();
    void ownWritesAreOwnedAndReadableByOthers();
    void severalFormatsOfOneCopy();
    void hungOwnerDoesNotBlockTheMainThread();

private:
    X11Clipboard m_board{std::chrono::milliseconds(300)};
};

void X11ClipboardTest::otherApplicationsCopyIsCountedAndRead_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("text") << QStringLiteral("UTF8_STRING") << QByteArray("Grüße aus dem Terminal");
    QTest::newRow("html") << QStringLiteral("text/html") << QByteArray("<b>bold</b> words");
    QTest::newRow("png") << QStringLiteral("image/png") << solidPNG(40, 30, Qt::darkCyan);
    QTest::newRow("uri-list") << QStringLiteral("text/uri-list") << QByteArray("file:///etc/hostname\r\n");
}

void X11ClipboardTest::otherApplicationsCopyIsCountedAndRead()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, data);
    const qint64 before = m_board.changeCount();
    QVERIFY(xclipCopy(type, data));
    QTRY_VERIFY(m_board.changeCount() > before);
    QVERIFY(!m_board.ownsContent());
    const ReadResult read = readNow(m_board, {type});
    QVERIFY2(read.types.contains(type), qPrintable(read.types.join(u',')));
    QVERIFY(!read.types.contains(QStringLiteral("TARGETS")));
    QCOMPARE(read.data.value(type), data);
    if (type == QLatin1String("UTF8_STRING"))
        QCOMPARE(read.text, QString::fromUtf8(data));
}

// Content over the server's request size arrives in INCR chunks.
void X11ClipboardTest::largeContentArrivesWhole()
{
    const QByteArray big = noisyPNG(1200, 900, false);
    QVERIFY(big.size() > 1024 * 1024);
    const qint64 before = m_board.changeCount();
    QVERIFY(xclipCopy(QStringLiteral("image/png"), big));
    QTRY_VERIFY(m_board.changeCount() > before);
    const ReadResult read = readNow(m_board, {QStringLiteral("image/png")});
    QCOMPARE(read.data.value(QStringLiteral("image/png")).size(), big.size());
    QVERIFY(read.data.value(QStringLiteral("image/png")) == big);
}

void X11ClipboardTest::ownWritesAreOwnedAndReadableByOthers_data()
{
    QTest::addColumn<QString>("readType");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain text") << QString() << QByteArray("written back ✓");
    QTest::newRow("utf-8 text type") << mime::plainText << QByteArray("written back ✓");
    QTest::newRow("html") << mime::html << QByteArray("<i>rich</i>");
    QTest::newRow("file list") << mime::uriList << QByteArray("file:///tmp/a%20b.txt");
    QTest::newRow("file manager copy") << mime::gnomeCopiedFiles << QByteArray("copy\nfile:///tmp/a%20b.txt");
}

void X11ClipboardTest::ownWritesAreOwnedAndReadableByOthers()
{
    QFETCH(QString, readType);
    QFETCH(QByteArray, expected);
    ClipboardContent content;
    content.text = QStringLiteral("written back ✓");
    content.fileURLs = {QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"))};
    content.formats = {{mime::html, QByteArray("<i>rich</i>")}};
    const qint64 before = m_board.changeCount();
    const qint64 count = m_board.write(content);
    QVERIFY(count > before);
    QCOMPARE(m_board.changeCount(), count);
    QVERIFY(m_board.ownsContent());
    const auto pasted = xclipPasteServing(readType);
    QVERIFY(pasted);
    QCOMPARE(pasted->trimmed(), expected);
    // The count of the program's own write does not move again later.
    QTest::qWait(50);
    QCOMPARE(m_board.changeCount(), count);
}

void X11ClipboardTest::severalFormatsOfOneCopy()
{
    auto owner = ClipboardOwner::start({{QStringLiteral("text/plain"), QByteArray("hunter2")},
                                        {mime::concealed, QByteArray("secret")}});
    QVERIFY(owner);
    QTRY_VERIFY(!m_board.ownsContent());
    const ReadResult read = readNow(m_board, {mime::concealed});
    QVERIFY2(read.types.contains(mime::concealed), qPrintable(read.types.join(u',')));
    QCOMPARE(read.data.value(mime::concealed), QByteArray("secret"));
    QCOMPARE(read.text, QStringLiteral("hunter2"));
}

// An owner that stops answering costs the read one time-out, off the main
// thread; the main thread goes on serving events meanwhile.
void X11ClipboardTest::hungOwnerDoesNotBlockTheMainThread()
{
    auto owner = ClipboardOwner::start({{QStringLiteral("text/plain"), QByteArray("stuck")}});
    QVERIFY(owner);
    QTRY_VERIFY(!m_board.ownsContent());
    owner->freeze();

    bool done = false;
    bool timerFiredBeforeDone = false;
    QStringList types{QStringLiteral("unset")};
    int reads = 0;
    m_board.read(
        [&types, &reads](ClipboardReader &reader) {
            types = reader.types();
            for (int i = 0; i < 5; ++i)
                reads += reader.data(QStringLiteral("text/plain")).has_value() ? 1 : 0;
        },
        [&done] { done = true; });
    QTimer::singleShot(0, this, [&] { timerFiredBeforeDone = !done; });
    QElapsedTimer elapsed;
    elapsed.start();
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(timerFiredBeforeDone);
    QVERIFY(types.isEmpty());
    QCOMPARE(reads, 0);
    qInfo("hung owner: read job ended after %lld ms (answer time-out 300 ms)", elapsed.elapsed());
    owner->thaw();
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(X11ClipboardTest, QGuiApplication)

#include "X11ClipboardTest.moc"
