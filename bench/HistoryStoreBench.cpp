// History store figures at a realistic 5,000 clips, each beside a baseline
// measured in the same run; the ratios are printed at the end.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace mirvane;
using namespace mirvane::bench;

namespace {

HistoryFixture &fixture()
{
    static HistoryFixture f;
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto ratio = [&](const char *what, const char *name, const char *baseline, const char *goal) {
        printRatio(reporter, what, name, baseline, goal);
    };
    const auto micro = [&](const char *what, const char *name, const char *goal) {
        printMicroseconds(reporter, what, name, goal);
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
