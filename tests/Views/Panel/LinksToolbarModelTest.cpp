// The Links section's toolbar without pixels: chips with their counts, the
// chosen kind shared with the panel, and saving a typed address.

#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"
#include "Views/Panel/HistoryPanelModel.h"
#include "Views/Panel/LinksToolbarModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace mirvane;
using namespace mirvane::testsupport;

namespace {

// Flattens the chips into one string, so a single comparison covers order, titles, counts and
// selection at once. A selected chip titled Video with a count of 2 becomes "Video 2*", and an
// empty list becomes an empty string.
QString describe(const QList<LinkChip> &chips)
{
    QStringList parts;
    for (const LinkChip &chip : chips)
        parts << QStringLiteral("%1 %2%3").arg(chip.title).arg(chip.count).arg(chip.selected ? QStringLiteral("*") : QString());
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, so the two names of such a pair must change together.
class LinksToolbarModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chips_data()
    {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("expected");
        // The first chip is there even with nothing to count, and it carries the star because no
        // kind has been chosen.
        QTest::newRow("empty history") << QStringList{} << QStringLiteral("All links 0*");
        QTest::newRow("two videos and a read")
            << QStringList{QStringLiteral("https://youtube.com/watch?v=1"), QStringLiteral("https://medium.com/p/2"),
                           QStringLiteral("https://vimeo.com/3")}
            << QStringLiteral("All links 3*, Video 2, Reading 1");
        // Added as other, code, video, but expected as Video, Code, Other. Each count is 1, so
        // neither copy order nor count could produce this result.
        QTest::newRow("declared order, not copy order")
            << QStringList{QStringLiteral("https://example.org/x"), QStringLiteral("https://github.com/a/b"),
                           QStringLiteral("https://youtube.com/watch?v=9")}
            << QStringLiteral("All links 3*, Video 1, Code 1, Other 1");
    }
    void chips()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, expected);
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        // Plain text goes in ahead of every row's links, so the expected totals also prove that it
        // is not counted.
        store.addText(QStringLiteral("not a link"), CopySource{});
        for (const QString &link : links)
            QVERIFY(store.addText(link, CopySource{}));
        HistoryPanelModel panel(store, [] { return 20; }, rig.clock);
        // The model is declared after the store and the panel it is given, so it is destroyed
        // before them. The empty third argument is the save callback, which this test does not
        // need.
        LinksToolbarModel model(store, panel, {});
        QCOMPARE(describe(model.chips()), expected);
    }

    // A chip chooses the panel's kind; the chosen kind stays when its last
    // link goes, and its chip disappears with nothing selected.
    void choosingAndLosingAKind()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto video = store.addText(QStringLiteral("https://youtube.com/watch?v=1"), CopySource{});
        store.addText(QStringLiteral("https://medium.com/p/2"), CopySource{});
        HistoryPanelModel panel(store, [] { return 20; }, rig.clock);
        panel.setSection(SidebarSection::ofCategory(ClipCategory::link));
        LinksToolbarModel model(store, panel, {});
        // Created after the setup, so the spy records only what happens from the first choose()
        // on.
        QSignalSpy changed(&model, &LinksToolbarModel::chipsChanged);

        model.choose(LinkKind::video);
        QCOMPARE(panel.linkKind(), LinkKind::video);
        QCOMPARE(describe(model.chips()), QStringLiteral("All links 2, Video 1*, Reading 1"));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(panel.count(), 1);

        // This was the only video, so the total drops from 2 to 1 and the Video chip goes. No chip
        // has a star now: the panel still filters by video, so All links is not the selected one
        // either.
        store.deleteItem(video->id);
        QCOMPARE(describe(model.chips()), QStringLiteral("All links 1, Reading 1"));
        QCOMPARE(panel.linkKind(), LinkKind::video);
        // One link remains in the store, but the kept video filter matches nothing, hence
        // noResults.
        QCOMPARE(panel.content(), HistoryPanelModel::Content::noResults);

        // No kind means All links: the filter is lifted, the star returns and the remaining link
        // is listed again.
        model.choose(std::nullopt);
        QCOMPARE(describe(model.chips()), QStringLiteral("All links 1*, Reading 1"));
        QCOMPARE(panel.count(), 1);
    }

    void draftValidity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("bare host") << QStringLiteral("example.com/path") << true;
        QTest::newRow("https") << QStringLiteral("https://example.com") << true;
        // Blanks around the address are accepted, while the blank inside it two cases further down
        // is not.
        QTest::newRow("padded") << QStringLiteral("  example.com  ") << true;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/file") << false;
        QTest::newRow("mailto") << QStringLiteral("mailto:ana@example.com") << false;
        QTest::newRow("space inside") << QStringLiteral("example.com/a b") << false;
        QTest::newRow("word without dot") << QStringLiteral("localhost") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void draftValidity()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(LinksToolbarModel::isValidDraft(text), valid);
    }

    // The text goes out exactly as typed and the field empties; an invalid
    // text stays and nothing is called.
    void submit()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        HistoryPanelModel panel(store, [] { return 20; }, rig.clock);
        QStringList added;
        // The callback writes to a local list by reference, so the list is declared before the
        // model that holds the callback.
        LinksToolbarModel model(store, panel, [&added](const QString &text) { added << text; });
        model.setDraft(QStringLiteral("localhost"));
        model.submit();
        QCOMPARE(added, QStringList{});
        QCOMPARE(model.draft(), QStringLiteral("localhost"));
        // The outer blanks count for nothing in the validity check, yet must still be there in the
        // text handed to the callback.
        model.setDraft(QStringLiteral(" example.com/x "));
        QVERIFY(model.draftIsValid());
        model.submit();
        QCOMPARE(added, QStringList{QStringLiteral(" example.com/x ")});
        QCOMPARE(model.draft(), QString());
        QVERIFY(!model.draftIsValid());
    }
};

MIRVANE_TEST_GUILESS_MAIN(LinksToolbarModelTest)
#include "LinksToolbarModelTest.moc"
