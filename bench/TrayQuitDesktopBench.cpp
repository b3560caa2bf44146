// Quit from the tray against SIGTERM, the whole program (MIRVANE_BINARY) on a
// real X server with a StatusNotifierItem tray, where the tray icon and its
// menu travel over D-Bus and a click on "Quit Mirvane" is a method call from
// the panel. Run it inside an X server and a D-Bus session with the keyring
// unlocked, as scripts/test starts them, e.g.
//   xvfb-run -a dbus-run-session -- sh -c 'echo -n x | gnome-keyring-daemon
//     --unlock --components=secrets; MIRVANE_BINARY=build/src/mirvane
//     build/bench/bench_TrayQuitDesktopBench'
//
// Each round starts the program over a 5,000-clip history with this process
// as the tray (watcher and host), waits for its icon and menu, copies a text
// and waits until the program recorded it, then ends it one way and times the
// moment the program exits: from the "clicked" event going out (the host
// opened the menu first, as panels do: "opened", AboutToShow, and the menu
// read again or, as KDE's panel does when told no update is needed, clicked
// on the copy it read when the icon appeared), or from SIGTERM. The ways
// take turns, round after round, with the session's keyring and on a bus
// without one. A program that does not end, or whose copy is not in the
// history file afterwards, fails the run: a quick quit must still save.
// Reported: the median of each way, and tray / SIGTERM of the same run
// (goal: at most 1.2x).

#include "BenchSupport.h"

#include "TestSupport/SilentSecretService.h"
#include "TestSupport/StatusNotifierHostStandIn.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace mirvane;
using namespace mirvane::testsupport;

namespace {

constexpr int kDeadlineMs = 20000;

enum Way { sigterm = 0, trayEvent = 1, trayEventGroup = 2, trayEventOnFirstMenu = 3 };

const char *wayName(int way)
{
    switch (way) {
    case sigterm:
        return "SIGTERM";
    case trayEvent:
        return "tray Event";
    case trayEventGroup:
        return "tray EventGroup";
    default:
        return "tray Event, menu as first read";
    }
}

// Whether the text is in the home's history file, or with `journal` in the
// journal beside it.
bool saved(const bench::ProgramHome &home, const QByteArray &text, bool journal)
{
    QStringList paths { home.support().historyFilePath() };
    if (journal)
        paths << home.support().journalFilePath();
    for (const QString &path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

constexpr int kWays = 4;

// Launches the program with the tray, quits a recorded copy one way, and
// gives the milliseconds from the signal or the click to the program's end;
// nothing, with the reason, when it did not end cleanly or lost the copy.
std::optional<double> quitOnce(int way, const QString &busAddress, std::string &failure)
{
    static int run = 0;
    bench::ProgramHome home(bench::kClips, true);
    QSettings(home.settingsPath(), QSettings::IniFormat)
        .setValue(QStringLiteral("checkUpdatesAutomatically"), false);
    if (!busAddress.isEmpty())
        home.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    StatusNotifierHostStandIn tray(busAddress);
    QProcess program;
    program.setProcessEnvironment(home.env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(bench::programBinary(), {});
    if (!tray.registered() || !program.waitForStarted() || !tray.waitForItem(kDeadlineMs)) {
        failure = "the program's tray item did not appear";
        return std::nullopt;
    }
    // A copy the program recorded (in the journal beside the history file)
    // and the quit must fold into the history file.
    const QByteArray text = QByteArray("quit round ") + QByteArray::number(++run);
    QGuiApplication::clipboard()->setText(QString::fromLatin1(text));
    bench::spin([&] { return saved(home, text, true); }, kDeadlineMs);

    QElapsedTimer clock;
    bool sent = true;
    if (way == sigterm) {
        clock.start();
        program.terminate();
    } else {
        sent = tray.click(QStringLiteral("Quit Mirvane"),
            way == trayEventGroup ? TrayMenuEvents::grouped : TrayMenuEvents::single,
            way == trayEventOnFirstMenu ? TrayMenuShown::cached : TrayMenuShown::fresh, kDeadlineMs, &clock);
    }
    bench::spin([&] { return program.state() == QProcess::NotRunning; }, kDeadlineMs);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    const bool clean = program.state() == QProcess::NotRunning && program.exitStatus() == QProcess::NormalExit
        && program.exitCode() == 0;
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
    if (!sent || !clean || !saved(home, text, false)) {
        failure = std::string(wayName(way)) + ": "
            + (!sent         ? "the host could not click Quit"
                    : !clean ? "the program did not end cleanly"
                             : "the copy was not saved");
        return std::nullopt;
    }
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Arg: 1 with the session's keyring, 0 on a bus with none. Each iteration is
// one round of every way, starting with a different one each round, so a
// machine that gets busier or quieter weighs on all of them alike; its time
// is the round's SIGTERM.
void BM_Quit(benchmark::State &state)
{
    if (bench::programBinary().isEmpty()) {
        state.SkipWithError("set MIRVANE_BINARY to the program to measure");
        for (auto _ : state) { }
        return;
    }
    const bool keyring = state.range(0) != 0;
    std::unique_ptr<PrivateSessionBus> bareBus;
    if (!keyring)
        bareBus = std::make_unique<PrivateSessionBus>();
    const QString busAddress = bareBus ? bareBus->address() : QString();
    std::vector<double> times[kWays];
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWays; ++i) {
            const int way = (round + i) % kWays;
            std::string failure;
            const std::optional<double> ms = quitOnce(way, busAddress, failure);
            if (!ms) {
                state.SkipWithError(failure.c_str());
                return;
            }
            times[way].push_back(*ms);
        }
        state.SetIterationTime(times[sigterm].back() / 1000.0);
        ++round;
    }
    const double baseline = median(times[sigterm]);
    state.counters["sigterm_ms"] = baseline;
    std::printf("%s\n", keyring ? "with the session's keyring" : "on a bus without a keyring");
    std::printf("  %-34s %7.1f ms median, %7.1f ms worst\n", wayName(sigterm), baseline,
        *std::max_element(times[sigterm].begin(), times[sigterm].end()));
    for (int way = trayEvent; way < kWays; ++way) {
        const double ms = median(times[way]);
        std::printf("  %-34s %7.1f ms median, %7.1f ms worst, %5.2fx SIGTERM (goal <= 1.2x)\n", wayName(way),
            ms, *std::max_element(times[way].begin(), times[way].end()), ms / baseline);
    }
    state.SetLabel(keyring ? "keyring" : "no keyring");
}
BENCHMARK(BM_Quit)->Arg(1)->Arg(0)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
