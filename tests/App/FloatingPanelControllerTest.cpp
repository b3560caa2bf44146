// The panel's content is built ahead, off the shortcut's path: once the event
// loop runs after start, and again a second after each hide, when the content
// just used goes. Every show from hidden still gets fresh content.
#include "App/FloatingPanelController.h"
#include "TestSupport/TestMain.h"

#include <QPointer>
#include <QTest>
#include <QWidget>

using namespace mirvane;

class FloatingPanelControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contentIsBuiltAheadOfEachShow()
    {
        QList<QPointer<QWidget>> built;
        FloatingPanelController controller([&built](std::function<void()>) {
            auto *content = new QWidget;
            built.append(content);
            return content;
        });
        QCOMPARE(built.size(), 0);
        QTRY_COMPARE(built.size(), 1); // the event loop went idle
        QVERIFY(!controller.isVisible());

        controller.show();
        QCOMPARE(built.size(), 1); // the shortcut used what was waiting
        QVERIFY(built[0]->isVisible());

        controller.hide();
        QCOMPARE(built.size(), 1); // a second to paste elsewhere first
        QTRY_COMPARE_WITH_TIMEOUT(built.size(), 2, 10'000);
        QVERIFY(built[0].isNull()); // the used content went
        QVERIFY(!built[1]->isVisible());

        controller.show();
        QCOMPARE(built.size(), 2);
        QVERIFY(built[1]->isVisible());
    }

    // Shown again before the second has passed, the panel starts fresh, and
    // nothing is built while it shows.
    void quickReturnBuildsNothingWhileShown()
    {
        int builds = 0;
        FloatingPanelController controller([&builds](std::function<void()>) {
            ++builds;
            return new QWidget;
        });
        controller.show();
        QCOMPARE(builds, 1); // shown before the loop went idle: built on the shortcut
        controller.hide();
        controller.show();
        QCOMPARE(builds, 2);
        QTest::qWait(FloatingPanelController::kReleaseDelayMs + 500);
        QVERIFY(controller.isVisible());
        QCOMPARE(builds, 2);
    }
};

MIRVANE_TEST_MAIN(FloatingPanelControllerTest)
#include "FloatingPanelControllerTest.moc"
