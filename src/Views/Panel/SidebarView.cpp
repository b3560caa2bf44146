/*
 * Paints the sidebar column of the history panel and turns clicks in it into section changes.
 * SidebarView draws the brand and the key hints itself and leaves the rows to a SidebarList inside
 * its scroll area. When the model announces a change, the view measures the footer again and
 * refits the scroll area, while the list fetches its entries, gives each one a rectangle and
 * repaints. The selection is not stored here: a click calls setSection() on the panel, and the
 * panel's stateChanged signal moves the pill. Layout has to come before painting and hit testing,
 * because both find rectangles by entry index.
 */
#include "Views/Panel/SidebarView.h"

#include "Views/Panel/HistoryPanelModel.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace mirvane {

namespace {

constexpr qreal kMarginX = 12;
constexpr qreal kTop = 22;
constexpr qreal kBottom = 14;
constexpr qreal kBrandHeight = 34 + 12;
constexpr qreal kSpacing = 3;
constexpr qreal kRowHeight = 34;
constexpr qreal kGroupGap = 12;
constexpr qreal kFooterGap = 8;

// The switch has no default label, so a compiler can warn when a new kind is added without a
// colour. The return after it answers for a value outside the enumerators.
QColor tintColor(const SidebarTint &tint)
{
    switch (tint.kind) {
    case SidebarTint::Kind::accentStart:
        return Theme::accentStart();
    case SidebarTint::Kind::accentEnd:
        return Theme::accentEnd();
    case SidebarTint::Kind::accentPink:
        return Theme::accentPink();
    case SidebarTint::Kind::active:
        return Theme::color(0xFBBF24);
    case SidebarTint::Kind::team:
        return Theme::color(0x34D399);
    case SidebarTint::Kind::category:
        return Theme::tint(tint.category);
    case SidebarTint::Kind::role:
        return Theme::roleColor(tint.roleColor);
    }
    return Theme::accentEnd();
}

// Replaces the alpha rather than scaling it. The colour is taken by value, so the caller's own
// stays as it was.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Both captionHeight() and the list's painting take the font from here, so the measured height
// fits the drawn text.
QFont captionFont()
{
    QFont font = Theme::font(10, QFont::Bold, Theme::Design::rounded);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

QFont hintFont()
{
    return Theme::font(10.5);
}

QFont footerFont()
{
    return Theme::font(10, QFont::Medium, Theme::Design::monospaced);
}

// The extra 4 are empty space below the text. SidebarList takes them off again when it centres the
// add button and draws the caption.
qreal captionHeight()
{
    return QFontMetricsF(captionFont()).height() + 4;
}

} // namespace

// ---- SidebarView

SidebarView::SidebarView(SidebarModel &model, HistoryPanelModel &panel, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_panel(panel)
{
    // Footer, brand and scroll area are all computed from columnWidth, not from width(), so the
    // width must not vary.
    setFixedWidth(columnWidth);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Shown when the boards and tags outgrow the column, so none leaves
    // view unnoticed.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->verticalScrollBar()->setStyleSheet(Theme::thinScrollBarStyle());
    // The list is stretched to the viewport, but never below the minimum height that rebuild()
    // sets; a list taller than the viewport therefore scrolls.
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new SidebarList(model, panel, m_scroll);
    m_scroll->setWidget(m_list);
    m_list->setAutoFillBackground(false); // setWidget turned it on
    connect(m_list, &SidebarList::newBoardRequested, this, &SidebarView::promptForNewBoard);
    // Must run before the first resize event, which needs m_footerHeight to place the scroll area.
    measureFooter();
    connect(&m_model, &SidebarModel::changed, this, [this] {
        measureFooter(); // the footer may wrap differently
        // Called by hand because the widget's own size has not changed, so Qt would send no resize
        // event. The handler ignores its argument, which makes null fine here. It has to follow
        // measureFooter(), whose height it uses.
        resizeEvent(nullptr);
        update();
    });
}

// The list asks this function at each change of selection, so a changed answer takes effect
// without another call here.
void SidebarView::setReduceMotion(std::function<bool()> reduceMotion)
{
    m_list->setReduceMotion(std::move(reduceMotion));
}

// The key hints wrap where a long shortcut name does not fit the column.
void SidebarView::measureFooter()
{
    const QFontMetricsF metrics(footerFont());
    // 220 less two margins of 12 and an inner padding of 10 on each side leaves 176 for the text.
    const qreal textWidth = columnWidth - 2 * kMarginX - 20;
    m_footerLines = m_model.footerLines();
    // Rectangles and lines are replaced together: paintEvent() reads both with the same index.
    m_footerRects.clear();
    qreal y = 10;
    for (const QString &line : std::as_const(m_footerLines)) {
        const QRectF bound = metrics.boundingRect(QRectF(0, 0, textWidth, 1000), Qt::TextWordWrap, line);
        m_footerRects << QRectF(10, y, textWidth, bound.height());
        y += bound.height() + 4;
    }
    m_footerHeight = int(std::ceil((m_footerRects.isEmpty() ? 0 : m_footerRects.last().bottom()) + 10));
}

void SidebarView::resizeEvent(QResizeEvent *)
{
    // The list starts at 22 + 46 + 3 = 71. In a column 600 high with a footer of 50 it ends at 600
    // - 14 - 50 - 8 = 528, so it is 457 high. In a very low window the difference turns negative,
    // and the scroll area gets height 0 instead.
    const int top = int(kTop + kBrandHeight + kSpacing);
    const int bottom = int(height() - kBottom - m_footerHeight - kFooterGap);
    m_scroll->setGeometry(int(kMarginX), top, int(columnWidth - 2 * kMarginX), std::max(0, bottom - top));
}

void SidebarView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillInBands(p, event->rect(), Theme::black(0.18));

    // The brand: the program's icon with an accent glow, and the name.
    const QRectF icon(kMarginX + 6, kTop, 34, 34);
    paintSoftShadow(p, icon, 8, 8, withAlpha(Theme::accentStart(), 0.5), QPointF(0, 0));
    Theme::appIcon().paint(&p, icon.toRect());
    const QFont nameFont = Theme::font(18, QFont::Black, Theme::Design::rounded);
    // The icon ends at 52, so the name starts at 62 and has 140 to itself, ending 18 short of the
    // column's edge like the icon at the left.
    const QRectF nameRect(icon.right() + 10, icon.top(), columnWidth - icon.right() - 10 - kMarginX - 6, icon.height());
    p.setFont(nameFont);
    // The accent is built over the measured width of the word, not over the whole of nameRect, so
    // its full run falls on the letters.
    p.setPen(QPen(QBrush(Theme::accent(QRectF(nameRect.topLeft(), QSizeF(QFontMetricsF(nameFont).horizontalAdvance(
                                                                             QStringLiteral("Mirvane")),
                                                                         nameRect.height())))),
                  1));
    p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Mirvane"));

    // The key hints.
    const QRectF box(kMarginX, height() - kBottom - m_footerHeight, columnWidth - 2 * kMarginX, m_footerHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::white(0.04));
    p.drawRoundedRect(box, 10, 10);
    p.setFont(footerFont());
    p.setPen(Theme::textTertiary());
    // The stored rectangles are relative to the box, so the box can follow the window's height
    // without measuring the text again.
    for (int i = 0; i < m_footerLines.size(); ++i)
        p.drawText(m_footerRects[i].translated(box.topLeft()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                   m_footerLines[i]);
}

// Runs its own event loop in exec() and returns after the dialog closes. The dialog lives on the
// stack and owns its widgets, so the name has to be read before the function ends. A name of
// blanks gives no section, and the selection then stays where it was.
void SidebarView::promptForNewBoard()
{
    // A small modal prompt over the panel: a name field, Create and Cancel.
    QDialog dialog(window());
    dialog.setWindowTitle(QStringLiteral("New board"));
    dialog.setObjectName(QStringLiteral("NewBoardPrompt"));
    Theme::applyDarkLook(&dialog);
    auto *layout = new QVBoxLayout(&dialog);
    auto *title = new QLabel(QStringLiteral("New board"), &dialog);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto *name = new QLineEdit(&dialog);
    name->setPlaceholderText(QStringLiteral("Name"));
    name->setMinimumWidth(260);
    layout->addWidget(name);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *create = buttons->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Lets Enter in the name field act as Create.
    create->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (const auto section = m_model.createBoard(name->text()))
        m_panel.setSection(*section);
}

// ---- SidebarList

SidebarList::SidebarList(SidebarModel &model, HistoryPanelModel &panel, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_panel(panel)
{
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("AddBoardButton"));
    m_add->setAutoRaise(true);
    m_add->setFocusPolicy(Qt::NoFocus);
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setFixedSize(20, 20);
    m_add->setIconSize(QSize(16, 16));
    m_add->setIcon(symbols::icon(QStringLiteral("plus.circle.fill"), Theme::accentStart()));
    m_add->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; } "
                                        "QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(m_add);
    Theme::applyMenuLook(menu);
    // The list only asks for the prompt; SidebarView, connected to this signal, shows it.
    menu->addAction(QStringLiteral("New Empty Board…"), this, [this] { Q_EMIT newBoardRequested(); });
    menu->addSeparator();
    const QStringList titles = SidebarModel::templateMenuTitles();
    // The position in the menu doubles as the index addTemplate() expects, since the titles come
    // in the order of the starter boards. It is captured by value because the action fires long
    // after the loop has ended.
    for (int i = 0; i < titles.size(); ++i) {
        menu->addAction(titles[i], this, [this, i] {
            if (const auto section = m_model.addTemplate(i))
                m_panel.setSection(*section);
        });
    }
    m_add->setMenu(menu);

    // One pill for the whole list: it moves from the old row to the new one.
    m_pill = new QVariantAnimation(this);
    m_pill->setDuration(320);
    // OutBack runs a little past the target and settles back; the overshoot is set well below Qt's
    // default to keep that slight.
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(0.6);
    m_pill->setEasingCurve(spring);
    // The animation interpolates whole rectangles, so the pill changes size as well as place on
    // its way.
    connect(m_pill, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_pillRect = value.toRectF();
        update();
    });

    connect(&m_model, &SidebarModel::changed, this, &SidebarList::rebuild);
    connect(&m_panel, &HistoryPanelModel::stateChanged, this, &SidebarList::sectionChanged);
    // Needs m_add and m_pill to exist: the layout moves the button, and rebuild() asks the
    // animation for its state.
    rebuild();
    m_pillRect = selectedRect();
}

// Fetches the entries and lays them out again. The call from the constructor gets through although
// the widget is not visible yet, because m_entries is still empty; later calls on a hidden list
// only set m_stale, and showEvent() makes up for them.
void SidebarList::rebuild()
{
    // A hidden sidebar (the panel keeps its last content while hidden)
    // catches up when it shows again.
    if (!isVisible() && !m_entries.isEmpty()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    m_entries = m_model.entries();
    layoutEntries();
    setMinimumHeight(m_height);
    // During a slide the animation writes m_pillRect on every step and would overwrite a value set
    // here.
    if (m_pill->state() != QAbstractAnimation::Running)
        m_pillRect = selectedRect();
    updateGeometry();
    update();
}

// Stacks the entries from top to bottom. Every kind must append exactly one rectangle, or the
// indexes of m_rects and m_entries drift apart and clicks reach the wrong row. For example, a
// caption 17 high followed by two rows gives 0 to 17, 20 to 54 and 57 to 91, and m_height becomes
// 95. A spaced caption after them would start at 91 + 3 + 12 = 106.
void SidebarList::layoutEntries()
{
    m_rects.clear();
    qreal y = 0;
    const qreal w = width();
    for (const SidebarEntry &entry : m_entries) {
        if (!m_rects.isEmpty())
            y += kSpacing;
        switch (entry.kind) {
        case SidebarEntry::Kind::caption: {
            if (entry.spacedAbove)
                y += kGroupGap;
            const qreal h = captionHeight();
            m_rects << QRectF(0, y, w, h);
            // The button is a real child widget, so it has to be moved along with its caption. It
            // is centred on the text, without the 4 below it.
            if (entry.boardsCaption)
                m_add->move(int(w - 6 - m_add->width()), int(y + (h - 4 - m_add->height()) / 2));
            y += h;
            break;
        }
        case SidebarEntry::Kind::row:
            m_rects << QRectF(0, y, w, kRowHeight);
            y += kRowHeight;
            break;
        case SidebarEntry::Kind::hint: {
            // The width less 20 matches the padding of 10 on each side in paintEvent(); with
            // another width the text would wrap differently from its measured height.
            const QRectF bound = QFontMetricsF(hintFont()).boundingRect(QRectF(0, 0, w - 20, 1000),
                                                                       Qt::TextWordWrap, entry.title);
            m_rects << QRectF(0, y, w, bound.height());
            y += bound.height();
            break;
        }
        }
    }
    m_height = int(std::ceil(y)) + 4;
}

QSize SidebarList::sizeHint() const
{
    return QSize(SidebarView::columnWidth - 24, m_height);
}

// Qt has already marked the widget visible when this event arrives, so rebuild() does not put the
// work off again.
void SidebarList::showEvent(QShowEvent *)
{
    if (m_stale)
        rebuild();
}

void SidebarList::resizeEvent(QResizeEvent *)
{
    layoutEntries();
    if (m_pill->state() != QAbstractAnimation::Running)
        m_pillRect = selectedRect();
}

// Gives a null rectangle when no row shows the panel's section, which the callers take as "no
// pill". Only rows are compared, since captions and hints carry a default section that says
// nothing.
QRectF SidebarList::selectedRect() const
{
    for (int i = 0; i < m_entries.size() && i < m_rects.size(); ++i) {
        if (m_entries[i].kind == SidebarEntry::Kind::row && m_entries[i].section == m_panel.section())
            return m_rects[i];
    }
    return {};
}

// Moves the pill to the selected row, sliding if it can. It jumps when there is no rectangle to
// start from or to reach, when the list is hidden, or when motion is to be reduced.
void SidebarList::sectionChanged()
{
    const QRectF target = selectedRect();
    // The panel's signal may leave the selection where it is; a resting pill already in place then
    // needs no work.
    if (target == m_pillRect && m_pill->state() != QAbstractAnimation::Running)
        return;
    m_pill->stop();
    if (m_pillRect.isNull() || target.isNull() || !isVisible() || (m_reduceMotion && m_reduceMotion())) {
        m_pillRect = target;
        update();
        return;
    }
    // m_pillRect is wherever the pill is now, even halfway through a slide, so a quick second
    // click redirects it without a jump.
    m_pill->setStartValue(m_pillRect);
    m_pill->setEndValue(target);
    m_pill->start();
}

// Only sets the panel's section; the pill follows through the panel's signal. A click in the gap
// of 3 between rows, on a caption or on a hint does nothing.
void SidebarList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_entries.size() && i < m_rects.size(); ++i) {
        if (m_entries[i].kind == SidebarEntry::Kind::row && m_rects[i].contains(event->position())) {
            m_panel.setSection(m_entries[i].section);
            return;
        }
    }
}

void SidebarList::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SidebarSection &current = m_panel.section();

    // The pill under the selected row, in that row's tint.
    QColor pillTint = Theme::accentEnd();
    // The tint belongs to the newly selected row from the start of the slide, not to the row the
    // pill is leaving.
    for (const SidebarEntry &entry : m_entries) {
        if (entry.kind == SidebarEntry::Kind::row && entry.section == current)
            pillTint = tintColor(entry.tint);
    }
    if (!m_pillRect.isNull()) {
        p.setBrush(withAlpha(pillTint, 0.14));
        p.setPen(QPen(withAlpha(pillTint, 0.40), 1));
        // Half a pixel inwards keeps the outline, one wide and centred on the path, inside the
        // row's rectangle.
        p.drawRoundedRect(m_pillRect.adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    }

    const QFont countFont = Theme::font(11, QFont::DemiBold, Theme::Design::rounded);
    for (int i = 0; i < m_entries.size() && i < m_rects.size(); ++i) {
        const SidebarEntry &entry = m_entries[i];
        const QRectF r = m_rects[i];
        // Scrolling often exposes a strip only, so entries outside the area to repaint are
        // skipped.
        if (!r.intersects(event->rect()))
            continue;
        switch (entry.kind) {
        case SidebarEntry::Kind::caption:
            p.setFont(captionFont());
            p.setPen(Theme::textTertiary());
            p.drawText(r.adjusted(10, 0, -10, -4), Qt::AlignLeft | Qt::AlignVCenter, entry.title.toUpper());
            break;
        case SidebarEntry::Kind::hint:
            p.setFont(hintFont());
            p.setPen(Theme::textTertiary());
            p.drawText(r.adjusted(10, 0, -10, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, entry.title);
            break;
        case SidebarEntry::Kind::row: {
            const bool selected = entry.section == current;
            const QColor tint = tintColor(entry.tint);
            // (34 - 24) / 2 = 5 centres the square in the row's height.
            const QRectF square(r.left() + 8, r.top() + 5, 24, 24);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(tint, selected ? 0.90 : 0.16));
            p.drawRoundedRect(square, 7, 7);
            symbols::paint(p, square.adjusted(6.5, 6.5, -6.5, -6.5), entry.symbol, selected ? Qt::white : tint);

            const QString count = QString::number(entry.count);
            const QFont &numbers = countFont; // the system face's digits are of equal width
            p.setFont(numbers);
            // The count is measured before the title, which gets what is left. In a row 196 wide
            // with a count 14 wide, the count spans 174 to 188 and the title 42 to 164, so 10 stay
            // free between them; a longer title is cut with an ellipsis.
            const qreal countWidth = QFontMetricsF(numbers).horizontalAdvance(count);
            p.setPen(selected ? Theme::textPrimary() : Theme::textTertiary());
            const QRectF countRect(r.right() - 8 - countWidth, r.top(), countWidth, r.height());
            p.drawText(countRect, Qt::AlignRight | Qt::AlignVCenter, count);

            const QFont titleFont
                = Theme::font(13, selected ? QFont::DemiBold : QFont::Medium, Theme::Design::rounded);
            p.setFont(titleFont);
            p.setPen(selected ? Theme::textPrimary() : Theme::textSecondary());
            const QRectF titleRect(square.right() + 10, r.top(), countRect.left() - 10 - square.right() - 10,
                                   r.height());
            p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(titleFont).elidedText(entry.title, Qt::ElideRight, titleRect.width()));
            break;
        }
        }
    }
}

} // namespace mirvane
