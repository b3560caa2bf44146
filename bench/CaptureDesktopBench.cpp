// Copy-to-record latency and idle cost of the clipboard capture on a real X
// server (run under Xvfb: xvfb-run bench/bench_CaptureDesktopBench).
//
// Latency: another application (xclip) copies a new text; the time from
// starting xclip until the clip is in the history store, against the
// baseline of the same run: the time until the X server's owner-change
// notice reached the program (the copy itself). The 0.3 s poll sets the
// floor: copies start at spread-out moments between two ticks.
//
// Idle: CPU time of the process over a stretch with the capture running and
// nothing copied, against the same stretch with the capture stopped.
// MIRVANE_IDLE_SECONDS sets the stretch (default 60).

#include "Platform/X11/X11Clipboard.h"
#include "Platform/X11/X11DesktopSession.h"
#include "Platform/X11/X11SourcePageResolver.h"
#include "Services/AppSettings.h"
#include "Services/HistoryStore.h"
#include "Services/PasteboardMonitor.h"
#include "Services/SourceResolver.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <ctime>

using namespace mirvane;

namespace {

struct Capture {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    HistoryStore store{HistoryPersistence(dir.filePath(QStringLiteral("Mirvane"))), [] { return 500; }};
    x11::X11Clipboard pasteboard;
    x11::X11DesktopSession desktop;
    x11::X11SourcePageResolver pages;
    SourceResolver sources{pages};
    PasteboardMonitor monitor{pasteboard, store, settings, desktop, sources};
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
    auto &c = *capture;
    c.monitor.start();
    std::vector<double> recorded, noticed;
    int n = 0;
    int added = 0;
    c.monitor.onNewItem = [&added](const ClipItem &) { ++added; };
    for (auto _ : state) {
        // Copies come at any moment between two ticks, not just after one.
        state.PauseTiming();
        QElapsedTimer pause;
        pause.start();
        const int phaseMs = (n * 97) % PasteboardMonitor::pollIntervalMs;
        spin([&] { return pause.elapsed() >= phaseMs; });
        state.ResumeTiming();
        const int before = added;
        const qint64 count = c.pasteboard.changeCount();
        QElapsedTimer t;
        t.start();
        QProcess xclip;
        xclip.setStandardOutputFile(QProcess::nullDevice());
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        xclip.write(QStringLiteral("copy number %1 of this run").arg(++n).toUtf8());
        xclip.closeWriteChannel();
        double noticeAt = -1;
        spin([&] {
            if (noticeAt < 0 && c.pasteboard.changeCount() != count)
                noticeAt = double(t.nsecsElapsed()) / 1e6;
            return added > before;
        });
        const double at = double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(at / 1000.0);
        recorded.push_back(at);
        noticed.push_back(noticeAt);
        xclip.waitForFinished();
    }
    state.counters["record_median_ms"] = median(recorded);
    state.counters["record_worst_ms"] = *std::max_element(recorded.begin(), recorded.end());
    state.counters["notice_median_ms"] = median(noticed);
    state.counters["record_over_notice"] = median(recorded) / std::max(0.001, median(noticed));
}
BENCHMARK(BM_CopyToRecord)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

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

void BM_IdleCost(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIntValue("MIRVANE_IDLE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("MIRVANE_IDLE_SECONDS")
                            : 60;
    auto idle = [&](bool polling) {
        QTimer stopper;
        std::unique_ptr<PasteboardMonitor> monitor;
        if (polling) {
            monitor = std::make_unique<PasteboardMonitor>(capture->pasteboard, capture->store, capture->settings,
                                                          capture->desktop, capture->sources);
            monitor->start();
        }
        const double cpuStart = cpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        return cpuSeconds() - cpuStart;
    };
    for (auto _ : state) {
        const double base = idle(false);
        const double polling = idle(true);
        state.counters["cpu_base_s"] = base;
        state.counters["cpu_polling_s"] = polling;
        state.counters["monitor_core_percent"] = std::max(0.0, polling - base) / seconds * 100.0;
        state.counters["process_core_percent"] = polling / seconds * 100.0;
    }
}
BENCHMARK(BM_IdleCost)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Capture c;
    capture = &c;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    capture = nullptr;
    return 0;
}
