/*
 * Opens editor windows through their controller and checks how each way of leaving one ends:
 * saving, Esc with and without something drawn, and closing the window. The controller keeps the
 * list of open windows, so windows() tells which are left, and the callback given to open is
 * expected only after a save. Drawing goes straight into a window's model, followed by refresh.
 * The window size for a capture and the crop of a frozen screen are tested as plain functions.
 */
#include "TestSupport/TestMain.h"
#include "Views/Markup/MarkupWindowController.h"
#include "Views/Markup/ScreenCapture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace mirvane;

namespace {

// Squares of 10 pixels, white where x / 10 + y / 10 is even and blue where it is odd, so a pixel's
// colour tells which square it came from.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((x / 10 + y / 10) % 2)
                image.setPixel(x, y, qRgb(0, 0, 200));
        }
    }
    return image;
}

struct Saved {
    QByteArray png;
    std::optional<QString> note;
};

// Works on the model without mouse events, so the view has to be told of the change through
// refresh.
void drawRectangle(MarkupEditorView &editor, QPointF from, QPointF to)
{
    editor.model().setTool(MarkupTool::rectangle);
    editor.model().handleDrag(from, from);
    editor.model().handleDrag(from, to);
    editor.model().handleEnd(to);
    editor.refresh();
}

} // namespace

class MarkupWindowControllerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void contentSize_data();
    void contentSize();
    void savingHandsOverThePngThenClosesOnlyThatWindow();
    void escapeEndsTextThenAsksBeforeDiscarding();
    void cancelWithNothingDrawnLeavesAtOnce();
    void escapeKeyAsksOnlyWhileSomethingIsDrawn();
    void closeButtonDropsTheWindow();
    void cropIsInDevicePixels();
};

// The window takes at most 90 % of the screen: 0.9 * 1440 = 1296, and 0.9 * 875 = 787.5 rounds to
// 788. A small capture still gets 900 x 620. In the last row half of 2000 x 1000 plus 80 and 180
// gives 1080 x 680.
void MarkupWindowControllerTest::contentSize_data()
{
    QTest::addColumn<QSizeF>("pixels");
    QTest::addColumn<QSizeF>("screen");
    QTest::addColumn<QSize>("content");
    QTest::newRow("small capture") << QSizeF(800, 600) << QSizeF(1440, 875) << QSize(900, 620);
    QTest::newRow("large capture") << QSizeF(5120, 2880) << QSizeF(1440, 875) << QSize(1296, 788);
    QTest::newRow("no screen") << QSizeF(5120, 2880) << QSizeF(1440, 900) << QSize(1296, 810);
    QTest::newRow("medium") << QSizeF(2000, 1000) << QSizeF(2560, 1440) << QSize(1080, 680);
}

void MarkupWindowControllerTest::contentSize()
{
    QFETCH(QSizeF, pixels);
    QFETCH(QSizeF, screen);
    QFETCH(QSize, content);
    QCOMPARE(MarkupWindowController::contentSize(pixels, screen), content);
}

void MarkupWindowControllerTest::savingHandsOverThePngThenClosesOnlyThatWindow()
{
    MarkupWindowController controller;
    QList<Saved> saved;
    bool openDuringCallback = false;
    controller.open(pattern(200, 100), QStringLiteral("First"), [&](const QByteArray &png, auto note) {
        saved.append({png, note});
    });
    controller.open(pattern(120, 80), QStringLiteral("Second"), [&](const QByteArray &png, auto note) {
        openDuringCallback = controller.windows().size() == 2 && controller.windows().last()->isVisible();
        saved.append({png, note});
    });
    QCOMPARE(controller.windows().size(), 2);
    MarkupEditorView *first = controller.windows().first();
    MarkupEditorView *second = controller.windows().last();
    QCOMPARE(second->windowTitle(), QStringLiteral("Second"));

    drawRectangle(*second, {20, 20}, {100, 60});
    second->setNote(QStringLiteral("  look here \n"));
    second->save();
    // The save is still running when save() returns, and the disabled button keeps a second click
    // from starting another. QTRY_COMPARE runs the event loop until the callback has come.
    QVERIFY(second->isSaving());
    QVERIFY(!second->saveButton()->isEnabled());
    QTRY_COMPARE(saved.size(), 1);
    QVERIFY(openDuringCallback); // the callback runs before the window goes
    QCOMPARE(saved.first().note, std::optional<QString>(QStringLiteral("look here")));
    const QImage png = QImage::fromData(saved.first().png, "PNG");
    QCOMPARE(png.size(), QSize(120, 80));
    // The rectangle's edge is violet, its inside still shows the pattern.
    const QColor edge = png.pixelColor(60, 20);
    QVERIFY2(edge.red() > 100 && edge.blue() > 200 && edge.green() < 130, qPrintable(edge.name()));
    // (45, 45) is 4 + 4, even and white; (55, 45) is 5 + 4, odd and blue. Both lie inside the
    // rectangle, which is not filled.
    QCOMPARE(png.pixel(45, 45), qRgb(255, 255, 255));
    QCOMPARE(png.pixel(55, 45), qRgb(0, 0, 200));

    // The second window has left the controller, so its pointer must not be used from here on.
    QCOMPARE(controller.windows(), QList<MarkupEditorView *>{first});
    QVERIFY(first->isVisible());
}

void MarkupWindowControllerTest::escapeEndsTextThenAsksBeforeDiscarding()
{
    MarkupWindowController controller;
    bool called = false;
    controller.open(pattern(300, 200), QStringLiteral("Mark Up"), [&](auto, auto) { called = true; });
    MarkupEditorView *editor = controller.windows().first();
    int asked = 0;
    bool answer = false;
    // Takes the place of the question to the user and counts how often it is asked. The answer is
    // captured by reference, so changing it later changes the reply.
    editor->confirmDiscard = [&] {
        ++asked;
        return answer;
    };

    editor->model().setTool(MarkupTool::text);
    editor->model().handleEnd({30, 30});
    editor->refresh();
    editor->model().setPendingTextString(QStringLiteral("typed"));
    editor->escape(); // ends the text, keeps it
    QVERIFY(!editor->model().pendingText());
    QCOMPARE(editor->model().document().shapes().size(), 1);
    QCOMPARE(asked, 0);
    QCOMPARE(controller.windows().size(), 1);

    editor->escape(); // asks; the user keeps editing
    QCOMPARE(asked, 1);
    QCOMPARE(controller.windows().size(), 1);

    answer = true;
    editor->escape();
    QCOMPARE(asked, 2);
    QVERIFY(controller.windows().isEmpty());
    QVERIFY(!called);
}

void MarkupWindowControllerTest::cancelWithNothingDrawnLeavesAtOnce()
{
    MarkupWindowController controller;
    controller.open(pattern(300, 200), QStringLiteral("Mark Up"), [](auto, auto) {});
    MarkupEditorView *editor = controller.windows().first();
    // qFatal ends the whole program, so a question cannot go unnoticed; the return only gives the
    // lambda its bool type.
    editor->confirmDiscard = [] {
        qFatal("nothing drawn: no question");
        return false;
    };
    // QPointer turns null when the widget is deleted. The window must leave the list at once, but
    // the deletion may wait for the event loop, hence QTRY_VERIFY.
    QPointer<MarkupEditorView> watched(editor);
    editor->escape();
    QVERIFY(controller.windows().isEmpty());
    QTRY_VERIFY(!watched); // freed with its image
}

// The Esc key itself, with the note field focused: a drawing undone to
// nothing leaves at once; a drawing on the image is asked about first.
void MarkupWindowControllerTest::escapeKeyAsksOnlyWhileSomethingIsDrawn()
{
    MarkupWindowController controller;
    controller.open(pattern(300, 200), QStringLiteral("Mark Up"), [](auto, auto) {});
    MarkupEditorView *editor = controller.windows().first();
    int asked = 0;
    editor->confirmDiscard = [&] {
        ++asked;
        return false;
    };
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    editor->activateWindow();
    QLineEdit *note = editor->findChild<QLineEdit *>();
    if (note)
        note->setFocus();
    drawRectangle(*editor, {10, 10}, {100, 100});
    // focusWidget() is null when no window is active; the key then goes to the editor itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : editor, Qt::Key_Escape);
    QCOMPARE(asked, 1);
    QCOMPARE(controller.windows().size(), 1);

    // The undo leaves a redo step behind, but only shapes in the document lead to the question.
    editor->model().document().undo();
    editor->refresh();
    QVERIFY(editor->model().document().isEmpty());
    QPointer<MarkupEditorView> watched(editor);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : editor, Qt::Key_Escape);
    QCOMPARE(asked, 1);
    QVERIFY(controller.windows().isEmpty());
}

void MarkupWindowControllerTest::closeButtonDropsTheWindow()
{
    MarkupWindowController controller;
    bool called = false;
    controller.open(pattern(300, 200), QStringLiteral("Mark Up"), [&](auto, auto) { called = true; });
    QPointer<MarkupEditorView> editor(controller.windows().first());
    drawRectangle(*editor, {10, 10}, {100, 100});
    // Closing goes through although a rectangle is drawn, and it must not run the save callback.
    editor->close();
    QVERIFY(controller.windows().isEmpty());
    QTRY_VERIFY(!editor);
    QVERIFY(!called);
}

void MarkupWindowControllerTest::cropIsInDevicePixels()
{
    QPixmap frozen = QPixmap::fromImage(pattern(400, 300));
    frozen.setDevicePixelRatio(2); // a 200 x 150 screen at two device pixels per point
    // The rectangle is in points and doubles to pixels: origin (20, 10), size 100 x 80. The result
    // has ratio 1, so nothing scales it a second time.
    const QImage region = ScreenCapture::crop(frozen, QRect(10, 5, 50, 40));
    QCOMPARE(region.size(), QSize(100, 80));
    QCOMPARE(region.devicePixelRatio(), 1.0);
    // Both sampled corners are blue, as 2 + 1 and 11 + 8 are odd, and each lies at the corner of
    // its square. A crop shifted by one pixel in x or y would hit white at one of them.
    QCOMPARE(region.pixel(0, 0), pattern(400, 300).pixel(20, 10));
    QCOMPARE(region.pixel(99, 79), pattern(400, 300).pixel(119, 89));
}

// Q_OBJECT is used in a .cpp, so the moc output is included below, after the class it refers to.
MIRVANE_TEST_MAIN(MarkupWindowControllerTest)
#include "MarkupWindowControllerTest.moc"
