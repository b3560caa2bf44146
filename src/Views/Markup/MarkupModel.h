#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

// The values one markup editor works on: tools, colours, shapes with their
// hit tests, and the document with a bounded undo and redo history. Every
// coordinate, length and font size is in pixels of the image being marked up
// (origin top-left, y down); the renderer multiplies by its scale. Plain
// values only: nothing here draws or touches a file.

namespace mirvane {

enum class MarkupTool { pen, highlighter, arrow, rectangle, ellipse, text, redact, eraser };

namespace markuptool {
// All tools in the order of the tool buttons.
QList<MarkupTool> allCases();
QString id(MarkupTool tool);    // the raw value, "pen" …
QString title(MarkupTool tool); // the button's help text
// The button's icon: a name from the symbol table of the views.
QString symbol(MarkupTool tool);
std::optional<MarkupTool> fromId(const QString &id);
} // namespace markuptool

struct MarkupColor {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    static MarkupColor fromHex(std::uint32_t rgb);
    static const MarkupColor violet, cyan, pink, yellow, red, green, white, black;
    // The eight swatches, in their order.
    static const std::array<MarkupColor, 8> &palette();

    bool operator==(const MarkupColor &) const = default;
};

struct MarkupShape {
    struct Stroke {
        QList<QPointF> points;
        bool operator==(const Stroke &) const = default;
    };
    struct Arrow {
        QPointF from;
        QPointF to; // the head sits here
        bool operator==(const Arrow &) const = default;
    };
    struct Rectangle {
        QRectF rect;
        bool operator==(const Rectangle &) const = default;
    };
    struct Ellipse {
        QRectF rect; // the ellipse is inscribed in it
        bool operator==(const Ellipse &) const = default;
    };
    struct Text {
        QString text;
        QPointF origin; // top-left corner of its box
        double fontSize = 16;
        bool operator==(const Text &) const = default;
    };
    struct Redact {
        QRectF rect;
        bool operator==(const Redact &) const = default;
    };
    using Kind = std::variant<Stroke, Arrow, Rectangle, Ellipse, Text, Redact>;

    QUuid id;
    Kind kind;
    MarkupColor color;
    double lineWidth = 0; // stroke width in image pixels; 0 for text and redactions
    double opacity = 1;   // applied to the whole shape

    bool operator==(const MarkupShape &) const = default;

    // Whether the shape is worth keeping once the user lets go.
    bool isMeaningful() const;
    // Whether the point touches the shape, within the tolerance (image pixels).
    bool hitTest(QPointF point, double tolerance) const;

    // The rectangle a text is taken to cover: 0.6 em per character of the
    // longest line, 1.3 em per line.
    static QRectF textBounds(const QString &text, QPointF origin, double fontSize);
    static double distance(QPointF point, QPointF a, QPointF b);
    // The normalised rectangle two points span.
    static QRectF rect(QPointF a, QPointF b);
};

// The shapes of one editor with their history. The undo and redo stacks
// together never hold more than historyLimit states.
class MarkupDocument {
public:
    static constexpr int historyLimit = 100;

    const QList<MarkupShape> &shapes() const { return m_shapes; }
    bool canUndo() const { return !m_undoStack.isEmpty(); }
    bool canRedo() const { return !m_redoStack.isEmpty(); }
    bool isEmpty() const { return m_shapes.isEmpty(); }
    qsizetype undoDepth() const { return m_undoStack.size(); }
    qsizetype redoDepth() const { return m_redoStack.size(); }

    void add(const MarkupShape &shape);
    void undo();
    void redo();
    // Empties the document; an empty one stays as it is, history and all.
    void clear();
    // Removes the topmost shape under the point; false when none was hit.
    bool eraseTopmost(QPointF point, double tolerance);

    bool operator==(const MarkupDocument &) const = default;

private:
    void checkpoint();

    QList<MarkupShape> m_shapes;
    QList<QList<MarkupShape>> m_undoStack;
    QList<QList<MarkupShape>> m_redoStack;
};

} // namespace mirvane
