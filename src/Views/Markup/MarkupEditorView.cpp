/*
 * Builds the markup editor from a toolbar, a scrolling canvas and a bottom bar, all showing the
 * state of one MarkupEditorModel. A button or the canvas changes the model, and refresh() then
 * re-reads it to set checks, enabled states, the canvas scale and the text field. The canvas turns
 * mouse positions into image pixels, feeds them to the model and emits edited, with true when a
 * text was opened. Saving commits open text, renders the shapes on a later event loop turn and
 * passes the PNG and the note to the save callback.
 */
#include "Views/Markup/MarkupEditorView.h"

#include "Views/Markup/MarkupRenderer.h"
#include "Views/Markup/MarkupStyle.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace mirvane {

namespace {

// Has to stay half of the model's kCanvasMargin. fitScale subtracts 48 for the two sides, so a
// larger padding here would make a fitted image scroll.
constexpr int kCanvasPadding = 24;
const char *const kWidthNames[] = {"Thin", "Medium", "Thick"};

// The line has no parent yet; the layout it is added to gives it one.
QFrame *hairline(bool vertical = false)
{
    auto *line = new QFrame;
    line->setObjectName(QStringLiteral("markupLine"));
    if (vertical)
        line->setFixedSize(1, 20);
    else
        line->setFixedHeight(1);
    return line;
}

QToolButton *iconButton(const QString &symbol, const QString &help)
{
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("markupIcon"));
    button->setFixedSize(30, 28);
    button->setIcon(markupstyle::buttonIcon(symbol));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(help);
    // A click must not take the keyboard from the note or from a text being typed on the canvas.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A round colour swatch; the current one is drawn larger with a bold ring.
class SwatchButton : public QToolButton {
public:
    explicit SwatchButton(const QColor &color)
        : m_color(color)
    {
        setCheckable(true);
        setFixedSize(20, 20);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double diameter = isChecked() ? 18 * 1.15 : 18;
        const QRectF circle(QPointF(width() - diameter, height() - diameter) / 2, QSizeF(diameter, diameter));
        p.setBrush(m_color);
        QColor ring = Qt::white;
        ring.setAlphaF(isChecked() ? 0.95f : 0.2f);
        const double ringWidth = isChecked() ? 2.5 : 1;
        p.setPen(QPen(ring, ringWidth));
        // The pen straddles the outline, so the circle is drawn in by half the ring width to keep
        // the outer edge at the chosen diameter.
        p.drawEllipse(circle.adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2));
    }

private:
    QColor m_color;
};

// One of the three width dots.
class WidthDot : public QToolButton {
public:
    explicit WidthDot(int index)
        : m_index(index)
    {
        setCheckable(true);
        setFixedSize(22, 22);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QString::fromLatin1(kWidthNames[index]));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        if (isChecked()) {
            p.setBrush(QColor::fromRgbF(1, 1, 1, 0.14f));
            p.drawEllipse(rect());
        }
        p.setBrush(isChecked() ? QColor(Qt::white) : Theme::textSecondary());
        // Indices 0, 1 and 2 give dots of 5, 9 and 13 pixels, inside the 22 pixel button.
        const double d = 4 * m_index + 5;
        p.drawEllipse(QRectF(QPointF(width() - d, height() - d) / 2, QSizeF(d, d)));
    }

private:
    int m_index;
};

} // namespace

// --- editor ----------------------------------------------------------------

MarkupEditorView::MarkupEditorView(const QImage &image, QSizeF pixelSize, OnSave onSave,
                                   std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent)
    , m_image(image)
    , m_model(pixelSize)
    , m_onSave(std::move(onSave))
    , m_onCancel(std::move(onCancel))
{
    confirmDiscard = [this] {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Discard Markup?"),
                        QStringLiteral("Your drawing on this image will be lost."),
                        QMessageBox::Discard | QMessageBox::Cancel, this);
        // Pressing Return without reading the question keeps the drawing.
        box.setDefaultButton(QMessageBox::Cancel);
        Theme::applyDarkLook(&box);
        return box.exec() == QMessageBox::Discard;
    };

    // A plain QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(markupstyle::editorStyleSheet());
    setMinimumSize(900, 620);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    column->addWidget(hairline());

    m_scroll = new QScrollArea;
    // The holder fills the viewport, so the grid can centre a small canvas. A canvas with a fixed
    // size beyond the viewport forces the holder larger, and scroll bars appear.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget;
    auto *centre = new QGridLayout(holder);
    centre->setContentsMargins(kCanvasPadding, kCanvasPadding, kCanvasPadding, kCanvasPadding);
    m_canvas = new MarkupCanvas(*this);
    centre->addWidget(m_canvas, 0, 0, Qt::AlignCenter);
    m_scroll->setWidget(holder);
    m_scroll->installEventFilter(this);
    column->addWidget(m_scroll, 1);

    column->addWidget(hairline());
    column->addWidget(makeBottomBar());

    // As a child of the canvas the field is placed in canvas coordinates and scrolls with the
    // image.
    m_textField = new QLineEdit(m_canvas);
    m_textField->setPlaceholderText(QStringLiteral("Type, then press Return"));
    m_textField->hide();
    // textEdited fires for typing but not for setText, so the text placeTextField puts into the
    // field is not written back to the model.
    connect(m_textField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_model.setPendingTextString(text);
    });
    connect(m_textField, &QLineEdit::returnPressed, this, [this] {
        m_model.commitText();
        refresh();
    });
    connect(m_canvas, &MarkupCanvas::edited, this, [this](bool textOpened) {
        if (textOpened)
            openTextField();
        refresh();
    });

    auto shortcut = [this](const QKeySequence &keys, auto slot) {
        auto *s = new QShortcut(keys, this);
        // The window context lets the keys work when a child widget has the focus rather than the
        // editor itself.
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    // Through the buttons, so a disabled one does nothing.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { m_undo->click(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { m_redo->click(); });
    // Calls save() directly rather than clicking the button, so the check against a second save
    // sits in save() itself.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { save(); });
    shortcut(QKeySequence(Qt::Key_Escape), [this] { escape(); });

    // Sets the checks, labels and enabled states for the first time. It has to come last, as it
    // uses the buttons, the scroll area, the canvas and the text field made above.
    refresh();
}

MarkupEditorView::~MarkupEditorView() = default;

QWidget *MarkupEditorView::makeToolbar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("markupToolbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(14);
    // Every control changes the model, then the view re-reads it.
    const auto onClick = [this](QAbstractButton *button, std::function<void()> action) {
        connect(button, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
            action();
            refresh();
        });
    };

    auto *tools = new QWidget;
    tools->setObjectName(QStringLiteral("markupToolGroup"));
    tools->setAttribute(Qt::WA_StyledBackground);
    auto *toolRow = new QHBoxLayout(tools);
    toolRow->setContentsMargins(4, 4, 4, 4);
    toolRow->setSpacing(2);
    // The buttons are appended in allCases() order because refresh() matches them to tools by
    // index. The swatches below follow the palette in the same way.
    for (MarkupTool tool : markuptool::allCases()) {
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("markupTool"));
        button->setFixedSize(32, 28);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIcon(markupstyle::toolIcon(markuptool::symbol(tool)));
        button->setIconSize(QSize(14, 14));
        button->setToolTip(markuptool::title(tool));
        button->setAccessibleName(markuptool::title(tool));
        onClick(button, [this, tool] { m_model.setTool(tool); });
        toolRow->addWidget(button);
        m_toolButtons.append(button);
    }
    row->addWidget(tools);

    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(7);
    for (const MarkupColor &color : MarkupColor::palette()) {
        auto *swatch = new SwatchButton(MarkupRenderer::color(color));
        onClick(swatch, [this, color] { m_model.setColor(color); });
        swatches->addWidget(swatch);
        m_swatches.append(swatch);
    }
    row->addLayout(swatches);

    auto *dots = new QHBoxLayout;
    dots->setSpacing(6);
    for (int i = 0; i < 3; ++i) {
        auto *dot = new WidthDot(i);
        onClick(dot, [this, i] { m_model.setWidthIndex(i); });
        dots->addWidget(dot);
        m_widthDots.append(dot);
    }
    row->addLayout(dots);
    row->addStretch(1);

    m_undo = iconButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo (Ctrl+Z)"));
    onClick(m_undo, [this] { m_model.document().undo(); });
    m_redo = iconButton(QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo (Ctrl+Shift+Z)"));
    onClick(m_redo, [this] { m_model.document().redo(); });
    m_clear = iconButton(QStringLiteral("trash"), QStringLiteral("Clear all"));
    onClick(m_clear, [this] { m_model.document().clear(); });
    m_zoomOut = iconButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out"));
    onClick(m_zoomOut, [this] { m_model.zoomOut(); });
    // Doubles as the zoom display, with its text set in refresh(). The percentage is relative to
    // the fitted size: at a fit scale of 0.5, 125% draws the image at 0.625.
    m_zoomFit = new QToolButton;
    m_zoomFit->setObjectName(QStringLiteral("markupZoom"));
    m_zoomFit->setFixedSize(44, 28);
    m_zoomFit->setToolTip(QStringLiteral("Zoom to fit"));
    m_zoomFit->setFocusPolicy(Qt::NoFocus);
    onClick(m_zoomFit, [this] { m_model.zoomToFit(); });
    m_zoomIn = iconButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in"));
    onClick(m_zoomIn, [this] { m_model.zoomIn(); });
    // The icon buttons sit closer together than the groups, so the whole
    // toolbar fits the smallest window.
    auto group = [](std::initializer_list<QWidget *> widgets) {
        auto *layout = new QHBoxLayout;
        layout->setSpacing(4);
        for (QWidget *w : widgets)
            layout->addWidget(w);
        return layout;
    };
    row->addLayout(group({m_undo, m_redo, m_clear}));
    row->addWidget(hairline(true));
    row->addLayout(group({m_zoomOut, m_zoomFit, m_zoomIn}));
    return bar;
}

QWidget *MarkupEditorView::makeBottomBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("markupBottomBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(12);

    auto *icon = new QLabel;
    icon->setPixmap(symbols::pixmap(QStringLiteral("note.text"), Theme::accentStart(), 16, devicePixelRatioF()));
    icon->setObjectName(QStringLiteral("markupNoteIcon"));
    row->addWidget(icon);

    m_noteField = new QLineEdit;
    m_noteField->setObjectName(QStringLiteral("markupNote"));
    m_noteField->setPlaceholderText(QStringLiteral("Note — e.g. Chapter 4, p.112"));
    row->addWidget(m_noteField, 1);

    // Read once, since the model's pixel size has no setter.
    auto *size = new QLabel(m_model.sizeLabel());
    size->setObjectName(QStringLiteral("markupSize"));
    size->setTextFormat(Qt::PlainText);
    row->addWidget(size);

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    row->addWidget(m_cancelButton);

    m_saveButton = new QPushButton;
    m_saveButton->setObjectName(QStringLiteral("markupSave"));
    // A fixed width keeps the bar from shifting when the text changes between Save and Saving….
    m_saveButton->setFixedWidth(130);
    m_saveButton->setFocusPolicy(Qt::NoFocus);
    connect(m_saveButton, &QPushButton::clicked, this, &MarkupEditorView::save);
    row->addWidget(m_saveButton);
    return bar;
}

QString MarkupEditorView::note() const
{
    return m_noteField->text();
}

void MarkupEditorView::setNote(const QString &note)
{
    m_noteField->setText(note);
}

double MarkupEditorView::scale() const
{
    return m_canvas->scale();
}

void MarkupEditorView::refresh()
{
    // A click flips a checkable button by itself. Setting each one from the model afterwards puts
    // that right, so clicking the current tool leaves it checked. setChecked does not emit
    // clicked, so this does not loop back into the actions.
    const QList<MarkupTool> tools = markuptool::allCases();
    for (qsizetype i = 0; i < m_toolButtons.size(); ++i)
        m_toolButtons[i]->setChecked(tools[i] == m_model.tool());
    const auto &palette = MarkupColor::palette();
    for (qsizetype i = 0; i < m_swatches.size(); ++i) {
        m_swatches[i]->setChecked(palette[size_t(i)] == m_model.color());
        m_swatches[i]->update();
    }
    for (qsizetype i = 0; i < m_widthDots.size(); ++i) {
        m_widthDots[i]->setChecked(i == m_model.widthIndex());
        m_widthDots[i]->update();
    }
    m_undo->setEnabled(m_model.document().canUndo());
    m_redo->setEnabled(m_model.document().canRedo());
    m_clear->setEnabled(!m_model.document().isEmpty());
    m_zoomOut->setEnabled(m_model.canZoomOut());
    m_zoomIn->setEnabled(m_model.canZoomIn());
    m_zoomFit->setText(m_model.zoomLabel());
    m_saveButton->setEnabled(!m_isSaving);
    m_saveButton->setText(m_isSaving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    m_saveButton->setIcon(m_isSaving ? QIcon() : symbols::icon(QStringLiteral("checkmark"), Qt::white));
    // The canvas gets its new scale first, because placeTextField reads scale() for the field's
    // position and font size.
    layoutCanvas();
    placeTextField();
    m_canvas->update();
}

void MarkupEditorView::layoutCanvas()
{
    // The viewport is the space left inside any scroll bars, which is what the image has to fit.
    const QSizeF area = m_scroll->viewport()->size();
    m_canvas->setScale(m_model.scale(area));
}

void MarkupEditorView::openTextField()
{
    m_textField->clear();
    placeTextField();
    // On the next turn, once the field is shown, it takes the keyboard.
    QTimer::singleShot(0, m_textField, [field = m_textField] {
        // The text may have been committed before this turn came, which hides the field again.
        if (field->isVisible())
            field->setFocus(Qt::OtherFocusReason);
    });
}

void MarkupEditorView::placeTextField()
{
    const auto &pending = m_model.pendingText();
    // commitText leaves no pending text, so the refresh() that follows it comes through here and
    // puts the field away.
    if (!pending) {
        if (m_textField->isVisible()) {
            // Read before hiding, since a hidden widget loses the focus. Qt could then pass it to
            // another widget such as the note field, so the canvas takes it instead.
            const bool hadFocus = m_textField->hasFocus();
            m_textField->hide();
            if (hadFocus)
                m_canvas->setFocus();
        }
        return;
    }
    const double s = scale();
    QFont font = m_textField->font();
    font.setBold(true);
    // Matches the size the committed text will have on the canvas: a font of 40 image pixels at
    // scale 0.5 shows as 20. The lower limit is needed because setPixelSize requires a value above
    // zero.
    font.setPixelSize(std::max(1, int(std::lround(m_model.fontSize() * s))));
    m_textField->setFont(font);
    const QColor color = MarkupRenderer::color(m_model.color());
    m_textField->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; padding: 2px;"
                                              " border: 1px dashed rgba(255, 255, 255, 128); border-radius: 4px; }")
                                   .arg(color.name()));
    const QPoint at(int(pending->position.x() * s), int(pending->position.y() * s));
    // Reaches to 8 pixels before the canvas's right edge, but is at least 180 wide. On a canvas of
    // 800, a text at x 300 gets 492, while one at 700 would get 92 and so gets 180.
    const int width = std::max(m_canvas->width() - at.x() - 8, 180);
    m_textField->setGeometry(QRect(at, QSize(width, m_textField->sizeHint().height())));
    // setText moves the cursor to the end and drops the field's undo history, so a refresh()
    // during typing, after a zoom for instance, leaves matching text alone.
    if (m_textField->text() != pending->text)
        m_textField->setText(pending->text);
    m_textField->show();
    m_textField->raise();
}

void MarkupEditorView::save()
{
    // The shortcut still arrives here while the button is disabled, and this stops it from queuing
    // a second render.
    if (m_isSaving)
        return;
    // Text still being typed becomes part of the saved image. The flag is set before refresh() so
    // that the button already shows the saving state.
    m_model.commitText();
    m_isSaving = true;
    refresh();
    // The shapes and the note are copied now and captured by value, so edits made before the timer
    // fires do not reach this save.
    const QList<MarkupShape> shapes = m_model.document().shapes();
    const std::optional<QString> note = MarkupEditorModel::noteForSave(m_noteField->text());
    // On the next turn, while the button shows that it is saving.
    QTimer::singleShot(0, this, [this, shapes, note] {
        // Renders at the image's pixel size, whatever the zoom. This runs on the event loop's
        // thread, so input waits until it is done.
        const auto png = MarkupExporter::render(m_image, m_model.pixelSize().toSize(), shapes);
        // Cleared whether or not a PNG came back, so a failed render leaves the editor ready for
        // another try. The callback is skipped in that case. It comes last, and nothing here uses
        // the editor after it.
        m_isSaving = false;
        refresh();
        if (png && m_onSave)
            m_onSave(*png, note);
    });
}

// Works in two steps. With a text open, the first press commits it and stays in the editor; a
// further press leaves, asking first if the document holds shapes.
void MarkupEditorView::escape()
{
    if (m_model.pendingText()) {
        m_model.commitText();
        refresh();
        return;
    }
    // An empty document needs no question. With shapes present, an unset confirmDiscard counts as
    // a refusal and the editor stays open.
    if (!m_model.document().isEmpty() && !(confirmDiscard && confirmDiscard()))
        return;
    if (m_onCancel)
        m_onCancel();
}

bool MarkupEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // A filter sees the event before the scroll area handles it, so the viewport may still have
    // its old size. Waiting one turn lets layoutCanvas read the new one.
    if (watched == m_scroll && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { refresh(); });
    return QWidget::eventFilter(watched, event);
}

// --- canvas ----------------------------------------------------------------

MarkupCanvas::MarkupCanvas(MarkupEditorView &editor)
    : m_editor(editor)
{
    // Clicking the canvas moves the keyboard focus off the note field.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::CrossCursor);
}

void MarkupCanvas::setScale(double scale)
{
    m_scale = scale;
    const QSizeF exact = m_editor.model().pixelSize() * scale;
    // Rounded to whole pixels and kept at 1 or more, so a very thin image still has a canvas to
    // draw on.
    const QSize size(std::max(1, int(std::lround(exact.width()))), std::max(1, int(std::lround(exact.height()))));
    setFixedSize(size);
    const qreal dpr = devicePixelRatioF();
    // The cached picture is sized in physical pixels to stay sharp on dense screens: a canvas of
    // 800 by 600 at a ratio of 1.5 needs 1200 by 900.
    const QSize device = (QSizeF(size) * dpr).toSize();
    // refresh() calls this on every mouse move of a drag, so the costly smooth scaling is done
    // only when the size in physical pixels has changed.
    if (m_scaled.size() != device) {
        m_scaled = QPixmap::fromImage(
            m_editor.image().scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Tells Qt that the pixmap is dense, so that its logical size matches the widget again.
        m_scaled.setDevicePixelRatio(dpr);
    }
}

void MarkupCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The clip rounds the corners of the image and also cuts off shapes that run over the edge.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    painter.setClipPath(clip);
    painter.drawPixmap(rect(), m_scaled);
    // Shapes are kept in image pixels, so the renderer is given the scale. The draft is among
    // them, which makes a drag visible before it is released.
    MarkupRenderer::drawAll(m_editor.model().visibleShapes(), painter, m_scale);
}

void MarkupCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = m_editor.model().imagePoint(event->position(), m_scale);
    // Also marks that a drag is running: moves and releases are ignored while it is empty.
    m_dragStart = point;
    // A press counts as a drag of no length, so the eraser acts on a plain click and the pen
    // starts its stroke at once.
    m_editor.model().handleDrag(point, point);
    Q_EMIT edited(false);
}

void MarkupCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragStart)
        return;
    // The start point stays fixed for the whole drag, which lets the model rebuild a rectangle or
    // arrow from its two ends.
    m_editor.model().handleDrag(*m_dragStart, m_editor.model().imagePoint(event->position(), m_scale));
    Q_EMIT edited(false);
}

void MarkupCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragStart || event->button() != Qt::LeftButton)
        return;
    m_dragStart.reset();
    const bool opened = m_editor.model().handleEnd(m_editor.model().imagePoint(event->position(), m_scale));
    // The flag is true only for the text tool, and makes the editor open its text field before it
    // refreshes.
    Q_EMIT edited(opened);
}

} // namespace mirvane
