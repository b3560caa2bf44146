/*
 * Plays page loads on a fake page and checks the LinkSnapshot a SnapshotJob reports for them. A
 * test sets title and picture on the page, calls capture(), and then ends the load with
 * finishLoading() or lets the watchdog do it. The three values of SnapshotTiming are the request
 * timeout, the settling time after a load, and the watchdog; timers that must stay out of a test
 * are set to an hour. The last tests go through LinkSnapshotter, which makes the jobs itself and
 * ties each result to a context object.
 */
#include "Fakes/FakePageSnapshotter.h"
#include "Services/Capture/LinkSnapshotter.h"
#include "Services/Capture/SnapshotJob.h"
#include "TestSupport/TestMain.h"

#include "TestSupport/JpegImage.h"

#include <QtTest>

using namespace mirvane;
using testsupport::decodeJpeg;
using namespace std::chrono_literals;

namespace {
const QUrl pageURL(QStringLiteral("https://example.com/article"));

// Fills a picture of the full page size. The job's result is smaller: 1280 x 800 comes out as 960
// x 600, a factor of 0.75.
QImage solidPicture(QColor color)
{
    QImage image(SnapshotJob::pageSize, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// One job, with a record of every completion.
struct Rig {
    // Hands the fake snapshotter to the job by way of the pages member, so pages has to stay
    // declared before job. The tests use page() before capture(), which relies on the job making
    // its page on construction.
    explicit Rig(SnapshotTiming timing) : job(pages, timing) {}

    void capture() { job.capture(pageURL, [this](LinkSnapshot s) { results.append(std::move(s)); }); }
    FakeSnapshotPage &page() { return *pages.pages.at(0); }

    FakePageSnapshotter pages;
    SnapshotJob job;
    QList<LinkSnapshot> results;
};
} // namespace

class SnapshotJobTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadedPageIsCapturedAfterSettling()
    {
        Rig rig(SnapshotTiming{20s, 50ms, 1h});
        rig.page().pageTitle = QStringLiteral("Example Article");
        rig.page().picture = solidPicture(QColor(0x20, 0x80, 0xe0));
        rig.capture();
        QCOMPARE(rig.page().size, QSize(1280, 800));
        QCOMPARE(rig.page().loadedURL, pageURL);
        QCOMPARE(rig.page().requestTimeout, 20s);

        rig.page().finishLoading(true);
        // 5 ms is well inside the 50 ms of settling, so no snapshot may have been taken yet.
        QTest::qWait(5);
        QCOMPARE(rig.page().snapshotsTaken, 0); // still settling
        QTRY_COMPARE(rig.results.size(), 1);

        const LinkSnapshot &snapshot = rig.results.first();
        QCOMPARE(snapshot.title, QStringLiteral("Example Article"));
        QCOMPARE(rig.page().requestedWidth, 960);
        QVERIFY(snapshot.imageData);
        const QImage image = decodeJpeg(*snapshot.imageData);
        QCOMPARE(image.size(), QSize(960, 600));
        // JPEG is lossy, so the middle pixel only has to come within 8 of the blue value 0xe0.
        QVERIFY(qAbs(image.pixelColor(480, 300).blue() - 0xe0) < 8);
        QVERIFY(rig.page().stopped);
    }

    void failedLoadCompletesAtOnceWithoutPicture()
    {
        // With settling at an hour, a failed load that waited for it would never finish within
        // QTRY_COMPARE's wait.
        Rig rig(SnapshotTiming{20s, 1h, 1h});
        rig.page().pageTitle = QStringLiteral("Half a Page");
        rig.page().picture = solidPicture(Qt::red);
        rig.capture();
        rig.page().finishLoading(false);
        QCOMPARE(rig.results.size(), 0); // reported later, never from inside the callback
        QTRY_COMPARE(rig.results.size(), 1);
        // The title is kept although the load failed. A picture was ready on the page, so its
        // absence means that none was taken.
        QCOMPARE(rig.results.first(), (LinkSnapshot{QStringLiteral("Half a Page"), std::nullopt}));
        QCOMPARE(rig.page().snapshotsTaken, 0);
        QVERIFY(rig.page().stopped);
    }

    void watchdogCapturesPageThatNeverFinishes()
    {
        // Nothing calls finishLoading() here; the 30 ms watchdog is the only thing that can end
        // the job, and it still takes the picture.
        Rig rig(SnapshotTiming{20s, 1h, 30ms});
        rig.page().picture = solidPicture(Qt::green);
        rig.capture();
        QTRY_COMPARE(rig.results.size(), 1);
        QCOMPARE(rig.results.first().title, std::nullopt);
        QVERIFY(rig.results.first().imageData);
    }

    void onlyTheFirstEndingCounts()
    {
        Rig rig(SnapshotTiming{20s, 1h, 30ms});
        rig.page().picture = solidPicture(Qt::green);
        rig.capture();
        QTRY_COMPARE(rig.results.size(), 1);
        // A failure or finish arriving after the watchdog ended the job does nothing.
        rig.page().finishLoading(false);
        rig.page().finishLoading(true);
        // Twice the watchdog's time, enough for a second ending to show up if there were one.
        QTest::qWait(60);
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.page().snapshotsTaken, 1);
        QVERIFY(rig.results.first().imageData);
    }

    void failureDuringSettlingWins()
    {
        Rig rig(SnapshotTiming{20s, 40ms, 1h});
        rig.page().picture = solidPicture(Qt::green);
        rig.capture();
        // Starts the 40 ms of settling; the failure on the next line arrives before that timer can
        // fire.
        rig.page().finishLoading(true);
        rig.page().finishLoading(false);
        QTRY_COMPARE(rig.results.size(), 1);
        // Outlasts the settling time, so a timer left running would be seen as a second result.
        QTest::qWait(80);
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.results.first().imageData, std::nullopt);
    }

    void failedSnapshotGivesTitleOnly()
    {
        Rig rig(SnapshotTiming{20s, 0ms, 1h});
        rig.page().pageTitle = QStringLiteral("No Picture");
        rig.capture(); // nextPicture is null: the snapshot fails
        rig.page().finishLoading(true);
        QTRY_COMPARE(rig.results.size(), 1);
        QCOMPARE(rig.results.first(), (LinkSnapshot{QStringLiteral("No Picture"), std::nullopt}));
    }

    void jpegFlattensTransparencyOnWhite()
    {
        // A null image has nothing to encode and gives no data.
        QCOMPARE(SnapshotJob::jpegData(QImage()), std::nullopt);
        QImage transparent(40, 20, QImage::Format_ARGB32);
        transparent.fill(Qt::transparent);
        const std::optional<QByteArray> jpeg = SnapshotJob::jpegData(transparent);
        QVERIFY(jpeg);
        const QImage decoded = decodeJpeg(*jpeg);
        QCOMPARE(decoded.size(), QSize(40, 20));
        // JPEG has no alpha channel and Qt::transparent is black with alpha 0, so merely dropping
        // the alpha would decode to black. A lightness above 245 needs a white ground under the
        // picture.
        QVERIFY(decoded.pixelColor(20, 10).lightness() > 245);
    }

    void snapshotterReleasesEachJob()
    {
        FakePageSnapshotter pages;
        // The picture is set on the fake and not on a page, because the page comes into being only
        // inside capture().
        pages.nextPicture = solidPicture(Qt::blue);
        LinkSnapshotter snapshotter(pages, SnapshotTiming{20s, 0ms, 1h});
        QObject context;
        QList<LinkSnapshot> results;
        snapshotter.capture(pageURL, &context, [&](LinkSnapshot s) { results.append(s); });
        pages.pages.at(0)->finishLoading(true);
        QTRY_COMPARE(results.size(), 1);
        // The list holds guarded pointers: null means that the page was destroyed, and so that the
        // finished job was let go.
        QTRY_VERIFY(pages.pages.at(0).isNull());
    }

    void snapshotterDropsResultForGoneContext()
    {
        FakePageSnapshotter pages;
        LinkSnapshotter snapshotter(pages, SnapshotTiming{20s, 0ms, 1h});
        int calls = 0;
        {
            QObject context;
            snapshotter.capture(pageURL, &context, [&](LinkSnapshot) { ++calls; });
        }
        // The load never ends and the watchdog is an hour away, so the page can only vanish
        // because the context did.
        QTRY_VERIFY(pages.pages.at(0).isNull());
        QTest::qWait(10);
        QCOMPARE(calls, 0);
    }
};

MIRVANE_TEST_MAIN(SnapshotJobTest)
#include "SnapshotJobTest.moc"
