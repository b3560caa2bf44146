/*
 * Tests the markup data itself: the tool and colour tables, the rules that decide if a shape is
 * worth keeping and if a point hits it, and the undo history of a document. Small helpers build
 * the shapes, so a data row states little more than geometry and width. The document tests build a
 * short history with add, undo, redo, clear and eraseTopmost, then check the depths or compare
 * with a copy taken earlier, because a call that has no effect must leave the whole document
 * equal.
 */
#include "TestSupport/TestMain.h"
#include "Views/Markup/MarkupModel.h"

#include <QtTest>


using namespace mirvane;

Q_DECLARE_METATYPE(mirvane::MarkupShape)

namespace {

// The line width is 0 unless given, so a hit test then depends on the tolerance alone. Each call
// makes a new id, even for the same geometry.
MarkupShape shape(MarkupShape::Kind kind, double lineWidth = 0)
{
    return {QUuid::createUuid(), std::move(kind), MarkupColor::violet, lineWidth, 1};
}

MarkupShape stroke(QList<QPointF> points, double lineWidth = 0)
{
    return shape(MarkupShape::Stroke{std::move(points)}, lineWidth);
}

MarkupShape rectangle(QRectF r, double lineWidth = 0)
{
    return shape(MarkupShape::Rectangle{r}, lineWidth);
}

MarkupShape text(const QString &s, QPointF origin = {}, double size = 20)
{
    return shape(MarkupShape::Text{s, origin, size});
}

} // namespace

class MarkupModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toolsKeepTheirOrderAndNames();
    void paletteHoldsEightDistinctColours();
    void meaningful_data();
    void meaningful();
    void hitTest_data();
    void hitTest();
    void textBounds_data();
    void textBounds();
    void undoKeepsAtMostTheLimit();
    void addingOrErasingEmptiesRedo();
    void eraserMissLeavesHistoryAlone();
    void clearingAnEmptyDocumentKeepsRedo();
    void eraseRemovesOnlyTheTopmost();
};

// The ids are compared as one ordered list, so a tool that is moved, renamed or added fails here.
// Lookup is case-sensitive: "Ellipse" finds nothing.
void MarkupModelTest::toolsKeepTheirOrderAndNames()
{
    QStringList ids;
    for (MarkupTool tool : markuptool::allCases())
        ids << markuptool::id(tool);
    QCOMPARE(ids, (QStringList{"pen", "highlighter", "arrow", "rectangle", "ellipse", "text", "redact", "eraser"}));
    QCOMPARE(markuptool::title(MarkupTool::redact), QStringLiteral("Redact"));
    QCOMPARE(markuptool::symbol(MarkupTool::pen), QStringLiteral("pencil.tip"));
    QVERIFY(markuptool::fromId(QStringLiteral("ellipse")) == MarkupTool::ellipse);
    QVERIFY(!markuptool::fromId(QStringLiteral("Ellipse")));
}

// Starting j at i + 1 compares each pair once and never a colour with itself. Equality includes
// the alpha, as the two whites with 1 and 0.5 show.
void MarkupModelTest::paletteHoldsEightDistinctColours()
{
    const auto &palette = MarkupColor::palette();
    for (size_t i = 0; i < palette.size(); ++i) {
        for (size_t j = i + 1; j < palette.size(); ++j)
            QVERIFY(!(palette[i] == palette[j]));
    }
    QCOMPARE(palette.front(), MarkupColor::violet);
    QCOMPARE(MarkupColor::black, (MarkupColor{17 / 255.0, 17 / 255.0, 17 / 255.0, 1}));
    QVERIFY(!(MarkupColor{1, 1, 1, 1} == MarkupColor{1, 1, 1, 0.5}));
}

// An arrow must be longer than 3, so exactly 3 is dropped and 3.01 kept. A rectangle, ellipse or
// redaction needs both sides over 2: 3 x 2 and 2 x 40 fail, 2.5 x 2.5 passes. One point is enough
// for a stroke, while text needs a character that is not white space.
void MarkupModelTest::meaningful_data()
{
    QTest::addColumn<MarkupShape>("shape");
    QTest::addColumn<bool>("meaningful");
    QTest::newRow("stroke without points") << stroke({}) << false;
    QTest::newRow("stroke of one point") << stroke({{5, 5}}) << true;
    QTest::newRow("arrow 3 long") << shape(MarkupShape::Arrow{{0, 0}, {3, 0}}) << false;
    QTest::newRow("arrow 3.01 long") << shape(MarkupShape::Arrow{{0, 0}, {3.01, 0}}) << true;
    QTest::newRow("rectangle 3 x 2") << rectangle({0, 0, 3, 2}) << false;
    QTest::newRow("rectangle 3 x 3") << rectangle({0, 0, 3, 3}) << true;
    QTest::newRow("ellipse 2 wide") << shape(MarkupShape::Ellipse{{0, 0, 2, 50}}) << false;
    QTest::newRow("redaction 2.5 x 2.5") << shape(MarkupShape::Redact{{0, 0, 2.5, 2.5}}) << true;
    QTest::newRow("redaction 2 x 40") << shape(MarkupShape::Redact{{0, 0, 2, 40}}) << false;
    QTest::newRow("text of spaces and newlines") << text(QStringLiteral("  \n \n\t")) << false;
    QTest::newRow("text with a word") << text(QStringLiteral("  hi \n")) << true;
}

void MarkupModelTest::meaningful()
{
    // The fetched variable hides the helper function of the same name within this test.
    QFETCH(MarkupShape, shape);
    QFETCH(bool, meaningful);
    QCOMPARE(shape.isMeaningful(), meaningful);
}

// Except for text, a shape is hit within t = line width / 2 + tolerance, the limit included. With
// width 4 and tolerance 1, t is 3: around (10, 10) the point (13, 10) hits and (13.1, 10) misses,
// and a rectangle starting at x = 10 is hit from x = 7.
void MarkupModelTest::hitTest_data()
{
    QTest::addColumn<MarkupShape>("shape");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<bool>("hit");

    QTest::newRow("stroke without points") << stroke({}) << QPointF(0, 0) << 100.0 << false;
    QTest::newRow("one point, within t") << stroke({{10, 10}}, 4) << QPointF(13, 10) << 1.0 << true;
    QTest::newRow("one point, past t") << stroke({{10, 10}}, 4) << QPointF(13.1, 10) << 1.0 << false;
    QTest::newRow("polyline, second segment") << stroke({{0, 0}, {10, 0}, {10, 10}}) << QPointF(12, 5) << 2.0 << true;
    QTest::newRow("polyline, off every segment") << stroke({{0, 0}, {10, 0}, {10, 10}}) << QPointF(5, 5) << 2.0
                                                 << false;
    QTest::newRow("arrow beyond its head") << shape(MarkupShape::Arrow{{0, 0}, {10, 0}}, 2) << QPointF(12, 0) << 1.0
                                           << true;
    QTest::newRow("arrow further beyond") << shape(MarkupShape::Arrow{{0, 0}, {10, 0}}, 2) << QPointF(12.1, 0) << 1.0
                                          << false;
    // A flat ellipse has a half-axis of 0, which cannot be divided by, so without tolerance
    // nothing hits. Tolerance 1 grows the half-axis to 1.
    QTest::newRow("flat ellipse, no tolerance") << shape(MarkupShape::Ellipse{{0, 0, 0, 10}}) << QPointF(0, 5) << 0.0
                                                << false;
    QTest::newRow("flat ellipse, tolerance 1") << shape(MarkupShape::Ellipse{{0, 0, 0, 10}}) << QPointF(0, 5) << 1.0
                                               << true;
    QTest::newRow("ellipse inside") << shape(MarkupShape::Ellipse{{0, 0, 100, 50}}) << QPointF(50, 25) << 0.0 << true;
    // (2, 2) is in the bounding box but outside the curve: (48 / 50)² + (23 / 25)² = 0.92 + 0.85,
    // more than 1.
    QTest::newRow("ellipse bounding corner") << shape(MarkupShape::Ellipse{{0, 0, 100, 50}}) << QPointF(2, 2) << 0.0
                                             << false;
    // The inside counts as a hit although a rectangle is drawn as an outline.
    QTest::newRow("rectangle interior") << rectangle({10, 10, 100, 100}) << QPointF(60, 60) << 0.0 << true;
    QTest::newRow("rectangle grown by t") << rectangle({10, 10, 100, 100}, 4) << QPointF(7, 50) << 1.0 << true;
    QTest::newRow("rectangle outside t") << rectangle({10, 10, 100, 100}, 4) << QPointF(6.9, 50) << 1.0 << false;
    QTest::newRow("redaction interior") << shape(MarkupShape::Redact{{0, 0, 20, 20}}) << QPointF(10, 10) << 0.0
                                        << true;
    // "ab" at size 10: 12 x 13 from (0, 0).
    QTest::newRow("text within tolerance") << text(QStringLiteral("ab"), {0, 0}, 10) << QPointF(14, 5) << 2.0 << true;
    // If the width counted, t would be 50 / 2 + 2 = 27. The box ends at 12 and the tolerance
    // reaches 14, so 14.5 misses.
    MarkupShape wide = text(QStringLiteral("ab"), {0, 0}, 10);
    wide.lineWidth = 50;
    QTest::newRow("text ignores line width") << wide << QPointF(14.5, 5) << 2.0 << false;
}

void MarkupModelTest::hitTest()
{
    QFETCH(MarkupShape, shape);
    QFETCH(QPointF, point);
    QFETCH(double, tolerance);
    QFETCH(bool, hit);
    QCOMPARE(shape.hitTest(point, tolerance), hit);
}

// A line is 1.3 * size high and a character 0.6 * size wide, the longest line counting: at size 10
// "cde" gives 18 and three lines give 39. A trailing newline adds a line. The width is at least
// 12, as two bare newlines show. The flag is four UTF-16 units but one character, so with the x it
// is 2 * 6 = 12 wide.
void MarkupModelTest::textBounds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<QRectF>("bounds");
    QTest::newRow("empty") << QString() << 20.0 << QRectF(5, 7, 12, 26);
    QTest::newRow("three lines") << QStringLiteral("ab\n\ncde") << 10.0 << QRectF(5, 7, 18, 39);
    QTest::newRow("two newlines only") << QStringLiteral("\n\n") << 10.0 << QRectF(5, 7, 12, 39);
    QTest::newRow("trailing newline") << QStringLiteral("abcd\n") << 10.0 << QRectF(5, 7, 24, 26);
    QTest::newRow("a flag is one character") << QStringLiteral("🇩🇪x") << 10.0 << QRectF(5, 7, 12, 13);
}

void MarkupModelTest::textBounds()
{
    QFETCH(QString, text);
    QFETCH(double, fontSize);
    QFETCH(QRectF, bounds);
    const QRectF got = MarkupShape::textBounds(text, {5, 7}, fontSize);
    QVERIFY2(qFuzzyCompare(got.x(), bounds.x()) && qFuzzyCompare(got.y(), bounds.y())
                 && qFuzzyCompare(got.width(), bounds.width()) && qFuzzyCompare(got.height(), bounds.height()),
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
}

// The history holds 100 steps, so the 101st add pushes out the oldest state, the empty document. A
// hundred undos therefore end at the first shape, and one more changes nothing.
void MarkupModelTest::undoKeepsAtMostTheLimit()
{
    MarkupDocument doc;
    MarkupShape first;
    for (int i = 0; i < 101; ++i) {
        const MarkupShape s = stroke({{double(i), 0}});
        if (i == 0)
            first = s;
        doc.add(s);
    }
    QCOMPARE(doc.undoDepth(), 100);
    for (int i = 0; i < 100; ++i)
        doc.undo();
    QCOMPARE(doc.shapes(), QList<MarkupShape>{first});
    QVERIFY(!doc.canUndo());
    const MarkupDocument before = doc;
    doc.undo();
    QCOMPARE(doc, before);
    QCOMPARE(doc.redoDepth(), 100);
    doc.redo();
    QCOMPARE(doc.shapes().size(), 2);
}

void MarkupModelTest::addingOrErasingEmptiesRedo()
{
    MarkupDocument doc;
    doc.add(rectangle({0, 0, 10, 10}));
    doc.add(rectangle({50, 50, 10, 10}));
    doc.undo();
    QVERIFY(doc.canRedo());
    doc.add(rectangle({20, 20, 10, 10}));
    QVERIFY(!doc.canRedo());

    // This undo leaves only the rectangle at (0, 0), so erasing at (5, 5) empties the document. An
    // erase is a new step and drops redo just as an add does.
    doc.undo();
    QVERIFY(doc.canRedo());
    QVERIFY(doc.eraseTopmost({5, 5}, 0));
    QVERIFY(!doc.canRedo());
    QVERIFY(doc.isEmpty());
}

void MarkupModelTest::eraserMissLeavesHistoryAlone()
{
    MarkupDocument doc;
    doc.add(rectangle({0, 0, 10, 10}));
    doc.add(rectangle({50, 50, 10, 10}));
    // The undo gives before a redo step as well as an undo step, so losing either would show.
    doc.undo();
    const MarkupDocument before = doc;
    QVERIFY(!doc.eraseTopmost({200, 200}, 3));
    QCOMPARE(doc, before);
}

// Clearing an empty document is not a step: recording it would deepen undo and empty redo. With a
// shape present, clear is a step that undo takes back.
void MarkupModelTest::clearingAnEmptyDocumentKeepsRedo()
{
    MarkupDocument doc;
    doc.add(rectangle({0, 0, 10, 10}));
    doc.undo();
    QVERIFY(doc.isEmpty());
    doc.clear();
    QVERIFY(doc.canRedo());
    QCOMPARE(doc.undoDepth(), 0);
    doc.redo();
    QCOMPARE(doc.shapes().size(), 1);

    doc.clear();
    QVERIFY(doc.isEmpty());
    doc.undo();
    QCOMPARE(doc.shapes().size(), 1);
}

void MarkupModelTest::eraseRemovesOnlyTheTopmost()
{
    MarkupDocument doc;
    const MarkupShape lower = rectangle({0, 0, 100, 100});
    const MarkupShape upper = shape(MarkupShape::Ellipse{{20, 20, 60, 60}});
    doc.add(lower);
    doc.add(upper);
    // (50, 50) is inside both shapes; the one added last is on top and goes.
    QVERIFY(doc.eraseTopmost({50, 50}, 1));
    QCOMPARE(doc.shapes(), QList<MarkupShape>{lower});
}

MIRVANE_TEST_GUILESS_MAIN(MarkupModelTest)
#include "MarkupModelTest.moc"
