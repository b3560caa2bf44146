#pragma once

// System symbol names ("doc.on.clipboard", "sparkles", "trash" …) drawn as
// bundled Tabler outline icons (MIT, src/Views/Shared/icons/tabler/LICENSE). The one
// table from names to files is src/Views/Shared/icons/symbols.txt; the icons are
// monochrome and tinted when drawn.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace mirvane::symbols {

// Every symbol name the table knows, sorted.
QStringList names();
// Whether the table maps the name to an icon.
bool contains(const QString &name);
// The resource path of the name's SVG (empty for an unknown name).
QString resourcePath(const QString &name);

// The symbol drawn in one colour, size × size logical pixels at the given
// device pixel ratio. Cached; an unknown name draws a small outlined circle
// so a missing entry shows instead of leaving a hole.
QPixmap pixmap(const QString &name, const QColor &color, qreal size, qreal devicePixelRatio = 1.0);
// Draws the symbol centred in rect (a square of the shorter side).
void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color);
// An icon for buttons and menus: normal in colour, disabled in white at 36 %.
QIcon icon(const QString &name, const QColor &color);

} // namespace mirvane::symbols
