#pragma once

#include "Views/Markup/MarkupModel.h"

#include <QSizeF>

#include <optional>

namespace mirvane {

// The rules of one markup editor without its widgets: the current tool,
// colour and width, the shape being dragged out, the text being typed, the
// zoom, and what a drag, a release and a save do to the document. The editor
// widget forwards input here and paints what it reads back.
class MarkupEditorModel {
public:
    struct PendingText {
        QPointF position; // image pixels, top-left corner of the text
        QString text;
    };

    static constexpr double minZoom = 0.25;
    static constexpr double maxZoom = 6;

    explicit MarkupEditorModel(QSizeF pixelSize);

    QSizeF pixelSize() const { return m_pixelSize; }
    const MarkupDocument &document() const { return m_document; }
    MarkupDocument &document() { return m_document; }

    MarkupTool tool() const { return m_tool; }
    // Ends a pending text first, then takes the tool.
    void setTool(MarkupTool tool);
    MarkupColor color() const { return m_color; }
    void setColor(const MarkupColor &color) { m_color = color; }
    int widthIndex() const { return m_widthIndex; }
    void setWidthIndex(int index);

    double baseWidth() const;
    double lineWidth() const;
    double fontSize() const;
    double eraserTolerance() const { return baseWidth() * 3; }

    const std::optional<MarkupShape> &draft() const { return m_draft; }
    // The document's shapes with the draft on top, as the canvas shows them.
    QList<MarkupShape> visibleShapes() const;

    const std::optional<PendingText> &pendingText() const { return m_pendingText; }
    void setPendingTextString(const QString &text);
    // Adds the pending text as a shape when it has more than blanks; clears it.
    void commitText();

    // A drag in image pixels: from where it started to where the pointer is.
    void handleDrag(QPointF start, QPointF point);
    // The pointer was released; true when a new pending text was opened.
    bool handleEnd(QPointF point);

    // A canvas position at the given scale, as an image point inside the image.
    QPointF imagePoint(QPointF canvasPoint, double scale) const;

    double zoom() const { return m_zoom; }
    bool canZoomOut() const { return m_zoom > minZoom; }
    bool canZoomIn() const { return m_zoom < maxZoom; }
    void zoomOut();
    void zoomIn();
    void zoomToFit() { m_zoom = 1; }
    QString zoomLabel() const;
    // The scale that fits the image in the area, never above one pixel per pixel.
    double fitScale(QSizeF area) const;
    double scale(QSizeF area) const { return fitScale(area) * m_zoom; }

    QString sizeLabel() const;
    // The note as it is handed on: trimmed, nothing when blank.
    static std::optional<QString> noteForSave(const QString &note);

private:
    MarkupShape makeShape(MarkupShape::Kind kind, double lineWidth, double opacity) const;

    QSizeF m_pixelSize;
    MarkupDocument m_document;
    MarkupTool m_tool = MarkupTool::pen;
    MarkupColor m_color = MarkupColor::violet;
    int m_widthIndex = 1;
    std::optional<MarkupShape> m_draft;
    std::optional<PendingText> m_pendingText;
    double m_zoom = 1;
};

} // namespace mirvane
