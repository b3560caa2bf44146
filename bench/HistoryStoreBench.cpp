// History store figures at a realistic 5,000 clips, each beside a baseline
// measured in the same run; the ratios are printed at the end.
#include "Services/HistoryPersistence.h"
#include "Services/HistoryStore.h"
#include "Support/Uuid.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <random>
#include <string>

using namespace mirvane;

namespace {

constexpr int kClips = 5000;

// A timer that never fires, and never reports a pending save, so no store
// writes the shared fixture file: the benchmarks measure the store itself.
class IdleTimer final : public OneShotTimer {
public:
    void start(double) override {}
    void stop() override {}
    bool isActive() const override { return false; }
};

const char *const kWords[] = {"the", "copy", "build", "server", "déjà", "naïve", "release", "merge",
                              "function", "return", "user", "page", "config", "テスト", "value", "error"};

QString words(std::mt19937 &rng, qsizetype bytes)
{
    std::uniform_int_distribution<int> pick(0, int(std::size(kWords)) - 1);
    QString text;
    text.reserve(bytes + 16);
    qsizetype written = 0;
    while (written < bytes) {
        if (!text.isEmpty()) {
            text.append(rng() % 11 == 0 ? u'\n' : u' ');
            ++written;
        }
        const char *word = kWords[pick(rng)];
        text.append(QString::fromUtf8(word));
        written += qsizetype(std::strlen(word));
    }
    return text;
}

// Sizes like a real clipboard: most copies are a word or a line (median
// about 20 bytes), some are paragraphs or code, a few are whole files.
qsizetype textSize(std::mt19937 &rng, int index)
{
    if (index % 1000 == 500)
        return 100'000 + qsizetype(rng() % 500'000);
    const double r = std::uniform_real_distribution<double>(0, 1)(rng);
    if (r < 0.6)
        return 5 + qsizetype(rng() % 36);
    if (r < 0.9)
        return 40 + qsizetype(rng() % 460);
    return 500 + qsizetype(rng() % 4500);
}

QList<ClipItem> realisticHistory(int count)
{
    std::mt19937 rng(20240611);
    QList<ClipItem> items;
    items.reserve(count);
    Timestamp t = 700'000'000.0;
    for (int i = 0; i < count; ++i) {
        t += 1.0 + (rng() % 100000) / 1000.0;
        ClipItem item;
        item.id = uuid::create();
        item.createdAt = t;
        item.sourceApp = QStringLiteral("Editor");
        item.sourceBundleID = QStringLiteral("org.example.editor");
        const unsigned roll = rng() % 100;
        if (roll < 2) {
            item.kind = ClipItem::Kind::image;
            item.imageFileName = HistoryPersistence::imageFileName(item.id);
            item.category = ClipCategory::image;
            item.contentHash = HistoryStore::hash(QByteArray::number(i) + "png");
        } else if (roll < 3) {
            item.kind = ClipItem::Kind::file;
            item.filePaths = QStringList{QStringLiteral("/home/user/Documents/report-%1.pdf").arg(i)};
            item.text = QStringLiteral("report-%1.pdf").arg(i);
            item.category = ClipCategory::file;
            item.contentHash = HistoryStore::hash(("files\n" + item.filePaths->at(0)).toUtf8());
        } else {
            item.kind = ClipItem::Kind::text;
            if (roll < 13) {
                item.text = QStringLiteral("https://www.example.com/articles/%1/some-title?ref=feed").arg(i);
                item.category = ClipCategory::link;
                item.sourceURL = QStringLiteral("https://news.example.org/front/page");
                if (rng() % 2) {
                    item.linkTitle = words(rng, 40);
                    item.linkStatus = LinkStatus::ready;
                    item.linkImageFileName = HistoryPersistence::pageSnapshotFileName(item.id);
                }
            } else {
                item.text = words(rng, textSize(rng, i)) + QString::number(i);
                item.category = ClipCategory::text;
            }
            item.contentHash = HistoryStore::hash(item.text->toUtf8());
        }
        if (rng() % 100 < 3)
            item.isPinned = true;
        if (rng() % 100 < 10)
            item.tags = QStringList{QStringLiteral("work"), QStringLiteral("tag-%1").arg(rng() % 20)};
        if (rng() % 100 < 5)
            item.note = words(rng, 30);
        items.append(item);
    }
    return items;
}

struct Fixture {
    QTemporaryDir dir;
    HistoryPersistence persistence{dir.path()};
    QList<ClipItem> items = realisticHistory(kClips);
    QByteArray bytes = HistoryPersistence::encode(items).value();

    Fixture()
    {
        persistence.write(bytes);
        const double meanText = double(bytes.size()) / kClips;
        std::fprintf(stderr, "history.json: %lld bytes for %d clips (%.0f bytes per record)\n",
                     static_cast<long long>(bytes.size()), kClips, meanText);
    }

    std::unique_ptr<HistoryStore> store(int limit) const
    {
        return std::make_unique<HistoryStore>(persistence, [limit] { return limit; }, SystemClock::instance(),
                                              std::make_unique<IdleTimer>());
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void BM_LoadBaseline_ReadAndParse(benchmark::State &state)
{
    const QString path = fixture().persistence.historyFilePath();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(readAll(path));
        benchmark::DoNotOptimize(document);
    }
}

void BM_Load(benchmark::State &state)
{
    for (auto _ : state) {
        HistoryPersistence::LoadResult result = fixture().persistence.load();
        if (result.items.size() != kClips)
            state.SkipWithError("load lost clips");
        benchmark::DoNotOptimize(result);
    }
}

void BM_SaveBaseline_PlainWrite(benchmark::State &state)
{
    const QString path = fixture().dir.filePath(QStringLiteral("plain.json"));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(fixture().bytes);
        file.close();
    }
}

void BM_SaveBaseline_PlainWriteAndSync(benchmark::State &state)
{
    const QString path = fixture().dir.filePath(QStringLiteral("plain.json"));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(fixture().bytes);
        file.flush();
        ::fsync(file.handle());
        file.close();
    }
}

void BM_Save_EncodeAndAtomicWrite(benchmark::State &state)
{
    for (auto _ : state) {
        const std::optional<QByteArray> bytes = HistoryPersistence::encode(fixture().items);
        fixture().persistence.write(*bytes);
    }
}

void BM_Save_EncodeOnly(benchmark::State &state)
{
    for (auto _ : state) {
        std::optional<QByteArray> bytes = HistoryPersistence::encode(fixture().items);
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_HashBaseline_Sha256OfText(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryStore::hash(QStringLiteral("a fresh copy %1").arg(++n).toUtf8()));
}

void BM_AddText_New_BelowLimit(benchmark::State &state)
{
    // Each added clip is deleted again outside the timing, so every add
    // meets the same 5,000 clips.
    auto store = fixture().store(1'000'000);
    const CopySource source{QStringLiteral("Editor"), std::nullopt, std::nullopt};
    int n = 0;
    for (auto _ : state) {
        auto added = store->addText(QStringLiteral("a fresh copy %1").arg(++n), source);
        state.PauseTiming();
        store->deleteItem(added->id);
        state.ResumeTiming();
    }
}

void BM_AddText_New_AtLimit(benchmark::State &state)
{
    // A full history: every add also drops the oldest unpinned clip.
    auto store = fixture().store(kClips - 200);
    const CopySource source{QStringLiteral("Editor"), std::nullopt, std::nullopt};
    int n = 0;
    for (auto _ : state) {
        auto added = store->addText(QStringLiteral("a fresh copy %1").arg(++n), source);
        benchmark::DoNotOptimize(added);
    }
}

void BM_AddText_Repeat(benchmark::State &state)
{
    auto store = fixture().store(1'000'000);
    QStringList texts;
    for (const ClipItem &item : store->items()) {
        if (item.kind == ClipItem::Kind::text && item.text->size() < 200)
            texts.append(*item.text);
    }
    const CopySource source{QStringLiteral("Editor"), std::nullopt, std::nullopt};
    std::mt19937 rng(7);
    for (auto _ : state) {
        auto added = store->addText(texts.at(qsizetype(rng() % texts.size())), source);
        if (added)
            state.SkipWithError("a repeat was added");
    }
}

// The plain form of the limit: a stable sort of the clips by date.
void BM_LimitBaseline_StableSortByDate(benchmark::State &state)
{
    for (auto _ : state) {
        QList<const ClipItem *> unpinned;
        for (const ClipItem &item : fixture().items) {
            if (!item.isPinned)
                unpinned.append(&item);
        }
        std::stable_sort(unpinned.begin(), unpinned.end(),
                         [](const ClipItem *a, const ClipItem *b) { return a->createdAt > b->createdAt; });
        benchmark::DoNotOptimize(unpinned);
    }
}

void BM_ApplyLimit_5000To500(benchmark::State &state)
{
    int limit = 1'000'000;
    bool keptTheLimit = true;
    for (auto _ : state) {
        state.PauseTiming();
        limit = 1'000'000;
        auto store = std::make_unique<HistoryStore>(fixture().persistence, [&limit] { return limit; },
                                                    SystemClock::instance(), std::make_unique<IdleTimer>());
        limit = 500;
        state.ResumeTiming();
        store->applyLimit();
        state.PauseTiming();
        const auto kept = std::count_if(store->items().cbegin(), store->items().cend(),
                                        [](const ClipItem &item) { return !item.isPinned; });
        keptTheLimit = keptTheLimit && kept == 500;
        store.reset();
        state.ResumeTiming();
    }
    if (!keptTheLimit)
        state.SkipWithError("the limit kept the wrong number of clips");
}

BENCHMARK(BM_LoadBaseline_ReadAndParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseline_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseline_PlainWriteAndSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_EncodeAndAtomicWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_EncodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashBaseline_Sha256OfText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddText_New_BelowLimit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddText_New_AtLimit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddText_Repeat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LimitBaseline_StableSortByDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyLimit_5000To500)->Unit(benchmark::kMillisecond)->Iterations(30);

// Keeps each benchmark's time per iteration (ns) for the ratio summary; with
// --benchmark_repetitions the median of the repetitions.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations <= 0)
                continue;
            const std::string name = run.run_name.str();
            const double perIteration = run.real_accumulated_time * 1e9 / double(run.iterations);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = perIteration;
            else if (run.run_type == Run::RT_Iteration)
                nanoseconds[name] = perIteration;
        }
        for (const auto &[name, value] : medians)
            nanoseconds[name] = value;
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto &t = reporter.nanoseconds;
    const auto ratio = [&](const char *what, const char *name, const char *baseline, const char *goal) {
        const auto a = t.find(name);
        const auto b = t.find(baseline);
        if (a == t.end() || b == t.end())
            return;
        std::printf("%-44s %8.2fx  (goal %s)\n", what, a->second / b->second, goal);
    };
    const auto micro = [&](const char *what, const char *name, const char *goal) {
        const auto a = t.find(name);
        if (a != t.end())
            std::printf("%-44s %8.1f us (goal %s)\n", what, a->second / 1000.0, goal);
    };
    std::printf("\nRatios at %d clips\n", kClips);
    ratio("load / (read + QJsonDocument parse)", "BM_Load", "BM_LoadBaseline_ReadAndParse", "<= 1.5x");
    ratio("save (encode + atomic write) / plain write", "BM_Save_EncodeAndAtomicWrite", "BM_SaveBaseline_PlainWrite",
          "<= 2x");
    ratio("save (encode + atomic write) / write + fsync", "BM_Save_EncodeAndAtomicWrite",
          "BM_SaveBaseline_PlainWriteAndSync", "<= 2x");
    ratio("encode alone / plain write", "BM_Save_EncodeOnly", "BM_SaveBaseline_PlainWrite", "-");
    ratio("addText new / one SHA-256", "BM_AddText_New_BelowLimit", "BM_HashBaseline_Sha256OfText", "-");
    micro("addText new, below the limit", "BM_AddText_New_BelowLimit", "well under 100 us");
    micro("addText new, trimming one at the limit", "BM_AddText_New_AtLimit", "well under 100 us");
    micro("addText repeat", "BM_AddText_Repeat", "well under 100 us");
    ratio("applyLimit 5000 -> 500 / stable sort by date", "BM_ApplyLimit_5000To500/iterations:30",
          "BM_LimitBaseline_StableSortByDate", "-");
    micro("applyLimit 5000 -> 500 (with file removal)", "BM_ApplyLimit_5000To500/iterations:30", "-");
    benchmark::Shutdown();
    return 0;
}
