/*
 * Looks up tools in one table, converts colours, measures shapes, and keeps the edit history as
 * whole snapshots of the shape list. Hit tests rest on two helpers, a grown rectangle and the
 * distance to a segment, with an ellipse test of their own. Adding, clearing and erasing go
 * through checkpoint before they touch the list, while undo and redo only swap the current list
 * with one from a stack.
 */
#include "Views/Markup/MarkupModel.h"

#include "Support/EnumTable.h"
#include "Support/Graphemes.h"
#include "Support/Overloaded.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace mirvane {

// --- tools -----------------------------------------------------------------

namespace {
struct ToolRow {
    MarkupTool value;
    const char16_t *raw;
    const char16_t *title;
    const char16_t *symbol;
};
// The accessors below all read this table, so a new tool needs a row here as well as an
// enumerator.
constexpr ToolRow kTools[] = {
    {MarkupTool::pen, u"pen", u"Pen", u"pencil.tip"},
    {MarkupTool::highlighter, u"highlighter", u"Highlighter", u"highlighter"},
    {MarkupTool::arrow, u"arrow", u"Arrow", u"arrow.up.right"},
    {MarkupTool::rectangle, u"rectangle", u"Rectangle", u"rectangle"},
    {MarkupTool::ellipse, u"ellipse", u"Ellipse", u"circle"},
    {MarkupTool::text, u"text", u"Text", u"textformat"},
    {MarkupTool::redact, u"redact", u"Redact", u"square.grid.3x3.fill"},
    {MarkupTool::eraser, u"eraser", u"Eraser", u"eraser"},
};
} // namespace

namespace markuptool {

QList<MarkupTool> allCases()
{
    return enumtable::allCases(kTools);
}

QString id(MarkupTool tool)
{
    return QString::fromUtf16(enumtable::row(kTools, tool).raw);
}

QString title(MarkupTool tool)
{
    return QString::fromUtf16(enumtable::row(kTools, tool).title);
}

QString symbol(MarkupTool tool)
{
    return QString::fromUtf16(enumtable::row(kTools, tool).symbol);
}

std::optional<MarkupTool> fromId(const QString &id)
{
    return enumtable::fromRaw(kTools, id);
}

} // namespace markuptool

// --- colours ---------------------------------------------------------------

MarkupColor MarkupColor::fromHex(std::uint32_t rgb)
{
    // Eight bits per channel, red highest, each divided by 255: 0x8B5CF6 gives 139, 92 and 246, so
    // about 0.545, 0.361 and 0.965. Bits above the lowest 24 are ignored and alpha is always 1.
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}

const MarkupColor MarkupColor::violet = MarkupColor::fromHex(0x8B5CF6);
const MarkupColor MarkupColor::cyan = MarkupColor::fromHex(0x22D3EE);
const MarkupColor MarkupColor::pink = MarkupColor::fromHex(0xF472B6);
const MarkupColor MarkupColor::yellow = MarkupColor::fromHex(0xFACC15);
const MarkupColor MarkupColor::red = MarkupColor::fromHex(0xEF4444);
const MarkupColor MarkupColor::green = MarkupColor::fromHex(0x22C55E);
const MarkupColor MarkupColor::white = MarkupColor::fromHex(0xFFFFFF);
// A very dark grey, not pure black; also the colour of every redaction.
const MarkupColor MarkupColor::black = MarkupColor::fromHex(0x111111);

const std::array<MarkupColor, 8> &MarkupColor::palette()
{
    // Copied from the constants on the first call and kept from then on. A call from another
    // file's static initialiser could come before the constants are set, and would freeze the
    // wrong colours.
    static const std::array<MarkupColor, 8> colors = {violet, cyan, pink, yellow, red, green, white, black};
    return colors;
}

// --- shapes ----------------------------------------------------------------

namespace {
// Both sides must exceed 2 pixels, so a 2 by 50 sliver from a slipped click does not count.
bool hasArea(const QRectF &r)
{
    return r.width() > 2 && r.height() > 2;
}

bool rectContains(const QRectF &r, double grow, QPointF p)
{
    const QRectF grown = r.adjusted(-grow, -grow, grow, grow);
    // Edges count as inside.
    return p.x() >= grown.left() && p.x() <= grown.right() && p.y() >= grown.top() && p.y() <= grown.bottom();
}
} // namespace

bool MarkupShape::isMeaningful() const
{
    // A stroke of a single point is kept, since a click with the pen is a valid dot. An arrow must
    // be longer than 3 pixels, and text of nothing but white space is dropped.
    return std::visit(Overloaded{
                          [](const Stroke &s) { return !s.points.isEmpty(); },
                          [](const Arrow &a) { return QLineF(a.from, a.to).length() > 3; },
                          [](const Rectangle &r) { return hasArea(r.rect); },
                          [](const Ellipse &e) { return hasArea(e.rect); },
                          [](const Text &t) { return !t.text.trimmed().isEmpty(); },
                          [](const Redact &r) { return hasArea(r.rect); },
                      },
                      kind);
}

bool MarkupShape::hitTest(QPointF p, double tol) const
{
    // Points are measured from the centre line, so half the stroke is added to the tolerance:
    // width 6 with tolerance 4 reaches 7 pixels.
    const double t = lineWidth * 0.5 + tol;
    return std::visit(Overloaded{
                          [&](const Stroke &s) {
                              if (s.points.isEmpty())
                                  return false;
                              // One point forms no segment, so the loop below would never run and
                              // the dot could not be hit.
                              if (s.points.size() == 1)
                                  return QLineF(p, s.points.first()).length() <= t;
                              for (qsizetype i = 1; i < s.points.size(); ++i) {
                                  if (distance(p, s.points[i - 1], s.points[i]) <= t)
                                      return true;
                              }
                              return false;
                          },
                          [&](const Arrow &a) { return distance(p, a.from, a.to) <= t; },
                          [&](const Rectangle &r) { return rectContains(r.rect, t, p); },
                          [&](const Ellipse &e) {
                              // The semi-axes grow by the reach, then the point is measured in
                              // units of them, and up to 1 is inside. A 100 by 60 ellipse with a
                              // reach of 5 has semi-axes 55 and 35, so a point 54 right of its
                              // centre hits. The interior counts too, not just the outline.
                              const double semiA = e.rect.width() / 2 + t;
                              const double semiB = e.rect.height() / 2 + t;
                              // Rules out dividing by zero; written as a negation so that NaN is
                              // rejected as well.
                              if (!(semiA > 0 && semiB > 0))
                                  return false;
                              const double dx = (p.x() - e.rect.center().x()) / semiA;
                              const double dy = (p.y() - e.rect.center().y()) / semiB;
                              return dx * dx + dy * dy <= 1;
                          },
                          // The tolerance alone: a text's line width plays no part.
                          [&](const Text &x) { return rectContains(textBounds(x.text, x.origin, x.fontSize), tol, p); },
                          [&](const Redact &r) { return rectContains(r.rect, t, p); },
                      },
                      kind);
}

QRectF MarkupShape::textBounds(const QString &text, QPointF origin, double fontSize)
{
    qsizetype longest = 0;
    bool anyPiece = false;
    // Empty lines cannot be the longest, so they are skipped here but still counted in the height.
    // "ab\ncdef" at size 10 gives 4 characters and 2 lines, a box of 24 by 26.
    for (const QString &piece : text.split(u'\n', Qt::SkipEmptyParts)) {
        anyPiece = true;
        longest = std::max(longest, graphemes::count(piece));
    }
    // Empty text or text of line breaks alone has no piece to measure, so the whole string is
    // counted; the minimum of 1 below keeps the box from collapsing.
    if (!anyPiece)
        longest = graphemes::count(text);
    const qsizetype lines = text.count(u'\n') + 1;
    const double width = double(std::max<qsizetype>(longest, 1)) * fontSize * 0.6;
    const double height = double(std::max<qsizetype>(lines, 1)) * fontSize * 1.3;
    return {origin, QSizeF(width, height)};
}

double MarkupShape::distance(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double length2 = d.x() * d.x() + d.y() * d.y();
    QPointF q = a;
    // When both ends coincide there is no direction to project on, and the division would fail;
    // the distance is then taken to a itself.
    if (length2 != 0) {
        const QPointF pa = p - a;
        // Position of the nearest point along the segment, from 0 at a to 1 at b. With a (0,0), b
        // (10,0) and p (13,4) it is 1.3, clamped to 1, so the distance is 5, measured to the end
        // and not to the endless line.
        const double u = std::clamp((pa.x() * d.x() + pa.y() * d.y()) / length2, 0.0, 1.0);
        q = a + u * d;
    }
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

QRectF MarkupShape::rect(QPointF a, QPointF b)
{
    // Works for a drag in any direction: (30,10) and (10,40) give a corner at (10,10) and a size
    // of 20 by 30.
    return {QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
            QSizeF(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()))};
}

// --- document --------------------------------------------------------------

void MarkupDocument::checkpoint()
{
    // Must run before the change, because it stores the list as it stands. The oldest states fall
    // off the front, and redo is emptied because its states no longer follow from the new edit.
    m_undoStack.append(m_shapes);
    if (m_undoStack.size() > historyLimit)
        m_undoStack.remove(0, m_undoStack.size() - historyLimit);
    m_redoStack.clear();
}

void MarkupDocument::add(const MarkupShape &shape)
{
    checkpoint();
    m_shapes.append(shape);
}

void MarkupDocument::undo()
{
    if (m_undoStack.isEmpty())
        return;
    // One state goes onto redo and one leaves undo, so the total stays the same and the limit
    // needs no check here.
    m_redoStack.append(m_shapes);
    m_shapes = m_undoStack.takeLast();
}

void MarkupDocument::redo()
{
    if (m_redoStack.isEmpty())
        return;
    m_undoStack.append(m_shapes);
    m_shapes = m_redoStack.takeLast();
}

void MarkupDocument::clear()
{
    if (m_shapes.isEmpty())
        return;
    checkpoint();
    m_shapes.clear();
}

bool MarkupDocument::eraseTopmost(QPointF point, double tolerance)
{
    // Later shapes are drawn on top, so the search runs from the end.
    for (qsizetype i = m_shapes.size() - 1; i >= 0; --i) {
        if (m_shapes[i].hitTest(point, tolerance)) {
            // Only after a hit: a miss must neither add an undo step nor empty the redo stack.
            checkpoint();
            m_shapes.removeAt(i);
            return true;
        }
    }
    return false;
}

} // namespace mirvane
