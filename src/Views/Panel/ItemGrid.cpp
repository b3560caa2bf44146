/*
 * Paints the clips of a HistoryPanelModel as a scrolling grid of cards and turns mouse input into
 * selection, activation and context menu requests. relayout() works out the column count and the
 * top of each row; painting, hit testing and scrolling read those tops, so it has to run before
 * them whenever results, width or masking change. Tops are in content coordinates, and cardRect()
 * takes off the scroll value to get viewport ones. The card painters keep no state, but their
 * spacing has to agree with the height functions. Press and hover are remembered by clip id, since
 * positions shift when the history changes.
 */
#include "Views/Panel/ItemGrid.h"

#include "Services/History/HistoryStore.h"
#include "Support/RelativeDate.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace mirvane {

namespace {

constexpr QColor kSecretAmber(0xFB, 0xBF, 0x24);

// The font has to be the one the painter draws with, or the cut text will not fit the width.
QString elided(const QFont &font, const QString &text, qreal width)
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}

// Returns the capsule so that the caller can place the next symbol at its right edge.
QRectF paintSecretBadge(QPainter &painter, QPointF topLeft)
{
    const QFont font = Theme::smallCaptionFont(QFont::DemiBold);
    const QString label = QStringLiteral("Secret");
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(label);
    // Left padding, symbol, gap, text and right padding: a label 40 wide makes a capsule of 72.
    // The 24 the text is moved in by below is the first three, 8 + 12 + 4.
    const QRectF capsule(topLeft, QSizeF(8 + 12 + 4 + textWidth + 8, 18));
    painter.setPen(Qt::NoPen);
    QColor fill = kSecretAmber;
    fill.setAlphaF(0.15);
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, 9, 9);
    symbols::paint(painter, QRectF(capsule.left() + 8, capsule.center().y() - 6, 12, 12), QStringLiteral("lock.shield"),
                   kSecretAmber);
    painter.setFont(font);
    painter.setPen(kSecretAmber);
    painter.drawText(capsule.adjusted(24, 0, 0, 0), Qt::AlignVCenter, label);
    return capsule;
}

// A white symbol on a circle of the colour at 90 %.
void paintMarker(QPainter &painter, const QRectF &circle, QColor color, const QString &symbol)
{
    painter.setPen(Qt::NoPen);
    color.setAlphaF(0.9);
    painter.setBrush(color);
    painter.drawEllipse(circle);
    // The inset leaves a symbol of 14 in a circle of 24, and of 16 in one of 26.
    symbols::paint(painter, circle.adjusted(5, 5, -5, -5), symbol, Qt::white);
}

void paintPinMarker(QPainter &painter, const QRectF &circle)
{
    paintMarker(painter, circle, Theme::accentPink(), QStringLiteral("pin.fill"));
}

// Lays the card out from fixed offsets: picture 158 and strip 3 from the top, title and tags
// below, the domain row held to the bottom edge. linkCardHeight() has to supply a height that fits
// these.
void paintLinkCard(QPainter &painter, const QRectF &rect, const ClipItem &item, bool selected, bool hovering,
                   const PreviewContext &context)
{
    const LinkKind kind = item.linkKind().value_or(LinkKind::other);
    const QString domain = item.linkDomain().value_or(QStringLiteral("link"));
    paintGlassCard(painter, rect, Theme::tint(kind), 18, CardLook::of(selected, hovering));
    // Set after the glass card is painted, so the rounded clip applies to the content and not to
    // the card's own frame. The restore() at the end takes the clip off again for the next card.
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(rect, 18, 18);
    painter.setClipPath(clip);
    const QRectF picture(rect.left(), rect.top(), rect.width(), 158);
    paintLinkThumb(painter, picture, item, context, ThumbSize::linkCard);
    QLinearGradient shade(picture.center(), picture.bottomLeft() + QPointF(0, 0));
    shade.setColorAt(0, Theme::black(0));
    shade.setColorAt(1, Theme::black(0.35));
    painter.fillRect(picture, shade);
    paintKindBadge(painter, picture.topLeft() + QPointF(10, 10), kind);
    if (item.isPinned)
        paintPinMarker(painter, QRectF(picture.right() - 34, picture.top() + 10, 24, 24));
    painter.fillRect(QRectF(rect.left(), picture.bottom(), rect.width(), 3), DomainColor::gradient(domain, rect));
    // Starts 12 below the strip and ends 12 above the card's edge. In a card 250 high it runs from
    // 173 to 238: the title takes 173 to 209 and the domain row 222 to 238.
    const QRectF text = QRectF(rect.left() + 12, picture.bottom() + 15, rect.width() - 24, rect.bottom() - picture.bottom() - 27);
    painter.setPen(Theme::textPrimary());
    painter.setFont(Theme::font(13.5, QFont::DemiBold, Theme::Design::rounded));
    painter.drawText(QRectF(text.left(), text.top(), text.width(), 36), Qt::TextWordWrap | Qt::AlignTop,
                     item.linkTitle.value_or(domain));
    // The limit of 2 is also what linkCardHeight() measures with; the two have to change together.
    if (!item.tagList().isEmpty())
        paintTagRow(painter, QPointF(text.left(), text.top() + 36 + 8), item.tagList(), 2);
    const QRectF row(text.left(), text.bottom() - 16, text.width(), 16);
    paintDomainTile(painter, QRectF(row.topLeft(), QSizeF(16, 16)), domain);
    painter.setFont(Theme::captionFont());
    painter.setPen(Theme::textSecondary());
    const QString age = relativeDateText(item.createdAt, context.now);
    // The domain gets at most half the row so that the age on the right keeps its place: in a row
    // of 200 it ends by 122, which leaves 78.
    painter.drawText(row.adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     elided(Theme::captionFont(), domain, row.width() / 2));
    painter.drawText(row, Qt::AlignVCenter | Qt::AlignRight, age);
    painter.restore();
}

void paintImageTile(QPainter &painter, const QRectF &rect, const ClipItem &item, bool selected, bool hovering,
                    const PreviewContext &context)
{
    paintGlassCard(painter, rect, Theme::tint(ClipCategory::image), 16, CardLook::of(selected, hovering));
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(rect, 16, 16);
    painter.setClipPath(clip);
    // Stays empty without a store or an image URL; the thumbnail painter is called all the same
    // and gets the empty path.
    std::optional<QString> path;
    if (context.store)
        if (const auto url = context.store->imageURL(item))
            path = url->toLocalFile();
    paintThumbnail(painter, rect, path, ThumbSize::gridImageTile, ContentMode::fill, context);
    QLinearGradient shade(rect.center(), rect.bottomLeft());
    shade.setColorAt(0, Theme::black(0));
    shade.setColorAt(1, Theme::black(hovering ? 0.75 : 0.55));
    painter.fillRect(rect, shade);
    const QRectF caption = rect.adjusted(9, 9, -9, -9);
    painter.setPen(Theme::white(0.9));
    painter.setFont(Theme::font(10, QFont::DemiBold, Theme::Design::rounded));
    const QRectF row(caption.left(), caption.bottom() - 14, caption.width(), 14);
    paintSourceIcon(painter, QRectF(row.topLeft(), QSizeF(13, 13)), item.sourceBundleID);
    painter.drawText(row.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     item.sourceApp.value_or(QStringLiteral("Image")));
    painter.drawText(row, Qt::AlignVCenter | Qt::AlignRight, relativeDateText(item.createdAt, context.now));
    if (item.note) {
        painter.setPen(Qt::white);
        painter.setFont(Theme::font(11, QFont::DemiBold, Theme::Design::rounded));
        painter.drawText(QRectF(caption.left(), row.top() - 18, caption.width(), 14), Qt::AlignVCenter,
                         elided(painter.font(), *item.note, caption.width()));
    }
    // Markers are placed from the right edge inwards. In a tile ending at 200 the pin covers 168
    // to 192 and moves the markup marker to 138 to 164; without a pin that marker covers 166 to
    // 192.
    qreal right = rect.right() - 8;
    if (item.isPinned) {
        paintPinMarker(painter, QRectF(right - 24, rect.top() + 8, 24, 24));
        right -= 28;
    }
    if (item.tags && item.tags->contains(QStringLiteral("markup"))) {
        paintMarker(painter, QRectF(right - 26, rect.top() + 8, 26, 26), Theme::accentStart(),
                    QStringLiteral("pencil.tip.crop.circle.fill"));
    }
    painter.restore();
}

} // namespace

// The age and the edited mark are measured first and keep their full width; the source name gets
// what is left and is the part that is shortened.
void paintCardFooter(QPainter &painter, const QRectF &row, const ClipItem &item, Timestamp now)
{
    paintSourceIcon(painter, QRectF(row.left(), row.center().y() - 7, 14, 14), item.sourceBundleID);
    const QFont font = Theme::captionFont();
    painter.setFont(font);
    const QString age = relativeDateText(item.createdAt, now);
    const qreal ageWidth = QFontMetricsF(font).horizontalAdvance(age);
    painter.setPen(Theme::textSecondary());
    painter.drawText(QRectF(row.right() - ageWidth, row.top(), ageWidth, row.height()), Qt::AlignVCenter, age);
    // The domain wins over the app name, and the fixed text stands in when the clip has neither.
    QString source = item.sourceDomain().value_or(item.sourceApp.value_or(QStringLiteral("Unknown app")));
    qreal x = row.left() + 20;
    const QString edited = item.editedAt ? QStringLiteral(" · edited") : QString();
    const qreal editedWidth = QFontMetricsF(font).horizontalAdvance(edited);
    // In a row of 200 with an age of 40 and no edited mark this is 200 - 40 - 8 - 20 = 132; a mark
    // of 50 brings it down to 82. The floor of 0 covers rows too narrow for the fixed parts.
    const qreal room = std::max<qreal>(0, row.right() - ageWidth - 8 - x - editedWidth);
    source = elided(font, source, room);
    // Measured again after shortening, so that the edited mark follows directly on the text as
    // drawn.
    const qreal sourceWidth = QFontMetricsF(font).horizontalAdvance(source);
    painter.drawText(QRectF(x, row.top(), sourceWidth + 1, row.height()), Qt::AlignVCenter, source);
    if (!edited.isEmpty()) {
        painter.setPen(Theme::textTertiary());
        painter.drawText(QRectF(x + sourceWidth, row.top(), editedWidth + 1, row.height()), Qt::AlignVCenter, edited);
    }
}

// Header from the top, footer, tags and note from the bottom; the preview gets the space between.
// A change to a gap here needs the same change in standardCardHeight().
void paintStandardCard(QPainter &painter, const QRectF &rect, const ClipItem &item, bool selected, bool hovering,
                       const PreviewContext &context, const QColor &sharedColor)
{
    const QColor tint = item.isSecret() ? kSecretAmber : Theme::tint(item.effectiveCategory());
    paintGlassCard(painter, rect, tint, 18, CardLook::of(selected, hovering));
    const QRectF inner = rect.adjusted(14, 14, -14, -14);
    // Header.
    const qreal x = (item.isSecret() ? paintSecretBadge(painter, inner.topLeft())
                                     : paintCategoryBadge(painter, inner.topLeft(), item.effectiveCategory()))
                        .right()
        + 6;
    if (const auto kind = item.linkKind())
        symbols::paint(painter, QRectF(x, inner.top() + 3, 12, 12), linkkind::symbol(*kind), Theme::tint(*kind));
    qreal right = inner.right();
    if (item.isPinned) {
        symbols::paint(painter, QRectF(right - 14, inner.top() + 2, 14, 14), QStringLiteral("pin.fill"),
                       Theme::accentPink());
        // The pin's 14 and a gap of 6, so that a shared badge sits to its left. Without a pin the
        // badge takes the corner.
        right -= 20;
    }
    if (item.shared) {
        const QSizeF size = sharedBadgeSize(*item.shared);
        // An invalid colour means that no role colour was given; the accent takes its place.
        paintSharedBadge(painter, QPointF(right - size.width(), inner.top()), *item.shared,
                         sharedColor.isValid() ? sharedColor : Theme::accentStart());
    }
    // Footer and the rows above it, from the bottom up.
    const QRectF footer(inner.left(), inner.bottom() - 16, inner.width(), 16);
    paintCardFooter(painter, footer, item, context.now);
    // From here `bottom` is the lower limit for whatever comes next. Each row that is present
    // moves it up by its height and a gap of 10.
    qreal bottom = footer.top() - 10;
    if (!item.tagList().isEmpty()) {
        const QSizeF size = tagRowSize(item.tagList());
        paintTagRow(painter, QPointF(inner.left(), bottom - size.height()), item.tagList());
        bottom -= size.height() + 10;
    }
    if (item.note && !item.note->isEmpty()) {
        const QRectF row(inner.left(), bottom - 15, inner.width(), 15);
        symbols::paint(painter, QRectF(row.left(), row.top() + 1, 13, 13), QStringLiteral("note.text"),
                       Theme::textSecondary());
        painter.setFont(Theme::font(11, QFont::Normal, Theme::Design::rounded));
        painter.setPen(Theme::textSecondary());
        painter.drawText(row.adjusted(18, 0, 0, 0), Qt::AlignVCenter,
                         elided(painter.font(), *item.note, row.width() - 18));
        // Row of 15 and gap of 10, the same 25 that standardCardHeight() adds for a note.
        bottom -= 25;
    }
    // In the lowest card, 146 high, the inner height is 118: less footer 16, gap 10 and header 28,
    // that leaves exactly the minimum of 64.
    const QRectF preview(inner.left(), inner.top() + 28, inner.width(), std::max<qreal>(64, bottom - inner.top() - 28));
    painter.save();
    // Keeps a preview taller than its space from running into the rows below.
    painter.setClipRect(preview);
    paintClipPreview(painter, preview, item, context);
    painter.restore();
}

qreal linkCardHeight(const ClipItem &item)
{
    // Picture, strip, padding, title, domain row; the tag row between them.
    if (item.tagList().isEmpty())
        return 250;
    // Measured once with a sample tag and kept for the rest of the run, which relies on the row
    // height not depending on the tags in it.
    static const qreal tagRow = tagRowSize({QStringLiteral("tag")}, 2).height();
    // The 8 is the gap between title and tags in paintLinkCard(). A tag row of 18 gives 276, and
    // the space above the domain row stays at 13 as without tags.
    return std::ceil(250 + tagRow + 8);
}

// Adds up what paintStandardCard() lays out. With the smallest preview that is 14 + 28 + 64 + 10 +
// 16 + 14 = 146, and 171 with a note.
qreal standardCardHeight(const ClipItem &item, bool maskSecrets)
{
    // Masking is passed on because it can change how tall the preview is; the grid has to lay out
    // again when it is switched.
    PreviewContext context;
    context.maskSecrets = maskSecrets;
    // Padding, header and its gap, preview, footer gap and footer.
    qreal height = 14 + 28 + std::max<qreal>(64, clipPreviewHeight(item, context)) + 10 + 16 + 14;
    if (item.note && !item.note->isEmpty())
        height += 25;
    static const qreal tagRow = tagRowSize({QStringLiteral("tag")}).height();
    if (item.tags && !item.tags->isEmpty())
        height += tagRow + 10;
    return std::ceil(height);
}

// The model is held by reference and has to outlive the grid. The age timer is only set up here;
// showEvent() starts it.
ItemGrid::ItemGrid(HistoryPanelModel &model, const HistoryStore &store, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
    , m_store(store)
    , m_ages(new QTimer(this))
    , m_scroll(new QVariantAnimation(this))
{
    // Ages are written in minutes at the finest.
    m_ages->setInterval(30'000);
    connect(m_ages, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    setFrameShape(QFrame::NoFrame);
    // Keys are handled by the model, so clicking a card must not take the keyboard focus from the
    // search field.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Without tracking, move events come only while a button is held, and cards would not light up
    // on hover.
    viewport()->setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    // A thin light thumb on the dark glass, like the rest of the panel.
    verticalScrollBar()->setStyleSheet(Theme::thinScrollBarStyle());
    m_scroll->setDuration(200);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { verticalScrollBar()->setValue(value.toInt()); });
    // The layout comes before the repaint: painting with the old row tops would put the new
    // results in the wrong places.
    connect(&m_model, &HistoryPanelModel::resultsChanged, this, [this] {
        relayout();
        viewport()->update();
    });
    connect(&m_model, &HistoryPanelModel::selectionChanged, this, [this] {
        scrollToSelection();
        viewport()->update();
    });
}

// Divides what the margins and the gaps between columns leave of the viewport. The floor of 10
// keeps the width positive when the viewport is narrower than those.
qreal ItemGrid::columnWidth() const
{
    const qreal width = viewport()->width() - 2 * sideMargin - (m_columns - 1) * spacing;
    return std::max<qreal>(10, width / m_columns);
}

void ItemGrid::setMaskSecrets(bool mask)
{
    if (mask == m_maskSecrets)
        return;
    m_maskSecrets = mask;
    relayout();
    viewport()->update();
}

// Image tiles are square, so their height follows the column width; the other styles take theirs
// from the clip. The index has to lie within the results.
qreal ItemGrid::cardHeight(int index) const
{
    switch (m_model.gridStyle()) {
    case GridStyle::image:
        return columnWidth();
    case GridStyle::link:
        return linkCardHeight(m_model.results().at(index));
    case GridStyle::standard:
        break;
    }
    return standardCardHeight(m_model.results().at(index), m_maskSecrets);
}

// m_rowTops has one entry more than there are rows: where the next row would start. Were topMargin
// 8 and spacing 14, two rows of 146 would give 8, 168 and 328, and a height of 328 - 14 + 8 = 322.
// A lone entry means no rows.
qreal ItemGrid::contentHeight() const
{
    if (m_rowTops.size() < 2)
        return 0;
    return m_rowTops.last() - spacing + topMargin;
}

// Leaves the closing entry out of the search, so a point below the content gives the last row and
// one above it row 0. With tops 8, 168 and 328, 200 gives row 1. Needs that closing entry to
// exist, which relayout() adds even without results.
int ItemGrid::rowAt(qreal contentY) const
{
    // The last row whose top is at or above the point.
    const auto after = std::upper_bound(m_rowTops.cbegin(), m_rowTops.cend() - 1, contentY);
    return std::max(0, int(after - m_rowTops.cbegin()) - 1);
}

// In viewport coordinates, so the result is valid until the next scroll. With 3 columns, index 7
// is row 2, column 1.
QRectF ItemGrid::cardRect(int index) const
{
    const int row = index / m_columns;
    const int column = index % m_columns;
    const qreal w = columnWidth();
    const qreal top = row < m_rowTops.size() ? m_rowTops[row] : topMargin;
    return QRectF(sideMargin + column * (w + spacing), top - verticalScrollBar()->value(), w, cardHeight(index));
}

// Gives -1 for margins, gaps and the empty space under a card shorter than its row, so a click
// there hits no clip.
int ItemGrid::indexAt(QPointF point) const
{
    const qreal y = point.y() + verticalScrollBar()->value();
    const qreal x = point.x() - sideMargin;
    if (x < 0 || y < topMargin || m_rowTops.size() < 2)
        return -1;
    const int row = rowAt(y);
    // Counts the gap to the right of a card as part of its column; the check against cardRect()
    // below sorts those points out.
    const int column = int(x / (columnWidth() + spacing));
    if (column >= m_columns)
        return -1;
    const int index = row * m_columns + column;
    // The size is checked first because cardRect() reads the clip at the index, and the last row
    // may be partly filled.
    if (index >= m_model.results().size() || !cardRect(index).contains(point))
        return -1;
    return index;
}

void ItemGrid::relayout()
{
    // The column count follows the whole width offered, scroll bar included.
    const int columns = gridColumnCount(m_model.gridStyle(), width(), spacing);
    // Stored before any height is measured, as columnWidth() divides by it. It has to be at least
    // 1, being the step of the row loop too.
    m_columns = columns;
    m_model.setColumns(columns);
    // Each row is as tall as its tallest card; cards keep their own height,
    // top-aligned in the row.
    const qsizetype count = m_model.results().size();
    m_rowTops.clear();
    // Room for the rows and the closing entry: 7 clips in 3 columns need 3 + 1, and 7 / 3 + 2 is
    // 4.
    m_rowTops.reserve(count / columns + 2);
    qreal top = topMargin;
    for (qsizetype first = 0; first < count; first += columns) {
        m_rowTops.append(top);
        qreal height = 0;
        for (qsizetype index = first; index < std::min(count, first + columns); ++index)
            height = std::max(height, cardHeight(int(index)));
        top += height + spacing;
    }
    m_rowTops.append(top);
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // May show or hide the scroll bar, which resizes the viewport and can bring another relayout()
    // through resizeEvent(). The row tops are complete by this point.
    bar->setRange(0, std::max(0, int(std::ceil(contentHeight())) - viewport()->height()));
}

void ItemGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Moves no pixels: cardRect() applies the scroll value, so a repaint puts the cards in their new
// places.
void ItemGrid::scrollContentsBy(int, int)
{
    viewport()->update();
}

// Scrolls just far enough to bring the selected card into view with topMargin to spare. With a
// margin of 8, a card 50 below the viewport's edge scrolls down by 58. For a card that sticks out
// at both ends, the top edge decides.
void ItemGrid::scrollToSelection()
{
    const int index = m_model.selectedIndex();
    if (index < 0)
        return;
    const QRectF rect = cardRect(index);
    const int current = verticalScrollBar()->value();
    int target = current;
    if (rect.top() < 0)
        target = current + int(std::floor(rect.top())) - int(topMargin);
    else if (rect.bottom() > viewport()->height())
        target = current + int(std::ceil(rect.bottom() - viewport()->height())) + int(topMargin);
    target = std::clamp(target, 0, verticalScrollBar()->maximum());
    if (target == current)
        return;
    // An animation still running would go on writing its own values over the new target.
    m_scroll->stop();
    // A hidden grid jumps straight to the target, so it does not appear in mid-scroll when shown.
    if (!isVisible()) {
        verticalScrollBar()->setValue(target);
        return;
    }
    m_scroll->setStartValue(current);
    m_scroll->setEndValue(target);
    m_scroll->start();
}

void ItemGrid::paintCard(QPainter &painter, const QRectF &rect, const ClipItem &item, bool selected, bool hovering,
                         const PreviewContext &context) const
{
    switch (m_model.gridStyle()) {
    case GridStyle::link:
        paintLinkCard(painter, rect, item, selected, hovering, context);
        return;
    case GridStyle::image:
        paintImageTile(painter, rect, item, selected, hovering, context);
        return;
    case GridStyle::standard:
        break;
    }
    // Role colours are looked up here because the card painter does not know the roles; a clip
    // that is not shared passes an invalid colour.
    paintStandardCard(painter, rect, item, selected, hovering, context,
                      item.shared ? sharedBadgeColor(*item.shared, m_roles) : QColor());
}

void ItemGrid::setRoles(const QList<RoleDTO> &roles)
{
    if (roles == m_roles)
        return;
    m_roles = roles;
    // Roles affect colours and not heights, so a repaint is enough.
    viewport()->update();
}

bool ItemGrid::isKeepingAgesCurrent() const
{
    return m_ages->isActive();
}

void ItemGrid::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // The timer runs only between show and hide, so a hidden grid causes no repaints for its ages.
    m_ages->start();
}

void ItemGrid::hideEvent(QHideEvent *event)
{
    QAbstractScrollArea::hideEvent(event);
    m_ages->stop();
}

void ItemGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const ClipRange items = m_model.results();
    PreviewContext context;
    context.store = &m_store;
    context.maskSecrets = m_maskSecrets;
    // Read once per paint so that the ages on all cards are measured from the same moment.
    context.now = SystemClock::instance().now();
    context.requester = const_cast<ItemGrid *>(this);
    // The callback may be kept and called after the grid is gone; the guarded pointer is null by
    // then and the call does nothing.
    QPointer<QWidget> target = viewport();
    context.repaint = [target] {
        if (target)
            target->update();
    };
    // Only rows that touch the exposed area are painted, which keeps the cost independent of the
    // history's length.
    const QRectF exposed = event->rect();
    const int firstRow = rowAt(exposed.top() + verticalScrollBar()->value());
    const int lastRow = rowAt(exposed.bottom() + verticalScrollBar()->value());
    const std::optional<QUuid> selected = m_model.selectedID();
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const int index = row * m_columns + column;
            // Ends a partly filled last row, and also covers an empty grid, where rowAt() still
            // gives row 0.
            if (index >= items.size())
                break;
            const ClipItem &item = items[index];
            paintCard(painter, cardRect(index), item, selected == item.id, m_hoverID == item.id, context);
        }
    }
    Q_EMIT const_cast<ItemGrid *>(this)->painted();
}

void ItemGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const int index = indexAt(event->position());
    // A press beside the cards leaves the selection alone but forgets the last pressed clip, so a
    // double click there activates nothing.
    if (index < 0) {
        m_pressedID.reset();
        m_pressTimer.invalidate();
        return;
    }
    const QUuid id = m_model.results().at(index).id;
    // The second press of a double click keeps the clip of the first, even
    // when another card lies under the pointer by now.
    const bool secondOfDouble = m_pressedID && m_pressTimer.isValid()
        && m_pressTimer.elapsed() < QApplication::doubleClickInterval()
        && (event->position() - m_pressPoint).manhattanLength() < QApplication::startDragDistance();
    // Point and timer stay those of the first press, so quick further clicks do not stretch the
    // time allowed for a double click.
    if (!secondOfDouble) {
        m_pressedID = id;
        m_pressPoint = event->position();
        m_pressTimer.start();
    }
    // Can scroll a half-hidden card into view, which is one way another card gets under the
    // pointer before the second click.
    m_model.setSelectedID(*m_pressedID);
}

void ItemGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    // The clip pressed first, even when the grid moved under the pointer
    // between the two clicks (a new copy arrived, the results changed).
    if (!m_pressedID)
        return;
    // Looked up by id in the store: if the clip was deleted between the clicks, nothing is
    // activated.
    if (const auto item = m_store.item(*m_pressedID))
        Q_EMIT activated(*item);
}

void ItemGrid::mouseMoveEvent(QMouseEvent *event)
{
    const int index = indexAt(event->position());
    std::optional<QUuid> hover = index >= 0 ? std::optional(m_model.results().at(index).id) : std::nullopt;
    // Repaints when the pointer reaches another clip, not on each move within the same card.
    if (hover != m_hoverID) {
        m_hoverID = hover;
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ItemGrid::leaveEvent(QEvent *event)
{
    if (m_hoverID) {
        m_hoverID.reset();
        viewport()->update();
    }
    QAbstractScrollArea::leaveEvent(event);
}

// Moving from the viewport onto the scroll bar stays inside the grid widget, so leaveEvent() does
// not come; the hover is ended here instead.
bool ItemGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave && m_hoverID) {
        m_hoverID.reset();
        viewport()->update();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ItemGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // Delivered through the viewport: the position is in its coordinates.
    const int index = indexAt(event->pos());
    if (index < 0)
        return;
    // A copy, because whoever handles the request may change the history, after which a reference
    // into the results no longer holds.
    const ClipItem item = m_model.results().at(index);
    m_model.setSelectedID(item.id);
    Q_EMIT contextMenuRequested(item, event->globalPos());
}

} // namespace mirvane
