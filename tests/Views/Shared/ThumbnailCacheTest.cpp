// The thumbnail cache over real image files in a temporary folder; image and
// file facts.

#include "TestSupport/TestMain.h"
#include "Views/Shared/FileInfo.h"
#include "Views/Shared/ThumbnailCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane;

namespace {

QString writeImage(const QString &path, QSize size, QColor color, const char *format = "PNG",
    QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // A mark in the top-left corner, to see which way up a picture comes out.
    for (int y = 0; y < size.height() / 4; ++y)
        for (int x = 0; x < size.width() / 4; ++x)
            image.setPixelColor(x, y, Qt::black);
    QImageWriter writer(path, format);
    writer.setTransformation(transform);
    writer.write(image);
    return path;
}

// Loads and waits for the answer.
QImage loadNow(ThumbnailCache &cache, const QString &path, int maxPixel, bool retry = false)
{
    QImage result;
    bool done = false;
    cache.load(
        path, maxPixel, nullptr,
        [&](const QImage &image) {
            result = image;
            done = true;
        },
        retry);
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qWarning("thumbnail load timed out");
    return result;
}

} // namespace

class ThumbnailCacheTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString file(const QString &name) const { return dir.filePath(name); }

private Q_SLOTS:
    void decodesAtTheTargetSizeUpright_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("maxPixel");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("portrait photo at 520") << QSize(3000, 4000) << 520 << QSize(390, 520);
        QTest::newRow("landscape at 600") << QSize(1200, 600) << 600 << QSize(600, 300);
        QTest::newRow("small images are not enlarged") << QSize(100, 80) << 600 << QSize(100, 80);
    }
    void decodesAtTheTargetSizeUpright()
    {
        QFETCH(QSize, source);
        QFETCH(int, maxPixel);
        QFETCH(QSize, expected);
        ThumbnailCache cache;
        const QString path
            = writeImage(file(QStringLiteral("size-%1.jpg").arg(maxPixel)), source, Qt::white, "JPEG");
        const QImage image = loadNow(cache, path, maxPixel);
        QCOMPARE(image.size(), expected);
    }

    void rotatedPhotoComesOutUpright()
    {
        ThumbnailCache cache;
        // Stored landscape with "rotate 90°": shown portrait, the mark top-right.
        const QString path = writeImage(file(QStringLiteral("rotated.jpg")), QSize(400, 300), Qt::white,
            "JPEG", QImageIOHandler::TransformationRotate90);
        const QImage image = loadNow(cache, path, 200);
        QCOMPARE(image.size(), QSize(150, 200));
        QVERIFY(qGray(image.pixel(image.width() - 5, 5)) < 60);
        QVERIFY(qGray(image.pixel(5, 5)) > 200);
    }

    void twoSizesAreTwoEntriesAndARepeatReadsNothing()
    {
        ThumbnailCache cache;
        const QString path = writeImage(file(QStringLiteral("two.png")), QSize(800, 800), Qt::red);
        QVERIFY(!loadNow(cache, path, 520).isNull());
        QVERIFY(!loadNow(cache, path, 600).isNull());
        QCOMPARE(cache.decodeCount(), 2);
        QCOMPARE(cache.cachedCount(), 2);
        QCOMPARE(loadNow(cache, path, 600).size(), QSize(600, 600));
        QCOMPARE(cache.decodeCount(), 2);
        QCOMPARE(cache.lookup(path, 600).state, ThumbnailCache::State::ready);
    }

    void aFileRewrittenInPlaceIsReadAgain()
    {
        ThumbnailCache cache;
        const QString path = file(QStringLiteral("page.jpg"));
        writeImage(path, QSize(300, 200), Qt::red, "JPEG");
        QVERIFY(qRed(loadNow(cache, path, 900).pixel(250, 150)) > 200);
        // The snapshot refreshed under the same name (and size on disk may match).
        writeImage(path, QSize(300, 200), Qt::blue, "JPEG");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
        f.close();
        const QImage fresh = loadNow(cache, path, 900);
        QVERIFY(qBlue(fresh.pixel(250, 150)) > 200);
        QCOMPARE(cache.decodeCount(), 2);
        QCOMPARE(cache.lookup(path, 900).image.pixel(250, 150), fresh.pixel(250, 150));
    }

    void theByteBudgetEvicts()
    {
        // Each 100 × 100 thumbnail holds 40,000 bytes; room for three.
        ThumbnailCache cache(130'000);
        QStringList paths;
        for (int i = 0; i < 5; ++i) {
            paths << writeImage(file(QStringLiteral("budget-%1.png").arg(i)), QSize(100, 100), Qt::green);
            QVERIFY(!loadNow(cache, paths.last(), 600).isNull());
            QVERIFY(cache.cachedBytes() <= 130'000);
        }
        QCOMPARE(cache.cachedCount(), 3);
        QCOMPARE(cache.lookup(paths.first(), 600).state, ThumbnailCache::State::absent);
        QCOMPARE(cache.lookup(paths.last(), 600).state, ThumbnailCache::State::ready);
        // An image larger than the whole budget is still delivered.
        ThumbnailCache tiny(1000);
        QCOMPARE(loadNow(tiny, paths.first(), 600).size(), QSize(100, 100));
        QCOMPARE(tiny.cachedCount(), 0);
    }

    void aFailedLoadIsNotRetriedUntilAsked()
    {
        ThumbnailCache cache;
        const QString path = file(QStringLiteral("broken.png"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
        f.close();
        QVERIFY(loadNow(cache, path, 600).isNull());
        QCOMPARE(cache.decodeCount(), 1);
        QCOMPARE(cache.lookup(path, 600).state, ThumbnailCache::State::failed);
        QCOMPARE(cache.cachedCount(), 0);
        // Repaints ask again: the failure is answered from memory.
        QVERIFY(loadNow(cache, path, 600).isNull());
        QCOMPARE(cache.decodeCount(), 1);
        // The card shown again asks with retry; the file is fine by now.
        writeImage(path, QSize(50, 50), Qt::yellow);
        QVERIFY(!loadNow(cache, path, 600, true).isNull());
        QCOMPARE(cache.decodeCount(), 2);
        QCOMPARE(cache.lookup(path, 600).state, ThumbnailCache::State::ready);
    }

    void aMissingFileFailsWithoutDecoding()
    {
        ThumbnailCache cache;
        QVERIFY(loadNow(cache, file(QStringLiteral("gone.png")), 600).isNull());
        QCOMPARE(cache.decodeCount(), 0);
        QCOMPARE(cache.lookup(file(QStringLiteral("gone.png")), 600).state, ThumbnailCache::State::failed);
        cache.forgetFailures(file(QStringLiteral("gone.png")));
        QCOMPARE(cache.lookup(file(QStringLiteral("gone.png")), 600).state, ThumbnailCache::State::absent);
    }

    void concurrentRequestsDecodeOnce()
    {
        ThumbnailCache cache;
        const QString path
            = writeImage(file(QStringLiteral("busy.jpg")), QSize(2000, 1500), Qt::cyan, "JPEG");
        int answers = 0;
        QSet<qint64> keys;
        for (int i = 0; i < 8; ++i) {
            cache.load(path, 600, nullptr, [&](const QImage &image) {
                ++answers;
                keys.insert(image.cacheKey());
            });
        }
        QCOMPARE(cache.lookup(path, 600).state, ThumbnailCache::State::loading);
        QVERIFY(QTest::qWaitFor([&] { return answers == 8; }, 10000));
        QCOMPARE(cache.decodeCount(), 1);
        QCOMPARE(keys.size(), 1);
    }

    void noAnswerAfterTheRequesterIsGone()
    {
        ThumbnailCache cache;
        const QString path = writeImage(file(QStringLiteral("late.png")), QSize(300, 300), Qt::magenta);
        auto *requester = new QObject;
        bool called = false;
        cache.load(path, 600, requester, [&](const QImage &) { called = true; });
        delete requester;
        QSignalSpy loaded(&cache, &ThumbnailCache::loaded);
        QVERIFY(loaded.wait(10000));
        QVERIFY(!called);
        QCOMPARE(cache.lookup(path, 600).state, ThumbnailCache::State::ready);
    }

    void imageInfo()
    {
        const QString png = writeImage(file(QStringLiteral("info.png")), QSize(64, 48), Qt::gray);
        const std::optional<ImageInfo> info = ImageInfo::read(png);
        QVERIFY(info);
        QCOMPARE(info->width, 64);
        QCOMPARE(info->height, 48);
        QCOMPARE(info->bytes, QFileInfo(png).size());
        QFile text(file(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("plain words\n");
        text.close();
        QVERIFY(!ImageInfo::read(text.fileName()));
        QVERIFY(!ImageInfo::read(file(QStringLiteral("absent.png"))));

        std::optional<ImageInfo> loaded;
        bool done = false;
        QObject owner;
        ImageInfo::load(png, &owner, [&](std::optional<ImageInfo> i) {
            loaded = i;
            done = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
        QCOMPARE(loaded, info);
    }

    void isImage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("image");
        QTest::newRow("png, absent") << "/nowhere/shot.png" << true;
        QTest::newRow("jpeg upper case") << "/nowhere/PHOTO.JPG" << true;
        QTest::newRow("pdf") << "/nowhere/report.pdf" << false;
        QTest::newRow("no extension") << "/nowhere/README" << false;
        QTest::newRow("unknown extension") << "/nowhere/file.qqqzz" << false;
        QTest::newRow("text") << "/nowhere/notes.txt" << false;
    }
    void isImage()
    {
        QFETCH(QString, path);
        QFETCH(bool, image);
        QCOMPARE(FileInfo::isImage(path), image);
    }

    void sizeLabels()
    {
        QDir root(dir.path());
        QVERIFY(root.mkpath(QStringLiteral("one")));
        QVERIFY(root.mkpath(QStringLiteral("empty")));
        QFile inner(dir.filePath(QStringLiteral("one/a.txt")));
        QVERIFY(inner.open(QIODevice::WriteOnly));
        inner.write(QByteArray(2500, 'x'));
        inner.close();
        QCOMPARE(FileInfo::sizeLabel(dir.filePath(QStringLiteral("one"))), QStringLiteral("Folder · 1 item"));
        QCOMPARE(
            FileInfo::sizeLabel(dir.filePath(QStringLiteral("empty"))), QStringLiteral("Folder · 0 items"));
        QCOMPARE(FileInfo::sizeLabel(inner.fileName()),
            QLocale::system().formattedDataSize(2500, 1, QLocale::DataSizeSIFormat));
        QVERIFY(FileInfo::isFolder(dir.filePath(QStringLiteral("one"))));
        QVERIFY(!FileInfo::isFolder(inner.fileName()));
        QVERIFY(FileInfo::exists(inner.fileName()));
        QVERIFY(!FileInfo::exists(dir.filePath(QStringLiteral("nothing"))));
    }

    void fileFactsAreReadInTheBackground()
    {
        FileFactsCache facts;
        const QString path = dir.filePath(QStringLiteral("deleted.txt"));
        QVERIFY(!facts.lookup(path));
        QSignalSpy loaded(&facts, &FileFactsCache::loaded);
        facts.load(path, nullptr, [](const FileFacts &) {});
        facts.load(path, nullptr, [](const FileFacts &) {});
        QVERIFY(facts.isLoading(path));
        QVERIFY(loaded.wait(10000));
        QCOMPARE(loaded.size(), 1);
        QVERIFY(facts.lookup(path));
        QVERIFY(!facts.lookup(path)->exists);
    }
};

MIRVANE_TEST_MAIN(ThumbnailCacheTest)
#include "ThumbnailCacheTest.moc"
