// History store figures at a realistic 5,000 clips, each beside a baseline
// measured in the same run; the ratios are printed at the end.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace mirvane;
using namespace mirvane::bench;

namespace {

// Built on the first call and kept until the process exits, so the benchmarks share one generated
// history and one directory. Several of them write files there, so its items and bytes must stay
// unchanged for the figures to be comparable.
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

// The floor for a load: the file's bytes turned into a JSON tree, without building a single clip
// from it.
void BM_LoadBaseline_ReadAndParse(benchmark::State &state)
{
    const QString path = fixture().persistence.historyFilePath();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(readAll(path));
        // Marks the parsed tree as used, so the optimizer cannot drop work whose result nobody
        // reads.
        benchmark::DoNotOptimize(document);
    }
}

void BM_Load(benchmark::State &state)
{
    for (auto _ : state) {
        HistoryPersistence::LoadResult result = fixture().persistence.load();
        // A load that dropped clips would look fast, so a wrong count turns the run into an error
        // instead of a figure.
        if (result.items.size() != kClips)
            state.SkipWithError("load lost clips");
        benchmark::DoNotOptimize(result);
    }
}

// Without a sync the bytes need only reach the kernel's cache, so this baseline leaves out the
// wait for the disk.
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
        // QFile buffers writes itself and fsync covers only what the kernel already holds, so the
        // buffer has to be handed over first.
        file.flush();
        ::fsync(file.handle());
        file.close();
    }
}

// A whole save as one figure: the clips encoded afresh in each pass, then written over the
// fixture's own history file. The encode-only and atomic-write benchmarks measure the two halves
// separately.
void BM_Save_EncodeAndAtomicWrite(benchmark::State &state)
{
    for (auto _ : state) {
        const std::optional<QByteArray> bytes = HistoryPersistence::encode(fixture().items);
        fixture().persistence.write(*bytes);
    }
}

// The same bytes through the history's own atomic write (temporary file,
// sync, rename): what any save must cost at least.
void BM_SaveBaseline_AtomicWrite(benchmark::State &state)
{
    for (auto _ : state)
        fixture().persistence.write(fixture().bytes);
}

// A save timer fired by hand, so a benchmark can time the main thread's
// part of a save (writeNow) apart from the writer's.
class HandTimer final : public OneShotTimer {
public:
    // The delay is ignored: starting only marks the timer active, and the callback waits until a
    // benchmark calls fire().
    void start(double) override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    void fire()
    {
        // Cleared before the callback, so the callback sees an idle timer, and a start() made from
        // inside it is not wiped out afterwards.
        m_active = false;
        onTimeout();
    }

private:
    bool m_active = false;
};

// A store of `clips` clips of the benchmark history whose saves are timed by
// hand; its journal is started, as after the first save of a run.
struct SavingStore {
    // Declared before the store because members are destroyed in reverse order: the store goes
    // first, while its directory still exists.
    QTemporaryDir dir;
    // Owned by the store once open() has run; null before that, and valid only as long as the
    // store lives.
    HandTimer *timer = nullptr;
    std::unique_ptr<HistoryStore> store;
    // Numbers the added texts so that no two are equal; an equal text would count as a repeat and
    // add no clip.
    int n = 0;

    explicit SavingStore(int clips = kClips)
    {
        writeFile(clips);
        open();
    }
    // The history file alone, for a store opened later.
    struct FileOnly {};
    // Leaves the store and the timer null, so open() must come before addOne() or save().
    explicit SavingStore(FileOnly) { writeFile(kClips); }

    void writeFile(int clips)
    {
        // The full history reuses the bytes already encoded. A smaller one, such as 500 clips, is
        // encoded from the first 500 items.
        HistoryPersistence(dir.path())
            .write(clips == kClips ? fixture().bytes
                                   : HistoryPersistence::encode(fixture().items.mid(0, clips)).value());
    }
    // Loads the history, adds a clip and saves.
    void open()
    {
        // The raw pointer is taken before the move below, after which the store owns the timer and
        // this is the only way left to fire it.
        auto hand = std::make_unique<HandTimer>();
        timer = hand.get();
        // The limit of a million is far above the clip counts used here, so no save includes the
        // cost of trimming.
        store = std::make_unique<HistoryStore>(HistoryPersistence(dir.path()), [] { return 1'000'000; },
                                               SystemClock::instance(), std::move(hand));
        // The run's first save is made here, so the timed loops that build their store beforehand
        // measure the later saves.
        addOne();
        save();
    }
    void addOne()
    {
        store->addText(QStringLiteral("a fresh copy %1").arg(++n),
                       CopySource{QStringLiteral("Editor"), std::nullopt, std::nullopt});
    }
    // What the save timer does, until the writer is done.
    void save()
    {
        // The callback runs on the calling thread and the file is written elsewhere; without the
        // wait, a timing would end before the clip is on disk.
        timer->fire();
        store->waitForWrites();
    }
};

// A save after one new clip, start to file on disk, at 5,000 clips and at 500.
void BM_Save_OneNewClip_Total(benchmark::State &state)
{
    // The argument is the number of clips the history starts with. The store is opened once per
    // run, outside the timed loop, and grows by one clip per pass.
    SavingStore s(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        s.addOne();
        state.ResumeTiming();
        s.save();
    }
}

// What any save of one new clip must cost at least: its line appended to a
// file and synced.
void BM_SaveBaseline_AppendLineAndSync(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("lines")));
    file.open(QIODevice::WriteOnly | QIODevice::Append);
    // A real clip is the template and only its text changes, so the line carries the other fields
    // of a stored clip as well.
    ClipItem item = fixture().items.constLast();
    int n = 0;
    for (auto _ : state) {
        item.text = QStringLiteral("a fresh copy %1").arg(++n);
        // A fresh array in each pass, because the record is appended to it; a reused one would
        // write the earlier lines again.
        QByteArray line;
        HistoryPersistence::appendJournalRecord(line, item);
        file.write(line);
        file.flush();
        ::fdatasync(file.handle());
    }
}

// The main thread's part of that save: what the save timer's callback costs.
void BM_Save_OneNewClip_MainThread(benchmark::State &state)
{
    SavingStore s;
    for (auto _ : state) {
        state.PauseTiming();
        s.addOne();
        state.ResumeTiming();
        s.timer->fire();
        state.PauseTiming();
        // The writer finishes outside the timing, so its work is left out and the next pass does
        // not start while it is still busy.
        s.store->waitForWrites();
        state.ResumeTiming();
    }
}

void BM_Save_EncodeOnly(benchmark::State &state)
{
    for (auto _ : state) {
        std::optional<QByteArray> bytes = HistoryPersistence::encode(fixture().items);
        benchmark::DoNotOptimize(bytes);
    }
}

// Building the numbered text and converting it to UTF-8 are timed too, as the add benchmarks also
// build such a text in each pass.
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
        // The id can be read without a check because the numbered text is new, so the add returned
        // a clip.
        store->deleteItem(added->id);
        state.ResumeTiming();
    }
}

void BM_AddText_New_AtLimit(benchmark::State &state)
{
    // A full history: every add also drops the oldest unpinned clip.
    auto store = fixture().store(kClips - 200);
    // The store's limit is 200 below the clip count, 4,800 for 5,000 clips. Trimming is part of
    // the timed add, so nothing is deleted by hand between passes.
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
    // The texts are copied out before the loop, so the choice does not depend on what the adds do
    // to the store's list. Texts of 200 characters or more are left out, which keeps the hashing
    // cost small and even.
    QStringList texts;
    for (const ClipItem &item : store->items()) {
        if (item.kind == ClipItem::Kind::text && item.text->size() < 200)
            texts.append(*item.text);
    }
    const CopySource source{QStringLiteral("Editor"), std::nullopt, std::nullopt};
    // The fixed seed gives the same sequence of picks in each run.
    std::mt19937 rng(7);
    for (auto _ : state) {
        auto added = store->addText(texts.at(qsizetype(rng() % texts.size())), source);
        // A repeat must come back empty; a returned clip means the store took a known text for a
        // new one.
        if (added)
            state.SkipWithError("a repeat was added");
    }
}

// The plain form of the limit: a stable sort of the clips by date.
void BM_LimitBaseline_StableSortByDate(benchmark::State &state)
{
    for (auto _ : state) {
        // Pointers are sorted rather than clips, so no clip is copied. They stay valid because the
        // fixture's list is not changed meanwhile.
        QList<const ClipItem *> unpinned;
        for (const ClipItem &item : fixture().items) {
            if (!item.isPinned)
                unpinned.append(&item);
        }
        // Newest first; clips with the same date keep their order in the list.
        std::stable_sort(unpinned.begin(), unpinned.end(),
                         [](const ClipItem *a, const ClipItem *b) { return a->createdAt > b->createdAt; });
        benchmark::DoNotOptimize(unpinned);
    }
}

void BM_ApplyLimit_5000To500(benchmark::State &state)
{
    // The store reads the limit through a reference to this variable, so it is declared outside
    // the loop and outlives each store.
    int limit = 1'000'000;
    bool keptTheLimit = true;
    for (auto _ : state) {
        state.PauseTiming();
        // Back to a million before the store opens, so nothing is cut while loading. It falls to
        // 500 just before the timing resumes, which leaves the whole cut to applyLimit().
        limit = 1'000'000;
        auto store = std::make_unique<HistoryStore>(fixture().persistence, [&limit] { return limit; },
                                                    SystemClock::instance(), std::make_unique<IdleTimer>());
        limit = 500;
        state.ResumeTiming();
        store->applyLimit();
        state.PauseTiming();
        // Pinned clips do not count towards the limit, so exactly 500 unpinned ones must remain,
        // however many are pinned.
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
// These options become part of the reported name: process CPU time adds "/process_time" and a
// fixed count adds "/iterations:200". main() looks results up by the full name, so a change here
// needs the same change there.
BENCHMARK(BM_Save_EncodeAndAtomicWrite)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_EncodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseline_AtomicWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseline_AppendLineAndSync)->Iterations(200)->Unit(benchmark::kMillisecond);
// With 200 passes fixed, the small history grows from 501 clips to 701 and the large one from
// 5,001 to 5,201, so the two sizes stay well apart.
BENCHMARK(BM_Save_OneNewClip_Total)
    ->Arg(500)
    ->Arg(kClips)
    ->Iterations(200)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_OneNewClip_MainThread)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashBaseline_Sha256OfText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddText_New_BelowLimit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddText_New_AtLimit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddText_Repeat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LimitBaseline_StableSortByDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyLimit_5000To500)->Unit(benchmark::kMillisecond)->Iterations(30);

// Resident memory a loaded 5,000-clip history adds, each figure in a child
// process of its own, as a program opens its history once: after the load,
// and after a new copy and the first save.
long long residentKilobytesAddedInChild(const std::function<void()> &prepare, const std::function<void()> &measured)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    // The child starts with a copy of the parent's memory, fixture included. That is in both of
    // its readings, so the subtraction removes it.
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        prepare();
        // What the first copy costs any running program whatever its
        // history holds (the content detectors' compiled patterns) is
        // paid before the baseline reading: the figures are the clips'.
        HistoryStore::textFacts(QStringLiteral("warm-up copy https://example.com +1 555 0100"), std::nullopt);
        // Returns freed heap pages to the system first. Otherwise the measured step could fill
        // them again without the resident size growing, and the figure would come out too small.
        malloc_trim(0);
        const long long empty = statusKilobytes("VmRSS:");
        measured();
        const QByteArray line = QByteArray::number(statusKilobytes("VmRSS:") - empty) + '\n';
        (void)!write(pipeFds[1], line.constData(), size_t(line.size()));
        // Leaves without running destructors or exit handlers, so the child neither tears down the
        // fixture it shares with the parent nor prints the parent's buffered output a second time.
        _exit(0);
    }
    // The parent's copy of the write end must be closed before reading, or the read would wait
    // forever if the child ended without writing.
    close(pipeFds[1]);
    char buffer[64] = {};
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer - 1);
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    // An empty answer is not a number, so a child that died early or a failed fork ends as -1.
    bool ok = false;
    const long long added = QByteArray(buffer, got > 0 ? got : 0).trimmed().toLongLong(&ok);
    return ok ? added : -1;
}

void printLoadedMemory()
{
    // The yardstick for the "x the text" figures: UTF-8 bytes of the clips' texts, notes, link
    // titles and source addresses, with absent fields counting as zero.
    qsizetype textBytes = 0;
    for (const ClipItem &item : fixture().items) {
        textBytes += item.text.toUtf8().size();
        for (const auto *field : {&item.note, &item.linkTitle, &item.sourceURL})
            textBytes += field->has_value() ? (*field)->toUtf8().size() : 0;
    }
    // Declared outside the lambda so the loaded store is still alive when the child takes its
    // second reading. In the parent it stays null, since only the child's copy is assigned.
    std::unique_ptr<HistoryStore> loadedStore;
    const long long loadedKilobytes = residentKilobytesAddedInChild(
        [] {}, [&] { loadedStore = fixture().store(1'000'000); });
    std::unique_ptr<SavingStore> savingStore;
    // The history file is written in the prepare step, before the first reading, so the measured
    // part is opening the store, adding one clip and saving it.
    const long long savedKilobytes = residentKilobytesAddedInChild(
        [&] { savingStore = std::make_unique<SavingStore>(SavingStore::FileOnly{}); },
        [&] { savingStore->open(); });
    if (loadedKilobytes < 0 || savedKilobytes < 0)
        return;
    // The readings are in kilobytes: 8,192 kB becomes 8.0 MB, or about 1,678 bytes a clip at 5,000
    // clips.
    const double loaded = double(loadedKilobytes) * 1024.0;
    const double added = double(savedKilobytes) * 1024.0;
    std::printf("\nMemory of %d loaded clips (%.1f MB of text in UTF-8)\n", kClips, double(textBytes) / 1048576.0);
    std::printf("%-44s %8.1f MB, %5.2fx the text, %5.0f bytes a clip  (goal <= 8 MB)\n", "resident memory added by the load",
                loaded / 1048576.0, loaded / double(textBytes), loaded / kClips);
    std::printf("%-44s %8.1f MB, %5.2fx the text, %5.0f bytes a clip  (goal <= 8 MB)\n", "... and after saves",
                added / 1048576.0, added / double(textBytes), added / kClips);
}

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
    // A command-line filter can leave benchmarks out, and at() throws on a missing name, so both
    // are checked first.
    if (reporter.cpuNanoseconds.count("BM_Load") && reporter.cpuNanoseconds.count("BM_LoadBaseline_ReadAndParse"))
        std::printf("%-44s %8.2fx  (goal <= 1.5x; a shared machine's waits left out)\n", "... the same in CPU time",
                    reporter.cpuNanoseconds.at("BM_Load") / reporter.cpuNanoseconds.at("BM_LoadBaseline_ReadAndParse"));
    ratio("whole save (encode + atomic write) / plain write", "BM_Save_EncodeAndAtomicWrite/process_time",
          "BM_SaveBaseline_PlainWrite", "<= 2x");
    ratio("whole save (encode + atomic write) / write + fsync", "BM_Save_EncodeAndAtomicWrite/process_time",
          "BM_SaveBaseline_PlainWriteAndSync", "<= 2x");
    ratio("encode alone / plain write", "BM_Save_EncodeOnly", "BM_SaveBaseline_PlainWrite", "-");
    // Kept as named strings because the calls below take c_str(), which is valid only while the
    // string lives.
    const std::string oneAt5000 =
        "BM_Save_OneNewClip_Total/" + std::to_string(kClips) + "/iterations:200/process_time";
    const std::string oneAt500 = "BM_Save_OneNewClip_Total/500/iterations:200/process_time";
    const char *const wholeSave = "BM_Save_EncodeAndAtomicWrite/process_time";
    ratio("save after one new clip, 5,000 / 500 clips", oneAt5000.c_str(), oneAt500.c_str(), "<= 1.2x");
    ratio("save after one new clip / append + sync", oneAt5000.c_str(),
          "BM_SaveBaseline_AppendLineAndSync/iterations:200", "<= 1.5x");
    ratio("the old save (whole file) / save after one", wholeSave, oneAt5000.c_str(), "-");
    {
        // CPU, every thread of the process: what a copy costs the machine.
        const auto &cpu = reporter.cpuNanoseconds;
        const auto one = cpu.find(oneAt5000);
        const auto oneSmall = cpu.find(oneAt500);
        const auto whole = cpu.find(wholeSave);
        if (one != cpu.end() && oneSmall != cpu.end() && whole != cpu.end()) {
            std::printf("%-44s %8.1f us CPU, %5.2fx at 500 clips (goal <= 1.2x)\n", "save after one new clip",
                        one->second / 1000.0, one->second / oneSmall->second);
            std::printf("%-44s %8.1f us CPU, %5.1fx the save after one\n", "the old save (whole file)",
                        whole->second / 1000.0, whole->second / one->second);
        }
    }
    ratio("full encode + atomic write / atomic write", wholeSave, "BM_SaveBaseline_AtomicWrite", "-");
    micro("save after one new clip", oneAt5000.c_str(), "-");
    {
        // The journal is folded into the file (one whole write) once it
        // holds a quarter of the file: that write shared by the saves before.
        const auto whole = reporter.nanoseconds.find(wholeSave);
        const double fileBytes = double(fixture().bytes.size());
        // The threshold is never below 256 KB. A 2,000,000-byte file folds at 500,000 bytes; for a
        // 1,000,000-byte file a quarter is 250,000, so the floor of 262,144 applies. With 400-byte
        // clips and the first file, each save bears 400/500,000 of a whole write: 16 us if that
        // write takes 20 ms.
        const double foldAt = std::max(256.0 * 1024, fileBytes / 4);
        if (whole != reporter.nanoseconds.end())
            std::printf("%-44s %8.1f us (a %.0f-byte clip; goal: far below the save)\n",
                        "... whole writes shared per save", whole->second / 1000.0 * (fileBytes / kClips) / foldAt,
                        fileBytes / kClips);
    }
    micro("save after one new clip, main thread", "BM_Save_OneNewClip_MainThread/iterations:200", "< 1000 us");
    ratio("addText new / one SHA-256", "BM_AddText_New_BelowLimit", "BM_HashBaseline_Sha256OfText", "-");
    micro("addText new, below the limit", "BM_AddText_New_BelowLimit", "well under 100 us");
    micro("addText new, trimming one at the limit", "BM_AddText_New_AtLimit", "well under 100 us");
    micro("addText repeat", "BM_AddText_Repeat", "well under 100 us");
    ratio("applyLimit 5000 -> 500 / stable sort by date", "BM_ApplyLimit_5000To500/iterations:30",
          "BM_LimitBaseline_StableSortByDate", "-");
    micro("applyLimit 5000 -> 500 (with file removal)", "BM_ApplyLimit_5000To500/iterations:30", "-");
    printLoadedMemory();
    benchmark::Shutdown();
    return 0;
}
