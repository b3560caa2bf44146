// The sidebar's rows at 5,000 clips, as the panel rebuilds them after every
// change of the history: SidebarModel::entries() (a walk per category, per
// listed tag and per role) beside a single walk that counts the clips of one
// category, measured in the same run.
#include "BenchSupport.h"
#include "Views/Panel/SidebarModel.h"

#include <QCoreApplication>

#include <cstdio>

using namespace mirvane;
using namespace mirvane::bench;

namespace {

struct SidebarFixture {
    HistoryFixture history;
    std::unique_ptr<HistoryStore> store = history.store(kClips);
    SidebarModel model{{store.get(), [] { return 20; }, {}, {}, {}, nullptr}};
};

SidebarFixture &fixture()
{
    static SidebarFixture f;
    return f;
}

void oneWalk(benchmark::State &state)
{
    const HistoryStore &store = *fixture().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.count(ClipCategory::link));
}

void entries(benchmark::State &state)
{
    const SidebarModel &model = fixture().model;
    for (auto _ : state)
        benchmark::DoNotOptimize(model.entries());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_Baseline_OneCategoryWalk_5000", oneWalk)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SidebarEntries_5000", entries)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nSidebar rows (%d clips)\n", kClips);
    printRatio(reporter, "all rows / one category walk", "BM_SidebarEntries_5000", "BM_Baseline_OneCategoryWalk_5000",
               "report");
    printMicroseconds(reporter, "all rows", "BM_SidebarEntries_5000", "< 5,000 us");
    benchmark::Shutdown();
    return 0;
}
