// The history search at 5,000 clips, as the panel runs it on every keystroke:
// filtered() with a parsed query beside a plain case-insensitive substring
// scan of the same clip texts for the same words, measured in the same run.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <cstdio>

using namespace mirvane;
using namespace mirvane::bench;

namespace {

struct Case {
    const char *name;
    const char *text;
    const char *about;
};

// A word no clip holds (every field of every clip is read), a word most
// texts hold (the result is long), two words, and filters with a word.
const Case kCases[] = {
    {"NoMatch", "zebra", "one word found nowhere"},
    {"CommonWord", "Release", "one word in most clips"},
    {"TwoWords", "merge naïve", "two words"},
    {"SourceCategoryWord", "links from news value", "link clips from a page with a word"},
    {"TagAndWord", "#work build", "a tag and a word"},
};

HistoryFixture &fixture()
{
    static HistoryFixture f;
    return f;
}

HistoryStore &store()
{
    static const std::unique_ptr<HistoryStore> s = fixture().store(1'000'000);
    return *s;
}

SmartQuery parsed(const char *text)
{
    return SmartQuery::parse(QString::fromUtf8(text), SystemClock::instance().now(), UserCalendar::current());
}

// The baseline: every clip text, in list order, searched for every free word.
void scan(benchmark::State &state, const Case &c)
{
    QStringList texts;
    for (const ClipItem &item : store().sortedItems()) {
        if (item.text)
            texts.append(*item.text);
    }
    const QStringList words = parsed(c.text).words();
    for (auto _ : state) {
        qsizetype found = 0;
        for (const QString &text : std::as_const(texts)) {
            found += std::all_of(words.cbegin(), words.cend(),
                                 [&text](const QString &word) { return text.contains(word, Qt::CaseInsensitive); });
        }
        benchmark::DoNotOptimize(found);
    }
}

// The search as typed: parse the text, then filter the (cached) sorted list.
void filter(benchmark::State &state, const Case &c)
{
    (void)store().sortedItems();
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<qsizetype> matches = store().filtered(parsed(c.text));
        found = matches.size();
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = double(found);
}

// The first search after a change, which sorts the clips again first.
void filterAfterChange(benchmark::State &state, const Case &c)
{
    const QUuid id = store().items().constFirst().id;
    for (auto _ : state) {
        state.PauseTiming();
        store().togglePin(id);
        store().togglePin(id);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store().filtered(parsed(c.text)));
    }
}

std::string name(const char *prefix, const Case &c)
{
    return std::string(prefix) + c.name;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const Case &c : kCases) {
        benchmark::RegisterBenchmark(name("BM_Baseline_Scan_", c).c_str(), scan, c)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(name("BM_Filtered_", c).c_str(), filter, c)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(name("BM_FilteredAfterChange_", kCases[0]).c_str(), filterAfterChange, kCases[0])
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nSearch at %d clips (one 60 Hz frame: 16,667 us)\n", kClips);
    for (const Case &c : kCases) {
        const std::string what = std::string("filtered / scan: ") + c.about;
        printRatio(reporter, what.c_str(), name("BM_Filtered_", c), name("BM_Baseline_Scan_", c), "<= 3x");
    }
    for (const Case &c : kCases) {
        const std::string what = std::string("filtered: ") + c.about;
        printMicroseconds(reporter, what.c_str(), name("BM_Filtered_", c), "well under 16,667 us");
    }
    printMicroseconds(reporter, "filtered after a change (sorts again)", name("BM_FilteredAfterChange_", kCases[0]),
                      "well under 16,667 us");
    benchmark::Shutdown();
    return 0;
}
