// Secret detection of very large copies. The detector only ever examines the
// first 8,000 characters' worth of a text before giving up, so a 4 MiB copy
// must cost about as little as an 8,000-character one, far less than one
// pass over the whole text (the baseline: a plain substring scan).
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
BENCHMARK(BM_Detect8000Prose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detect8000WithoutBlanks)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
