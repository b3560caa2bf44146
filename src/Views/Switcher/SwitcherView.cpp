/*
 * Shows a switcher session as a row of clip cards in a window that takes no input. The model's
 * changed signal reaches modelChanged(), which either rebuilds the springs for a new list of clips
 * or gives the existing ones new targets and starts a timer. Each tick() steps the springs by the
 * elapsed time and asks for a repaint, and paintEvent() turns the spring values into the scroll
 * offset and each card's size and opacity. m_cards runs parallel to the model's items, so the ids
 * kept in m_ids decide when it must be rebuilt.
 */
#include "Views/Switcher/SwitcherView.h"

#include "Views/Panel/ClipPreview.h"
#include "Views/Panel/ItemGrid.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>

namespace mirvane {

namespace {

constexpr qreal kTopPadding = 18;
constexpr qreal kRowSpacing = 14;
constexpr qreal kHintsHeight = 19;
constexpr qreal kStatusHeight = 16;
constexpr qreal kCardRowPadding = 16;
constexpr qreal kCardRadius = 20;
// The input region kind of the X shape extension (SK_Input), for XFixes.
constexpr uint8_t kShapeInput = 2;

// Milliseconds since the first call, from one clock shared by all callers. Only differences mean
// anything; a change of the system time does not disturb them as it would with wall-clock time.
qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

QFont keyFont()
{
    QFont font = Theme::font(10.5, QFont::Bold);
    font.setStyleHint(QFont::Monospace);
    // Replaces the family chosen by Theme::font() but keeps its size and weight; the second name
    // is the fallback.
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    return font;
}

QFont hintLabelFont()
{
    return Theme::font(11, QFont::Medium, Theme::Design::rounded);
}

QFont statusFont()
{
    return Theme::font(11, QFont::DemiBold, Theme::Design::rounded);
}

} // namespace

// --- spring ------------------------------------------------------------------

void Spring::jump(double to)
{
    // Clearing the velocity matters: a spring placed on its target with speed left would run off
    // it again at the next step.
    value = target = to;
    velocity = 0;
}

// Advances the spring by any length of time, cut into slices of at most 1/240 s so the result
// hardly depends on the timer's rhythm. A 16 ms tick makes three full slices and a shorter fourth;
// zero or negative time moves nothing.
void Spring::step(double seconds)
{
    // Semi-implicit Euler in small steps: stable for these stiffnesses.
    const double omega = 2 * M_PI / response;
    // Constants for a unit mass: a response of 0.3 s gives omega of about 20.9, stiffness of about
    // 439 and, with damping 0.8, friction of about 33.5.
    const double stiffness = omega * omega;
    const double friction = 2 * damping * omega;
    while (seconds > 0) {
        const double dt = std::min(seconds, 1.0 / 240);
        // The velocity is updated first and the value then uses the new velocity; swapping the two
        // lines gives explicit Euler, which is less stable.
        velocity += (-stiffness * (value - target) - friction * velocity) * dt;
        value += velocity * dt;
        seconds -= dt;
    }
    // Snaps to the exact target, so a resting card has a value of exactly 0 or 1 and no remainder
    // builds up.
    if (isSettled())
        jump(target);
}

bool Spring::isSettled() const
{
    // Both tests are needed: a spring swinging through its target is close but still fast, and one
    // at its turning point is slow but still away from it.
    return std::abs(value - target) < 0.001 && std::abs(velocity) < 0.01;
}

// --- rules -------------------------------------------------------------------

std::optional<QString> SwitcherView::statusText(const SwitcherModel &model)
{
    // Without a selected item there is no text, and paintEvent() then leaves the status line
    // blank. The index counts from 0, hence the + 1.
    const auto item = model.selectedItem();
    if (!item)
        return std::nullopt;
    return QString::number(model.selectedIndex() + 1) + QStringLiteral(" of ") + QString::number(model.items().size())
        + QStringLiteral("  ·  ") + clipcategory::title(item->effectiveCategory());
}

QColor SwitcherView::cardTint(const ClipItem &item)
{
    if (const auto url = item.linkURL())
        return Theme::tint(linkkind::classify(*url));
    return Theme::tint(item.effectiveCategory());
}

qreal SwitcherView::centredOffset(int index, int count, qreal viewportWidth)
{
    if (count <= 0)
        return 0;
    // For 9 cards the contents are 60 + 9 * 236 + 8 * 16 = 2312 px wide. In a 972 px viewport card
    // 3 has its centre at 30 + 3 * 252 + 118 = 904, so the offset is 904 - 486 = 418. Card 0 would
    // give a negative offset and is held at 0; card 8 would give 1678 and is held at 2312 - 972 =
    // 1340.
    const qreal contents = 2 * rowPadding + count * cardWidth + (count - 1) * cardSpacing;
    const qreal centre = rowPadding + index * (cardWidth + cardSpacing) + cardWidth / 2;
    // The inner max keeps the upper bound from falling below 0 when the row is narrower than the
    // viewport, which std::clamp does not allow. Such a short row stays at offset 0.
    return std::clamp(centre - viewportWidth / 2, qreal(0), std::max(qreal(0), contents - viewportWidth));
}

QList<std::pair<QString, QString>> SwitcherView::hints()
{
    return {{QStringLiteral("V"), QStringLiteral("next")},
            {QStringLiteral("Shift+V  ←"), QStringLiteral("back")},
            {QStringLiteral("release Ctrl"), QStringLiteral("paste")},
            {QStringLiteral("esc"), QStringLiteral("cancel")}};
}

// --- window ------------------------------------------------------------------

SwitcherView::SwitcherView(SwitcherModel &model, const HistoryStore *store, QWidget *parent)
    : GlassWindow(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                              | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint)
    , m_model(model)
    , m_store(store)
    , m_springTimer(new QTimer(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The size must be set before modelChanged() runs below, because the scroll offset is worked
    // out from the window's rectangle.
    setFixedSize(contentWidth, contentHeight);
    setWindowTitle(QStringLiteral("Mirvane switcher"));
    setCornerRadius(30);
    // The aurora keeps moving here whatever the reduce-motion setting.
    setAnimated(true);
    m_springTimer->setInterval(16);
    connect(m_springTimer, &QTimer::timeout, this, &SwitcherView::tick);
    connect(&m_model, &SwitcherModel::changed, this, &SwitcherView::modelChanged);
    // Takes over whatever the model already holds, since the signal only reports later changes.
    modelChanged();
}

double SwitcherView::selectedness(int index) const
{
    // An index without a spring counts as not chosen, so painting never reads past m_cards.
    return index >= 0 && index < m_cards.size() ? m_cards.at(index).value : 0;
}

bool SwitcherView::isAnimating() const
{
    return m_springTimer->isActive();
}

void SwitcherView::settle()
{
    for (Spring &card : m_cards)
        card.jump(card.target);
    m_scroll.jump(m_scroll.target);
    m_springTimer->stop();
    update();
}

QRectF SwitcherView::glassRect() const
{
    // Without a compositor the margin could not be transparent, so the glass fills the whole
    // window. rowRect() builds on this, which makes the row 972 px wide when composited and 1000
    // px otherwise.
    return isComposited() ? QRectF(rect()).adjusted(margin, margin, -margin, -margin) : QRectF(rect());
}

QRectF SwitcherView::rowRect() const
{
    const QRectF glass = glassRect();
    const qreal top = glass.top() + kTopPadding + kHintsHeight + kRowSpacing;
    const qreal bottom = glass.bottom() - kTopPadding - kStatusHeight - kRowSpacing;
    return QRectF(glass.left(), top, glass.width(), bottom - top);
}

void SwitcherView::modelChanged()
{
    QList<QUuid> ids;
    for (const ClipItem &item : m_model.items())
        ids << item.id;
    const int index = m_model.selectedIndex();
    const qreal width = rowRect().width();
    // The ids, not the count, are compared, so a list of equal length with other clips or another
    // order also gets fresh springs.
    if (ids != m_ids) {
        // A new session (or the close): shown as it is, nothing animates.
        m_ids = ids;
        m_cards.clear();
        for (int i = 0; i < ids.size(); ++i) {
            Spring card;
            card.jump(i == index ? 1 : 0);
            m_cards << card;
        }
        m_scroll.jump(centredOffset(index, int(ids.size()), width));
        m_lastIndex = index;
        m_springTimer->stop();
        update();
        return;
    }
    if (index == m_lastIndex)
        return;
    m_lastIndex = index;
    // Only targets change here; value and velocity carry on, so a quick second step of the
    // selection bends the running motion instead of restarting it.
    for (int i = 0; i < m_cards.size(); ++i)
        m_cards[i].target = i == index ? 1 : 0;
    // With no valid choice all cards shrink back, but the row stays where it is.
    if (index >= 0 && index < ids.size())
        m_scroll.target = centredOffset(index, int(ids.size()), width);
    startAnimating();
}

void SwitcherView::startAnimating()
{
    // Restarts the time base, otherwise the first tick after a pause would count the idle time as
    // animation time.
    m_lastTick = monotonicMs();
    if (!m_springTimer->isActive())
        m_springTimer->start();
}

void SwitcherView::tick()
{
    const qint64 now = monotonicMs();
    // A late tick counts as at most 0.1 s, so a stalled event loop does not make the cards leap to
    // their end.
    const double seconds = std::min<double>(0.1, double(now - m_lastTick) / 1000);
    m_lastTick = now;
    bool moving = false;
    for (Spring &card : m_cards) {
        card.step(seconds);
        moving = moving || !card.isSettled();
    }
    m_scroll.step(seconds);
    moving = moving || !m_scroll.isSettled();
    // The timer runs only while something moves. The update() after it is still needed to paint
    // the final, snapped values.
    if (!moving)
        m_springTimer->stop();
    update();
}

void SwitcherView::showCentered()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // The window bypasses the window manager, so it has to place itself. An available area of
        // 1920 x 1080 at the origin has its centre at (959, 539), which puts the window at (459,
        // 338).
        move(area.center().x() - width() / 2, area.center().y() - height() / 2);
    }
    show();
    raise();
}

void SwitcherView::showEvent(QShowEvent *event)
{
    // By the time of a show event the native window exists, which the X requests in
    // clearInputShape() depend on.
    GlassWindow::showEvent(event);
    clearInputShape();
}

// Qt marks the window transparent for input through the shape extension when
// its X server connection has it; setting the empty input region through
// XFixes as well keeps clicks passing through whatever Qt was built with.
void SwitcherView::clearInputShape()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *conn = x11 ? x11->connection() : nullptr;
    if (!conn || !windowHandle())
        return;
    // The reply belongs to the connection's cache and must not be freed, unlike the version reply
    // below.
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn, &xcb_xfixes_id);
    if (!ext || !ext->present)
        return;
    // XFixes expects a client to announce its version before other requests. Only the exchange
    // matters, so the reply is freed unread.
    free(xcb_xfixes_query_version_reply(conn, xcb_xfixes_query_version(conn, 5, 0), nullptr));
    const xcb_xfixes_region_t region = xcb_generate_id(conn);
    // A region of zero rectangles is empty. The server applies its contents to the window, so the
    // region can be destroyed right after.
    xcb_xfixes_create_region(conn, region, 0, nullptr);
    xcb_xfixes_set_window_shape_region(conn, xcb_window_t(winId()), kShapeInput, 0, 0, region);
    xcb_xfixes_destroy_region(conn, region);
    // xcb buffers requests; without the flush the shape could take effect late.
    xcb_flush(conn);
}

// --- painting ------------------------------------------------------------------

void SwitcherView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool composited = isComposited();
    if (composited) {
        // Source mode overwrites the pixels. Blending a transparent colour over them would change
        // nothing, so the mode must be switched for the clearing and back before the glass is
        // painted.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const QRectF glass = glassRect();
    GlassStyle style;
    style.composited = composited;
    style.cornerRadius = 30;
    style.animated = true;
    style.time = SystemClock::instance().now();
    paintGlassBackground(p, glass, style);

    QPainterPath shape;
    if (composited)
        shape.addRoundedRect(glass, 30, 30);
    else
        shape.addRect(glass);
    p.save();
    p.setClipPath(shape);
    paintHints(p, glass);
    paintCards(p);
    if (const auto status = statusText(m_model)) {
        p.setFont(statusFont());
        p.setPen(Theme::textSecondary());
        p.drawText(QRectF(glass.left(), glass.bottom() - kTopPadding - kStatusHeight, glass.width(), kStatusHeight),
                   Qt::AlignCenter, *status);
    }
    p.restore();

    // The hairline edge, white 30 % at the top to 6 % at the bottom.
    QLinearGradient edge(glass.topLeft(), glass.bottomLeft());
    edge.setColorAt(0, Theme::white(0.30));
    edge.setColorAt(1, Theme::white(0.06));
    p.setPen(QPen(QBrush(edge), 1));
    p.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so insetting by half a pixel keeps the line inside the
    // glass; the radius shrinks from 30 to 29.5 to match.
    const QRectF inner = glass.adjusted(0.5, 0.5, -0.5, -0.5);
    if (composited)
        p.drawRoundedRect(inner, 29.5, 29.5);
    else
        p.drawRect(inner);
}

void SwitcherView::paintHints(QPainter &p, const QRectF &glass)
{
    // Works in two passes: the first measures every hint to get the total width, the second draws
    // from the left edge that centres them. The paddings and gaps (12, 5 and 14) must agree in
    // both, or the line drifts off centre.
    const QFontMetricsF keyMetrics(keyFont());
    const QFontMetricsF labelMetrics(hintLabelFont());
    struct Measured {
        QString key, label;
        qreal keyWidth, labelWidth;
    };
    QList<Measured> items;
    qreal total = 0;
    for (const auto &[key, label] : hints()) {
        Measured m{key, label, keyMetrics.horizontalAdvance(key) + 12, labelMetrics.horizontalAdvance(label)};
        total += m.keyWidth + 5 + m.labelWidth;
        items << m;
    }
    total += 14 * (items.size() - 1);
    qreal x = glass.center().x() - total / 2;
    const qreal top = glass.top() + kTopPadding;
    for (const Measured &m : items) {
        const QRectF cap(x, top + (kHintsHeight - (keyMetrics.height() + 4)) / 2, m.keyWidth, keyMetrics.height() + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::white(0.12));
        p.drawRoundedRect(cap, 5, 5);
        p.setFont(keyFont());
        p.setPen(Theme::textPrimary());
        p.drawText(cap, Qt::AlignCenter, m.key);
        x += m.keyWidth + 5;
        p.setFont(hintLabelFont());
        p.setPen(Theme::textSecondary());
        p.drawText(QRectF(x, top, m.labelWidth + 1, kHintsHeight), Qt::AlignVCenter, m.label);
        x += m.labelWidth + 14;
    }
}

void SwitcherView::paintCards(QPainter &p)
{
    const QRectF row = rowRect();
    const QList<ClipItem> &items = m_model.items();
    const qreal top = row.top() + (row.height() - cardHeight) / 2;
    p.save();
    p.setClipRect(row, Qt::IntersectClip);
    // The chosen card last, so its enlarged edge lies over its neighbours.
    int chosen = -1;
    for (int i = 0; i < items.size(); ++i) {
        // With card 3 at offset 418 in the composited row, x is 14 + 30 + 756 - 418 = 382, so the
        // card's centre lands at 500, the middle of the window.
        const qreal x = row.left() + rowPadding + i * (cardWidth + cardSpacing) - m_scroll.value;
        const QRectF rect(x, top, cardWidth, cardHeight);
        // Skips cards out of sight. Scaling by 1.07 adds about 8 px on each side, well within the
        // 20 px allowed here.
        if (rect.right() + 20 < row.left() || rect.left() - 20 > row.right())
            continue;
        if (i == m_model.selectedIndex()) {
            chosen = i;
            continue;
        }
        paintCard(p, rect, items.at(i), selectedness(i));
    }
    if (chosen >= 0) {
        const qreal x = row.left() + rowPadding + chosen * (cardWidth + cardSpacing) - m_scroll.value;
        paintCard(p, QRectF(x, top, cardWidth, cardHeight), items.at(chosen), selectedness(chosen));
    }
    p.restore();
}

void SwitcherView::paintCard(QPainter &p, const QRectF &rect, const ClipItem &item, double selected)
{
    p.save();
    const double scale = cardScale(selected);
    // Moving the centre to the origin, scaling and moving back makes the card grow about its own
    // centre, so its neighbours keep their places.
    p.translate(rect.center());
    p.scale(scale, scale);
    p.translate(-rect.center());
    p.setOpacity(cardOpacity(selected));
    CardLook look = CardLook::mix(CardLook::of(false, false), CardLook::of(true, false), selected);
    // The painter is already scaled, so the look must not carry a scale of its own.
    look.scale = 1;
    paintGlassCard(p, rect, cardTint(item), kCardRadius, look);

    const QRectF inner = rect.adjusted(14, 14, -14, -14);
    const QRectF badge = paintCategoryBadge(p, inner.topLeft(), item.effectiveCategory());
    if (item.isPinned) {
        symbols::paint(p, QRectF(inner.right() - 11, badge.center().y() - 5.5, 11, 11), QStringLiteral("pin.fill"),
                       Theme::accentPink());
    }
    const QRectF footer(inner.left(), inner.bottom() - 16, inner.width(), 16);
    paintCardFooter(p, footer, item, SystemClock::instance().now());
    const QRectF preview(inner.left(), badge.bottom() + 8, inner.width(), footer.top() - 8 - badge.bottom() - 8);
    PreviewContext context;
    context.store = m_store;
    context.maskSecrets = true; // always masked here, whatever the panel's setting
    context.now = SystemClock::instance().now();
    context.lines = 5;
    context.mediaHeight = 108;
    context.requester = this;
    QPointer<SwitcherView> self(this);
    // The callback is handed out and can be called after the view is gone; the guarded pointer is
    // null then and nothing happens.
    context.repaint = [self] {
        if (self)
            self->update();
    };
    p.save();
    p.setClipRect(preview, Qt::IntersectClip);
    paintClipPreview(p, preview, item, context);
    p.restore();
    p.restore();
}

} // namespace mirvane
