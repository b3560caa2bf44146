// Secret detection of very large copies. Every rule runs on texts of up to
// 8,000 characters; beyond that only the search for a vendor key or token
// inside the text goes on, over at most its first 1,048,576 UTF-16 units. So
// a 4 MiB or a 40 MB copy costs one bounded scan of 2 MiB, however long the
// text (the baseline: a plain substring scan of 4 MiB).
#include "Models/SecretDetector.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace mirvane;

namespace {

constexpr qsizetype kFourMiB = 4 * 1024 * 1024 / 2; // UTF-16 units in 4 MiB

QString prose(qsizetype units)
{
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank. ");
    QString out;
    out.reserve(units);
    while (out.size() < units)
        out += sentence;
    out.truncate(units);
    return out;
}

QString tokenLike(qsizetype units)
{
    const QString alphabet = QStringLiteral("q7Xz2LmP9vRt4KwN8bYc3HdJ6sFg1AeU5oVi0TkQ");
    QString out;
    out.reserve(units);
    quint32 state = 12345;
    while (out.size() < units) {
        state = state * 1664525u + 1013904223u;
        out += alphabet.at(int((state >> 16) % quint32(alphabet.size())));
    }
    return out;
}

void BM_Baseline_SubstringScan4MiB(benchmark::State &state)
{
    const QString text = prose(kFourMiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.contains(QStringLiteral("-----BEGIN"), Qt::CaseInsensitive));
}

void BM_Detect4MiBProse(benchmark::State &state)
{
    const QString text = prose(kFourMiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(secretdetector::detect(text, QStringLiteral("org.telegram.desktop")));
}

void BM_Detect4MiBWithoutBlanks(benchmark::State &state)
{
    const QString text = tokenLike(kFourMiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(secretdetector::detect(text));
}

// Ten times the 4 MiB copy: the cost must stay that of the 4 MiB one.
void BM_Detect40MBProse(benchmark::State &state)
{
    const QString text = prose(10 * kFourMiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(secretdetector::detect(text));
}

// The largest text every rule still runs on.
void BM_Detect8000Prose(benchmark::State &state)
{
    const QString text = prose(8000);
    for (auto _ : state)
        benchmark::DoNotOptimize(secretdetector::detect(text));
}

void BM_Detect8000WithoutBlanks(benchmark::State &state)
{
    const QString text = tokenLike(8000);
    for (auto _ : state)
        benchmark::DoNotOptimize(secretdetector::detect(text));
}

} // namespace

BENCHMARK(BM_Baseline_SubstringScan4MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detect4MiBProse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detect4MiBWithoutBlanks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detect40MBProse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detect8000Prose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detect8000WithoutBlanks)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
