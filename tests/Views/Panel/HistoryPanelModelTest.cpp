// The panel's rules without pixels: results per section, content states,
// what each key does and how the selection follows the results.
#include "Services/History/HistoryStore.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"
#include "Views/Panel/HistoryPanelModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace mirvane;
using mirvane::testsupport::HistoryStoreRig;

Q_DECLARE_METATYPE(mirvane::GridStyle)
Q_DECLARE_METATYPE(mirvane::HistoryPanelModel::Key)

namespace {

using Key = HistoryPanelModel::Key;

struct Fixture {
    HistoryStoreRig rig;
    int activeCount = 20;
    std::unique_ptr<HistoryPanelModel> model;

    // Adds "clip 0" … "clip n-1", one second apart, so "clip n-1" is newest.
    explicit Fixture(int n)
    {
        HistoryStore &store = rig.open();
        for (int i = 0; i < n; ++i) {
            store.addText(QStringLiteral("clip %1").arg(i), CopySource{});
            rig.clock.advance(1);
        }
        model = std::make_unique<HistoryPanelModel>(store, [this] { return activeCount; }, rig.clock);
        model->shown();
    }
    HistoryStore &store() { return *rig.store; }
    QUuid idOf(const QString &text)
    {
        for (const ClipItem &c : store().items())
            if (c.text == text)
                return c.id;
        return {};
    }
    QStringList texts() const
    {
        QStringList out;
        for (const ClipItem &c : model->results())
            out << c.text.value_or(QString());
        return out;
    }
    QString selectedText() const
    {
        const auto item = model->selectedItem();
        return item ? item->text.value_or(QString()) : QString();
    }
};

} // namespace

class HistoryPanelModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void columnCount_data()
    {
        QTest::addColumn<GridStyle>("style");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("757 standard") << GridStyle::standard << 757.0 << 2;
        QTest::newRow("758 standard") << GridStyle::standard << 758.0 << 3;
        QTest::newRow("760 standard") << GridStyle::standard << 760.0 << 3;
        QTest::newRow("513 standard") << GridStyle::standard << 513.0 << 1;
        QTest::newRow("514 standard") << GridStyle::standard << 514.0 << 2;
        QTest::newRow("narrower than a card") << GridStyle::standard << 100.0 << 1;
        QTest::newRow("1000 link") << GridStyle::link << 1000.0 << 3;
        QTest::newRow("760 image") << GridStyle::image << 760.0 << 4;
    }
    void columnCount()
    {
        QFETCH(GridStyle, style);
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QCOMPARE(gridColumnCount(style, width, 14), columns);
    }

    void freshPanelSelectsFirstAndFocusesSearch()
    {
        Fixture f(3);
        QCOMPARE(f.texts(), (QStringList{"clip 2", "clip 1", "clip 0"}));
        QCOMPARE(f.selectedText(), QStringLiteral("clip 2"));
        QVERIFY(f.model->isSearchFocused());
        QCOMPARE(f.model->content(), HistoryPanelModel::Content::grid);
        QCOMPARE(f.model->count(), 3);
    }

    void contentStates()
    {
        Fixture empty(0);
        QCOMPARE(empty.model->content(), HistoryPanelModel::Content::emptyHistory);
        empty.model->setQuery(QStringLiteral("anything"));
        QCOMPARE(empty.model->content(), HistoryPanelModel::Content::emptyHistory);
        QCOMPARE(empty.model->count(), 0);
        QVERIFY(!empty.model->selectedID());

        Fixture f(3);
        f.model->setQuery(QStringLiteral("nothing-like-this"));
        QCOMPARE(f.model->content(), HistoryPanelModel::Content::noResults);
        QCOMPARE(f.model->count(), 0);
        QVERIFY(!f.model->selectedID());
        f.model->setSection(SidebarSection::pinned());
        f.model->setQuery(QString());
        QCOMPARE(f.model->content(), HistoryPanelModel::Content::noResults);
    }

    void queryNarrowsAndShowsChips()
    {
        Fixture f(12);
        f.model->setQuery(QStringLiteral("clip 1"));
        QCOMPARE(f.texts(), (QStringList{"clip 11", "clip 10", "clip 1"}));
        QCOMPARE(f.selectedText(), QStringLiteral("clip 11"));
        QVERIFY(f.model->chips().isEmpty());
        f.model->setQuery(QStringLiteral("clip #work"));
        QCOMPARE(f.model->chips().size(), 1);
        QCOMPARE(f.model->count(), 0);
    }

    void activeSectionNeverBringsInOlderClips()
    {
        Fixture f(30);
        f.store().togglePin(f.idOf(QStringLiteral("clip 12")));
        f.store().togglePin(f.idOf(QStringLiteral("clip 3"))); // older than the 20 newest
        f.model->setSection(SidebarSection::active());
        QCOMPARE(f.model->count(), 20);
        QCOMPARE(f.texts().first(), QStringLiteral("clip 12")); // pinned first
        QVERIFY(!f.texts().contains(QStringLiteral("clip 3")));
        f.model->setQuery(QStringLiteral("clip 1"));
        // Of the clips holding both words, only those among the 20 newest.
        QCOMPARE(f.texts(), (QStringList{"clip 12", "clip 21", "clip 19", "clip 18", "clip 17", "clip 16", "clip 15",
                                          "clip 14", "clip 13", "clip 11", "clip 10"}));
    }

    void tagAndSharedSections()
    {
        Fixture f(3);
        f.store().addTag(f.idOf(QStringLiteral("clip 0")), QStringLiteral("work"));
        f.store().addTag(f.idOf(QStringLiteral("clip 1")), QStringLiteral("work-notes"));
        f.model->setSection(SidebarSection::ofTag(QStringLiteral("work")));
        QCOMPARE(f.texts(), QStringList{"clip 0"});

        SharedInfo toRole;
        toRole.roleIDs = {7};
        f.store().markShared(f.idOf(QStringLiteral("clip 1")), toRole);
        f.store().markShared(f.idOf(QStringLiteral("clip 2")), SharedInfo{});
        f.model->setSection(SidebarSection::shared());
        QCOMPARE(f.texts(), (QStringList{"clip 2", "clip 1"}));
        f.model->setSection(SidebarSection::shared(7));
        QCOMPARE(f.texts(), QStringList{"clip 1"});
        QCOMPARE(f.model->gridStyle(), GridStyle::standard);
        f.model->setSection(SidebarSection::ofCategory(ClipCategory::link));
        QCOMPARE(f.model->gridStyle(), GridStyle::link);
    }

    void arrowsMoveAndStopAtTheEnds_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<Key>>("keys");
        QTest::addColumn<int>("expected");
        QTest::newRow("down from fifth") << 4 << QList<Key>{Key::down} << 7;
        QTest::newRow("down twice clamps") << 4 << QList<Key>{Key::down, Key::down} << 9;
        QTest::newRow("up from second") << 1 << QList<Key>{Key::up} << 0;
        QTest::newRow("left at first stays") << 0 << QList<Key>{Key::left} << 0;
        QTest::newRow("right at last stays") << 9 << QList<Key>{Key::right} << 9;
        QTest::newRow("right then left") << 3 << QList<Key>{Key::right, Key::right, Key::left} << 4;
    }
    void arrowsMoveAndStopAtTheEnds()
    {
        QFETCH(int, start);
        QFETCH(QList<Key>, keys);
        QFETCH(int, expected);
        Fixture f(10);
        f.model->setColumns(3);
        f.model->setSelectedID(f.model->results().at(start).id);
        for (Key key : keys)
            QVERIFY(f.model->handleKey(key, Qt::NoModifier));
        QCOMPARE(f.model->selectedIndex(), expected);
    }

    void sideArrowsBelongToATypedQuery()
    {
        Fixture f(10);
        f.model->setQuery(QStringLiteral("cl"));
        QVERIFY(!f.model->handleKey(Key::left, Qt::NoModifier));
        QVERIFY(f.model->handleKey(Key::down, Qt::NoModifier));
        f.model->setQuery(QString());
        QVERIFY(f.model->handleKey(Key::right, Qt::NoModifier));
        QCOMPARE(f.model->selectedIndex(), 1);
    }

    void returnPastes()
    {
        Fixture f(3);
        QSignalSpy pasted(f.model.get(), &HistoryPanelModel::pasteRequested);
        f.model->move(1);
        QVERIFY(f.model->handleKey(Key::enter, Qt::ShiftModifier));
        QCOMPARE(pasted.size(), 1);
        QCOMPARE(pasted.at(0).at(0).value<ClipItem>().text, QStringLiteral("clip 1"));

        QVERIFY(!f.model->handleKey(Key::enter, Qt::ControlModifier));
        QVERIFY(!f.model->handleKey(Key::escape, Qt::AltModifier));
        QCOMPARE(pasted.size(), 1);

        f.model->setSelectedID(std::nullopt);
        QVERIFY(f.model->handleKey(Key::enter, Qt::KeypadModifier));
        QCOMPARE(pasted.at(1).at(0).value<ClipItem>().text, QStringLiteral("clip 2"));

        f.model->setQuery(QStringLiteral("no such clip"));
        QVERIFY(f.model->handleKey(Key::enter, Qt::NoModifier));
        QCOMPARE(pasted.size(), 2);
    }

    void escapeStepsBack()
    {
        Fixture f(3);
        QSignalSpy closed(f.model.get(), &HistoryPanelModel::closeRequested);
        QSignalSpy pasted(f.model.get(), &HistoryPanelModel::pasteRequested);
        f.model->setQuery(QStringLiteral("clip"));
        f.model->setLightboxURL(QUrl::fromLocalFile(QStringLiteral("/tmp/x.png")));
        QVERIFY(f.model->handleKey(Key::enter, Qt::NoModifier)); // closes the lightbox only
        QVERIFY(!f.model->lightboxURL());
        f.model->setLightboxURL(QUrl::fromLocalFile(QStringLiteral("/tmp/x.png")));
        QVERIFY(f.model->handleKey(Key::escape, Qt::NoModifier));
        QVERIFY(!f.model->lightboxURL());
        QCOMPARE(f.model->query(), QStringLiteral("clip"));
        QVERIFY(f.model->handleKey(Key::escape, Qt::NoModifier));
        QCOMPARE(f.model->query(), QString());
        QCOMPARE(closed.size(), 0);
        QVERIFY(f.model->handleKey(Key::escape, Qt::NoModifier));
        QCOMPARE(closed.size(), 1);
        QCOMPARE(pasted.size(), 0);
    }

    void otherFieldsAndBoardsKeepTheirKeys()
    {
        Fixture f(3);
        QSignalSpy closed(f.model.get(), &HistoryPanelModel::closeRequested);
        f.model->setSearchFocused(false);
        QVERIFY(!f.model->handleKey(Key::enter, Qt::NoModifier, true));
        QVERIFY(!f.model->handleKey(Key::down, Qt::NoModifier, true));
        QVERIFY(f.model->handleKey(Key::escape, Qt::NoModifier, true));
        QCOMPARE(closed.size(), 1);

        f.model->setSection(SidebarSection::board(QUuid::createUuid()));
        f.model->setQuery(QStringLiteral("x"));
        QVERIFY(!f.model->handleKey(Key::down, Qt::NoModifier));
        QVERIFY(f.model->handleKey(Key::escape, Qt::NoModifier));
        QCOMPARE(f.model->query(), QString());
    }

    void inlineEditorKeepsKeysAndSelection()
    {
        Fixture f(3);
        QSignalSpy closed(f.model.get(), &HistoryPanelModel::closeRequested);
        f.model->setQuery(QStringLiteral("clip 1"));
        const QUuid edited = *f.model->selectedID();
        f.model->setEditingText(true);
        QVERIFY(!f.model->handleKey(Key::enter, Qt::NoModifier));
        QVERIFY(!f.model->handleKey(Key::down, Qt::NoModifier));
        // The clip, edited so that it no longer matches the query, and a new
        // copy arriving: the editor keeps its clip.
        f.store().updateText(edited, QStringLiteral("changed text"));
        f.store().addText(QStringLiteral("clip 10 new"), CopySource{});
        QCOMPARE(f.model->selectedID(), edited);
        QVERIFY(f.model->isEditingText());
        QVERIFY(f.model->handleKey(Key::escape, Qt::NoModifier));
        QVERIFY(!f.model->isEditingText());
        QCOMPARE(f.model->query(), QStringLiteral("clip 1"));
        QCOMPARE(closed.size(), 0);
        // Selecting another clip closes the editor.
        f.model->setEditingText(true);
        f.model->move(1);
        QVERIFY(!f.model->isEditingText());
    }

    // Typing on narrows the last search; every step finds what a search of
    // the whole history finds.
    void narrowedSearchFindsWhatAFullOneFinds()
    {
        Fixture f(0);
        for (const char *text : { "theme", "then", "other", "tab", "THE END", "ether" }) {
            f.store().addText(QString::fromUtf8(text), CopySource {});
            f.rig.clock.advance(1);
        }
        const QStringList steps { "t", "th", "the", "them", "th", "the", "ther", "e" };
        for (const QString &query : steps) {
            f.model->setQuery(query);
            HistoryPanelModel fresh(
                f.store(), [] { return 20; }, f.rig.clock);
            fresh.setQuery(query);
            QStringList expected;
            for (const ClipItem &c : fresh.results())
                expected << *c.text;
            QCOMPARE(f.texts(), expected);
        }
    }

    // A panel that is not on screen only notes a copy; it catches up, once,
    // when it shows again.
    void sleepingPanelCatchesUpWhenItWakes()
    {
        Fixture f(3);
        QSignalSpy results(f.model.get(), &HistoryPanelModel::resultsChanged);
        f.model->setAwake(false);
        f.store().addText(QStringLiteral("while hidden 1"), CopySource {});
        f.rig.clock.advance(1);
        f.store().addText(QStringLiteral("while hidden 2"), CopySource {});
        QCOMPARE(results.count(), 0);
        f.model->setAwake(true);
        QCOMPARE(results.count(), 1);
        QCOMPARE(f.texts().first(), QStringLiteral("while hidden 2"));
        QCOMPARE(f.model->count(), 5);
        f.model->setAwake(false);
        f.model->setAwake(true);
        QCOMPARE(results.count(), 1); // nothing changed meanwhile
    }

    void selectionFollowsTheResults()
    {
        Fixture f(5);
        f.model->move(2);
        QCOMPARE(f.selectedText(), QStringLiteral("clip 2"));
        f.store().addText(QStringLiteral("clip new"), CopySource{});
        QCOMPARE(f.selectedText(), QStringLiteral("clip 2"));
        f.store().deleteItem(f.idOf(QStringLiteral("clip 2")));
        QCOMPARE(f.selectedText(), QStringLiteral("clip new"));
        f.model->setSection(SidebarSection::pinned());
        QVERIFY(!f.model->selectedID());
        f.store().togglePin(f.idOf(QStringLiteral("clip 3")));
        QCOMPARE(f.selectedText(), QStringLiteral("clip 3"));
    }
};

MIRVANE_TEST_GUILESS_MAIN(HistoryPanelModelTest)
#include "HistoryPanelModelTest.moc"
