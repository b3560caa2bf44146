// The switcher's overlay: the status line, the tint of a card, the chosen
// card enlarged and the row scrolled to it with a spring, a new session shown
// without animation, secrets masked, and the window never taking the focus.
// Renders with and without a compositor for the eye.

#include "Services/History/HistoryStore.h"
#include "Services/Paste/SwitcherModel.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/SampleClips.h"
#include "TestSupport/TestMain.h"
#include "Views/Shared/Theme.h"
#include "Views/Switcher/SwitcherView.h"

#include <QApplication>
#include <QDir>
#include <QTest>

using namespace mirvane;
using namespace mirvane::testsupport;

namespace {

ClipItem textClip(const QString &text)
{
    ClipItem item;
    item.id = QUuid::createUuid();
    item.text = text;
    return item;
}

void saveShot(QWidget &widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace

class SwitcherViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("moves");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one clip") << 1 << 0 << QStringLiteral("1 of 1  ·  Text");
        QTest::newRow("third of nine, a link") << 9 << 2 << QStringLiteral("3 of 9  ·  Links");
        QTest::newRow("wrapped back to the first") << 4 << 4 << QStringLiteral("1 of 4  ·  Text");
        QTest::newRow("no session") << 0 << 0 << QString();
    }
    void statusText()
    {
        QFETCH(int, count);
        QFETCH(int, moves);
        QFETCH(QString, expected);
        QList<ClipItem> clips = sampleClips(count);
        if (count > 2)
            clips[2].text = QStringLiteral("https://github.com/a/b");
        SwitcherModel model;
        model.open(clips);
        model.move(moves);
        QCOMPARE(SwitcherView::statusText(model).value_or(QString()), expected);
    }

    void cardTint()
    {
        QCOMPARE(SwitcherView::cardTint(textClip(QStringLiteral("https://youtube.com/watch?v=1"))),
                 Theme::tint(LinkKind::video));
        QCOMPARE(SwitcherView::cardTint(textClip(QStringLiteral("ana@example.com"))), Theme::tint(ClipCategory::email));
        QCOMPARE(SwitcherView::cardTint(textClip(QStringLiteral("plain words"))), Theme::tint(ClipCategory::text));
    }

    void centredOffset_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<qreal>("expected");
        // A row of 10 cards is 2 × 30 + 10 × 236 + 9 × 16 = 2564 wide; the viewport 972.
        QTest::newRow("first stays at the start") << 0 << 10 << 0.0;
        QTest::newRow("middle is centred") << 5 << 10 << qreal(30 + 5 * 252 + 118 - 486);
        QTest::newRow("last stops at the end") << 9 << 10 << qreal(2564 - 972);
        QTest::newRow("short row never scrolls") << 2 << 3 << 0.0;
    }
    void centredOffset()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(qreal, expected);
        QCOMPARE(SwitcherView::centredOffset(index, count, 972), expected);
    }

    void scaleAndOpacity()
    {
        QCOMPARE(SwitcherView::cardScale(1), 1.07);
        QCOMPARE(SwitcherView::cardScale(0), 0.92);
        QCOMPARE(SwitcherView::cardOpacity(1), 1.0);
        QCOMPARE(SwitcherView::cardOpacity(0), 0.62);
    }

    void springSettlesOnTarget()
    {
        Spring spring{0, 0, 1, 0.3, 0.8};
        double peak = 0;
        for (int i = 0; i < 120 && !spring.isSettled(); ++i) {
            spring.step(1.0 / 60);
            peak = std::max(peak, spring.value);
        }
        QVERIFY(spring.isSettled());
        QCOMPARE(spring.value, 1.0);
        QVERIFY(peak < 1.1); // a little overshoot at most
    }

    // A move animates the chosen card and the scroll; wrapping to the first
    // scrolls back to the start. A new session shows at rest, at the start.
    void choiceAnimatesAndNewSessionDoesNot()
    {
        SwitcherModel model;
        SwitcherView view(model, nullptr);
        model.open(sampleClips(10));
        QVERIFY(!view.isAnimating());
        QCOMPARE(view.selectedness(0), 1.0);
        QCOMPARE(view.scrollOffset(), 0.0);

        model.move(5);
        QVERIFY(view.isAnimating());
        QVERIFY(view.scrollTarget() > 0);
        QTRY_VERIFY(!view.isAnimating());
        QCOMPARE(view.selectedness(5), 1.0);
        QCOMPARE(view.selectedness(0), 0.0);
        QCOMPARE(view.scrollOffset(), view.scrollTarget());

        model.move(5); // wraps to the first
        QCOMPARE(view.scrollTarget(), 0.0);
        view.settle();
        QCOMPARE(view.selectedness(0), 1.0);

        model.close();
        model.open(sampleClips(3));
        QVERIFY(!view.isAnimating());
        QCOMPARE(view.scrollOffset(), 0.0);
        QCOMPARE(view.selectedness(0), 1.0);
    }

    void neverTakesFocusOrMouse()
    {
        SwitcherModel model;
        SwitcherView view(model, nullptr);
        QVERIFY(view.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(view.windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(view.testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(view.focusPolicy(), Qt::NoFocus);
    }

    // Two masked secrets, a link, a pinned text and an image-less file list,
    // with and without a compositor.
    void renders_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("compositor") << true;
        QTest::newRow("no compositor") << false;
    }
    void renders()
    {
        QFETCH(bool, composited);
        Compositor::instance().setOverride(composited);
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        store.addText(QStringLiteral("https://github.com/mirvane/mirvane/pull/42"),
                      CopySource{QStringLiteral("Firefox"), std::nullopt, std::nullopt});
        rig.clock.advance(600);
        const auto pinned = store.addText(QStringLiteral("Meeting notes: ship the switcher on Friday"),
                                          CopySource{QStringLiteral("Editor"), std::nullopt, std::nullopt});
        store.togglePin(pinned->id);
        rig.clock.advance(600);
        store.addText(QStringLiteral("sk_live_51HxYz8ABCdefGHijKLmnOPqrStuVWxyz0123456789"),
                      CopySource{QStringLiteral("Terminal"), std::nullopt, std::nullopt});
        rig.clock.advance(3600);
        store.addText(QStringLiteral("ghp_0123456789abcdefghijABCDEFGHIJ0123456789"),
                      CopySource{QStringLiteral("Browser"), std::nullopt, std::nullopt});
        SwitcherModel model;
        SwitcherView view(model, &store);
        // The capture marks secrets; two of them, told apart by kind, source and age.
        QList<ClipItem> clips = store.recent();
        clips[0].secretKind = SecretKind::token;
        clips[1].secretKind = SecretKind::apiKey;
        model.open(clips);
        model.move(1);
        view.settle();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.isComposited(), composited);
        saveShot(view, composited ? QStringLiteral("switcher-compositor") : QStringLiteral("switcher-no-compositor"));
        view.hide();
        Compositor::instance().setOverride(std::nullopt);
    }
};

MIRVANE_TEST_MAIN(SwitcherViewTest)
#include "SwitcherViewTest.moc"
