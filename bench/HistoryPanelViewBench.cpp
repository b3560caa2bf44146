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
//   never shown.

#include "BenchSupport.h"

#include "App/FloatingPanelController.h"
#include "Views/Panel/HistoryPanel.h"
#include "Views/Panel/ItemGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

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
    benchmark::Shutdown();
    return 0;
}
