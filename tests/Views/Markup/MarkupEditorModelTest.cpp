/*
 * Drives the markup editor's model by direct calls, without a window, and reads back the draft,
 * the document and the computed sizes. A gesture is a run of handleDrag calls, which keep a draft,
 * closed by handleEnd, which moves the draft into the document or drops it. Text differs:
 * handleEnd opens a pending text, and a later click or tool choice commits it. Tests that need a
 * model build their own, so no state passes between tests or data rows.
 */
#include "TestSupport/TestMain.h"
#include "Views/Markup/MarkupEditorModel.h"

#include <QtTest>

using namespace mirvane;

Q_DECLARE_METATYPE(mirvane::MarkupTool)

class MarkupEditorModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs slots by name: one ending in _data is no test but supplies the rows for its
    // namesake, so both names must change together.
    void widthsFollowTheImage_data();
    void widthsFollowTheImage();
    void dragAndRelease_data();
    void dragAndRelease();
    void aPenClickKeepsADot();
    void highlighterIsWideAndTranslucent();
    void redactionIgnoresTheColour();
    void pointsStayInsideTheImage();
    void eraserRemovesOneShapePerMove();
    void textIsCommittedByTheNextClickOrATool();
    void blankTextLeavesNothing();
    void zoomSteps();
    void fitNeverEnlarges_data();
    void fitNeverEnlarges();
    void noteIsTrimmed_data();
    void noteIsTrimmed();
};

// The line width has a lower bound: 2880 / 420 * 2 = 13.71 is used as it is, but 800 / 420 * 2 =
// 3.81 is raised to 4. The font size is width / 48 in the medium rows; at 400 wide it is 12 for
// thin and 24 for thick, so it depends on the width index too.
void MarkupEditorModelTest::widthsFollowTheImage_data()
{
    QTest::addColumn<double>("imageWidth");
    QTest::addColumn<int>("widthIndex");
    QTest::addColumn<double>("lineWidth");
    QTest::addColumn<double>("fontSize");
    QTest::newRow("2880, medium") << 2880.0 << 1 << 2880.0 / 420 * 2 << 60.0;
    QTest::newRow("800, medium") << 800.0 << 1 << 4.0 << 800.0 / 48;
    QTest::newRow("400, thin") << 400.0 << 0 << 2.0 << 12.0;
    QTest::newRow("400, thick") << 400.0 << 2 << 8.0 << 24.0;
}

void MarkupEditorModelTest::widthsFollowTheImage()
{
    QFETCH(double, imageWidth);
    QFETCH(int, widthIndex);
    QFETCH(double, lineWidth);
    QFETCH(double, fontSize);
    MarkupEditorModel model({imageWidth, 1000});
    model.setWidthIndex(widthIndex);
    QVERIFY(qFuzzyCompare(model.lineWidth(), lineWidth));
    QVERIFY(qFuzzyCompare(model.fontSize(), fontSize));
}

// End points count from the drag start at (10, 10): (12, 40) gives a box 2 wide, dropped for its
// short side although it is 30 high, and (13, 10) an arrow exactly 3 long, which is not enough.
void MarkupEditorModelTest::dragAndRelease_data()
{
    QTest::addColumn<MarkupTool>("tool");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<int>("shapes");
    QTest::newRow("rectangle") << MarkupTool::rectangle << QPointF(60, 40) << 1;
    QTest::newRow("rectangle 2 wide") << MarkupTool::rectangle << QPointF(12, 40) << 0;
    QTest::newRow("ellipse") << MarkupTool::ellipse << QPointF(60, 40) << 1;
    QTest::newRow("redaction 2 x 2") << MarkupTool::redact << QPointF(12, 12) << 0;
    QTest::newRow("redaction") << MarkupTool::redact << QPointF(13, 13) << 1;
    QTest::newRow("arrow 3 long") << MarkupTool::arrow << QPointF(13, 10) << 0;
    QTest::newRow("arrow") << MarkupTool::arrow << QPointF(50, 50) << 1;
    QTest::newRow("pen") << MarkupTool::pen << QPointF(50, 50) << 1;
}

void MarkupEditorModelTest::dragAndRelease()
{
    QFETCH(MarkupTool, tool);
    QFETCH(QPointF, end);
    QFETCH(int, shapes);
    MarkupEditorModel model({400, 300});
    model.setTool(tool);
    const QPointF start(10, 10);
    model.handleDrag(start, start);
    model.handleDrag(start, (start + end) / 2);
    model.handleDrag(start, end);
    // Even a shape that will be dropped exists as a draft until the release, and visibleShapes
    // counts that draft.
    QVERIFY(model.draft());
    QCOMPARE(model.visibleShapes().size(), 1);
    model.handleEnd(end);
    QVERIFY(!model.draft());
    QCOMPARE(model.document().shapes().size(), shapes);
}

// No tool is set, so this also fixes the pen as the tool a new model starts with. The click leaves
// two equal points, a stroke of length zero that must still be kept.
void MarkupEditorModelTest::aPenClickKeepsADot()
{
    MarkupEditorModel model({400, 300});
    model.handleDrag({20, 20}, {20, 20});
    model.handleEnd({20, 20});
    QCOMPARE(model.document().shapes().size(), 1);
    const auto &stroke = std::get<MarkupShape::Stroke>(model.document().shapes().first().kind);
    QCOMPARE(stroke.points, (QList<QPointF>{{20, 20}, {20, 20}}));
}

// The expected 54.857 is 2880 / 420 * 8, four times the medium line for this image width.
void MarkupEditorModelTest::highlighterIsWideAndTranslucent()
{
    MarkupEditorModel model({2880, 1800});
    model.setTool(MarkupTool::highlighter);
    model.handleDrag({0, 0}, {100, 0});
    QVERIFY(qAbs(model.draft()->lineWidth - 54.857) < 0.01);
    QCOMPARE(model.draft()->opacity, 0.35);
}

void MarkupEditorModelTest::redactionIgnoresTheColour()
{
    MarkupEditorModel model({400, 300});
    model.setColor(MarkupColor::pink);
    model.setTool(MarkupTool::redact);
    model.handleDrag({10, 10}, {50, 50});
    QCOMPARE(model.draft()->color, MarkupColor::black);
    QCOMPARE(model.draft()->lineWidth, 0.0);
}

// The point is divided by the scale first and then limited to the image: (-30, 700) at 0.5 becomes
// (-60, 1400) and ends at (0, 300). Limiting first would give (0, 600), outside the image.
void MarkupEditorModelTest::pointsStayInsideTheImage()
{
    MarkupEditorModel model({400, 300});
    QCOMPARE(model.imagePoint({-30, 700}, 0.5), QPointF(0, 300));
    QCOMPARE(model.imagePoint({100, 50}, 0.5), QPointF(200, 100));
}

// Three equal rectangles lie on top of each other and both points are inside them. Each handleDrag
// takes away one, so the count goes 3, 2, 1; handleEnd takes none, or a plain click would erase
// twice.
void MarkupEditorModelTest::eraserRemovesOneShapePerMove()
{
    MarkupEditorModel model({400, 300});
    model.setTool(MarkupTool::rectangle);
    for (int i = 0; i < 3; ++i) {
        model.handleDrag({10, 10}, {100, 100});
        model.handleEnd({100, 100});
    }
    model.setTool(MarkupTool::eraser);
    model.handleDrag({50, 50}, {50, 50});
    QCOMPARE(model.document().shapes().size(), 2);
    model.handleDrag({50, 50}, {60, 60});
    QCOMPARE(model.document().shapes().size(), 1);
    model.handleEnd({60, 60});
    QCOMPARE(model.document().shapes().size(), 1);
}

// Each click makes handleEnd return true because it opens a text there. The text already open is
// committed first, at its own origin and not at the new click.
void MarkupEditorModelTest::textIsCommittedByTheNextClickOrATool()
{
    MarkupEditorModel model({800, 600});
    model.setTool(MarkupTool::text);
    model.handleDrag({10, 10}, {10, 10});
    QVERIFY(model.handleEnd({10, 10}));
    model.setPendingTextString(QStringLiteral("first"));
    model.setColor(MarkupColor::green); // the colour in force at the commit counts
    QVERIFY(model.handleEnd({200, 200}));
    QCOMPARE(model.document().shapes().size(), 1);
    const MarkupShape &first = model.document().shapes().first();
    QCOMPARE(std::get<MarkupShape::Text>(first.kind).text, QStringLiteral("first"));
    QCOMPARE(std::get<MarkupShape::Text>(first.kind).origin, QPointF(10, 10));
    QCOMPARE(first.color, MarkupColor::green);
    QCOMPARE(model.pendingText()->position, QPointF(200, 200));
    QVERIFY(model.pendingText()->text.isEmpty());

    model.setPendingTextString(QStringLiteral("second"));
    model.setTool(MarkupTool::text); // any tool button, the current one too
    QVERIFY(!model.pendingText());
    QCOMPARE(model.document().shapes().size(), 2);
}

// Text of spaces is discarded without an undo step, which would otherwise undo nothing visible.
void MarkupEditorModelTest::blankTextLeavesNothing()
{
    MarkupEditorModel model({800, 600});
    model.setTool(MarkupTool::text);
    model.handleEnd({10, 10});
    model.setPendingTextString(QStringLiteral("   "));
    model.handleEnd({300, 10});
    QVERIFY(model.document().isEmpty());
    QVERIFY(!model.document().canUndo());
}

// A step is a factor of 1.25 within 0.25 to 6. Six steps down give 0.262 and the seventh, 0.21, is
// held at 25%. Two steps up give 1.5625, eight give 5.96, and the ninth would be 7.45 but stops at
// 6.
void MarkupEditorModelTest::zoomSteps()
{
    MarkupEditorModel model({400, 300});
    QStringList out;
    while (model.canZoomOut()) {
        model.zoomOut();
        out << model.zoomLabel();
    }
    QCOMPARE(out, (QStringList{"80%", "64%", "51%", "41%", "33%", "26%", "25%"}));
    QCOMPARE(model.zoom(), 0.25);
    model.zoomToFit();
    model.zoomIn();
    model.zoomIn();
    QCOMPARE(model.zoomLabel(), QStringLiteral("156%"));
    int presses = 2;
    while (model.canZoomIn()) {
        model.zoomIn();
        ++presses;
    }
    QCOMPARE(presses, 9);
    QCOMPARE(model.zoom(), 6.0);
}

// In the first row 0.2 * 6000 = 1200, so 48 of the 1248 stay free. A 50 x 50 image has room to
// grow but stays at 1. In the last row 10 / 10000 would be 0.001; the expected 0.02 is a lower
// bound.
void MarkupEditorModelTest::fitNeverEnlarges_data()
{
    QTest::addColumn<QSizeF>("image");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<double>("scale");
    QTest::newRow("6000 x 3000 in 1248 x 700") << QSizeF(6000, 3000) << QSizeF(1248, 700) << 0.2;
    QTest::newRow("50 x 50") << QSizeF(50, 50) << QSizeF(1248, 700) << 1.0;
    QTest::newRow("a tiny area") << QSizeF(10000, 100) << QSizeF(10, 10) << 0.02;
}

void MarkupEditorModelTest::fitNeverEnlarges()
{
    QFETCH(QSizeF, image);
    QFETCH(QSizeF, area);
    QFETCH(double, scale);
    QVERIFY(qFuzzyCompare(MarkupEditorModel(image).fitScale(area), scale));
}

void MarkupEditorModelTest::noteIsTrimmed_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("present");
    QTest::newRow("empty") << QString() << QString() << false;
    QTest::newRow("spaces") << QStringLiteral("   ") << QString() << false;
    QTest::newRow("words") << QStringLiteral("  Chapter 4\n") << QStringLiteral("Chapter 4") << true;
}

void MarkupEditorModelTest::noteIsTrimmed()
{
    QFETCH(QString, note);
    QFETCH(QString, saved);
    QFETCH(bool, present);
    const auto got = MarkupEditorModel::noteForSave(note);
    // A failed QCOMPARE returns from the test, so the dereference below is reached only when got
    // holds a value.
    QCOMPARE(bool(got), present);
    if (present)
        QCOMPARE(*got, saved);
}

MIRVANE_TEST_GUILESS_MAIN(MarkupEditorModelTest)
#include "MarkupEditorModelTest.moc"
