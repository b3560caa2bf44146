// The history panel with the 5,000 clips of the benchmark history (offscreen):
// - showing the panel until its grid has painted, against showing a plain
//   window of the same size;
// - one typed character: results filtered and the grid repainted, against
//   repainting the grid with the results unchanged;
// - scrolling the grid by a page, against the same repaint unscrolled.

#include "BenchSupport.h"

#include "Views/HistoryPanel.h"
#include "Views/ItemGrid.h"

#include <QApplication>
#include <QLineEdit>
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

void showPanel(benchmark::State &state)
{
    fixture();
    for (auto _ : state) {
        ShownPanel panel;
        benchmark::DoNotOptimize(panel.painted);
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_Baseline_PlainWindow", plainWindow)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ShowPanel_5000", showPanel)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Baseline_RepaintGrid_5000", repaintGrid)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TypeCharacter_5000", typeCharacter)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ScrollPage_5000", scrollPage)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nHistory panel (%d clips, 1320x810)\n", kClips);
    printRatio(reporter, "show until grid painted / plain window", "BM_ShowPanel_5000", "BM_Baseline_PlainWindow",
               "report");
    printMicroseconds(reporter, "show until grid painted", "BM_ShowPanel_5000", "< 100,000 us");
    printRatio(reporter, "type a character / repaint", "BM_TypeCharacter_5000", "BM_Baseline_RepaintGrid_5000",
               "report");
    printMicroseconds(reporter, "type a character (filter + repaint)", "BM_TypeCharacter_5000", "< 16,667 us");
    printRatio(reporter, "scroll a page / repaint", "BM_ScrollPage_5000", "BM_Baseline_RepaintGrid_5000", "report");
    printMicroseconds(reporter, "scroll a page", "BM_ScrollPage_5000", "< 16,667 us");
    benchmark::Shutdown();
    return 0;
}
