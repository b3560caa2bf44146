/*
 * Draws and drives the small widgets that make up a detail pane: labels, rounded boxes, text
 * views, media blocks, chips, rows and a spinner. Text widgets wrap or shorten their text to the
 * width they are given and derive their height from the resulting lines, so width has to be known
 * before height. Painted blocks build a fresh preview context for a paint, and its callback lets
 * preview code ask for a new layout and repaint later. Widgets that change with time own a child
 * timer that triggers the update. The caller supplies all content; clicks on pictures and tag
 * buttons only go out as signals.
 */
#include "Views/Detail/DetailPaneParts.h"

#include "Services/History/HistoryStore.h"
#include "Views/Panel/ClipPreview.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace mirvane {

namespace {

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Reads the clock at the moment of the call, so a context is made anew for each paint or
// measurement and not kept: countdowns and ages drawn from a stored one would stand still.
PreviewContext contextFor(QWidget *widget, const HistoryStore *store = nullptr)
{
    PreviewContext context;
    context.store = store;
    context.now = SystemClock::instance().now();
    context.requester = widget;
    // The callback may be kept and run after the widget is gone. The QPointer then reads as null
    // and the call does nothing, where a raw pointer would dangle.
    QPointer<QWidget> self(widget);
    context.repaint = [self] {
        if (self) {
            // Content that arrives later can change the height as well as the picture, so the
            // layout has to ask for sizes again before the repaint.
            self->updateGeometry();
            self->update();
        }
    };
    return context;
}

} // namespace

// The new label has no parent; the caller owns it until a layout or parent widget takes it.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, bool selectable)
{
    return plainLabel(new QLabel, text, font, color, selectable);
}

// Works on the label in place and returns the same pointer, so the call can be nested inside
// addWidget. It replaces the label's whole style sheet, so a caller's own style must be set
// afterwards.
QLabel *plainLabel(QLabel *label, const QString &text, const QFont &font, const QColor &color, bool selectable)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(Theme::styleColor(color)));
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setCursor(Qt::IBeamCursor);
    } else {
        label->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    return label;
}

// ---- RoundedBox

RoundedBox::RoundedBox(qreal radius, const QColor &fill, const QColor &stroke, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_fill(fill)
    , m_stroke(stroke)
{
}

void RoundedBox::setStroke(const QColor &stroke)
{
    m_stroke = stroke;
    update();
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The key names what decides the look besides size and pixel ratio, which are passed on their
    // own. Anything new that the lambda draws from must join the key, or a box could be shown
    // another box's cached picture. A changed stroke gives a new key and so needs no clearing.
    const QString key = QStringLiteral("box|%1|%2|%3").arg(m_radius).arg(m_fill.rgba()).arg(m_stroke.rgba());
    paintThroughCache(painter, key, size(), devicePixelRatioF(), 0, [this](QPainter &p, const QRectF &area) {
        p.setRenderHint(QPainter::Antialiasing);
        // A 1-point pen straddles its path, so half a point of inset keeps the whole border inside
        // the widget.
        const QRectF r = area.adjusted(0.5, 0.5, -0.5, -0.5);
        // A capsule takes half the inset height: a box 24 high has r 23 high and a radius of 11.5.
        const qreal radius = m_radius < 0 ? r.height() / 2 : m_radius;
        p.setPen(m_stroke.alpha() ? QPen(m_stroke, 1) : Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(r, radius, radius);
    });
}

// ---- NoteBox

NoteBox::NoteBox(QPlainTextEdit *field, QWidget *parent)
    : RoundedBox(10, Theme::white(0.05), Theme::surfaceStroke(), parent)
    , m_field(field)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(field);
    field->installEventFilter(this);
}

// Only watches: the event goes on to the base filter and then to the field, so the field still
// handles its own focus change.
bool NoteBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        QColor accent = Theme::accentStart();
        accent.setAlphaF(0.6);
        setStroke(event->type() == QEvent::FocusIn ? accent : Theme::surfaceStroke());
    }
    return RoundedBox::eventFilter(watched, event);
}

// ---- GrowingTextField

GrowingTextField::GrowingTextField(int minLines, int maxLines, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_minLines(minLines)
    , m_maxLines(maxLines)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextField::fit);
    fit();
}

// Runs on each text change and once from the constructor. The height is the clamped line count
// times the line spacing, rounded up, plus 4: three lines at 15.2 give 45.6, then 46, then 50.
// minLines must not exceed maxLines, as std::clamp requires.
void GrowingTextField::fit()
{
    // Visual lines of the laid-out text, wrapped ones included.
    int lines = 0;
    // A block that has no lines laid out yet reports 0, so it is counted as one line.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, m_minLines, m_maxLines);
    setFixedHeight(int(std::ceil(QFontMetricsF(font()).lineSpacing() * lines)) + 4);
}

// ---- small labels

SymbolMark::SymbolMark(const QString &symbol, const QColor &color, int size, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_color(color)
{
    setFixedSize(size, size);
}

void SymbolMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    symbols::paint(p, QRectF(rect()), m_symbol, m_color);
}

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, const QColor &color, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new SymbolMark(symbol, color, 13));
    auto *label = plainLabel(text, Theme::captionFont(), color);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
}

// The title is stored in capitals so that sizeHint measures the same string that paintEvent draws.
SectionCaption::SectionCaption(const QString &title, const QString &symbol, QWidget *parent)
    : QWidget(parent)
    , m_title(title.toUpper())
    , m_symbol(symbol)
{
    QFont font = Theme::font(10, QFont::Bold, Theme::Design::rounded);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SectionCaption::sizeHint() const
{
    const QFontMetricsF fm(font());
    // 18 is the 12-point symbol plus a gap of 6, matching the x at which paintEvent starts the
    // title. The height never drops below the symbol's 12.
    return QSize(int(std::ceil(fm.horizontalAdvance(m_title) + 18)), int(std::ceil(std::max<qreal>(fm.height(), 12))));
}

void SectionCaption::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = height();
    symbols::paint(p, QRectF(0, (h - 12) / 2, 12, 12), m_symbol, Theme::textTertiary());
    p.setPen(Theme::textTertiary());
    p.setFont(font());
    p.drawText(QRectF(18, 0, width() - 18, h), Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

// ---- WrappingText

int wrappedLineCount(const QString &text, const QFont &font, qreal width)
{
    // QTextLayout handles one paragraph and does not break at '\n'; a line separator does force a
    // break. The swap is one character for one, so positions stay the same.
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine, because the next line starts where
        // this one ended. Empty text still counts as one line through the final max.
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

// Binary search over how many characters to keep on each side. Text that already fits comes back
// unchanged, and so does any text when maxLines or width is 0 or less, which makes 0 mean "no
// limit".
QString middleElidedToLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    if (maxLines <= 0 || width <= 0 || wrappedLineCount(text, font, width) <= maxLines)
        return text;
    // The most characters kept on each side of "…" that still fit; a
    // surrogate pair is never split.
    const auto cut = [&text](qsizetype keep) {
        QString start = text.left(keep);
        // A high surrogate at the end of the start has lost its partner to the cut, so it goes
        // too. The check on the end part mirrors this for a leading low surrogate.
        if (!start.isEmpty() && start.back().isHighSurrogate())
            start.chop(1);
        QString end = text.right(keep);
        if (!end.isEmpty() && end.front().isLowSurrogate())
            end.remove(0, 1);
        start.append(QChar(0x2026));
        start.append(end);
        return start;
    };
    qsizetype low = 0;
    // At least one character is always dropped in favour of the "…": 10 characters allow 4 a side
    // and drop 2, while 11 allow 5 a side and drop 1.
    qsizetype high = (text.size() - 1) / 2;
    while (low < high) {
        // Rounding up makes the loop end: with low 3 and high 4, rounding down would give 3 again
        // and low = mid would change nothing. For 10 characters of which 2 a side fit, mid 2 fits,
        // mid 3 does not, high becomes 2 and the search stops.
        const qsizetype mid = (low + high + 1) / 2;
        if (wrappedLineCount(cut(mid), font, width) <= maxLines)
            low = mid;
        else
            high = mid - 1;
    }
    // low is either a count that was tested and fits, or 0, which leaves the "…" alone on one
    // line.
    return cut(low);
}

// ---- ShownText

namespace {
// Layouts kept: with and without the pane's scroll bar, and one more.
constexpr qsizetype kLaidWidths = 3;
} // namespace

ShownText::ShownText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::IBeamCursor);
    // A click selects without taking the focus from the search field, so
    // typing goes on searching; the context menu copies.
    setFocusPolicy(Qt::NoFocus);
}

// Returns the cached layout for the width or builds it. Either way its entry ends up last in
// m_laid, which heightForWidth and sizeHint rely on. The reference points into the cache, so use
// it before asking for other widths, since enough of those evict it.
const QTextLayout &ShownText::layoutAt(int width) const
{
    // Clamped before the lookup, so widths of 0 or less share the entry for width 1.
    width = std::max(1, width);
    for (qsizetype i = 0; i < m_laid.size(); ++i) {
        if (m_laid[i].width == width) {
            // Moving a hit to the end keeps the list in order of use, so the front entry is the
            // one to evict. With 300, 285 and 320 cached, asking for 300 leaves 285 first in line
            // to go.
            m_laid.move(i, m_laid.size() - 1);
            return *m_laid.last().layout;
        }
    }
    // Line breaks of the text end lines inside the one layout.
    auto layout = std::make_shared<QTextLayout>(QString(m_text).replace(QLatin1Char('\n'), QChar::LineSeparator), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    // Without this QTextLayout drops most of its shaping data at endLayout and has to redo it when
    // drawing, which would defeat keeping the layouts.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        // QTextLayout does not stack lines itself. The running y places each below the last, and
        // its final value, rounded up, is the text's height.
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    if (m_laid.size() >= kLaidWidths)
        m_laid.removeFirst();
    m_laid.append(Laid{width, std::move(layout), int(std::ceil(y))});
    return *m_laid.last().layout;
}

// The layout call is made for its side effect: it puts the entry for this width last, whether
// found or built, and the height is read from there.
int ShownText::heightForWidth(int width) const
{
    layoutAt(width);
    return m_laid.last().height;
}

QSize ShownText::sizeHint() const
{
    // At the width last laid out: the one the layout settles on.
    const int width = m_laid.isEmpty() ? 300 : m_laid.last().width;
    return QSize(width, heightForWidth(width));
}

// The anchor may lie after the cursor when the user dragged backwards, hence the min and max. The
// text is cut from m_text, so line breaks come out as '\n' and not as the separators used in the
// layout.
QString ShownText::selectedText() const
{
    const qsizetype start = std::min(m_anchor, m_cursor);
    return m_text.mid(start, std::max(m_anchor, m_cursor) - start);
}

void ShownText::selectAll()
{
    m_anchor = 0;
    m_cursor = m_text.size();
    update();
}

void ShownText::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setPen(m_color);
    const QTextLayout &layout = layoutAt(width());
    QList<QTextLayout::FormatRange> selections;
    // An empty selection adds no range, so the text is drawn plain.
    if (m_anchor != m_cursor) {
        QTextLayout::FormatRange selection;
        selection.start = int(std::min(m_anchor, m_cursor));
        selection.length = int(std::abs(m_cursor - m_anchor));
        selection.format.setBackground(QColor(0x8B5CF6));
        selection.format.setForeground(Qt::white);
        selections << selection;
    }
    // The event's rectangle serves as the clip, so lines outside the exposed part of a long text
    // need not be drawn.
    layout.draw(&p, QPointF(0, 0), selections, event->rect());
}

// Points above the text give 0 and points below the last line give the end, so a drag that leaves
// the widget selects up to that edge.
qsizetype ShownText::positionAt(QPointF point) const
{
    const QTextLayout &layout = layoutAt(width());
    if (layout.lineCount() == 0)
        return 0;
    if (point.y() < 0)
        return 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (point.y() < line.y() + line.height())
            return line.xToCursor(point.x());
    }
    return m_text.size();
}

void ShownText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A plain press moves both ends here and so clears the selection. With Shift the anchor stays,
    // and the selection stretches to the new point.
    m_cursor = positionAt(event->position());
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_cursor;
    update();
}

void ShownText::mouseMoveEvent(QMouseEvent *event)
{
    // A move event reports no single button, so the held buttons are tested instead. Only the
    // cursor follows the pointer; the anchor stays where the press put it.
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    m_cursor = positionAt(event->position());
    update();
}

// Selects from the word's start to the next boundary. In "foo bar", position 5 is inside "bar":
// the previous boundary is 4 and the next after it is 7, so 4 to 7 is selected.
void ShownText::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    // The word under the pointer.
    const qsizetype at = positionAt(event->position());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, m_text);
    words.setPosition(at);
    // A hit at the very start of a word must stay there, as stepping back would land on what comes
    // before it. Position 3 in "foo bar" only ends a word, so it steps back to 0 and selects
    // "foo". The finder returns -1 when there is no boundary before, which max turns into 0.
    const qsizetype start = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
        ? at
        : std::max<qsizetype>(0, words.toPreviousBoundary());
    // The search for the end has to start from the chosen start, because the step back may have
    // moved the finder past it.
    words.setPosition(start);
    const qsizetype end = words.toNextBoundary();
    m_anchor = start;
    m_cursor = end < 0 ? m_text.size() : end;
    update();
}

void ShownText::keyPressEvent(QKeyEvent *event)
{
    // This comparison is Qt's overload that tests the event against the platform's shortcuts for
    // the action, not a comparison of pointers. Other keys go to the base class, which lets them
    // pass on to the parent.
    if (event == QKeySequence::Copy) {
        copySelection();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShownText::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    Theme::applyMenuLook(&menu);
    QAction *copy = menu.addAction(QStringLiteral("Copy"), this, &ShownText::copySelection);
    // The state is fixed before the menu opens; exec then blocks until the menu closes.
    copy->setEnabled(m_anchor != m_cursor);
    menu.addAction(QStringLiteral("Select All"), this, &ShownText::selectAll);
    menu.exec(event->globalPos());
}

void ShownText::copySelection() const
{
    // With nothing selected the clipboard keeps what it had and is not overwritten with an empty
    // string.
    if (m_anchor != m_cursor)
        QGuiApplication::clipboard()->setText(selectedText());
}

// The cache is keyed by width alone, so a font change must empty it, or layouts in the old font
// would go on being drawn and measured.
void ShownText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_laid.clear(); // another font lays the text out anew
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

// m_text keeps the full text while the document may hold the shortened one. The height set here is
// a one-line placeholder until the first resize brings a real width.
WrappingText::WrappingText(const QString &text, const QFont &font, const QColor &color, int maxLines, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_text(text)
    , m_maxLines(maxLines)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::NoFocus);
    setFont(font);
    document()->setDocumentMargin(0);
    setContentsMargins(0, 0, 0, 0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: transparent; border: none; "
                                 "selection-background-color: #8B5CF6; }")
                      .arg(Theme::styleColor(color)));
    // Takes the width it is offered, whatever the text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setPlainText(text);
    setFixedHeight(QFontMetrics(font).lineSpacing() + 2);
}

QSize WrappingText::sizeHint() const
{
    return QSize(100, height());
}

QSize WrappingText::minimumSizeHint() const
{
    return QSize(10, height());
}

// The width decides how much text is shown, and the shown lines decide the height. Shortening
// always starts from m_text, so text that was cut comes back when the widget gets wider.
void WrappingText::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const int w = viewport()->width();
    // setFixedHeight below causes another resize at the same width. Returning here keeps that from
    // starting the work over.
    if (w <= 0 || w == m_laidOutWidth)
        return;
    m_laidOutWidth = w;
    // The editor's own line width: the viewport less the document's margins.
    const qreal lineWidth = std::max<qreal>(1, w - 2 * document()->documentMargin());
    const QString shown = middleElidedToLines(m_text, font(), lineWidth, m_maxLines);
    // Setting the text rebuilds the document and drops the selection, so it is done only when the
    // shown text differs.
    if (shown != toPlainText())
        setPlainText(shown);
    // As tall as the lines the editor itself lays out.
    int lines = 0;
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout());
    for (QTextBlock block = document()->firstBlock(); layout && block.isValid(); block = block.next()) {
        // The plain-text layout lays blocks out lazily, so a block must be laid out before its
        // line count can be trusted.
        layout->ensureBlockLayout(block);
        lines += block.layout() ? block.layout()->lineCount() : 1;
    }
    lines = std::max(1, lines);
    // Three lines at a spacing of 16 with no document margin give 48 + 2 = 50.
    setFixedHeight(lines * QFontMetrics(font()).lineSpacing() + 2 + 2 * int(document()->documentMargin()));
}

ElidedLabel::ElidedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QString());
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

// The width is a fixed 100 whatever the text; the expanding policy lets the layout give more, and
// the text is shortened at paint time to the width that results.
QSize ElidedLabel::sizeHint() const
{
    return QSize(100, QFontMetrics(font()).height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignVCenter | m_alignment, QFontMetricsF(font()).elidedText(m_text, Qt::ElideMiddle, width()));
}

// The function is called at once here and then every second for the label's whole life. It must
// not be empty, and whatever it refers to must outlive the label. The timer is a child, so it ends
// with the label.
TickingLabel::TickingLabel(std::function<QString()> text, const QFont &font, const QColor &color, QWidget *parent)
    : QLabel(parent)
    , m_textOf(std::move(text))
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(Theme::styleColor(color)));
    setText(m_textOf());
    auto *timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, [this] { setText(m_textOf()); });
    timer->start();
}

// ---- header

HeaderBadges::HeaderBadges(DetailPaneModel::Header header, QWidget *parent)
    : QWidget(parent)
    , m_header(std::move(header))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HeaderBadges::sizeHint() const
{
    return QSize(300, 24);
}

// Badges are laid from left to right, with x as the start of the next one, 8 past the previous
// right edge. A secret's capsule takes the place of the category badge. The pin is measured from
// the right edge instead and does not depend on x.
void HeaderBadges::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    qreal x = 0;
    auto centred = [this](QSizeF size) { return (height() - size.height()) / 2; };
    if (m_header.secret) {
        const QString title = secretkind::title(*m_header.secret);
        QFont font = Theme::smallCaptionFont(QFont::Bold);
        const QFontMetricsF fm(font);
        const qreal h = fm.height() + 6;
        // Padding 8, symbol 11, gap 4, title, padding 8. A title 50 wide makes a capsule of 81,
        // and the next badge starts at 89.
        const qreal w = 8 + 11 + 4 + fm.horizontalAdvance(title) + 8;
        const QRectF capsule(0, (height() - h) / 2, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(0xFBBF24, 0.15));
        p.drawRoundedRect(capsule, h / 2, h / 2);
        symbols::paint(p, QRectF(8, capsule.center().y() - 5.5, 11, 11), QStringLiteral("lock.shield.fill"),
                       Theme::color(0xFBBF24));
        p.setPen(Theme::color(0xFBBF24));
        p.setFont(font);
        p.drawText(capsule.adjusted(8 + 11 + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
        x = capsule.right() + 8;
    } else {
        const QSizeF size = categoryBadgeSize(m_header.category);
        x = paintCategoryBadge(p, QPointF(0, centred(size)), m_header.category).right() + 8;
    }
    if (m_header.linkKind) {
        const QSizeF size = kindBadgeSize(*m_header.linkKind);
        x = paintKindBadge(p, QPointF(x, centred(size)), *m_header.linkKind).right() + 8;
    }
    if (m_header.shared) {
        const QSizeF size = sharedBadgeSize(*m_header.shared);
        paintSharedBadge(p, QPointF(x, centred(size)), *m_header.shared, m_header.sharedTint);
    }
    if (m_header.pinned) {
        symbols::paint(p, QRectF(width() - 14, (height() - 13) / 2.0, 13, 13), QStringLiteral("pin.fill"),
                       Theme::accentPink());
    }
}

// ---- media

SecretPicture::SecretPicture(ClipItem item, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Only an item that expires and is not pinned needs a repaint each second; others get no
    // timer. Each repaint reads the clock again through contextFor, which moves the countdown on.
    if (m_item.expiresAt && !m_item.isPinned) {
        auto *timer = new QTimer(this);
        timer->setInterval(1000);
        connect(timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        timer->start();
    }
}

QSize SecretPicture::sizeHint() const
{
    return QSize(300, 64);
}

void SecretPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSecretPreview(p, QRectF(rect()), m_item, contextFor(this));
}

// The paint function runs on every repaint, so whatever it captures has to stay valid as long as
// the block. It must not be empty.
PictureBlock::PictureBlock(int height, bool hint, Painter paint, QWidget *parent)
    : QWidget(parent)
    , m_paint(std::move(paint))
    , m_hint(hint)
    , m_shimmer(new QTimer(this))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (hint)
        setCursor(Qt::PointingHandCursor);
    // The loading shimmer crosses in 1.3 s while a picture is on its way.
    m_shimmer->setInterval(33);
    connect(m_shimmer, &QTimer::timeout, this, [this] {
        // The phase runs from -1 to 1.2, a span of 2.2. Each 33 ms tick adds 2.2 * 0.033 / 1.3,
        // about 0.056, so one pass takes about 39 ticks, or 1.3 s. A changed interval needs the
        // 0.033 changed with it.
        m_phase += 2.2 * 0.033 / 1.3;
        if (m_phase > 1.2)
            m_phase = -1;
        update();
    });
}

void PictureBlock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    PreviewContext context = contextFor(this);
    context.shimmerPhase = m_phase;
    bool animating = false;
    // Points at a local, so the paint function may write to it only during the call and must not
    // keep it in a copy of the context.
    context.animating = &animating;
    p.save();
    p.setClipPath(roundedPath(r, 16));
    m_paint(p, r, context);
    // Drops the rounded clip, so the border and the hint below are drawn whole.
    p.restore();
    // The painter reports on each paint whether it is still waiting for its picture. The timer
    // starts or stops only when that answer changes, so a finished block no longer repaints
    // itself.
    if (animating != m_shimmer->isActive())
        animating ? m_shimmer->start() : m_shimmer->stop();
    p.setPen(QPen(Theme::surfaceStroke(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 16, 16);
    if (m_hint)
        paintExpandHint(p, r);
}

// Letting go outside the block cancels the click.
void PictureBlock::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

FilesBlock::FilesBlock(QList<QUrl> urls, QWidget *parent)
    : QWidget(parent)
    , m_urls(std::move(urls))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const QString style = QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; color: %1; "
                                         "selection-background-color: #8B5CF6; }")
                              .arg(Theme::styleColor(Theme::textSecondary()));
    // One field per row up to the row limit: 60 files make 50 fields, the same limit that is
    // passed to the row painter.
    for (qsizetype i = 0; i < std::min<qsizetype>(m_urls.size(), kMaxRows); ++i) {
        // Read-only and frameless: reads as the painted caption, selects and
        // copies like text; scrolled to its end, a long path shows its tail.
        auto *folder = new QLineEdit(fileFolderLine(m_urls[i].toLocalFile()), this);
        folder->setObjectName(QStringLiteral("FolderPath"));
        folder->setReadOnly(true);
        folder->setFrame(false);
        folder->setFocusPolicy(Qt::ClickFocus);
        folder->setFont(Theme::smallCaptionFont());
        folder->setStyleSheet(style);
        folder->setCursorPosition(int(folder->text().size()));
        folder->hide(); // until the first paint places it
        m_folders.append(folder);
    }
}

// Measuring and painting share this one path, so the height asked for matches the rows drawn. The
// rectangle is inset by 14 and given a height of 10,000, as the real height is not known while
// measuring.
qreal FilesBlock::paintList(QPainter &painter, qreal width, QList<QRectF> *pathLines) const
{
    // contextFor needs a non-const widget for its repaint callback; nothing in this method changes
    // the block.
    auto *self = const_cast<FilesBlock *>(this);
    PreviewContext context = contextFor(self);
    context.pathLines = pathLines;
    return paintFilesPreview(painter, QRectF(14, 14, width - 28, 10'000), m_urls, kMaxRows, 240, true, context);
}

int FilesBlock::heightForWidth(int width) const
{
    // Measured by drawing into a scratch image: the rows depend on facts
    // (lone image or not) that arrive in the background.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    // The 28 is the padding of 14 above and below the list: 171.3 becomes 172, then 200. The 1 x 1
    // image merely gives the painter something to draw on.
    return int(std::ceil(paintList(p, width))) + 28;
}

QSize FilesBlock::sizeHint() const
{
    return QSize(340, heightForWidth(340));
}

void FilesBlock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::surfaceStroke(), 1));
    p.setBrush(Theme::black(0.25));
    p.drawRoundedRect(r, 16, 16);
    QList<QRectF> pathLines;
    paintList(p, width(), &pathLines);
    // The folder fields follow their rows, which move when a lone image's
    // picture appears above them.
    for (qsizetype i = 0; i < m_folders.size(); ++i) {
        QLineEdit *folder = m_folders[i];
        // Fewer rows may be reported than there are fields; a field without a row is hidden so it
        // does not stay at an old place.
        if (i >= pathLines.size()) {
            folder->hide();
            continue;
        }
        // A line edit keeps a margin of 2 beside its text and 1 above it.
        const QRect place = pathLines[i].adjusted(-2, -1, 2, 1).toAlignedRect();
        // Moving or showing a child from inside a paint can bring on another paint, so both are
        // done only when something differs.
        if (folder->geometry() != place)
            folder->setGeometry(place);
        if (folder->isHidden())
            folder->show();
    }
}

ColorSwatch::ColorSwatch(const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    // The swatch is 140 high; the 20 below it are room for the shadow, which is offset downward by
    // 8.
    setFixedHeight(140 + 20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, width() - 1, 140 - 1);
    QColor shadow = m_color;
    // The shadow fades with the colour: an alpha of 0.5 gives a shadow of 0.275.
    shadow.setAlphaF(m_color.alphaF() * 0.55);
    paintSoftShadow(p, r, 18, 24, shadow, QPointF(0, 8));
    p.setPen(QPen(Theme::surfaceStroke(), 1));
    p.setBrush(m_color);
    p.drawRoundedRect(r, 18, 18);
}

// ---- tags, rows, spinner

TagChip::TagChip(const QString &tag, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);
    auto *label = plainLabel(QStringLiteral("#") + tag, Theme::font(11, QFont::DemiBold, Theme::Design::rounded),
                             Theme::accentEnd());
    layout->addWidget(label);
    auto *remove = new QToolButton(this);
    remove->setIcon(symbols::icon(QStringLiteral("xmark"), Theme::accentEnd()));
    remove->setIconSize(QSize(8, 8));
    remove->setAutoRaise(true);
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setToolTip(QStringLiteral("Remove tag"));
    remove->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    layout->addWidget(remove);
    layout->addStretch(1);
    // The chip only passes the request on and stays in place; the receiver has to drop the tag and
    // the chip.
    connect(remove, &QToolButton::clicked, this, &TagChip::removeRequested);
}

void TagChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::accentEnd();
    fill.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF r(rect());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

InfoRowView::InfoRowView(const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 7, 0, 7);
    layout->setSpacing(12);
    layout->addWidget(plainLabel(label, Theme::font(11.5, QFont::Medium), Theme::textTertiary()));
    auto *shown = new ElidedLabel(value, Theme::font(12, QFont::Medium, Theme::Design::rounded), Theme::textPrimary());
    shown->setAlignment(Qt::AlignRight);
    // The value carries its row's label as object name, so it can be looked up with findChild. A
    // changed label changes that name as well.
    shown->setObjectName(label);
    layout->addWidget(shown, 1);
}

Spinner::Spinner(int size, QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setFixedSize(size, size);
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms is a full turn in 12 steps, or 0.6 s; the remainder keeps the
        // angle below 360.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

bool Spinner::isTurning() const
{
    return m_timer->isActive();
}

// Showing and hiding are what start and stop the timer, so a hidden spinner causes no wake-ups and
// goes on from its last angle when shown again.
void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::textSecondary(), 2, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts arc angles in sixteenths of a degree, with positive ones running
    // counter-clockwise. The minus sign makes it turn clockwise, and 270 * 16 leaves a quarter of
    // the circle open.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

// Changes the painter's pen and brush without restoring them, and uses the caller's antialiasing
// setting, so it is best drawn last.
void paintExpandHint(QPainter &painter, const QRectF &rect)
{
    // An 11-point symbol with 8 of padding on each side makes a circle of 27. For a right edge at
    // 300 the circle starts at 300 - 10 - 27 = 263.
    const qreal d = 11 + 16;
    const QRectF circle(rect.right() - 10 - d, rect.bottom() - 10 - d, d, d);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::black(0.5));
    painter.drawEllipse(circle);
    symbols::paint(painter, circle.adjusted(8, 8, -8, -8), QStringLiteral("arrow.up.left.and.arrow.down.right"), Qt::white);
}

} // namespace mirvane
