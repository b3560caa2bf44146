#pragma once

#include "Views/Markup/MarkupEditorModel.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace mirvane {

class MarkupCanvas;

// The whole content of one markup window: the image with its shapes, the
// tools, colours and widths, undo and redo, zoom, a note, and Save or Cancel.
// Its only outputs are its two callbacks; closing the window is left to
// their owner.
class MarkupEditorView : public QWidget {
    Q_OBJECT

public:
    using OnSave = std::function<void(const QByteArray &png, const std::optional<QString> &note)>;

    MarkupEditorView(const QImage &image, QSizeF pixelSize, OnSave onSave, std::function<void()> onCancel,
                     QWidget *parent = nullptr);
    ~MarkupEditorView() override;

    MarkupEditorModel &model() { return m_model; }
    const QImage &image() const { return m_image; }
    bool isSaving() const { return m_isSaving; }
    QString note() const;
    void setNote(const QString &note);

    // Asked before Escape throws away a document with shapes; true discards.
    // A dialog by default.
    std::function<bool()> confirmDiscard;

    void save();
    // Escape: ends a text being typed, else leaves, asking first when
    // something was drawn.
    void escape();
    // Re-reads the model into every control.
    void refresh();

    MarkupCanvas *canvas() const { return m_canvas; }
    QPushButton *saveButton() const { return m_saveButton; }
    QLineEdit *textField() const { return m_textField; }
    double scale() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeToolbar();
    QWidget *makeBottomBar();
    void layoutCanvas();
    void placeTextField();
    void openTextField();

    QImage m_image;
    MarkupEditorModel m_model;
    OnSave m_onSave;
    std::function<void()> m_onCancel;
    bool m_isSaving = false;

    QList<QToolButton *> m_toolButtons;
    QList<QToolButton *> m_swatches;
    QList<QToolButton *> m_widthDots;
    QToolButton *m_undo = nullptr;
    QToolButton *m_redo = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_zoomOut = nullptr;
    QToolButton *m_zoomFit = nullptr;
    QToolButton *m_zoomIn = nullptr;
    QScrollArea *m_scroll = nullptr;
    MarkupCanvas *m_canvas = nullptr;
    QLineEdit *m_textField = nullptr;
    QLineEdit *m_noteField = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

// The drawing surface: the image at the current scale with the shapes on it.
class MarkupCanvas : public QWidget {
    Q_OBJECT

public:
    explicit MarkupCanvas(MarkupEditorView &editor);

    double scale() const { return m_scale; }
    void setScale(double scale);

Q_SIGNALS:
    void edited(bool textOpened);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    MarkupEditorView &m_editor;
    double m_scale = 1;
    // The image at the canvas size, made once per size rather than on every
    // repaint while the user draws.
    QPixmap m_scaled;
    std::optional<QPointF> m_dragStart;
};

} // namespace mirvane
