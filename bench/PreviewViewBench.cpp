// Painting clip cards and decoding thumbnails.
//
// Cards: the 5,000 clips of the benchmark history (texts, links with and
// without page pictures, images, files), each painted as a grid card (glass
// card + preview) with every picture already in the thumbnail cache, against
// filling the same card rects with a plain colour.
//
// Thumbnails: a 4000 × 3000 JPEG decoded at 300 px (what the cache does)
// against decoding it whole.

#include "BenchSupport.h"

#include "Views/Panel/ClipPreview.h"
#include "Views/Shared/FileInfo.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Theme.h"
#include "Views/Shared/ThumbnailCache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>

using namespace mirvane;
using namespace mirvane::bench;

namespace {

// Both the cards and the plain fill are painted at this size and at the origin, so the canvases
// are one card large and the ratio compares equal areas.
constexpr QSize kCard(280, 190);

// Members are built in the order they are declared: the store comes from the history and the clips
// from the store, and all of them, with both caches, exist before the constructor body uses them.
struct CardFixture {
    HistoryFixture history;
    std::unique_ptr<HistoryStore> store = history.store(kClips);
    QList<ClipItem> clips = store->items();
    // Room for every card picture of the history (about 350 at 600 px).
    ThumbnailCache thumbs { 512LL * 1024 * 1024 };
    FileFactsCache facts;

    CardFixture()
    {
        // Real pictures behind every image clip and page snapshot.
        QImage picture(1200, 800, QImage::Format_RGB32);
        QPainter p(&picture);
        QLinearGradient g(0, 0, 1200, 800);
        g.setColorAt(0, QColor(0x8B5CF6));
        g.setColorAt(1, QColor(0x22D3EE));
        p.fillRect(picture.rect(), g);
        p.end();
        // Loads asked for and not yet reported. It is raised before each load call, so a callback
        // that runs at once still leaves the count right.
        int pending = 0;
        for (const ClipItem &item : clips) {
            for (const std::optional<QUrl> &url : { store->imageURL(item), store->linkImageURL(item) }) {
                if (!url)
                    continue;
                // Saving does not create missing folders, so the picture's folder has to exist
                // first.
                QDir().mkpath(QFileInfo(url->toLocalFile()).path());
                picture.save(url->toLocalFile(), item.kind == ClipItem::Kind::image ? "PNG" : "JPEG");
                ++pending;
                thumbs.load(
                    url->toLocalFile(), ThumbSize::cardMedia, nullptr, [&](const QImage &) { --pending; });
            }
            for (const QUrl &file : item.fileURLs()) {
                ++pending;
                facts.load(file.toLocalFile(), nullptr, [&](const FileFacts &) { --pending; });
            }
        }
        QElapsedTimer waited;
        waited.start();
        // Turns the event loop so that results delivered through it can arrive. It ends when the
        // last load has reported, or after 120 s at the latest.
        while (pending > 0 && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::fprintf(stderr, "thumbnails cached: %d (%lld bytes)\n", thumbs.cachedCount(),
            static_cast<long long>(thumbs.cachedBytes()));
    }

    // The context holds plain pointers into this fixture and must not outlive it. The casts are
    // needed because the method is const while the context takes caches it may change.
    PreviewContext context() const
    {
        PreviewContext c;
        c.store = store.get();
        // A constant instead of the clock, so whatever is painted from the time is the same in
        // every run.
        c.now = 700'000'000;
        c.thumbnails = const_cast<ThumbnailCache *>(&thumbs);
        c.files = const_cast<FileFactsCache *>(&facts);
        return c;
    }
};

// Built at the first call and then shared by the benchmarks. They call it before their timed
// loops, so writing the pictures and filling the caches is not measured.
CardFixture &cards()
{
    static CardFixture fixture;
    return fixture;
}

void plainFill(benchmark::State &state)
{
    QImage canvas(kCard, QImage::Format_ARGB32_Premultiplied);
    const int count = int(cards().clips.size());
    for (auto _ : state) {
        QPainter p(&canvas);
        // The alpha runs from 255 down to 248 and starts again: i = 0 gives 255, i = 7 gives 248,
        // i = 8 gives 255. Seven fills in eight therefore have to blend.
        for (int i = 0; i < count; ++i)
            p.fillRect(QRect(QPoint(0, 0), kCard), QColor(20, 16, 40, 255 - (i & 7)));
        p.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Which parts to paint: 1 the card chrome, 2 the preview, 3 both.
void paintCards(benchmark::State &state)
{
    const int parts = int(state.range(0));
    CardFixture &f = cards();
    QImage canvas(kCard, QImage::Format_ARGB32_Premultiplied);
    const PreviewContext context = f.context();
    // The card is inset by 4 on each side: 272 x 182 at (4, 4). The preview rect taken from it
    // below is 248 x 130 at (16, 16).
    const QRectF card = QRectF(QPointF(0, 0), kCard).adjusted(4, 4, -4, -4);
    // A repaint: every card has been painted once (text laid out, chrome drawn).
    bool warm = false;
    for (auto _ : state) {
        // This runs inside the loop because timing can be paused only there. The flag is local, so
        // each call of the function warms up again in its first iteration.
        if (!warm) {
            state.PauseTiming();
            QPainter w(&canvas);
            for (const ClipItem &item : f.clips)
                paintClipPreview(w, card.adjusted(12, 12, -12, -40), item, context);
            w.end();
            warm = true;
            state.ResumeTiming();
        }
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        for (const ClipItem &item : f.clips) {
            // The opaque fill hides the card before, so each card blends over the same background.
            // Its cost is part of all three variants, so chrome only plus preview only counts it
            // twice.
            p.fillRect(QRect(QPoint(0, 0), kCard), QColor(12, 10, 24));
            if (parts & 1)
                paintGlassCard(
                    p, card, Theme::tint(item.effectiveCategory()), 16, CardLook::of(false, false));
            if (parts & 2)
                paintClipPreview(p, card.adjusted(12, 12, -12, -40), item, context);
        }
        p.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetItemsProcessed(state.iterations() * f.clips.size());
}

// The folder is declared before the path, whose initialiser uses it. It also owns the photo: the
// file goes when the fixture is destroyed.
struct JpegFixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("photo.jpg"));
    JpegFixture()
    {
        // A photo-like picture: gradients and noise, which compress like a camera's.
        QImage image(4000, 3000, QImage::Format_RGB32);
        // A fixed seed gives the same noise, and so the same picture to decode, in every run.
        std::mt19937 rng(3);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int n = int(rng() % 24);
                // The mask wraps values past 255: at x = 3999 the red gradient is 249, and with
                // noise 23 the sum 272 becomes 16.
                line[x] = qRgb((x / 16 + n) & 255, (y / 12 + n) & 255, ((x + y) / 28 + n) & 255);
            }
        }
        image.save(path, "JPEG", 88);
        std::fprintf(stderr, "photo.jpg: %lld bytes\n", static_cast<long long>(QFileInfo(path).size()));
    }
};

JpegFixture &jpeg()
{
    static JpegFixture fixture;
    return fixture;
}

void fullDecode(benchmark::State &state)
{
    const QString path = jpeg().path;
    for (auto _ : state) {
        // A new reader for each pass, so opening the file and reading its header are timed along
        // with the decoding.
        QImageReader reader(path);
        reader.setAutoTransform(true);
        QImage image = reader.read();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void thumbnailDecode(benchmark::State &state)
{
    const QString path = jpeg().path;
    for (auto _ : state) {
        QImage image = ThumbnailCache::downsample(path, 300);
        // A null image has width 0, so a failed decode ends the benchmark with an error too,
        // instead of passing for a very fast one.
        if (image.width() != 300)
            state.SkipWithError("thumbnail is not 300 px wide");
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_Baseline_PlainFill_5000", plainFill)->Unit(benchmark::kMillisecond);
    // The argument becomes part of the reported name, here BM_CardPreviews_5000/3, and the lookups
    // after the run must spell it that way.
    benchmark::RegisterBenchmark("BM_CardPreviews_5000", paintCards)->Arg(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CardChromeOnly_5000", paintCards)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PreviewOnly_5000", paintCards)->Arg(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Baseline_FullDecode_4000x3000", fullDecode)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ThumbnailDecode_300", thumbnailDecode)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nCards (%d clips, %dx%d each; one 60 Hz frame: 16,667 us)\n", kClips, kCard.width(),
        kCard.height());
    printRatio(reporter, "card previews / plain fill", "BM_CardPreviews_5000/3", "BM_Baseline_PlainFill_5000",
        "report");
    const auto painted = reporter.nanoseconds.find("BM_CardPreviews_5000/3");
    // A benchmark filter on the command line can leave this one out; the per-card lines are then
    // skipped.
    if (painted != reporter.nanoseconds.end()) {
        // Nanoseconds for a whole pass to microseconds per card: 250 ms over 5,000 clips is 50 us,
        // or about 333 cards a frame. The goal of 40 cards allows about 416 us each.
        const double perCard = painted->second / kClips / 1000.0;
        std::printf("%-44s %8.1f us (goal: a grid of 40 cards under 16,667 us)\n", "per card", perCard);
        std::printf("%-44s %8.0f\n", "cards per 60 Hz frame", 16667.0 / perCard);
    }
    std::printf("\nThumbnail of a 4000x3000 JPEG\n");
    printRatio(reporter, "decode at 300 px / full decode", "BM_ThumbnailDecode_300",
        "BM_Baseline_FullDecode_4000x3000", "< 0.5x");
    benchmark::Shutdown();
    return 0;
}
