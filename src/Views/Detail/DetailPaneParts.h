#pragma once

// The small widgets the detail pane is made of: boxes, captions, the
// painted media blocks, tag chips, detail rows and the share spinner.

#include "Models/ClipItem.h"
#include "Views/Detail/DetailPaneModel.h"
#include "Views/Panel/ClipPreview.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QTextLayout;
class QTimer;

namespace mirvane {

class HistoryStore;

// A label of outside or fixed text, never read as markup.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, bool selectable = false);
// The same look given to a label made elsewhere (a subclass).
QLabel *plainLabel(QLabel *label, const QString &text, const QFont &font, const QColor &color, bool selectable);

// A rounded rectangle (radius < 0: a capsule) with a fill and a 1-point
// border inside its edge; holds its children in its own layout.
class RoundedBox : public QWidget {
public:
    RoundedBox(qreal radius, const QColor &fill, const QColor &stroke, QWidget *parent = nullptr);
    void setStroke(const QColor &stroke);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_stroke;
};

// The note field's box: its border turns to the accent while the field has the focus.
class NoteBox : public RoundedBox {
public:
    NoteBox(QPlainTextEdit *field, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *m_field;
};

// A plain text field that grows from minLines to maxLines, then scrolls.
class GrowingTextField : public QPlainTextEdit {
public:
    GrowingTextField(int minLines, int maxLines, QWidget *parent = nullptr);

private:
    void fit();
    int m_minLines;
    int m_maxLines;
};

class SymbolMark : public QWidget {
public:
    SymbolMark(const QString &symbol, const QColor &color, int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_color;
};

// A symbol before a caption ("camera.viewfinder" + "Capturing page preview…").
class SymbolLabel : public QWidget {
public:
    SymbolLabel(const QString &symbol, const QString &text, const QColor &color, QWidget *parent = nullptr);
};

// The caption of a section: a symbol and the title in capitals.
class SectionCaption : public QWidget {
public:
    SectionCaption(const QString &title, const QString &symbol, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_symbol;
};

// One line, shortened in the middle when too long.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QString text() const { return m_text; }
    void setText(const QString &text);
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

// Selectable plain text that wraps at word boundaries and, where a word is
// longer than the line (a long link), anywhere: it is never wider than the
// width it is given. With maxLines, a text that needs more lines is cut in
// the middle with "…" to fit them.
class WrappingText : public QPlainTextEdit {
public:
    WrappingText(const QString &text, const QFont &font, const QColor &color, int maxLines = 0,
                 QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_text;
    int m_maxLines;
    int m_laidOutWidth = -1;
};

// A clip's text in the media box: plain, selectable with the mouse and
// copied through its context menu (or the copy key when given the focus),
// wrapping at word boundaries
// and, within a word longer than the line, anywhere. A selectable label lays
// its text out again for each size question of the layout and for each
// paint; this keeps the layouts of the last few widths asked, so a clip
// costs one layout per width (the layout asks at two or three).
class ShownText : public QWidget {
public:
    ShownText(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    QString selectedText() const;
    void selectAll();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The text laid out at a width, made on first need.
    const QTextLayout &layoutAt(int width) const;
    // The position in the text nearest a point of the widget.
    qsizetype positionAt(QPointF point) const;
    void copySelection() const;

    QString m_text;
    QColor m_color;
    struct Laid {
        int width;
        std::shared_ptr<QTextLayout> layout;
        int height;
    };
    mutable QList<Laid> m_laid; // the most recently used last
    // The selection runs between the two; equal: none.
    qsizetype m_anchor = 0;
    qsizetype m_cursor = 0;
};

// The lines text takes at a width when it wraps at word boundaries or anywhere.
int wrappedLineCount(const QString &text, const QFont &font, qreal width);
// text, or its start and end around "…", the most that fits in maxLines lines.
QString middleElidedToLines(const QString &text, const QFont &font, qreal width, int maxLines);

// A label whose text is computed again every second (relative times).
class TickingLabel : public QLabel {
public:
    TickingLabel(std::function<QString()> text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

private:
    std::function<QString()> m_textOf;
};

// The header row: secret label or category badge, link-kind badge, shared badge, pin.
class HeaderBadges : public QWidget {
public:
    explicit HeaderBadges(DetailPaneModel::Header header, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DetailPaneModel::Header m_header;
};

// The masked secret: kind, masked text and the time left, counting down.
class SecretPicture : public QWidget {
public:
    explicit SecretPicture(ClipItem item, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ClipItem m_item;
};

// A picture block that takes taps: 16-point rounded corners, a hairline
// border and, when it opens the lightbox, the expand hint. `paint` draws the
// picture (an image fitted, a page snapshot) into the block.
class PictureBlock : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter &, const QRectF &, PreviewContext)>;
    PictureBlock(int height, bool hint, Painter paint, QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Painter m_paint;
    bool m_hint;
    qreal m_phase = -1;
    QTimer *m_shimmer;
};

// The file list of a file clip, with paths, on its dark box. Each row's
// folder is selectable text laid over the painted row, so it can be copied.
class FilesBlock : public QWidget {
public:
    static constexpr int kMaxRows = 50;
    explicit FilesBlock(QList<QUrl> urls, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal paintList(QPainter &painter, qreal width, QList<QRectF> *pathLines = nullptr) const;
    QList<QUrl> m_urls;
    QList<QLineEdit *> m_folders; // one per shown row, in row order
};

class ColorSwatch : public QWidget {
public:
    explicit ColorSwatch(const QColor &color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// "#tag" with its remove button.
class TagChip : public QWidget {
    Q_OBJECT
public:
    explicit TagChip(const QString &tag, QWidget *parent = nullptr);

Q_SIGNALS:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A label and its value on one line, the value shortened in the middle.
class InfoRowView : public QWidget {
public:
    InfoRowView(const QString &label, const QString &value, QWidget *parent = nullptr);
};

// A small turning arc while a share runs.
class Spinner : public QWidget {
public:
    explicit Spinner(int size, QWidget *parent = nullptr);
    // It turns only while shown.
    bool isTurning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_angle = 0;
};

// The expand symbol on a dark circle, 10 points from the bottom-right corner of rect.
void paintExpandHint(QPainter &painter, const QRectF &rect);

} // namespace mirvane
