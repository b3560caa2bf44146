// The history panel's widgets: the grid lays its columns out by the rule,
// a double click pastes the clip pressed first, keys reach the panel whatever
// has the focus, and the panel renders its three content states.
#include "Services/AppState/AppSettings.h"
#include "Services/History/HistoryStore.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"
#include "Views/Panel/HistoryPanel.h"
#include "Views/Panel/ItemGrid.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

using namespace mirvane;
using mirvane::testsupport::HistoryStoreRig;

namespace {

struct PanelRig {
    HistoryStoreRig rig;
    QList<ClipItem> pasted;
    int closed = 0;
    std::unique_ptr<FloatingPanel> window;
    HistoryView *view = nullptr;
    bool exposed = false;
    bool active = false;

    explicit PanelRig(const QStringList &texts, const std::function<void(HistoryView::Actions &)> &adjust = {})
    {
        HistoryStore &store = rig.open();
        for (const QString &text : texts) {
            store.addText(text, CopySource{QStringLiteral("Editor"), std::nullopt, std::nullopt});
            rig.clock.advance(60);
        }
        window = std::make_unique<FloatingPanel>();
        HistoryView::Actions actions;
        actions.activeCount = [] { return 20; };
        actions.maskSecrets = [] { return true; };
        actions.paste = [this](const ClipItem &item) { pasted << item; };
        actions.close = [this] { ++closed; };
        if (adjust)
            adjust(actions);
        view = new HistoryView(store, actions, window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window->resize(FloatingPanel::panelSize(QSize(1440, 900)));
        window->show();
        exposed = QTest::qWaitForWindowExposed(window.get());
        window->activateWindow();
        active = QTest::qWaitForWindowActive(window.get());
    }
    HistoryStore &store() { return *rig.store; }
    QString pastedText(int i) const { return pasted.value(i).text.value_or(QString()); }
};

// Saves a picture for the eye and checks it is more than one flat colour.
void checkScreenshot(QWidget *widget, const QString &name)
{
    const QImage image = widget->grab().toImage();
    QCOMPARE(image.size(), widget->size() * widget->devicePixelRatio());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > 50, qPrintable(name));
    const QString dir = qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
}

// Stands in for the team service: announces changes of its state.
class TeamStandIn : public QObject {
    Q_OBJECT
public:
    bool syncing = false;
    std::optional<Timestamp> lastSync;
    int syncs = 0;
Q_SIGNALS:
    void changed();
};

} // namespace

class HistoryPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void panelSize_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("panel");
        QTest::newRow("1440 × 900") << QSize(1440, 900) << QSize(1320, 810);
        QTest::newRow("1920 × 1055") << QSize(1920, 1055) << QSize(1320, 860);
        QTest::newRow("small screen keeps the minimum") << QSize(1024, 600) << QSize(980, 620);
    }
    void panelSize()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, panel);
        QCOMPARE(FloatingPanel::panelSize(available), panel);
        QCOMPARE(FloatingPanel::panelSize(std::nullopt), QSize(1320, 810));
    }

    void gridColumnsFollowItsWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("757") << 757 << 2;
        QTest::newRow("758") << 758 << 3;
    }
    void gridColumnsFollowItsWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        PanelRig panel({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        ItemGrid *grid = panel.view->grid();
        grid->setParent(nullptr);
        grid->resize(width, 500);
        grid->show();
        QTRY_COMPARE(grid->columns(), columns);
        QCOMPARE(panel.view->model().columns(), columns);
        delete grid;
    }

    // Cards fit what they show: a note or tags make a card taller, a row is
    // as tall as its tallest card, and the next row starts below it; a click
    // below a shorter card in that row hits nothing.
    void cardsFitTheirContent()
    {
        PanelRig panel({QStringLiteral("plain"), QStringLiteral("with a note"), QStringLiteral("with tags"),
                        QStringLiteral("next row")});
        HistoryStore &store = panel.store();
        // Read afresh each time: the results hold only until the history changes.
        const auto results = [&panel] { return panel.view->model().results(); };
        const auto indexOf = [&](const QString &text) {
            for (qsizetype i = 0; i < results().size(); ++i)
                if (results()[i].text == text)
                    return int(i);
            return -1;
        };
        store.setNote(results()[indexOf(QStringLiteral("with a note"))].id, QStringLiteral("remember"));
        store.addTag(results()[indexOf(QStringLiteral("with tags"))].id, QStringLiteral("work"));
        ItemGrid *grid = panel.view->grid();
        QTRY_VERIFY(grid->columns() >= 2);
        const int columns = grid->columns();
        const int plain = indexOf(QStringLiteral("plain"));
        const int noted = indexOf(QStringLiteral("with a note"));
        const int tagged = indexOf(QStringLiteral("with tags"));
        QVERIFY(grid->cardHeight(noted) > grid->cardHeight(plain));
        QVERIFY(grid->cardHeight(tagged) > grid->cardHeight(plain));
        // Newest first: "next row" and "with tags" share the first row.
        const int shortIndex = indexOf(QStringLiteral("next row"));
        QCOMPARE(shortIndex, 0);
        QCOMPARE(tagged, 1);
        qreal rowBottom = 0;
        for (int i = 0; i < columns; ++i)
            rowBottom = std::max(rowBottom, grid->cardRect(i).bottom());
        QCOMPARE(grid->cardRect(columns).top(), rowBottom + ItemGrid::spacing);
        const QRectF shortest = grid->cardRect(shortIndex);
        QVERIFY(shortest.bottom() < rowBottom);
        QCOMPARE(grid->indexAt(QPointF(shortest.center().x(), shortest.bottom() + 2)), -1);
        QCOMPARE(grid->indexAt(shortest.center()), shortIndex);
    }

    void doubleClickPastesTheClipPressedFirst()
    {
        PanelRig panel({QStringLiteral("older"), QStringLiteral("first pressed")});
        ItemGrid *grid = panel.view->grid();
        const QPoint point = grid->cardRect(0).center().toPoint();
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, point);
        // A new copy arrives between the clicks: every card moves one place on.
        panel.store().addText(QStringLiteral("arrived between clicks"), CopySource{});
        QCOMPARE(panel.view->model().results().first().text, QStringLiteral("arrived between clicks"));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(panel.pasted.size(), 1);
        QCOMPARE(panel.pastedText(0), QStringLiteral("first pressed"));

        // A single click only selects.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QPoint second = grid->cardRect(2).center().toPoint();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second);
        QCOMPARE(panel.view->model().selectedItem()->text, QStringLiteral("older"));
        QCOMPARE(panel.pasted.size(), 1);
    }

    void keysReachThePanelWhateverHasFocus()
    {
        PanelRig panel({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        QLineEdit *search = panel.view->searchField();
        QTest::keyClicks(search, QStringLiteral("tw"));
        QCOMPARE(panel.view->model().count(), 1);
        QTest::keyClick(search, Qt::Key_Left); // the field's cursor
        QCOMPARE(search->cursorPosition(), 1);
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(panel.pastedText(0), QStringLiteral("two"));
        QTest::keyClick(search, Qt::Key_Escape); // clears the query
        QCOMPARE(search->text(), QString());
        QCOMPARE(panel.view->model().count(), 3);
        QTest::keyClick(panel.view->grid(), Qt::Key_Right);
        QCOMPARE(panel.view->model().selectedItem()->text, QStringLiteral("two"));
        QTest::keyClick(panel.view->grid(), Qt::Key_Escape);
        QCOMPARE(panel.closed, 1);
    }

    // The sync button starts a sync, turns while one runs, and tells the
    // time of the last one; masking follows the setting while the panel shows.
    void windowButtonsAndMaskingFollowTheirSources()
    {
        QTemporaryDir dir;
        QSettings store(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        AppSettings settings(store);
        TeamStandIn team;
        PanelRig panel({QStringLiteral("plain")}, [&](HistoryView::Actions &actions) {
            actions.settings = &settings;
            actions.teamService = &team;
            actions.maskSecrets = [&settings] { return settings.maskSecrets(); };
            actions.syncNow = [&team] { ++team.syncs; };
            actions.isSyncing = [&team] { return team.syncing; };
            actions.lastSync = [&team] { return team.lastSync; };
        });
        auto *sync = panel.view->findChild<QToolButton *>(QStringLiteral("syncButton"));
        QVERIFY(sync);
        QVERIFY(sync->isVisible());
        QCOMPARE(sync->toolTip(), QStringLiteral("Sync now"));
        QTest::mouseClick(sync, Qt::LeftButton);
        QCOMPARE(team.syncs, 1);
        auto *turn = sync->findChild<QVariantAnimation *>();
        QVERIFY(turn);
        QCOMPARE(turn->state(), QAbstractAnimation::Stopped);
        team.syncing = true;
        Q_EMIT team.changed();
        QCOMPARE(turn->state(), QAbstractAnimation::Running);
        team.syncing = false;
        team.lastSync = timestampFromDateTime(QDateTime::currentDateTimeUtc());
        Q_EMIT team.changed();
        QCOMPARE(turn->state(), QAbstractAnimation::Stopped);
        QVERIFY2(sync->toolTip().startsWith(QStringLiteral("Synced ")), qPrintable(sync->toolTip()));
        QVERIFY(sync->toolTip().endsWith(QStringLiteral(" \u00B7 Sync now")));

        settings.setMaskSecrets(true);
        QVERIFY(panel.view->grid()->maskSecrets());
        settings.setMaskSecrets(false);
        QVERIFY(!panel.view->grid()->maskSecrets());
        settings.setMaskSecrets(true);
        QVERIFY(panel.view->grid()->maskSecrets());
    }

    // Link cards make room for their tags; a secret link keeps its kind's
    // symbol beside the Secret badge; ages are kept current only while the
    // grid shows.
    void cardsShowWhatTheirClipCarries()
    {
        ClipItem link;
        link.id = QUuid::createUuid();
        link.text = QStringLiteral("https://github.com/example/project");
        link.category = ClipCategory::link;
        const qreal bare = linkCardHeight(link);
        link.tags = QStringList{QStringLiteral("work")};
        QVERIFY(linkCardHeight(link) > bare);

        const auto header = [](const ClipItem &item) {
            QImage image(300, 60, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter p(&image);
            paintStandardCard(p, QRectF(0, 0, 300, 200), item, false, false, PreviewContext());
            p.end();
            return image.copy(0, 0, 150, 40);
        };
        ClipItem secretLink = link;
        secretLink.tags.reset();
        secretLink.secretKind = SecretKind::token;
        ClipItem secretText = secretLink;
        secretText.text = QStringLiteral("sk_live_4eC39HqLyjWDarjtT1zdp7dc");
        secretText.category = ClipCategory::text;
        QVERIFY(secretLink.isSecret() && secretLink.linkKind());
        QVERIFY(header(secretLink) != header(secretText));

        PanelRig panel({QStringLiteral("plain")});
        QVERIFY(panel.view->grid()->isKeepingAgesCurrent());
        panel.window->hide();
        QVERIFY(!panel.view->grid()->isKeepingAgesCurrent());
    }

    // The aurora drifts behind the panel while it shows, never under reduced
    // motion, and stops when the panel hides.
    void theBackgroundMovesOnlyWhileShownAndAllowed()
    {
        QTemporaryDir dir;
        QSettings store(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        AppSettings settings(store);
        PanelRig panel({QStringLiteral("plain")}, [&](HistoryView::Actions &actions) { actions.settings = &settings; });
        QVERIFY(panel.window->isAnimated());
        QVERIFY(panel.window->isAuroraRunning());
        settings.setReduceMotion(true);
        QVERIFY(!panel.window->isAuroraRunning());
        settings.setReduceMotion(false);
        QVERIFY(panel.window->isAuroraRunning());
        panel.window->hide();
        QVERIFY(!panel.window->isAuroraRunning());

        settings.setReduceMotion(true);
        PanelRig still({QStringLiteral("plain")}, [&](HistoryView::Actions &actions) { actions.settings = &settings; });
        QVERIFY(!still.window->isAuroraRunning());
    }

    void screenshots()
    {
        QStringList texts;
        for (int i = 0; i < 40; ++i)
            texts << QStringLiteral("Clip number %1 with some text that wraps onto a second line of the card").arg(i);
        texts << QStringLiteral("https://github.com/example/project/pull/12") << QStringLiteral("#8B5CF6")
              << QStringLiteral("let answer = compute(41) + 1; // code")
              << QStringLiteral("def fib(n):\n    a, b = 0, 1\n    for _ in range(n):\n        a, b = b, a + b\n    return a")
              << QStringLiteral("https://docs.example.com/guide/start");
        PanelRig populated(texts);
        const ClipItem guide = populated.store().items().last();
        populated.store().addTag(guide.id, QStringLiteral("docs"));
        populated.store().addTag(guide.id, QStringLiteral("later"));
        populated.store().addTag(guide.id, QStringLiteral("team"));
        populated.store().togglePin(populated.store().items().at(3).id);
        populated.store().addTag(populated.store().items().at(41).id, QStringLiteral("work"));
        QTest::qWait(100);
        checkScreenshot(populated.window.get(), QStringLiteral("panel-populated"));
        populated.view->model().setSection(SidebarSection::ofCategory(ClipCategory::link));
        QTest::qWait(100);
        checkScreenshot(populated.window.get(), QStringLiteral("panel-links"));
        populated.view->model().setSection(SidebarSection::all());
        populated.view->searchField()->setText(QStringLiteral("links"));
        QTest::qWait(50);
        checkScreenshot(populated.window.get(), QStringLiteral("panel-chips"));
        populated.view->searchField()->setText(QStringLiteral("zebra crossing"));
        QTest::qWait(50);
        checkScreenshot(populated.window.get(), QStringLiteral("panel-no-match"));

        PanelRig empty{QStringList()};
        QTest::qWait(50);
        checkScreenshot(empty.window.get(), QStringLiteral("panel-empty"));
    }
};

MIRVANE_TEST_MAIN(HistoryPanelTest)
#include "HistoryPanelTest.moc"
