#pragma once

#include "Views/Markup/MarkupModel.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>

#include <optional>

class QPainter;

namespace mirvane {

// One drawing routine for the editor's canvas and the saved file, so the PNG
// shows the shapes exactly as the editor draws them at scale 1. The scale is
// device pixels per image pixel.
namespace MarkupRenderer {

QColor color(const MarkupColor &c);
// Draws one shape; sets the painter's opacity to the shape's.
void draw(const MarkupShape &shape, QPainter &painter, double scale);
// Draws the shapes in order, later ones on top; leaves the painter's state as it was.
void drawAll(const QList<MarkupShape> &shapes, QPainter &painter, double scale);

// The stroke width in device pixels: never thinner than one.
double strokeWidth(double lineWidth, double scale);
// The length of each barb of an arrow drawn with that stroke width.
double arrowHeadLength(double strokeWidth);
// The corner radius of a rectangle at that scale.
double cornerRadius(double scale);
// The side of one redaction cell for a redaction of that (scaled) size.
double redactionCell(const QSizeF &size);
// The grey level of the cell in row r, column c of a redaction.
double redactionLevel(int row, int column);

} // namespace MarkupRenderer

namespace MarkupExporter {

// The image stretched to pixelSize with the shapes on it at scale 1, as PNG;
// nothing when the image cannot be drawn or encoded.
std::optional<QByteArray> render(const QImage &image, QSize pixelSize, const QList<MarkupShape> &shapes);
// The image's size in pixels, each side at least 1.
QSize pixelSize(const QImage &image);

} // namespace MarkupExporter

} // namespace mirvane
