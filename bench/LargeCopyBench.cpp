// A 40 MB text copied: the main thread's share of recording it, and the
// peak memory of the whole capture, each against a bare copy of the same
// bytes measured in the same run.
//
// The capture's read job (off the main thread) decodes the text and works out
// its hash, category, secret kind and embedded links; the main thread then
// only stores the clip. Two texts: digits and commas (the worst case for
// classification) and prose.
#include "BenchSupport.h"

#include "Models/ContentClassifier.h"
#include "Models/LinkTools.h"
#include "Models/SecretDetector.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

using namespace mirvane;
using namespace mirvane::bench;

namespace {

constexpr qsizetype kBytes = 40 * 1024 * 1024;

QByteArray digitsAndCommas()
{
    QByteArray bytes;
    bytes.reserve(kBytes + 16);
    for (int i = 0; bytes.size() < kBytes; ++i)
        bytes.append(QByteArray::number(i % 1000)).append(',');
    return bytes;
}

QByteArray prose()
{
    std::mt19937 rng(40);
    return words(rng, kBytes).toUtf8().left(kBytes);
}

const QByteArray &input(int which)
{
    static const QByteArray digits = digitsAndCommas();
    static const QByteArray text = prose();
    return which == 0 ? digits : text;
}

// What the read job works out besides the text itself.
struct Worked {
    HistoryStore::TextFacts facts;
    std::optional<SecretKind> secret;
    QStringList links;
};

Worked workOut(const QString &text)
{
    Worked w;
    w.secret = secretdetector::detect(text);
    w.facts = HistoryStore::textFacts(text, std::nullopt);
    if (w.facts.category != ClipCategory::link)
        w.links = linktools::urls(text, 5);
    return w;
}

const CopySource kSource{QStringLiteral("Editor"), std::nullopt, std::nullopt};

void BM_Baseline_BareCopy(benchmark::State &state)
{
    const QString text = QString::fromUtf8(input(int(state.range(0))));
    for (auto _ : state) {
        QString copy(text.constData(), text.size());
        benchmark::DoNotOptimize(copy);
    }
}

void BM_MainThread_Record(benchmark::State &state)
{
    QTemporaryDir dir;
    HistoryStore store(HistoryPersistence(dir.path()), [] { return 500; }, SystemClock::instance(),
                       std::make_unique<IdleTimer>());
    const QString text = QString::fromUtf8(input(int(state.range(0))));
    const Worked worked = workOut(text);
    for (auto _ : state) {
        auto added = store.addText(text, kSource, std::nullopt, worked.secret, std::nullopt, worked.facts);
        for (const QString &link : worked.links)
            store.addText(link, kSource);
        state.PauseTiming();
        if (!added)
            state.SkipWithError("not recorded");
        else
            store.deleteItem(added->id);
        for (const ClipItem &item : QList<ClipItem>(store.items()))
            store.deleteItem(item.id);
        state.ResumeTiming();
    }
}

void BM_ReadJob_WorkOut(benchmark::State &state)
{
    const QString text = QString::fromUtf8(input(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(workOut(text));
}

// The read job's pieces one by one.
void BM_ReadJob_Piece(benchmark::State &state)
{
    const QString text = QString::fromUtf8(input(int(state.range(0))));
    for (auto _ : state) {
        switch (state.range(1)) {
        case 0:
            benchmark::DoNotOptimize(HistoryStore::hash(text.toUtf8()));
            break;
        case 1:
            benchmark::DoNotOptimize(contentclassifier::classify(text));
            break;
        case 2:
            benchmark::DoNotOptimize(secretdetector::detect(text));
            break;
        default:
            benchmark::DoNotOptimize(linktools::urls(text, 5));
        }
    }
}
BENCHMARK(BM_ReadJob_Piece)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Baseline_BareCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainThread_Record)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJob_WorkOut)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Peak memory added by `work`, in a child process whose high-water mark
// starts at its resident size.
template <typename Work>
double peakMegabytes(Work work)
{
    const pid_t pid = fork();
    if (pid == 0) {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
            _exit(255);
        reset.close();
        const long long before = statusKilobytes("VmRSS:");
        work();
        const long long peak = statusKilobytes("VmHWM:");
        // The added megabytes, rounded, as the exit status.
        _exit(int(std::min<long long>(254, (peak - before + 512) / 1024)));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? double(WEXITSTATUS(status)) : -1;
}

void printMemory(int which, const char *name)
{
    const QByteArray &bytes = input(which);
    const double bare = peakMegabytes([&] {
        QString text = QString::fromUtf8(bytes);
        benchmark::DoNotOptimize(text);
    });
    const double whole = peakMegabytes([&] {
        QTemporaryDir dir;
        HistoryStore store(HistoryPersistence(dir.path()), [] { return 500; });
        const QString text = QString::fromUtf8(bytes);
        const Worked worked = workOut(text);
        store.addText(text, kSource, std::nullopt, worked.secret, std::nullopt, worked.facts);
        store.flush(); // the save: encoded and written on the writer thread
    });
    const double megabytes = double(bytes.size()) / (1024.0 * 1024.0);
    std::printf("%-12s peak added: bare decode %6.0f MB, capture + record + save %6.0f MB: %5.2fx the bare copy, "
                "%5.2fx the text's %0.f MB\n",
                name, bare, whole, whole / std::max(1.0, bare), whole / megabytes, megabytes);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nA 40 MB copy (0: digits and commas, 1: prose)\n");
    for (const char *arg : {"0", "1"}) {
        const std::string a(arg);
        printRatio(reporter, ("main thread: record / bare copy, text " + a).c_str(), "BM_MainThread_Record/" + a,
                   "BM_Baseline_BareCopy/" + a, "bounded: far below 1x");
        printRatio(reporter, ("read job: hash, class, secret, links / bare copy, text " + a).c_str(),
                   "BM_ReadJob_WorkOut/" + a + "/iterations:3", "BM_Baseline_BareCopy/" + a, "off the main thread");
    }
    printMemory(0, "digits");
    printMemory(1, "prose");
    benchmark::Shutdown();
    return 0;
}
