/*
 * Paints the board page and forwards its input to the BoardPageModel. BoardView switches between a
 * content page, made of header, card grid and editor, and a not-found page, with the fill-in
 * overlay above them. The model's changed() makes the grid copy the board's snippets and the view
 * choose its page and place the header's buttons; fillingChanged() rebuilds the overlay. Clicks on
 * cards go to the model, whose signals then bring the repaint. Card positions are computed afresh
 * from the viewport width for painting and for hit testing alike, so the two agree.
 */
#include "Views/Boards/BoardView.h"

#include "Views/Boards/FillInOverlay.h"
#include "Views/Boards/SnippetEditor.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace mirvane {

namespace {

constexpr qreal kMinCardWidth = 240;
constexpr qreal kGap = 14;
constexpr qreal kInset = 20;
constexpr qreal kCardPadding = 14;

QFont cardTitleFont() { return Theme::font(13.5, QFont::Bold, Theme::Design::rounded); }
QFont cardBodyFont() { return Theme::font(12, QFont::Normal, Theme::Design::rounded); }
QFont fieldCountFont() { return Theme::font(10, QFont::DemiBold, Theme::Design::rounded); }

// Room for four lines, yet at least 60: a line spacing of 14 gives 56 and so 60, one of 17 gives
// 68.
qreal bodyHeight() { return std::max<qreal>(60, 4 * QFontMetricsF(cardBodyFont()).lineSpacing()); }
// The same for every card whatever its text, so the grid can place cards without measuring their
// snippets.
qreal cardHeight()
{
    return kCardPadding + QFontMetricsF(cardTitleFont()).height() + 8 + bodyHeight() + kCardPadding;
}

// The board's header: icon tile, name and subtitle; the buttons are children
// placed by the page.
class BoardHeader : public QWidget {
public:
    BoardHeader(BoardPageModel &model, QWidget *parent) : QWidget(parent), m_model(model) { setFixedHeight(74); }
    // Where the name and subtitle must stop: before the buttons.
    void setTextRight(qreal right)
    {
        m_textRight = right;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto board = m_model.board();
        if (!board)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(20, 20, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent(tile));
        p.drawRoundedRect(tile, 12, 12);
        symbols::paint(p, tile.adjusted(11, 11, -11, -11), board->icon, Qt::white);

        const QFont nameFont = Theme::font(20, QFont::Black, Theme::Design::rounded);
        const QFont subtitleFont = Theme::captionFont();
        const qreal nameHeight = QFontMetricsF(nameFont).height();
        const qreal subtitleHeight = QFontMetricsF(subtitleFont).height();
        // Centres name, gap and subtitle as one block on the tile, whose middle is at y = 40:
        // heights of 24 and 14 give a block of 40 and a top of 20.
        const qreal top = tile.center().y() - (nameHeight + 2 + subtitleHeight) / 2;
        const qreal left = tile.right() + 12;
        const qreal right = m_textRight > 0 ? m_textRight : width() - 96;
        p.setFont(nameFont);
        p.setPen(Theme::textPrimary());
        p.drawText(QRectF(left, top, right - left, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(nameFont).elidedText(board->name, Qt::ElideRight, right - left));
        p.setFont(subtitleFont);
        p.setPen(Theme::textSecondary());
        p.drawText(QRectF(left, top + nameHeight + 2, right - left, subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(subtitleFont).elidedText(m_model.subtitle(), Qt::ElideRight, right - left));
    }

private:
    BoardPageModel &m_model;
    qreal m_textRight = 0;
};

// "Board not found" for a section that names no board.
class BoardNotFound : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = rect().center();
        symbols::paint(p, QRectF(centre.x() - 24, centre.y() - 60, 48, 48), QStringLiteral("rectangle.stack"),
                       Theme::textSecondary());
        p.setPen(Theme::textPrimary());
        p.setFont(Theme::font(20, QFont::Bold));
        p.drawText(QRectF(0, centre.y() - 2, width(), 28), Qt::AlignCenter, QStringLiteral("Board not found"));
    }
};

class VerticalLine : public QWidget {
public:
    explicit VerticalLine(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::surfaceStroke()); }
};

} // namespace

// ---- SnippetGrid

SnippetGrid::SnippetGrid(BoardPageModel &model, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("SnippetGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events arrive only while a button is held, and the hover look would
    // not follow the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    connect(&m_model, &BoardPageModel::changed, this, &SnippetGrid::relayout);
    relayout();
}

QList<QRectF> SnippetGrid::cardRects() const
{
    QList<QRectF> rects;
    const qreal available = viewport()->width() - 2 * kInset;
    // n cards need n - 1 gaps, so one gap is added to the space before dividing. A viewport of 640
    // leaves 600: 614 / 254 gives 2 columns, and each card is (600 - 14) / 2 = 293 wide. A
    // viewport too narrow for a card of 240 still gets one column, with a narrower card.
    const int columns = std::max(1, int(std::floor((available + kGap) / (kMinCardWidth + kGap))));
    const qreal width = (available - kGap * (columns - 1)) / columns;
    const qreal height = cardHeight();
    for (int i = 0; i < m_snippets.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        rects << QRectF(kInset + column * (width + kGap), row * (height + kGap), width, height);
    }
    return rects;
}

void SnippetGrid::relayout()
{
    const auto board = m_model.board();
    // This copy is what painting and hit testing index into, so a card's index stays valid until
    // the next relayout.
    m_snippets = board ? board->snippets : QList<Snippet>();
    const QList<QRectF> rects = cardRects();
    const qreal contentHeight = rects.isEmpty() ? 0 : rects.last().bottom() + kInset;
    // The range is 0 when the cards fit. Setting it also pulls the scroll position back inside
    // when the content has shrunk.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentHeight)) - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    viewport()->update();
}

void SnippetGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

int SnippetGrid::cardAt(QPointF point) const
{
    // Viewport to content coordinates: with the grid scrolled by 100, a click at y = 30 is at 130.
    // The painter's translate in paintEvent() is the counterpart.
    const QPointF content = point + QPointF(0, verticalScrollBar()->value());
    const QList<QRectF> rects = cardRects();
    for (int i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(content))
            return i;
    }
    return -1;
}

// The first click of a double click selects as a single click does; the
// second uses the snippet.
void SnippetGrid::mousePressEvent(QMouseEvent *event)
{
    const int index = cardAt(event->position());
    if (event->button() == Qt::LeftButton && index >= 0)
        m_model.setSelectedSnippetID(m_snippets[index].id);
}

void SnippetGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int index = cardAt(event->position());
    // The press before it has already reloaded the drafts from the store, so the stored snippet is
    // used here rather than edited text.
    if (event->button() == Qt::LeftButton && index >= 0)
        m_model.use(m_snippets[index]);
}

void SnippetGrid::mouseMoveEvent(QMouseEvent *event)
{
    const int index = cardAt(event->position());
    if (index != m_hovered) {
        m_hovered = index;
        viewport()->update();
    }
}

void SnippetGrid::leaveEvent(QEvent *)
{
    m_hovered = -1;
    viewport()->update();
}

void SnippetGrid::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0, -verticalScrollBar()->value());
    const QList<QRectF> rects = cardRects();
    const auto selected = m_model.selectedSnippetID();
    const QFontMetricsF titleMetrics(cardTitleFont());
    for (int i = 0; i < m_snippets.size(); ++i) {
        const Snippet &snippet = m_snippets[i];
        const QRectF card = rects[i];
        paintGlassCard(p, card, Theme::accentStart(), 18,
                       CardLook::of(selected && *selected == snippet.id, i == m_hovered));
        const QRectF inner = card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
        const QRectF titleRow(inner.left(), inner.top(), inner.width(), titleMetrics.height());
        qreal titleRight = titleRow.right();
        const QString fields = BoardPageModel::fieldCountText(snippet);
        if (!fields.isEmpty()) {
            p.setFont(fieldCountFont());
            p.setPen(Theme::accentEnd());
            // The count takes its width first and the title gets the rest, less 8: a count 40 wide
            // in a row of 265 leaves 217.
            const qreal w = QFontMetricsF(fieldCountFont()).horizontalAdvance(fields);
            p.drawText(QRectF(titleRow.right() - w, titleRow.top(), w, titleRow.height()),
                       Qt::AlignRight | Qt::AlignVCenter, fields);
            titleRight -= w + 8;
        }
        p.setFont(cardTitleFont());
        p.setPen(Theme::textPrimary());
        p.drawText(QRectF(titleRow.left(), titleRow.top(), titleRight - titleRow.left(), titleRow.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(snippet.title, Qt::ElideRight, titleRight - titleRow.left()));
        // At most four lines of the body; the fourth elided when more follows.
        p.setFont(cardBodyFont());
        p.setPen(Theme::textSecondary());
        const QRectF bodyRect(inner.left(), titleRow.bottom() + 8, inner.width(), bodyHeight());
        QTextLayout layout(snippet.body, cardBodyFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QTextLine> lines;
        qreal y = 0;
        // Stops at four lines or at the end of the body, whichever comes first. A line must have
        // its width before height() is read, since setLineWidth() is what fills it with text.
        for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < 4; line = layout.createLine()) {
            line.setLineWidth(bodyRect.width());
            line.setPosition(QPointF(0, y));
            y += line.height();
            lines << line;
        }
        layout.endLayout();
        for (int l = 0; l < lines.size(); ++l) {
            const QTextLine &line = lines[l];
            const QPointF at = bodyRect.topLeft() + line.position();
            // More text follows when the line ends before the body does: a fourth line from 90
            // with 30 characters ends at 120, short of a body of 150. Everything from 90 on is
            // then elided to one line, with line breaks turned into spaces so that text after them
            // can still fill it.
            if (l == 3 && line.textStart() + line.textLength() < snippet.body.size()) {
                QString rest = snippet.body.mid(line.textStart());
                rest.replace(u'\n', u' ');
                p.drawText(QRectF(at, QSizeF(bodyRect.width(), line.height())), Qt::AlignLeft | Qt::AlignVCenter,
                           QFontMetricsF(cardBodyFont()).elidedText(rest, Qt::ElideRight, bodyRect.width()));
            } else {
                // draw() adds the line's own position, so it gets the corner of the body and not
                // the point worked out above.
                line.draw(&p, bodyRect.topLeft());
            }
        }
    }
}

// ---- BoardView

BoardView::BoardView(BoardPageModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("BoardView"));
    m_pages = new QStackedWidget(this);
    auto *content = new QWidget(m_pages);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *left = new QWidget(content);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new BoardHeader(model, left);
    // Kept through a base pointer, since BoardHeader is local to these definitions; resizeEvent()
    // casts it back.
    m_header = header;
    m_newSnippet = new PillButton(QStringLiteral("New snippet"), QStringLiteral("plus"), header);
    m_newSnippet->setProminent(true);
    m_newSnippet->setFixedWidth(150);
    m_newSnippet->setFocusPolicy(Qt::NoFocus);
    m_menu = new QToolButton(header);
    m_menu->setAutoRaise(true);
    m_menu->setFocusPolicy(Qt::NoFocus);
    m_menu->setPopupMode(QToolButton::InstantPopup);
    m_menu->setIcon(symbols::icon(QStringLiteral("ellipsis.circle"), Theme::textSecondary()));
    m_menu->setIconSize(QSize(20, 20));
    m_menu->setFixedSize(26, 26);
    m_menu->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; } "
                                         "QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(m_menu);
    Theme::applyMenuLook(menu);
    QAction *deleteBoard = menu->addAction(QStringLiteral("Delete Board"));
    connect(deleteBoard, &QAction::triggered, &m_model, &BoardPageModel::deleteBoard);
    m_menu->setMenu(menu);
    connect(m_newSnippet, &PillButton::clicked, &m_model, &BoardPageModel::newSnippet);
    column->addWidget(header);
    m_grid = new SnippetGrid(model, left);
    column->addWidget(m_grid, 1);
    row->addWidget(left, 1);
    row->addWidget(new VerticalLine(content));
    m_editor = new SnippetEditor(model, content);
    row->addWidget(m_editor);
    // Index 0 is the content and index 1 the not-found page; refresh() counts on this order.
    m_pages->addWidget(content);
    m_pages->addWidget(new BoardNotFound(m_pages));

    // Outside the layouts, so resizeEvent() has to keep it the size of the view.
    m_overlay = new FillInOverlay(model, this);
    m_overlay->hide();

    connect(&m_model, &BoardPageModel::changed, this, &BoardView::refresh);
    connect(&m_model, &BoardPageModel::fillingChanged, this, [this] {
        m_overlay->rebuild();
        m_overlay->setGeometry(rect());
        m_overlay->raise();
    });
    // Comes last because it reaches the overlay, the menu button and the pill through
    // resizeEvent(), and they must exist by then.
    refresh();
}

// True means the key was used up. With no overlay open, or for other keys, false leaves it to the
// caller.
bool BoardView::handleKey(int key)
{
    if (!m_model.filling())
        return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        m_model.pasteFilled();
        return true;
    }
    if (key == Qt::Key_Escape) {
        m_model.closeFill();
        return true;
    }
    return false;
}

void BoardView::refresh()
{
    const auto board = m_model.board();
    m_pages->setCurrentIndex(board ? 0 : 1);
    const bool own = m_model.isEditable();
    m_newSnippet->setVisible(own);
    m_menu->setVisible(own);
    // The handler ignores its event, so it can be called with null. It has to run here too,
    // because the room for the header's text depends on whether the buttons show, not just on the
    // size.
    resizeEvent(nullptr);
    m_header->update();
}

void BoardView::resizeEvent(QResizeEvent *)
{
    m_pages->setGeometry(rect());
    m_overlay->setGeometry(rect());
    auto *header = static_cast<BoardHeader *>(m_header);
    // Items 12 apart, ending 96 from the trailing edge (room for the window buttons).
    const int right = header->width() - 96;
    // 3 below the middle of the header: 74 / 2 + 3 = 40, the centre of the icon tile.
    const int centre = header->height() / 2 + 3;
    // From right to left: a header 700 wide gives right = 604, the menu button at 578, the pill
    // from 416 to 566 and text up to 404. On a team board the buttons are hidden and the text runs
    // to 604.
    m_menu->move(right - m_menu->width(), centre - m_menu->height() / 2);
    const int pillHeight = m_newSnippet->sizeHint().height();
    m_newSnippet->setGeometry(m_menu->x() - 12 - 150, centre - pillHeight / 2, 150, pillHeight);
    header->setTextRight(m_model.isEditable() ? m_newSnippet->x() - 12 : right);
}

void BoardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The header's width comes from a layout, so positions worked out before showing may be out of
    // date.
    resizeEvent(nullptr);
}

} // namespace mirvane
