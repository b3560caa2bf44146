/*
 * Paints shapes through a QPainter at a given scale and encodes the finished picture as PNG.
 * Coordinates are scaled before drawing instead of transforming the painter, which lets widths,
 * barbs, corners and redaction cells have limits in device pixels. The exporter paints the image
 * first and then calls drawAll at scale 1; drawAll isolates each shape's painter state around
 * draw.
 */
#include "Views/Markup/MarkupRenderer.h"

#include "Support/Overloaded.h"

#include <QBuffer>
#include <QFont>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirvane {

namespace MarkupRenderer {

namespace {

QPointF scaled(QPointF p, double scale)
{
    return {p.x() * scale, p.y() * scale};
}

QRectF scaled(const QRectF &r, double scale)
{
    return {r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale};
}

QColor grey(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level), 1.0f);
}

// A round dot as wide as the stroke: Qt strokes nothing for a line of length
// zero, so a click with the pen would otherwise leave no mark.
void drawDot(QPainter &painter, QPointF centre, double width, const QColor &c)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(c);
    painter.drawEllipse(centre, width / 2, width / 2);
}

void drawRedaction(QPainter &painter, const QRectF &r)
{
    // Whole pixels only: an anti-aliased edge would let the image under it
    // blend into the mosaic.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    // Covers the whole area before the cells go on, so hiding the image does not depend on
    // neighbouring cells meeting exactly.
    painter.fillRect(r, grey(0.1));
    const double cell = redactionCell(r.size());
    int row = 0;
    // Each position is computed from the index instead of by repeated adding, so rounding errors
    // do not build up across the cells.
    for (double y = r.top(); y < r.bottom(); y = r.top() + ++row * cell) {
        int column = 0;
        for (double x = r.left(); x < r.right(); x = r.left() + ++column * cell) {
            // The last cell of a row or column is cut at the edge, so the mosaic never spills
            // outside the redaction.
            const QRectF box(x, y, std::min(cell, r.right() - x), std::min(cell, r.bottom() - y));
            painter.fillRect(box, grey(redactionLevel(row, column)));
        }
    }
}

} // namespace

QColor color(const MarkupColor &c)
{
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

double strokeWidth(double lineWidth, double scale)
{
    return std::max(lineWidth * scale, 1.0);
}

double arrowHeadLength(double strokeWidth)
{
    // Four stroke widths, but at least 12: a stroke of 2 gets barbs of 12, a stroke of 5 gets 20.
    return std::max(4 * strokeWidth, 12.0);
}

double cornerRadius(double scale)
{
    return std::min(8.0, 6 * scale);
}

double redactionCell(const QSizeF &size)
{
    // About 28 cells along the longer side, with a floor of 4 pixels: 280 by 100 gives cells of
    // 10, while 56 by 30 would give 2 and gets 4.
    return std::max(std::max(size.width(), size.height()) / 28, 4.0);
}

double redactionLevel(int row, int column)
{
    // Five greys from 0.15 to 0.33, chosen by position alone, so the pattern carries nothing of
    // the image beneath. Row 1, column 2 gives 33, remainder 3, level 0.285.
    return ((row * 7 + column * 13) % 5) * 0.045 + 0.15;
}

// Leaves pen, brush, opacity and possibly font and render hints changed; drawAll saves and
// restores around it, and a direct caller has to do the same if it draws on.
void draw(const MarkupShape &shape, QPainter &painter, double scale)
{
    painter.setOpacity(shape.opacity);
    const QColor c = color(shape.color);
    const double w = strokeWidth(shape.lineWidth, scale);
    QPen pen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    std::visit(Overloaded{
                   [&](const MarkupShape::Stroke &s) {
                       if (s.points.isEmpty())
                           return;
                       // Covers a single click as well as a press whose points all landed on the
                       // same spot.
                       const bool onePlace = std::all_of(s.points.cbegin(), s.points.cend(),
                                                         [&](QPointF p) { return p == s.points.first(); });
                       if (onePlace) {
                           drawDot(painter, scaled(s.points.first(), scale), w, c);
                           return;
                       }
                       QPainterPath path(scaled(s.points.first(), scale));
                       for (qsizetype i = 1; i < s.points.size(); ++i)
                           path.lineTo(scaled(s.points[i], scale));
                       // Stroked as one path, so a translucent line does not get darker where its
                       // segments overlap.
                       painter.drawPath(path);
                   },
                   [&](const MarkupShape::Arrow &arrow) {
                       const QPointF a = scaled(arrow.from, scale);
                       const QPointF b = scaled(arrow.to, scale);
                       // Both barbs run back from the tip, each turned by a seventh of pi, about
                       // 26 degrees, off the shaft. For an arrow pointing right to (100,50) with
                       // barbs of 12 they end near (89.2,55.2) and (89.2,44.8).
                       const double theta = std::atan2(b.y() - a.y(), b.x() - a.x());
                       const double h = arrowHeadLength(w);
                       constexpr double spread = std::numbers::pi / 7;
                       QPainterPath path(a);
                       path.lineTo(b);
                       path.lineTo(b - h * QPointF(std::cos(theta - spread), std::sin(theta - spread)));
                       path.moveTo(b);
                       path.lineTo(b - h * QPointF(std::cos(theta + spread), std::sin(theta + spread)));
                       painter.drawPath(path);
                   },
                   [&](const MarkupShape::Rectangle &r) {
                       const double radius = cornerRadius(scale);
                       painter.drawRoundedRect(scaled(r.rect, scale), radius, radius);
                   },
                   [&](const MarkupShape::Ellipse &e) { painter.drawEllipse(scaled(e.rect, scale)); },
                   [&](const MarkupShape::Text &t) {
                       QFont font = painter.font();
                       font.setBold(true);
                       // Pixel sizes are whole numbers and Qt refuses zero, so small text at a low
                       // scale is held at 1.
                       font.setPixelSize(std::max(1, int(std::lround(t.fontSize * scale))));
                       painter.setFont(font);
                       painter.setPen(c);
                       const QPointF origin = scaled(t.origin, scale);
                       // Room enough for any line; the text is not wrapped.
                       const QRectF box(origin, QSizeF(1e6, 1e6));
                       painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, t.text);
                   },
                   [&](const MarkupShape::Redact &r) {
                       // Always opaque, whatever the shape says.
                       painter.setOpacity(1);
                       // Turns antialiasing off on the painter; the restore in drawAll brings it
                       // back for the next shape.
                       drawRedaction(painter, scaled(r.rect, scale));
                   },
               },
               shape.kind);
}

void drawAll(const QList<MarkupShape> &shapes, QPainter &painter, double scale)
{
    for (const MarkupShape &shape : shapes) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        draw(shape, painter, scale);
        painter.restore();
    }
}

} // namespace MarkupRenderer

namespace MarkupExporter {

std::optional<QByteArray> render(const QImage &image, QSize pixelSize, const QList<MarkupShape> &shapes)
{
    if (image.isNull() || pixelSize.isEmpty())
        return std::nullopt;
    // Allocation can fail for a huge size, which leaves a null image that cannot be painted on.
    QImage canvas(pixelSize, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    // A new QImage holds uninitialised memory, which would show through wherever the source is
    // transparent.
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read for encoding.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The shapes are not stretched along with the image, so their coordinates must already
        // refer to pixelSize.
        painter.drawImage(QRect(QPoint(0, 0), pixelSize), image);
        MarkupRenderer::drawAll(shapes, painter, 1);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to derive it from.
    QImageWriter writer(&buffer, "png");
    if (!writer.write(canvas))
        return std::nullopt;
    return png;
}

QSize pixelSize(const QImage &image)
{
    // A null image yields 1 by 1, so the result is never an empty size; render still refuses the
    // null image itself.
    return {std::max(1, image.width()), std::max(1, image.height())};
}

} // namespace MarkupExporter

} // namespace mirvane
