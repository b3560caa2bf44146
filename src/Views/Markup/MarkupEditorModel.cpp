/*
 * Turns drags, clicks and typed text into shapes of a markup document, all in image pixels so that
 * zoom does not affect what is stored. handleDrag builds or replaces one draft, and handleEnd
 * clears it and adds it to the document if it is meaningful. Text takes another path: a release
 * opens a pending text, and commitText makes it a shape. Line widths, font sizes and the eraser's
 * reach derive from the image width.
 */
#include "Views/Markup/MarkupEditorModel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mirvane {

namespace {
constexpr std::array<double, 3> kWidthFactors = {1, 2, 4};
constexpr std::array<double, 3> kFontFactors = {0.75, 1, 1.5};
constexpr double kZoomStep = 1.25;
constexpr double kCanvasMargin = 48; // 24 on each side
} // namespace

MarkupEditorModel::MarkupEditorModel(QSizeF pixelSize)
    : m_pixelSize(pixelSize)
{
}

void MarkupEditorModel::setTool(MarkupTool tool)
{
    commitText();
    m_tool = tool;
}

void MarkupEditorModel::setWidthIndex(int index)
{
    // Keeps the index inside the two three-entry factor tables, which are read without a bounds
    // check.
    m_widthIndex = std::clamp(index, 0, 2);
}

double MarkupEditorModel::baseWidth() const
{
    // Scales with the image, with a floor of 2 for widths up to 840. At 1680 pixels the base is 4,
    // giving lines of 4, 8 or 16.
    return std::max(m_pixelSize.width() / 420, 2.0);
}

double MarkupEditorModel::lineWidth() const
{
    return baseWidth() * kWidthFactors[size_t(m_widthIndex)];
}

double MarkupEditorModel::fontSize() const
{
    return std::max(m_pixelSize.width() / 48, 16.0) * kFontFactors[size_t(m_widthIndex)];
}

QList<MarkupShape> MarkupEditorModel::visibleShapes() const
{
    QList<MarkupShape> shapes = m_document.shapes();
    if (m_draft)
        shapes.append(*m_draft);
    return shapes;
}

MarkupShape MarkupEditorModel::makeShape(MarkupShape::Kind kind, double lineWidth, double opacity) const
{
    return {QUuid::createUuid(), std::move(kind), m_color, lineWidth, opacity};
}

void MarkupEditorModel::setPendingTextString(const QString &text)
{
    if (m_pendingText)
        m_pendingText->text = text;
}

void MarkupEditorModel::commitText()
{
    if (!m_pendingText)
        return;
    const PendingText pending = *m_pendingText;
    m_pendingText.reset();
    // Colour and size are read here, so a change made while typing still applies to the text.
    const MarkupShape shape = makeShape(MarkupShape::Text{pending.text, pending.position, fontSize()}, 0, 1);
    if (shape.isMeaningful())
        m_document.add(shape);
}

void MarkupEditorModel::handleDrag(QPointF start, QPointF point)
{
    switch (m_tool) {
    case MarkupTool::pen:
    case MarkupTool::highlighter:
        if (m_draft) {
            // A running stroke grows in place and keeps its id, while the arrow and box shapes are
            // rebuilt from the start point on every move.
            if (auto *stroke = std::get_if<MarkupShape::Stroke>(&m_draft->kind)) {
                stroke->points.append(point);
                return;
            }
        }
        if (m_tool == MarkupTool::pen)
            m_draft = makeShape(MarkupShape::Stroke{{start, point}}, lineWidth(), 1);
        else
            m_draft = makeShape(MarkupShape::Stroke{{start, point}}, lineWidth() * 4, 0.35);
        return;
    case MarkupTool::arrow:
        m_draft = makeShape(MarkupShape::Arrow{start, point}, lineWidth(), 1);
        return;
    case MarkupTool::rectangle:
        m_draft = makeShape(MarkupShape::Rectangle{MarkupShape::rect(start, point)}, lineWidth(), 1);
        return;
    case MarkupTool::ellipse:
        m_draft = makeShape(MarkupShape::Ellipse{MarkupShape::rect(start, point)}, lineWidth(), 1);
        return;
    case MarkupTool::redact:
        m_draft = MarkupShape{QUuid::createUuid(), MarkupShape::Redact{MarkupShape::rect(start, point)},
                              MarkupColor::black, 0, 1};
        return;
    case MarkupTool::text:
        return;
    case MarkupTool::eraser:
        m_document.eraseTopmost(point, eraserTolerance());
        return;
    }
}

bool MarkupEditorModel::handleEnd(QPointF point)
{
    switch (m_tool) {
    case MarkupTool::eraser:
        return false;
    case MarkupTool::text:
        // A text still open from an earlier click is kept before the new one replaces it.
        commitText();
        m_pendingText = PendingText{point, QString()};
        return true;
    default:
        break;
    }
    if (m_draft) {
        const MarkupShape shape = *m_draft;
        m_draft.reset();
        if (shape.isMeaningful())
            m_document.add(shape);
    }
    return false;
}

QPointF MarkupEditorModel::imagePoint(QPointF canvasPoint, double scale) const
{
    // At scale 0.5, canvas x 300 on an image 500 wide gives 600 and is held at 500, so a drag past
    // the edge ends on it.
    return {std::clamp(canvasPoint.x() / scale, 0.0, m_pixelSize.width()),
            std::clamp(canvasPoint.y() / scale, 0.0, m_pixelSize.height())};
}

void MarkupEditorModel::zoomOut()
{
    // Landing exactly on the limit is what turns canZoomOut() false.
    m_zoom = std::max(m_zoom / kZoomStep, minZoom);
}

void MarkupEditorModel::zoomIn()
{
    m_zoom = std::min(m_zoom * kZoomStep, maxZoom);
}

QString MarkupEditorModel::zoomLabel() const
{
    return QString::number(std::lround(m_zoom * 100)) + u'%';
}

double MarkupEditorModel::fitScale(QSizeF area) const
{
    const double fit = std::min(std::max(100.0, area.width() - kCanvasMargin) / m_pixelSize.width(),
                                std::max(100.0, area.height() - kCanvasMargin) / m_pixelSize.height());
    // The cap keeps small images at their own size at zoom 1, and the floor keeps the scale above
    // zero, as imagePoint divides by it.
    return std::clamp(fit, 0.02, 1.0);
}

QString MarkupEditorModel::sizeLabel() const
{
    return QString::number(qint64(m_pixelSize.width())) + QStringLiteral(" × ")
        + QString::number(qint64(m_pixelSize.height()));
}

std::optional<QString> MarkupEditorModel::noteForSave(const QString &note)
{
    const QString trimmed = note.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace mirvane
