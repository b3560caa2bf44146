#include "Support/InertTextDocument.h"
#include "TestSupport/TestMain.h"

#include <QAbstractTextDocumentLayout>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

using namespace mirvane;

// Markup from the clipboard names stylesheets and images at paths that must
// never be read: an endless device, and a FIFO nobody writes to (reading it
// would block the parsing thread for good).
class InertTextDocumentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fifo = m_dir.filePath(QStringLiteral("pipe.css"));
        QCOMPARE(::mkfifo(QFile::encodeName(m_fifo).constData(), 0600), 0);
    }

    void namedResourcesAreNeverLoaded_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        const QString fifo = QUrl::fromLocalFile(m_fifo).toString();
        QTest::newRow("import of /dev/zero") << QStringLiteral("<style>@import url(file:///dev/zero);</style><p>a</p>")
                                             << QStringLiteral("a");
        QTest::newRow("import of a FIFO") << QStringLiteral("<style>@import url(%1);</style><p>b</p>").arg(fifo)
                                          << QStringLiteral("b");
        QTest::newRow("linked stylesheet at a FIFO")
            << QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head><p>c</p></html>").arg(m_fifo)
            << QStringLiteral("c");
        QTest::newRow("image at a FIFO") << QStringLiteral("<p>d<img src=\"%1\"></p>").arg(m_fifo)
                                         << QStringLiteral("d\uFFFC");
        QTest::newRow("image of /dev/zero") << QStringLiteral("<p>e<img src=\"/dev/zero\"></p>")
                                            << QStringLiteral("e\uFFFC");
    }

    void namedResourcesAreNeverLoaded()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        // Parsed on a worker, as capture does; a read that blocks would
        // never return, so the answer is awaited with a bound.
        auto parsed = std::async(std::launch::async, [html] {
            InertTextDocument document;
            document.setHtml(html);
            return document.toPlainText();
        });
        const bool finished = parsed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!finished)
            unblockFifo();
        QVERIFY2(finished, "parsing waited for a resource");
        QCOMPARE(parsed.get(), text);
    }

    // Laying the document out (for its size, or to paint it) asks for the
    // images again.
    void layoutLoadsNothingEither()
    {
        InertTextDocument document;
        document.setHtml(QStringLiteral("<p>x<img src=\"%1\"><img src=\"/dev/zero\"></p>").arg(m_fifo));
        // Layout runs on this thread; a watchdog frees it if it blocks.
        std::promise<void> done;
        auto watchdog = std::async(std::launch::async, [this, finished = done.get_future()] {
            const bool inTime = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            if (!inTime)
                unblockFifo();
            return inTime;
        });
        const QSizeF size = document.documentLayout()->documentSize();
        done.set_value();
        QVERIFY2(watchdog.get(), "layout waited for a resource");
        QVERIFY(size.width() > 0);
    }

private:
    // Lets a reader stuck on the FIFO see its end, so a failing test ends.
    void unblockFifo() const
    {
        const int fd = ::open(QFile::encodeName(m_fifo).constData(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }

    QTemporaryDir m_dir;
    QString m_fifo;
};

MIRVANE_TEST_MAIN(InertTextDocumentTest)
#include "InertTextDocumentTest.moc"
