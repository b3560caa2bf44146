// Capture on a real X server (run under Xvfb: xvfb-run bench/bench_CaptureDesktopBench).
//
// Latency: another application (xclip) copies a new text; the times from
// starting xclip until the program first reads the new content and until the
// clip is in the history store, against the baseline of the same run: the
// time until the X server's owner-change notice reached the program (the
// copy itself). Copies start at spread-out moments, so a poll would show.
//
// Copy -> first read: another program (this one started with --own) takes
// the CLIPBOARD selection; the time from then until the capture first reads
// it (goal: median <= 14 ms, worst <= 30 ms).
//
// Burst: 100 copies 50 ms apart; how many are recorded, and whether the last
// one is.
//
// Idle: CPU time and wake-ups (context switches of all the process's threads)
// over a stretch with the capture running over a 5,000-clip history and
// nothing copied, against the same stretch of a bare Qt event loop with a
// tray icon. MIRVANE_IDLE_SECONDS sets the stretch (default 20). With
// MIRVANE_BINARY set to the built program, the same for the whole program
// (its RSS and thread count too), with no window and with the welcome window
// shown, nearby sharing off and on.
//
// Program memory: the resident memory the whole program (MIRVANE_BINARY)
// adds with a 5,000-clip history against an empty one, after start-up and
// after a copy and its save (goal: at most 8 MB).

#include "Platform/X11/X11Clipboard.h"
#include "Platform/X11/X11DesktopSession.h"
#include "Platform/X11/X11SourcePageResolver.h"
#include "Services/AppState/AppSettings.h"
#include "Services/Capture/PasteboardMonitor.h"
#include "Services/Capture/SourceResolver.h"
#include "Services/History/HistoryStore.h"

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <unistd.h>

using namespace mirvane;

namespace {

using Steady = std::chrono::steady_clock;

// The X11 clipboard, noting when each read job starts on the reader thread:
// the moment the program first reads a copy.
class TimedClipboard final : public Clipboard {
public:
    // `announce` false: the monitor polls, as where no change notice exists.
    explicit TimedClipboard(bool announce = true) : m_announce(announce)
    {
        connect(&m_inner, &Clipboard::changed, this, &Clipboard::changed);
    }
    qint64 changeCount() const override { return m_inner.changeCount(); }
    bool ownsContent() const override { return m_inner.ownsContent(); }
    bool announcesChanges() const override { return m_announce && m_inner.announcesChanges(); }
    qint64 write(const ClipboardContent &content) override { return m_inner.write(content); }
    void read(std::function<void(ClipboardReader &)> job, std::function<void()> done) override
    {
        m_inner.read(
            [this, job = std::move(job)](ClipboardReader &reader) {
                lastReadStart = Steady::now().time_since_epoch().count();
                job(reader);
            },
            std::move(done));
    }
    std::atomic<Steady::rep> lastReadStart{0};

private:
    bool m_announce;
    x11::X11Clipboard m_inner;
};

struct Capture {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    HistoryStore store{HistoryPersistence(dir.filePath(QStringLiteral("Mirvane"))), [] { return 5000; }};
    TimedClipboard pasteboard;
    x11::X11DesktopSession desktop;
    x11::X11SourcePageResolver pages;
    SourceResolver sources{pages};
    PasteboardMonitor monitor{pasteboard, store, settings, desktop, sources};
    // The same capture driven by the 0.3 s poll, for comparison (a store of its own).
    HistoryStore polledStore{HistoryPersistence(dir.filePath(QStringLiteral("Polled"))), [] { return 5000; }};
    TimedClipboard polled{false};
    PasteboardMonitor pollingMonitor{polled, polledStore, settings, desktop, sources};

    // Arg 0: on the change notice; 1: by the poll.
    TimedClipboard &clipboardFor(const benchmark::State &state) { return state.range(0) ? polled : pasteboard; }
    PasteboardMonitor &monitorFor(const benchmark::State &state) { return state.range(0) ? pollingMonitor : monitor; }
};

Capture *capture = nullptr;

void spin(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_CopyToRecord(benchmark::State &state)
{
    auto &pasteboard = capture->clipboardFor(state);
    auto &monitor = capture->monitorFor(state);
    monitor.start();
    std::vector<double> recorded, noticed, firstRead;
    static int n = 0;
    int added = 0;
    monitor.onNewItem = [&added](const ClipItem &) { ++added; };
    for (auto _ : state) {
        // Copies come at any moment between two ticks, not just after one.
        state.PauseTiming();
        QElapsedTimer pause;
        pause.start();
        const int phaseMs = (n * 97) % PasteboardMonitor::pollIntervalMs;
        spin([&] { return pause.elapsed() >= phaseMs; });
        state.ResumeTiming();
        const int before = added;
        const qint64 count = pasteboard.changeCount();
        QElapsedTimer t;
        t.start();
        const Steady::rep startedAt = Steady::now().time_since_epoch().count();
        QProcess xclip;
        xclip.setStandardOutputFile(QProcess::nullDevice());
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        xclip.write(QStringLiteral("copy number %1 of this run").arg(++n).toUtf8());
        xclip.closeWriteChannel();
        double noticeAt = -1;
        spin([&] {
            if (noticeAt < 0 && pasteboard.changeCount() != count)
                noticeAt = double(t.nsecsElapsed()) / 1e6;
            return added > before;
        });
        const double at = double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(at / 1000.0);
        recorded.push_back(at);
        noticed.push_back(noticeAt);
        const Steady::duration readAfter(pasteboard.lastReadStart.load() - startedAt);
        firstRead.push_back(std::chrono::duration<double, std::milli>(readAfter).count());
        xclip.waitForFinished();
    }
    state.counters["first_read_median_ms"] = median(firstRead);
    state.counters["record_median_ms"] = median(recorded);
    state.counters["record_worst_ms"] = *std::max_element(recorded.begin(), recorded.end());
    state.counters["notice_median_ms"] = median(noticed);
    state.counters["first_read_minus_notice_ms"] = median(firstRead) - median(noticed);
    state.counters["record_over_notice"] = median(recorded) / std::max(0.001, median(noticed));
    monitor.onNewItem = nullptr;
}

// 100 copies 50 ms apart, each a new text: how many become clips, and
// whether the burst ends with the newest recorded.
void BM_Burst(benchmark::State &state)
{
    auto &monitor = capture->monitorFor(state);
    monitor.start();
    QStringList seen;
    monitor.onNewItem = [&seen](const ClipItem &item) { seen.append(item.text.value_or(QString())); };
    static int burst = 0;
    for (auto _ : state) {
        ++burst;
        seen.clear();
        QElapsedTimer t;
        t.start();
        std::vector<std::unique_ptr<QProcess>> copies;
        QString last;
        for (int i = 0; i < 100; ++i) {
            spin([&] { return t.elapsed() >= i * 50; });
            auto xclip = std::make_unique<QProcess>();
            xclip->setStandardOutputFile(QProcess::nullDevice());
            xclip->start(QStringLiteral("xclip"),
                         {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
            last = QStringLiteral("burst %1 copy %2").arg(burst).arg(i);
            xclip->write(last.toUtf8());
            xclip->closeWriteChannel();
            copies.push_back(std::move(xclip));
        }
        spin([&] { return !seen.isEmpty() && seen.constLast() == last; }, 3000);
        state.counters["recorded_of_100"] = double(seen.size());
        state.counters["newest_recorded"] = !seen.isEmpty() && seen.constLast() == last ? 1 : 0;
        for (auto &xclip : copies)
            xclip->waitForFinished();
    }
    monitor.onNewItem = nullptr;
}
BENCHMARK(BM_Burst)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Another program (this one started again with --own) takes the CLIPBOARD
// selection with a new text and says when it held it (steady clock, shared
// by every process); the time from then until the capture first reads the
// new content. Copies come 0.5 s apart, as a person makes them, so the flood
// pacing holds no read back.
void BM_CopyToFirstRead(benchmark::State &state)
{
    auto &c = *capture;
    c.monitor.start();
    std::vector<double> reads;
    static int n = 0;
    int added = 0;
    c.monitor.onNewItem = [&added](const ClipItem &) { ++added; };
    for (auto _ : state) {
        state.PauseTiming();
        QElapsedTimer pause;
        pause.start();
        spin([&] { return pause.elapsed() >= 500 + (n * 37) % 100; });
        const int before = added;
        QProcess owner;
        owner.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--own"), QStringLiteral("owned copy %1 of this run").arg(++n)});
        spin([&] { return added > before; });
        owner.waitForReadyRead(1000);
        const Steady::rep ownedAt = owner.readAllStandardOutput().trimmed().toLongLong();
        const Steady::duration readAfter(c.pasteboard.lastReadStart.load() - ownedAt);
        const double ms = std::chrono::duration<double, std::milli>(readAfter).count();
        reads.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        owner.terminate();
        owner.waitForFinished();
        state.ResumeTiming();
    }
    state.counters["first_read_median_ms"] = median(reads);
    state.counters["first_read_worst_ms"] = *std::max_element(reads.begin(), reads.end());
    c.monitor.onNewItem = nullptr;
}
BENCHMARK(BM_CopyToFirstRead)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// The other program of BM_CopyToFirstRead: takes the clipboard, prints when,
// and serves it until ended.
int runOwner(const char *text)
{
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
    std::printf("%lld\n", static_cast<long long>(Steady::now().time_since_epoch().count()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
BENCHMARK(BM_CopyToRecord)->Arg(0)->Arg(1)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// The longest the main thread goes without serving its event loop over two
// seconds, with a 1 ms timer as the probe.
double longestStallMs()
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 worst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    probe.start();
    spin([&] { return clock.elapsed() >= 2000; }, 5000);
    return double(worst) / 1e6;
}

// A clipboard owner that stops answering (stopped with SIGSTOP) while the
// capture reads it: the main thread's longest stall, against the same
// measure with nothing hung.
void BM_HungOwnerStall(benchmark::State &state)
{
    auto &c = *capture;
    c.monitor.start();
    for (auto _ : state) {
        const double base = longestStallMs();
        QProcess xclip; // -quiet keeps xclip in the foreground: its pid is the owner's
        xclip.setStandardOutputFile(QProcess::nullDevice());
        xclip.setStandardErrorFile(QProcess::nullDevice());
        const qint64 count = c.pasteboard.changeCount();
        c.monitor.lastChangeCount = count; // the next change is the hung copy
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), QStringLiteral("-i")});
        xclip.write("about to hang");
        xclip.closeWriteChannel();
        spin([&] { return c.pasteboard.changeCount() != count; });
        ::kill(pid_t(xclip.processId()), SIGSTOP);
        const double hung = longestStallMs();
        ::kill(pid_t(xclip.processId()), SIGCONT);
        xclip.kill();
        xclip.waitForFinished();
        state.counters["stall_base_ms"] = base;
        state.counters["stall_hung_ms"] = hung;
        state.counters["stall_ratio"] = hung / std::max(0.001, base);
    }
}
BENCHMARK(BM_HungOwnerStall)->Iterations(1)->Unit(benchmark::kMillisecond);

int idleSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("MIRVANE_IDLE_SECONDS");
    return seconds > 0 ? seconds : 20;
}

// Runs this process's event loop for `ms`.
void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds and wake-ups of this process over an idle stretch of its event loop.
std::pair<double, long long> idleStretch(int seconds)
{
    const double cpuStart = cpuSeconds();
    const long long switchesStart = bench::contextSwitches();
    runEventLoopFor(seconds * 1000);
    return {cpuSeconds() - cpuStart, bench::contextSwitches() - switchesStart - 1};
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QIcon trayIcon()
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkCyan);
    return QIcon(pixmap);
}

// The baseline: this program started again as a bare event loop with a tray icon.
int runBareTray(int seconds)
{
    QSystemTrayIcon tray(trayIcon());
    tray.show();
    runEventLoopFor(500);
    const auto [cpu, wakeups] = idleStretch(seconds);
    std::printf("%f %lld %d\n", cpu, wakeups, threadCount());
    return 0;
}

void BM_IdleCost(benchmark::State &state)
{
    const int seconds = idleSeconds();
    // The capture over a 5,000-clip history, with a tray icon as the program has.
    bench::HistoryFixture history;
    HistoryStore store(history.persistence, [] { return bench::kClips; });
    PasteboardMonitor monitor(capture->pasteboard, store, capture->settings, capture->desktop, capture->sources);
    monitor.start();
    QSystemTrayIcon tray(trayIcon());
    tray.show();
    runEventLoopFor(1000); // the start-up work (and any save) is done before measuring
    for (auto _ : state) {
        QProcess bare;
        bare.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-tray"), QString::number(seconds)});
        const auto [cpu, wakeups] = idleStretch(seconds);
        bare.waitForFinished(seconds * 1000 + 10000);
        const QList<QByteArray> base = bare.readAllStandardOutput().trimmed().split(' ');
        const bool answered = base.size() == 3;
        if (!answered)
            state.SkipWithError("the bare tray program gave no figures");
        const double baseCpu = answered ? base.at(0).toDouble() : 0;
        const double baseWakeups = answered ? base.at(1).toDouble() : 0;
        state.counters["threads_base"] = answered ? base.at(2).toDouble() : 0;
        state.counters["clips"] = double(store.items().size());
        state.counters["cpu_percent"] = cpu / seconds * 100.0;
        state.counters["cpu_base_percent"] = baseCpu / seconds * 100.0;
        state.counters["wakeups_per_s"] = double(wakeups) / seconds;
        state.counters["wakeups_base_per_s"] = baseWakeups / seconds;
        state.counters["threads"] = threadCount();
    }
}
BENCHMARK(BM_IdleCost)->Iterations(1)->Unit(benchmark::kSecond);

// CPU seconds (user + system) a process has used so far.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// MIRVANE_BINARY; without it the benchmark is skipped (and an empty name
// returned).
QString programToMeasure(benchmark::State &state)
{
    const QString binary = qEnvironmentVariable("MIRVANE_BINARY");
    if (binary.isEmpty()) {
        state.SkipWithError("set MIRVANE_BINARY to the program to measure");
        for (auto _ : state) {
        }
    }
    return binary;
}

// Starts the program (`binary`) in private folders under `home`, over a
// 5,000-clip history or none, with the welcome window shown or not and nearby
// sharing on or off.
void startProgram(const QString &binary, QTemporaryDir &home, QProcess &program, bool withHistory, bool welcome,
                  bool sharing)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString dir = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }
    if (withHistory) {
        const HistoryPersistence support(home.filePath(QStringLiteral("XDG_DATA_HOME/Mirvane")));
        support.write(bench::HistoryFixture().bytes);
    }
    {
        QSettings settings(home.filePath(QStringLiteral("XDG_CONFIG_HOME/Mirvane/Mirvane.conf")), QSettings::NativeFormat);
        settings.setValue(QStringLiteral("showSplash"), false);
        settings.setValue(QStringLiteral("onboardingCompleted"), !welcome);
        settings.setValue(QStringLiteral("nearby.enabled"), sharing);
    }
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(binary, {});
    program.waitForStarted();
}

// The whole program (MIRVANE_BINARY) idle over a 5,000-clip history, against
// the bare tray program; skipped when MIRVANE_BINARY is not set. "welcome" 0:
// no window shown (the first run is over), 1: the welcome window shown and
// still. "sharing" 0: nearby sharing off, 1: on, as it is by default (its hello goes out
// every 3 s, and hellos of other copies on the network wake the program too).
void BM_IdleProgram(benchmark::State &state)
{
    const QString binary = programToMeasure(state);
    if (binary.isEmpty())
        return;
    const int seconds = idleSeconds();
    QTemporaryDir home;
    QProcess program;
    startProgram(binary, home, program, true, state.range(0) != 0, state.range(1) != 0);
    const QString pid = QString::number(program.processId());
    runEventLoopFor(5000); // start-up done (the welcome window shown) before measuring
    for (auto _ : state) {
        QProcess bare;
        bare.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-tray"), QString::number(seconds)});
        const double cpuStart = processCpuSeconds(program.processId());
        const long long switchesStart = bench::contextSwitches(pid);
        runEventLoopFor(seconds * 1000);
        const double cpu = processCpuSeconds(program.processId()) - cpuStart;
        const long long wakeups = bench::contextSwitches(pid) - switchesStart;
        state.counters["threads"] =
            double(QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
        bare.waitForFinished(seconds * 1000 + 10000);
        const QList<QByteArray> base = bare.readAllStandardOutput().trimmed().split(' ');
        const bool answered = base.size() == 3;
        state.counters["cpu_percent"] = cpu / seconds * 100.0;
        state.counters["wakeups_per_s"] = double(wakeups) / seconds;
        state.counters["cpu_base_percent"] = answered ? base.at(0).toDouble() / seconds * 100.0 : -1;
        state.counters["wakeups_base_per_s"] = answered ? base.at(1).toDouble() / seconds : -1;
        state.counters["threads_base"] = answered ? base.at(2).toDouble() : -1;
        state.counters["rss_mb"] = double(bench::statusKilobytes("VmRSS:", pid)) / 1024.0;
    }
    program.terminate();
    program.waitForFinished(10000);
}
BENCHMARK(BM_IdleProgram)
    ->ArgNames({"welcome", "sharing"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The program's resident memory (MIRVANE_BINARY) with the 5,000-clip
// history against an empty one in the same run: after start-up, and after a
// copy and the save that follows it. Arg 0: no history, 1: 5,000 clips.
struct ProgramMemory {
    double startMB = -1;
    double afterCopyMB = -1;
};
ProgramMemory programMemory[2];

void BM_ProgramMemory(benchmark::State &state)
{
    const QString binary = programToMeasure(state);
    if (binary.isEmpty())
        return;
    const int withHistory = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess program;
        startProgram(binary, home, program, withHistory != 0, false, false);
        const QString pid = QString::number(program.processId());
        runEventLoopFor(5000); // start-up done, the history read
        ProgramMemory &figures = programMemory[withHistory];
        figures.startMB = double(bench::statusKilobytes("VmRSS:", pid)) / 1024.0;
        QProcess xclip;
        xclip.setStandardOutputFile(QProcess::nullDevice());
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        xclip.write("a new copy for the memory figure");
        xclip.closeWriteChannel();
        xclip.waitForFinished();
        runEventLoopFor(4000); // read, recorded and saved (within two seconds)
        figures.afterCopyMB = double(bench::statusKilobytes("VmRSS:", pid)) / 1024.0;
        state.counters["rss_start_mb"] = figures.startMB;
        state.counters["rss_after_copy_mb"] = figures.afterCopyMB;
        program.terminate();
        program.waitForFinished(10000);
    }
}
BENCHMARK(BM_ProgramMemory)->ArgName("history")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--bare-tray") == 0)
        return runBareTray(std::max(1, atoi(argv[2])));
    if (argc == 3 && qstrcmp(argv[1], "--own") == 0)
        return runOwner(argv[2]);
    Capture c;
    capture = &c;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const ProgramMemory &empty = programMemory[0];
    const ProgramMemory &full = programMemory[1];
    if (empty.startMB > 0 && full.startMB > 0 && empty.afterCopyMB > 0 && full.afterCopyMB > 0) {
        std::printf("\nProgram memory added by %d clips (resident, against an empty history)\n", bench::kClips);
        std::printf("%-44s %8.1f MB  (%.1f MB / %.1f MB, goal <= 8 MB)\n", "after start-up", full.startMB - empty.startMB,
                    full.startMB, empty.startMB);
        std::printf("%-44s %8.1f MB  (%.1f MB / %.1f MB, goal <= 8 MB)\n", "after a copy and its save",
                    full.afterCopyMB - empty.afterCopyMB, full.afterCopyMB, empty.afterCopyMB);
    }
    benchmark::Shutdown();
    capture = nullptr;
    return 0;
}
