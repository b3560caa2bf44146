/*
 * Paints shapes into small images and checks chosen pixels, which fixes where the renderer puts
 * ink. The helper paint fills a background, draws the shapes at a scale and returns the image;
 * isRed, isWhite and greyAt then classify a pixel. Other tests check the computed measures
 * directly. The export tests draw over an image and decode the PNG they get back.
 */
#include "TestSupport/TestMain.h"
#include "Views/Markup/MarkupRenderer.h"

#include <QPainter>
#include <QtTest>

using namespace mirvane;

namespace {

MarkupShape markupShape(MarkupShape::Kind kind, double lineWidth, MarkupColor color = MarkupColor::red,
                  double opacity = 1)
{
    return {QUuid::createUuid(), std::move(kind), color, lineWidth, opacity};
}

QImage paint(const QList<MarkupShape> &shapes, QColor background = Qt::white, QSize size = {120, 120},
             double scale = 1)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    MarkupRenderer::drawAll(shapes, painter, scale);
    return image;
}

// The bounds are loose, so a pixel slightly blended with white still counts as ink. isWhite is
// exact, so even faint ink fails it.
bool isRed(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 120 && qBlue(p) < 120;
}

bool isWhite(QRgb p)
{
    return qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255;
}

// Gives -1 for a pixel whose channels differ, which no expected grey can match.
int greyAt(const QImage &image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return (qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) ? qRed(p) : -1;
}

} // namespace

class MarkupRendererTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void measures_data();
    void measures();
    void redactionIsAFixedGrid();
    void redactionHidesWhatIsUnder();
    void arrowHasTwoBarbsAtItsHead();
    void zeroLengthStrokeIsADot_data();
    void zeroLengthStrokeIsADot();
    void rectangleAndEllipseAreOutlines();
    void highlighterIsTranslucent();
    void textIsDrawnInItsBox();
    void exportHasTheImagePixelSize_data();
    void exportHasTheImagePixelSize();
    void exportOfNothingFails();
};

// The stroke is line width * scale, at least 1, so 0.2 becomes 1. The head is four times that
// stroke, at least 12: a stroke of 2.5 would give 10 and gets 12, a stroke of 5 gives 20. The
// radius is 6 * scale: 1.5 at a quarter, 8 at 4/3.
void MarkupRendererTest::measures_data()
{
    QTest::addColumn<double>("lineWidth");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("stroke");
    QTest::addColumn<double>("head");
    QTest::addColumn<double>("radius");
    QTest::newRow("thin at 1") << 0.2 << 1.0 << 1.0 << 12.0 << 6.0;
    QTest::newRow("wide at a quarter") << 10.0 << 0.25 << 2.5 << 12.0 << 1.5;
    QTest::newRow("2 at 1") << 2.0 << 1.0 << 2.0 << 12.0 << 6.0;
    QTest::newRow("5 at 1") << 5.0 << 1.0 << 5.0 << 20.0 << 6.0;
    QTest::newRow("at a half") << 4.0 << 0.5 << 2.0 << 12.0 << 3.0;
    QTest::newRow("at 4/3 and above") << 1.0 << 4.0 / 3.0 << 4.0 / 3.0 << 12.0 << 8.0;
}

void MarkupRendererTest::measures()
{
    QFETCH(double, lineWidth);
    QFETCH(double, scale);
    QFETCH(double, stroke);
    QFETCH(double, head);
    QFETCH(double, radius);
    const double w = MarkupRenderer::strokeWidth(lineWidth, scale);
    QVERIFY(qFuzzyCompare(w, stroke));
    QVERIFY(qFuzzyCompare(MarkupRenderer::arrowHeadLength(w), head));
    QVERIFY(qFuzzyCompare(MarkupRenderer::cornerRadius(scale), radius));
}

void MarkupRendererTest::redactionIsAFixedGrid()
{
    // 280 x 100: cells of 10, 28 columns and 10 rows.
    QCOMPARE(MarkupRenderer::redactionCell({280, 100}), 10.0);
    // 100 / 28 would be 3.57; the cell is 4 instead.
    QCOMPARE(MarkupRenderer::redactionCell({100, 10}), 4.0);
    const QImage image = paint({markupShape(MarkupShape::Redact{{0, 0, 280, 100}}, 0)}, Qt::white, {300, 120});
    // The grey is 0.15 + 0.045 * ((row * 7 + column * 13) mod 5): column 1 gives 3 and 0.285,
    // column 5 gives 0 and 0.15 again. It depends on the position alone, so the pattern tells
    // nothing about the picture underneath.
    const QList<double> firstRow = {0.15, 0.285, 0.195, 0.33, 0.24, 0.15};
    for (int column = 0; column < firstRow.size(); ++column)
        QCOMPARE(greyAt(image, column * 10 + 5, 5), qRound(firstRow[column] * 255));
    // Row 1, column 0: (7 mod 5) -> 0.24.
    QCOMPARE(greyAt(image, 5, 15), qRound(0.24 * 255));
    // The last cell is (9 * 7 + 27 * 13) mod 5 = 4 -> 0.33, and nothing lies past the rectangle.
    QCOMPARE(greyAt(image, 275, 95), qRound(0.33 * 255));
    QVERIFY(isWhite(image.pixel(285, 50)));
    QVERIFY(isWhite(image.pixel(50, 105)));
}

void MarkupRendererTest::redactionHidesWhatIsUnder()
{
    // A fractional rectangle at a fractional scale, over white and over black.
    MarkupShape redaction = markupShape(MarkupShape::Redact{{3.3, 7.6, 61.1, 40.7}}, 0);
    redaction.opacity = 0.35; // ignored: a redaction is always opaque
    // The area compared below is x 5 to 83 and y 10 to 62, so its last column and row are only
    // partly covered. An edge blended with the background, or a gap between cells at fractional
    // positions, would make the two images differ.
    const QImage onWhite = paint({redaction}, Qt::white, {120, 120}, 1.3);
    const QImage onBlack = paint({redaction}, Qt::black, {120, 120}, 1.3);
    // Scaled, it spans (4.29, 9.88) to (83.72, 62.79): every pixel it covers is the same on both.
    QCOMPARE(onWhite.copy(5, 10, 79, 53), onBlack.copy(5, 10, 79, 53));
    QVERIFY(isWhite(onWhite.pixel(90, 40)));
}

void MarkupRendererTest::arrowHasTwoBarbsAtItsHead()
{
    // From (10, 60) to (100, 60), width 2: barbs 12 long at ±π/7 behind the head.
    const QImage image = paint({markupShape(MarkupShape::Arrow{{10, 60}, {100, 60}}, 2)});
    QVERIFY(isRed(image.pixel(50, 60)));                   // the shaft
    // The barbs end near (89.2, 65.2) and (89.2, 54.8).
    QVERIFY(isRed(image.pixel(91, 64)));    // lower barb
    // Nine pixels behind the head a barb is 9 * tan(π/7) = 4.3 away from the shaft, so the upper
    // one crosses row 55 and the lower one row 64.
    QVERIFY(isRed(image.pixel(91, 55)));    // upper barb
    QVERIFY(isWhite(image.pixel(91, 70)));  // past the lower barb's end
    QVERIFY(isWhite(image.pixel(105, 60))); // past the head
    QVERIFY(isWhite(image.pixel(50, 64)));  // beside the shaft
}

void MarkupRendererTest::zeroLengthStrokeIsADot_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::newRow("one point") << QList<QPointF>{{30, 30}};
    QTest::newRow("a click: two equal points") << QList<QPointF>{{30, 30}, {30, 30}};
}

// A width of 8 gives a dot from 26 to 34 around (30, 30), so x = 27 is ink and x = 35 is not. The
// editor makes such a stroke from a pen click, so it has to leave a mark.
void MarkupRendererTest::zeroLengthStrokeIsADot()
{
    QFETCH(QList<QPointF>, points);
    const QImage image = paint({markupShape(MarkupShape::Stroke{points}, 8)});
    QVERIFY(isRed(image.pixel(30, 30)));
    QVERIFY(isRed(image.pixel(27, 30)));
    QVERIFY(isWhite(image.pixel(35, 30)));
    QVERIFY(isWhite(image.pixel(30, 36)));
}

// The line is 4 wide and centred on the edge, so at the top it covers y 18 to 22. The ellipse
// touches its rectangle at the same two sampled points.
void MarkupRendererTest::rectangleAndEllipseAreOutlines()
{
    const QImage rect = paint({markupShape(MarkupShape::Rectangle{{20, 20, 80, 60}}, 4)});
    QVERIFY(isRed(rect.pixel(60, 20)));
    QVERIFY(isRed(rect.pixel(20, 50)));
    QVERIFY(isWhite(rect.pixel(60, 50)));
    QVERIFY(isWhite(rect.pixel(60, 90)));

    const QImage ellipse = paint({markupShape(MarkupShape::Ellipse{{20, 20, 80, 60}}, 4)});
    QVERIFY(isRed(ellipse.pixel(60, 20)));
    QVERIFY(isRed(ellipse.pixel(20, 50)));
    QVERIFY(isWhite(ellipse.pixel(60, 50)));
    QVERIFY(isWhite(ellipse.pixel(22, 22))); // the corner of its rectangle
}

void MarkupRendererTest::highlighterIsTranslucent()
{
    // A tinted pixel makes greyAt return -1, far outside the margin of 2, so the result must also
    // be neutral grey.
    const QImage image = paint({markupShape(MarkupShape::Stroke{{{10, 50}, {110, 50}}}, 20, MarkupColor::black, 0.35)});
    // 0x11 at 35 % over white: 255 - 0.35 * (255 - 17) = 171.7.
    QVERIFY(qAbs(greyAt(image, 60, 50) - 172) <= 2);
}

void MarkupRendererTest::textIsDrawnInItsBox()
{
    const QImage image = paint({markupShape(MarkupShape::Text{QStringLiteral("HI"), {10, 10}, 40}, 0)});
    // The ink starts at the origin and stays within the box's height.
    const QRect box = MarkupShape::textBounds(QStringLiteral("HI"), {10, 10}, 40).toAlignedRect();
    // The count guards the loop: with no ink at all, the position check would never run and the
    // test would pass.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isRed(image.pixel(x, y))) {
                ++inked;
                QVERIFY2(x >= 9 && y >= box.top() - 1 && y <= box.bottom() + 1, "ink outside the text box");
            }
        }
    }
    QVERIFY(inked > 100);
}

// The size passed in decides the export, not the image's own: the second row stretches 10 x 10 to
// 40 x 20.
void MarkupRendererTest::exportHasTheImagePixelSize_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QSize>("pixelSize");
    QTest::newRow("same size") << QSize(37, 23) << QSize(37, 23);
    QTest::newRow("stretched") << QSize(10, 10) << QSize(40, 20);
}

void MarkupRendererTest::exportHasTheImagePixelSize()
{
    QFETCH(QSize, imageSize);
    QFETCH(QSize, pixelSize);
    QImage image(imageSize, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.setDevicePixelRatio(2); // a point size of half the pixels plays no part
    const auto png = MarkupExporter::render(image, pixelSize, {markupShape(MarkupShape::Stroke{{{5, 5}}}, 6)});
    QVERIFY(png);
    QVERIFY(png->startsWith("\x89PNG"));
    const QImage decoded = QImage::fromData(*png, "PNG");
    QCOMPARE(decoded.size(), pixelSize);
    // The last pixel is blue, so the image fills the whole export. (5, 5) is red in both rows, so
    // shapes are placed in export pixels; moved with the stretch, the dot would be centred at (20,
    // 10).
    QCOMPARE(decoded.pixel(pixelSize.width() - 1, pixelSize.height() - 1), qRgb(0, 0, 255));
    QVERIFY(isRed(decoded.pixel(5, 5)));
    QCOMPARE(MarkupExporter::pixelSize(image), imageSize);
}

void MarkupRendererTest::exportOfNothingFails()
{
    // A null image gives no PNG at all, while its pixel size is 1 x 1 and not 0.
    QVERIFY(!MarkupExporter::render(QImage(), {10, 10}, {}));
    QCOMPARE(MarkupExporter::pixelSize(QImage()), QSize(1, 1));
}

MIRVANE_TEST_MAIN(MarkupRendererTest)
#include "MarkupRendererTest.moc"
