// The whole program (MIRVANE_BINARY) started on a real X server (run under
// Xvfb: MIRVANE_BINARY=build/src/mirvane xvfb-run build/bench/bench_LaunchDesktopBench).
//
// Launch -> first copy recorded: the program is started over an empty
// history and over a 5,000-clip one while this process, a real X11 clipboard
// owner, takes the clipboard with a new text every 20 ms; the time from the
// launch until the program first reads one of those texts (it records the
// copy as it reads it), and, for reference, until the copy is in its saved
// history (the history file or its journal; a save waits 0.4 s after a
// change, and for the history to be read). The difference of the two
// histories is what the history costs the start of capture (goal: at most
// 150 ms).
//
// Idle: wake-ups (context switches of all the program's threads) and threads
// over a stretch with nothing copied, once with the first-run Welcome window
// shown and once with no window at all. MIRVANE_IDLE_SECONDS sets the
// stretch (default 10).

#include "BenchSupport.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <map>
#include <cstdio>
#include <vector>

using namespace mirvane;

namespace {

bool needBinary(benchmark::State &state)
{
    if (!bench::programBinary().isEmpty())
        return true;
    state.SkipWithError("set MIRVANE_BINARY to the program to measure");
    for (auto _ : state) {
    }
    return false;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Whether the saved history (file or journal) of the home holds the text.
// The history file is read again only when its size changed.
bool saved(const bench::ProgramHome &home, const QByteArray &text, qint64 &historySize)
{
    QFile journal(home.support().journalFilePath());
    if (journal.open(QIODevice::ReadOnly) && journal.readAll().contains(text))
        return true;
    QFile history(home.support().historyFilePath());
    if (!history.open(QIODevice::ReadOnly) || history.size() == historySize)
        return false;
    historySize = history.size();
    return history.readAll().contains(text);
}

// Clipboard content that notes when another program first asked for it.
class NotingMimeData final : public QMimeData {
public:
    mutable qint64 firstAskedNs = -1;
    const QElapsedTimer *clock = nullptr;

protected:
    QVariant retrieveData(const QString &type, QMetaType preferred) const override
    {
        if (firstAskedNs < 0 && clock && type.startsWith(u"text/"))
            firstAskedNs = clock->nsecsElapsed();
        return QMimeData::retrieveData(type, preferred);
    }
};

void stop(QProcess &program)
{
    program.terminate();
    if (!program.waitForFinished(10000))
        program.kill();
    program.waitForFinished();
}

void BM_LaunchToFirstCopy(benchmark::State &state)
{
    if (!needBinary(state))
        return;
    const int clips = int(state.range(0));
    std::vector<double> times, reads;
    static int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::ProgramHome home(clips, true);
        qint64 historySize = -1;
        saved(home, "-", historySize);
        const QByteArray marker = QByteArray("launch ") + QByteArray::number(++run) + " copy ";
        QProcess program;
        program.setProcessEnvironment(home.env);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        program.start(bench::programBinary(), {});
        int copy = 0;
        qint64 firstRead = -1;
        QPointer<NotingMimeData> current;
        QTimer copier;
        QObject::connect(&copier, &QTimer::timeout, [&] {
            if (current && current->firstAskedNs >= 0)
                return; // read: keep it
            auto *data = new NotingMimeData;
            data->clock = &clock;
            data->setText(QString::fromLatin1(marker + QByteArray::number(++copy)));
            current = data;
            QGuiApplication::clipboard()->setMimeData(data);
        });
        copier.start(20);
        bench::spin([&] {
            if (firstRead < 0 && current && current->firstAskedNs >= 0)
                firstRead = current->firstAskedNs;
            return saved(home, marker, historySize);
        }, 20000);
        const double at = double(clock.nsecsElapsed()) / 1e6;
        copier.stop();
        const double readAt = double(firstRead) / 1e6;
        state.SetIterationTime(readAt / 1000.0);
        reads.push_back(readAt);
        times.push_back(at);
        state.PauseTiming();
        stop(program);
        state.ResumeTiming();
    }
    state.counters["read_median_ms"] = median(reads);
    state.counters["read_worst_ms"] = *std::max_element(reads.begin(), reads.end());
    state.counters["saved_median_ms"] = median(times);
}
BENCHMARK(BM_LaunchToFirstCopy)->Arg(0)->Arg(bench::kClips)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// Context switches so far of each thread of a process, by thread id.
std::map<QString, long long> switchesByThread(qint64 pid)
{
    std::map<QString, long long> counts;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        counts[task] = bench::threadSwitches(tasks.filePath(task + QStringLiteral("/status")));
    return counts;
}

// The wake-ups between two counts: of the threads there at the end (a
// thread that ended meanwhile takes its count with it, and counts nothing).
long long wakeupsBetween(const std::map<QString, long long> &before, const std::map<QString, long long> &after)
{
    long long total = 0;
    for (const auto &[task, count] : after) {
        const auto earlier = before.find(task);
        total += count - (earlier != before.end() ? earlier->second : 0);
    }
    return total;
}

// Each thread by name, for the report: "name xN, ...".
std::string threadNames(qint64 pid)
{
    std::map<QString, int> names;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            ++names[QString::fromUtf8(comm.readAll().trimmed())];
    }
    QStringList parts;
    for (const auto &[name, count] : names)
        parts << (count > 1 ? QStringLiteral("%1 x%2").arg(name).arg(count) : name);
    return parts.join(QStringLiteral(", ")).toStdString();
}

// Arg 1: the first run, the Welcome window shown; 0: no window.
void BM_IdleLaunched(benchmark::State &state)
{
    if (!needBinary(state))
        return;
    const bool welcome = state.range(0) != 0;
    const int seconds = std::max(1, qEnvironmentVariableIntValue("MIRVANE_IDLE_SECONDS") ?: 10);
    bench::ProgramHome home(bench::kClips, !welcome);
    QProcess program;
    program.setProcessEnvironment(home.env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(bench::programBinary(), {});
    program.waitForStarted();
    const qint64 pid = program.processId();
    // Start-up, the first save and any thread that ends when idle are done.
    bench::spin([] { return false; }, 5000);
    for (auto _ : state) {
        const std::map<QString, long long> before = switchesByThread(pid);
        bench::spin([] { return false; }, seconds * 1000);
        const long long wakeups = wakeupsBetween(before, switchesByThread(pid));
        state.counters["wakeups_per_s"] = double(wakeups) / seconds;
        state.counters["threads"] =
            double(QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    }
    std::fprintf(stderr, "%s threads: %s\n", welcome ? "welcome" : "no window", threadNames(pid).c_str());
    stop(program);
}
BENCHMARK(BM_IdleLaunched)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    bench::RecordingReporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto &t = reporter.nanoseconds;
    const auto empty = t.find("BM_LaunchToFirstCopy/0/iterations:7/manual_time");
    const auto full = t.find("BM_LaunchToFirstCopy/" + std::to_string(bench::kClips) + "/iterations:7/manual_time");
    if (empty != t.end() && full != t.end())
        std::printf("\nlaunch -> first copy read (capture running), 5,000 clips - empty: %+.0f ms (goal <= 150 ms)\n",
                    (full->second - empty->second) / 1e6);
    benchmark::Shutdown();
    return 0;
}
