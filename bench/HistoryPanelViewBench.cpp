// The history panel with the 5,000 clips of the benchmark history (offscreen):
// - the panel's shortcut until its grid has painted, against showing a plain
//   window of the same size: the first show (the window and content built
//   ahead when the program went idle), a later show (the content built ahead
//   a second after the last hide), and for comparison a first show that
//   builds everything on the shortcut;
// - one typed character: results filtered and the grid repainted, against
//   repainting the grid with the results unchanged;
// - scrolling the grid by a page, against the same repaint unscrolled;
// - memory: resident size with the panel shown and scrolled from top to
//   bottom, against the same process with the history loaded and the panel
//   never shown;
// - the tail of a scroll: after a burst of wheel clicks on the grid, how long
//   the grid goes on painting, how often the window paints and how much
//   processor time the process spends in the second after the last click,
//   with the aurora drifting as the program shows it and with it still
//   (reduce motion), which tells the aurora's share from the scroll's.

#include "BenchSupport.h"

#include "App/FloatingPanelController.h"
#include "Views/Panel/HistoryPanel.h"
#include "Views/Panel/ItemGrid.h"

#include <QApplication>
#include <QWheelEvent>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>

using namespace mirvane;
using namespace mirvane::bench;

namespace {

struct PanelFixture {
    HistoryFixture history;
    std::unique_ptr<HistoryStore> store = history.store(kClips);
};

PanelFixture &fixture()
{
    static PanelFixture f;
    return f;
}

HistoryView::Actions actions()
{
    HistoryView::Actions a;
    a.activeCount = [] { return 20; };
    a.maskSecrets = [] { return true; };
    return a;
}

struct ShownPanel {
    FloatingPanel window;
    HistoryView *view;
    bool painted = false;
    ShownPanel()
    {
        view = new HistoryView(*fixture().store, actions(), &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        QObject::connect(view->grid(), &ItemGrid::painted, [this] { painted = true; });
        window.resize(1320, 810);
        window.show();
        while (!painted)
            QCoreApplication::processEvents();
    }
};

void plainWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QWidget window;
        window.resize(1320, 810);
        window.show();
        window.repaint();
        QCoreApplication::processEvents();
    }
}

// The panel as the program owns it: the controller its shortcut calls.
struct ControlledPanel {
    bool painted = false;
    FloatingPanelController controller { [this](std::function<void()> close) {
        HistoryView::Actions a = actions();
        a.close = std::move(close);
        auto *view = new HistoryView(*fixture().store, a);
        QObject::connect(view->grid(), &ItemGrid::painted, [this] { painted = true; });
        return view;
    } };

    // The shortcut: shows the panel and returns once its grid painted.
    void showUntilPainted()
    {
        painted = false;
        controller.show();
        while (!painted)
            QCoreApplication::processEvents();
    }
};

// `ahead`: the content built when the event loop went idle, as the program
// does; else on the shortcut.
void showFirst(benchmark::State &state, bool ahead)
{
    fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto panel = std::make_unique<ControlledPanel>();
        if (ahead)
            panel->controller.prepare();
        state.ResumeTiming();
        panel->showUntilPainted();
        state.PauseTiming();
        panel.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void showAgain(benchmark::State &state)
{
    ControlledPanel panel;
    panel.showUntilPainted();
    for (auto _ : state) {
        state.PauseTiming();
        panel.controller.hide();
        QCoreApplication::processEvents();
        panel.controller.renew(); // what the second after the hide does
        state.ResumeTiming();
        panel.showUntilPainted();
    }
}

void repaintGrid(benchmark::State &state)
{
    ShownPanel panel;
    for (auto _ : state)
        panel.view->grid()->viewport()->repaint();
}

void typeCharacter(benchmark::State &state)
{
    ShownPanel panel;
    QLineEdit *search = panel.view->searchField();
    bool longer = false;
    for (auto _ : state) {
        // "th" then "the": each a real change of the query and the results.
        search->setText(longer ? QStringLiteral("the") : QStringLiteral("th"));
        longer = !longer;
        panel.view->grid()->viewport()->repaint();
    }
}

void scrollPage(benchmark::State &state)
{
    ShownPanel panel;
    QScrollBar *bar = panel.view->grid()->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        value = value + bar->pageStep() > bar->maximum() ? 0 : value + bar->pageStep();
        bar->setValue(value);
        panel.view->grid()->viewport()->repaint();
    }
}

// Runs the event loop for a while: thumbnails arrive from their threads.
void pump(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Resident memory with the history loaded and the GUI up, then with the panel shown and
// every row of the grid painted once (thumbnails of the visible image and
// link cards loaded as they would be). Measured before any other benchmark,
// so no earlier allocation inflates either figure.
std::pair<long long, long long> panelMemory()
{
    fixture();
    // The program without its panel still runs the GUI: its tray icon and
    // menu load the fonts and the style. A small window with text stands in.
    {
        QLabel label(QStringLiteral("Mirvane — Open Mirvane, Settings…, Quit Mirvane"));
        label.show();
        label.repaint();
        pump(50);
    }
    const long long never = statusKilobytes("VmRSS:");
    ShownPanel panel;
    QScrollBar *bar = panel.view->grid()->verticalScrollBar();
    for (int value = 0;; value += bar->pageStep()) {
        bar->setValue(std::min(value, bar->maximum()));
        panel.view->grid()->viewport()->repaint();
        pump(5); // the thumbnails asked for arrive
        if (value >= bar->maximum())
            break;
    }
    pump(200);
    return {never, statusKilobytes("VmRSS:")};
}

// Processor time of the whole process so far, in milliseconds.
double processMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Counts the paints of one widget and keeps the time of the last.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;
    QElapsedTimer clock;
    qint64 last = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            last = clock.elapsed();
        }
        return false;
    }
};

// Runs the event loop as the program does, asleep while nothing happens.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct ScrollTail {
    double lastGridPaintMs = -1; // after the last click; -1: none
    double lastWindowPaintMs = -1;
    int gridPaints = 0;
    int windowPaints = 0;
    double processorMs = 0;
};

// Twelve wheel clicks down the grid, 16 ms apart with the event loop running
// in between, then one second of the event loop watched.
ScrollTail scrollTail(bool aurora)
{
    ShownPanel panel;
    panel.window.setReduceMotion(!aurora);
    pump(300); // whatever the first show started has settled
    QWidget *viewport = panel.view->grid()->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    for (int click = 0; click < 12; ++click) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        idle(16);
    }
    PaintWatch grid(viewport);
    PaintWatch window(&panel.window);
    grid.clock.start();
    window.clock.start();
    const double before = processMilliseconds();
    idle(1000);
    ScrollTail tail;
    tail.processorMs = processMilliseconds() - before;
    tail.lastGridPaintMs = double(grid.last);
    tail.lastWindowPaintMs = double(window.last);
    tail.gridPaints = grid.count;
    tail.windowPaints = window.count;
    return tail;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_Baseline_PlainWindow", plainWindow)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ShowPanel_First_5000", showFirst, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ShowPanel_Again_5000", showAgain)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ShowPanel_FirstBuiltOnShortcut_5000", showFirst, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Baseline_RepaintGrid_5000", repaintGrid)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TypeCharacter_5000", typeCharacter)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ScrollPage_5000", scrollPage)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    const auto [neverShown, shown] = panelMemory();
    const ScrollTail still = scrollTail(false);
    const ScrollTail drifting = scrollTail(true);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nHistory panel (%d clips, 1320x810)\n", kClips);
    printRatio(reporter, "first show until grid painted / plain window", "BM_ShowPanel_First_5000",
        "BM_Baseline_PlainWindow", "report");
    printMicroseconds(reporter, "first show until grid painted", "BM_ShowPanel_First_5000", "<= 150,000 us");
    printMicroseconds(reporter, "later show until grid painted", "BM_ShowPanel_Again_5000", "<= 50,000 us");
    printMicroseconds(reporter, "first show, all built on the shortcut",
        "BM_ShowPanel_FirstBuiltOnShortcut_5000", "report");
    printRatio(reporter, "type a character / repaint", "BM_TypeCharacter_5000", "BM_Baseline_RepaintGrid_5000",
               "report");
    printMicroseconds(reporter, "type a character (filter + repaint)", "BM_TypeCharacter_5000", "< 16,667 us");
    printRatio(reporter, "scroll a page / repaint", "BM_ScrollPage_5000", "BM_Baseline_RepaintGrid_5000", "report");
    printMicroseconds(reporter, "scroll a page", "BM_ScrollPage_5000", "< 16,667 us");
    if (neverShown > 0 && shown > 0)
        std::printf("memory, panel shown and scrolled / never shown   %.2fx  (%lld kB / %lld kB, goal < 1.5x)\n",
                    double(shown) / double(neverShown), shown, neverShown);
    const auto printTail = [](const char *what, const ScrollTail &tail) {
        std::printf("%-44s %3d grid paints (last at %4.0f ms), %3d window paints (last at %4.0f ms), "
                    "%6.1f ms processor (goal: no scroll paint after the last click)\n",
                    what, tail.gridPaints, tail.lastGridPaintMs, tail.windowPaints, tail.lastWindowPaintMs,
                    tail.processorMs);
    };
    printTail("second after the last wheel click, still", still);
    printTail("the same with the aurora drifting", drifting);
    benchmark::Shutdown();
    return 0;
}
