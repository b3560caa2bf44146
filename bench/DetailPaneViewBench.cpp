// The history panel's detail pane (offscreen) over the 5,000 clips of the
// benchmark history and three more: a 600 KB text, a short one and a
// paragraph. Each figure is one search key typed into the panel's search
// field, from the query changing to the whole window painted again with the
// first result shown in the detail pane:
// - the key whose first result is the 600 KB text;
// - the baseline: the key whose first result is the short text;
// - for reference, what showing the long text whole costs: laying all of it
//   out in a text editor and painting it.

#include "BenchSupport.h"

#include "Views/Detail/DetailPane.h"
#include "Views/Panel/HistoryPanel.h"
#include "Views/Panel/ItemGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace mirvane;
using namespace mirvane::bench;

namespace {

// The pane's commands: the store, and nothing else happens.
class StillCommands final : public DetailCommands {
public:
    explicit StillCommands(HistoryStore &store) : m_store(store) {}
    HistoryStore &store() override { return m_store; }
    bool maskSecrets() const override { return true; }
    void paste(const ClipItem &) override {}
    void copy(const ClipItem &) override {}
    void pasteText(const QString &) override {}
    void copyText(const QString &) override {}
    void saveText(const QString &, const ClipItem &) override {}
    void copyPaths(const ClipItem &) override {}
    void markUp(const ClipItem &) override {}
    void refreshLink(const ClipItem &) override {}
    void share(const ClipItem &, const QList<int> &, const QList<int> &, bool,
               std::function<void(std::optional<QString>)>) override
    {
    }
    void sendNearby(const ClipItem &, const NearbyPeer &) override {}
    std::optional<TeamDTO> team() const override { return std::nullopt; }
    QList<NearbyPeer> nearbyPeers() const override { return {}; }
    void open(const QUrl &) override {}
    void reveal(const QList<QUrl> &) override {}

private:
    HistoryStore &m_store;
};

constexpr qsizetype kLongText = 600 * 1024;

struct PaneFixture {
    HistoryFixture history;
    std::unique_ptr<HistoryStore> store = history.store(1'000'000);
    QString longText;

    PaneFixture()
    {
        std::mt19937 rng(36);
        const CopySource source{QStringLiteral("Editor"), std::nullopt, std::nullopt};
        longText = QStringLiteral("zebrafish ") + words(rng, kLongText);
        store->addText(longText, source);
        store->addText(QStringLiteral("kiwifruit for lunch"), source);
        store->addText(QStringLiteral("plumtree ") + words(rng, 400), source);
    }
};

PaneFixture &fixture()
{
    static PaneFixture f;
    return f;
}

struct ShownPanel {
    FloatingPanel window;
    HistoryView *view;

    ShownPanel()
    {
        HistoryView::Actions actions;
        actions.activeCount = [] { return 20; };
        actions.maskSecrets = [] { return true; };
        actions.detail = std::make_shared<StillCommands>(*fixture().store);
        view = new HistoryView(*fixture().store, actions, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(1320, 810);
        window.show();
        type(QStringLiteral("plumtree"));
    }

    // The key typed, its first result shown and the window painted.
    void type(const QString &key)
    {
        view->searchField()->setText(key);
        QCoreApplication::processEvents();
        window.repaint();
    }
};

void searchKey(benchmark::State &state, const QString &key)
{
    ShownPanel panel;
    for (auto _ : state) {
        panel.type(key);
        state.PauseTiming();
        panel.type(QStringLiteral("plumtree")); // another clip between two searches
        state.ResumeTiming();
    }
    DetailPane *pane = panel.view->findChild<DetailPane *>();
    if (!pane || !pane->content())
        state.SkipWithError("the detail pane showed no clip");
}

void longTextWhole(benchmark::State &state)
{
    for (auto _ : state) {
        QPlainTextEdit editor;
        editor.resize(340, 600);
        editor.setPlainText(fixture().longText);
        editor.show();
        editor.repaint();
        QCoreApplication::processEvents();
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fixture();
    // MIRVANE_SCREENSHOT=<file.png>: the panel with the long text shown, to look at.
    if (const QString shot = qEnvironmentVariable("MIRVANE_SCREENSHOT"); !shot.isEmpty()) {
        ShownPanel panel;
        panel.type(QStringLiteral("zebrafish"));
        panel.window.grab().save(shot);
    }
    benchmark::RegisterBenchmark("BM_Baseline_SearchKey_ShortClip",
                                 [](benchmark::State &state) { searchKey(state, QStringLiteral("kiwifruit")); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SearchKey_600KBClip",
                                 [](benchmark::State &state) { searchKey(state, QStringLiteral("zebrafish")); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Reference_LayOutWhole600KB", longTextWhole)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nDetail pane (%d clips and a %lld-character text, 1320x810)\n", kClips,
                static_cast<long long>(fixture().longText.size()));
    printMicroseconds(reporter, "search key, first result the 600 KB text", "BM_SearchKey_600KBClip", "<= 30,000 us");
    printMicroseconds(reporter, "search key, first result a short text", "BM_Baseline_SearchKey_ShortClip", "-");
    printRatio(reporter, "600 KB text / short text", "BM_SearchKey_600KBClip", "BM_Baseline_SearchKey_ShortClip",
               "report");
    printMicroseconds(reporter, "the 600 KB text laid out whole (reference)",
                      "BM_Reference_LayOutWhole600KB/iterations:3", "-");
    benchmark::Shutdown();
    return 0;
}
