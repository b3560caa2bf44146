// Smart actions as the detail pane meets them: the list of actions for a
// 4 MiB text clip and for a clip of 2,000,000 characters (each against one
// UTF-8 conversion of the same text, the least any look at it costs), and the
// JSON pretty print of a 10 MB document against a bare QJsonDocument parse of
// the same bytes. Also the classification of each copy with the dates of the
// user's locale (German here): the 4 MiB text against the same UTF-8 copy, and
// the longest text the date finder reads (3,999 characters of dates and
// numbers) against the same text in the C locale, English forms alone.
#include "BenchSupport.h"

#include "Models/ContentClassifier.h"
#include "Models/JsonReformatter.h"
#include "Models/SmartActions.h"
#include "Support/Graphemes.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocale>

#include <cstdio>

using namespace mirvane;
using namespace mirvane::bench;

namespace {

ClipItem clip(const QString &text)
{
    ClipItem item;
    item.kind = ClipItem::Kind::text;
    item.text = text;
    return item;
}

// 4 MiB of words in UTF-8 (accents, Japanese, line breaks).
const ClipItem &largeText()
{
    static const ClipItem item = [] {
        std::mt19937 rng(7);
        return clip(words(rng, 4 * 1024 * 1024));
    }();
    return item;
}

// Exactly 2,000,000 characters, many of them emoji of several code points
// (the limit of the list), so the text holds far more code units than characters.
const ClipItem &maxCharacters()
{
    static const ClipItem item = [] {
        std::mt19937 rng(11);
        QString text;
        while (text.size() < 5'000'000) {
            text += words(rng, 40);
            text += QString::fromUtf8(" 👍🏽 👨‍👩‍👧 🇩🇪 e\u0301 ");
        }
        text = graphemes::prefix(text, SmartActions::kMaxText);
        return clip(text);
    }();
    return item;
}

QByteArray jsonDocument()
{
    std::mt19937 rng(3);
    QByteArray out = "[";
    while (out.size() < 10'000'000) {
        if (out.size() > 1)
            out += ',';
        const QString note = words(rng, 60);
        out += "{\"id\":" + QByteArray::number(quint64(rng()) * 4'294'967'296ULL + rng())
            + ",\"price\":" + QByteArray::number(double(rng() % 100000) / 100.0, 'f', 2)
            + ",\"name\":\"" + note.toUtf8().replace('\n', "\\n") + "\""
            + ",\"tags\":[\"a\",\"b\\/c\",\"\\u00e9\"],\"ok\":true,\"parent\":null"
            + ",\"geo\":{\"lat\":" + QByteArray::number(rng() % 90) + ".123456,\"lon\":-12.5e-1}}";
    }
    out += ']';
    return out;
}

const QByteArray &json()
{
    static const QByteArray bytes = jsonDocument();
    return bytes;
}

void baselineUtf8(benchmark::State &state, const ClipItem *item)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(item->text->toUtf8());
}

void available(benchmark::State &state, const ClipItem *item)
{
    qsizetype n = 0;
    for (auto _ : state) {
        const QList<SmartAction> actions = SmartActions::available(*item);
        n = actions.size();
        benchmark::DoNotOptimize(actions);
    }
    state.counters["actions"] = double(n);
}

// 3,999 characters (the most the date finder is run on) of German dates,
// times and numbers, so that many forms match somewhere.
const QString &longestDateText()
{
    static const QString text = [] {
        const QString piece = QStringLiteral("Sonntag, 3. März 2024 um 10:30, 03.03.24 und 12,50 € am 4. Okt. ");
        QString out;
        while (out.size() < 3999)
            out += piece;
        return out.left(3999);
    }();
    return text;
}

void classify(benchmark::State &state, const QString *text, const char *locale)
{
    QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
    for (auto _ : state)
        benchmark::DoNotOptimize(contentclassifier::classify(*text));
    QLocale::setDefault(QLocale::c());
}

void baselineJsonParse(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(json()));
}

void prettyBytes(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(jsonreformatter::reformat(json(), jsonreformatter::Style::pretty));
}

void prettyText(benchmark::State &state)
{
    const QString text = QString::fromUtf8(json());
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartActions::prettyJSON(text));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::fprintf(stderr, "large text: %lld code units; longest clip: %lld code units; JSON: %lld bytes\n",
                 static_cast<long long>(largeText().text->size()), static_cast<long long>(maxCharacters().text->size()),
                 static_cast<long long>(json().size()));
    benchmark::RegisterBenchmark("BM_Baseline_Utf8_LargeText", baselineUtf8, &largeText())->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Available_LargeText", available, &largeText())->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Baseline_Utf8_MaxCharacters", baselineUtf8, &maxCharacters())->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Available_MaxCharacters", available, &maxCharacters())->Unit(benchmark::kMicrosecond);
    static const QString largeString = *largeText().text;
    benchmark::RegisterBenchmark("BM_Classify_LargeText_de", classify, &largeString, "de_DE")
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Baseline_Classify_LongestDateText_C", classify, &longestDateText(), "C")
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Classify_LongestDateText_de", classify, &longestDateText(), "de_DE")
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Baseline_QJsonDocumentParse", baselineJsonParse)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PrettyJSON_Bytes", prettyBytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PrettyJSON_Text", prettyText)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nSmart actions\n");
    printRatio(reporter, "available / UTF-8 copy: 4 MiB text", "BM_Available_LargeText", "BM_Baseline_Utf8_LargeText",
               "small");
    printMicroseconds(reporter, "available: 4 MiB text", "BM_Available_LargeText", "< 5,000 us");
    printRatio(reporter, "available / UTF-8 copy: 2,000,000 characters", "BM_Available_MaxCharacters",
               "BM_Baseline_Utf8_MaxCharacters", "small");
    printMicroseconds(reporter, "available: 2,000,000 characters", "BM_Available_MaxCharacters", "< 5,000 us");
    std::printf("\nClassification with the locale's dates (de_DE)\n");
    printRatio(reporter, "classify / UTF-8 copy: 4 MiB text", "BM_Classify_LargeText_de", "BM_Baseline_Utf8_LargeText",
               "small");
    printRatio(reporter, "classify de_DE / C: 3,999 characters of dates", "BM_Classify_LongestDateText_de",
               "BM_Baseline_Classify_LongestDateText_C", "a few x");
    printMicroseconds(reporter, "classify de_DE: 3,999 characters of dates", "BM_Classify_LongestDateText_de",
                      "< 16,000 us (one frame)");
    printRatio(reporter, "pretty (bytes) / QJsonDocument parse: 10 MB", "BM_PrettyJSON_Bytes",
               "BM_Baseline_QJsonDocumentParse", "<= 2x");
    printRatio(reporter, "prettyJSON (text in, text out) / parse: 10 MB", "BM_PrettyJSON_Text",
               "BM_Baseline_QJsonDocumentParse", "<= 2x");
    benchmark::Shutdown();
    return 0;
}
