/*
 * Paints the glass look of windows, cards and pill buttons, and places, shows and closes windows.
 * A native X11 event makes Compositor ask again who owns the compositing selection; a changed
 * answer goes out as activeChanged, and each GlassWindow then rebuilds its native window to be
 * translucent or opaque. A GlassWindow paints in stages: a still base image, a frame image with
 * the aurora or glow on top, then a banded copy to the screen. Shadows, resting cards and pills go
 * through static caches keyed by strings describing their look, so this painting belongs on the
 * GUI thread.
 */
#include "Views/Shared/GlassChrome.h"

#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QAbstractNativeEventFilter>
#include <QCache>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cmath>
#include <cstring>

namespace mirvane {

// ---------------------------------------------------------------- compositor

// Asks the X server who owns _NET_WM_CM_S<screen> and listens for changes of
// that owner through XFixes (the root window receives them too, so Qt's own
// compression of selection events on its windows does not hide them).
class Compositor::Watcher final : public QAbstractNativeEventFilter {
public:
    // Every early return leaves the remaining members at their zero defaults. query() then answers
    // false and the event filter ignores everything, so a platform other than X11 simply counts as
    // having no compositor.
    explicit Watcher(Compositor *owner)
        : m_owner(owner)
    {
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection())
            return;
        m_conn = x11->connection();
        const xcb_setup_t *setup = xcb_get_setup(m_conn);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        if (!screens.rem)
            return;
        m_root = screens.data->root;
        const QByteArray name = "_NET_WM_CM_S0";
        // The 0 for only_if_exists makes the server create the atom when nobody has used it yet,
        // so the watch also works when a compositor starts later than this program.
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_conn, xcb_intern_atom(m_conn, 0, uint16_t(name.size()), name.constData()), nullptr);
        if (!atom)
            return;
        m_atom = atom->atom;
        // xcb hands replies over as malloc'd memory that the caller frees.
        free(atom);
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(m_conn, &xcb_xfixes_id);
        if (ext && ext->present) {
            // XFixes expects a client to negotiate a version before its other requests. Waiting
            // for the reply completes that step; its contents are not needed.
            free(xcb_xfixes_query_version_reply(m_conn, xcb_xfixes_query_version(m_conn, 5, 0), nullptr));
            // The server assigns extension event numbers at run time, so the code to compare
            // against is the extension's base plus the event's offset.
            m_xfixesEvent = ext->first_event + XCB_XFIXES_SELECTION_NOTIFY;
            // Owner changes alone are not enough: a compositor that crashes or exits gives up the
            // selection through the window-destroy or client-close cases.
            xcb_xfixes_select_selection_input(m_conn, m_root, m_atom,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            // No reply is awaited for the selection request, so without a flush it could sit in
            // xcb's output buffer.
            xcb_flush(m_conn);
            qApp->installNativeEventFilter(this);
        }
    }

    ~Watcher() override
    {
        // The filter is registered with the application, which would otherwise keep calling a
        // deleted object. During a late teardown qApp may already be null.
        if (qApp)
            qApp->removeNativeEventFilter(this);
    }

    // Makes a blocking round trip to the server and reports whether anyone owns the selection. A
    // failed request gives a null reply, which reads as no owner, and free() accepts that null.
    bool query() const
    {
        if (!m_conn || !m_atom)
            return false;
        xcb_get_selection_owner_reply_t *reply
            = xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_atom), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        free(reply);
        return owned;
    }

    // Looks for the selection notice and schedules a recheck. It returns false on every path, so
    // Qt still handles each event itself.
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || !m_xfixesEvent)
            return false;
        const auto *event = static_cast<xcb_generic_event_t *>(message);
        // The top bit of response_type marks events sent by another client and has to be masked
        // off before comparing: event 87 sent that way arrives as 215.
        if ((event->response_type & ~0x80) != m_xfixesEvent)
            return false;
        const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
        // Queued, so the blocking query in recheck() runs from the event loop and not inside
        // native event dispatch. With m_owner as context, the call is dropped if the owner is
        // destroyed first.
        if (notify->selection == m_atom)
            QMetaObject::invokeMethod(
                m_owner, [o = m_owner] { o->recheck(); }, Qt::QueuedConnection);
        return false;
    }

private:
    // Not owned: the Compositor creates and deletes this watcher, so it outlives it.
    Compositor *m_owner;
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_atom = XCB_NONE;
    // Zero means no subscription was made; X reserves 0 for errors, so it can't clash with a real
    // event number.
    uint8_t m_xfixesEvent = 0;
};

// Takes the first reading at once, so isActive() is right before any event arrives. The
// application object must already exist.
Compositor::Compositor()
{
    m_watcher = new Watcher(this);
    m_active = m_watcher->query();
    // Drops the watcher while the application and its X connection are still up. Clearing the
    // pointer matters: recheck() and setOverride() test it, and the destructor deletes it again.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        delete m_watcher;
        m_watcher = nullptr;
    });
}

// The application owns the compositor watch; an application that never ran
// its event loop to the end (tests) still frees it here.
Compositor::~Compositor()
{
    delete m_watcher;
}

Compositor &Compositor::instance()
{
    // Lives as long as the application; parented so it goes with it.
    static QPointer<Compositor> shared;
    // The QPointer turns null when qApp deletes its child, so a second application object in the
    // same process gets a fresh instance and not a dangling one.
    if (!shared) {
        shared = new Compositor;
        shared->setParent(qApp);
    }
    return *shared;
}

// The value others should act on: a set override wins, otherwise the last answer from the server
// counts.
bool Compositor::isActive() const
{
    return m_override.value_or(m_active);
}

// Forces the state, or returns to the live one when given nullopt. The signal follows the
// effective value, so forcing true while a compositor is already running emits nothing.
void Compositor::setOverride(std::optional<bool> active)
{
    const bool before = isActive();
    m_override = active;
    // Asks anew when the override is lifted, so the state returned to is current. With no watcher
    // the last known value stays.
    if (!active && m_watcher)
        m_active = m_watcher->query();
    if (isActive() != before)
        Q_EMIT activeChanged(isActive());
}

// Refreshes the live value even while an override is set; isActive() then doesn't change, so
// listeners hear nothing. Without a watcher the state becomes inactive.
void Compositor::recheck()
{
    const bool before = isActive();
    m_active = m_watcher && m_watcher->query();
    if (isActive() != before)
        Q_EMIT activeChanged(isActive());
}

// ---------------------------------------------------------------- background

QList<AuroraBlob> auroraBlobs(qreal w, qreal h, Timestamp t)
{
    // Diameters follow the longer side while centres are fractions of each side. For 1000 by 600
    // at t = 0 the first blob is 600 wide, centred at (220, 210): 1000 * (0.5 - 0.28) and 600 *
    // (0.5 - 0.25 + 0.10).
    const qreal side = std::max(w, h);
    auto blob = [&](const QColor &c, double opacity, double scale, double x, double y) {
        QColor colour = c;
        colour.setAlphaF(float(opacity));
        return AuroraBlob { colour, QPointF(w * (0.5 + x), h * (0.5 + y)), side * scale };
    };
    // Each coordinate swings with its own divisor of t, so the blobs drift out of step and the
    // pattern doesn't visibly repeat.
    return {
        blob(
            Theme::accentStart(), 0.34, 0.60, -0.28 + 0.12 * std::sin(t / 7), -0.25 + 0.10 * std::cos(t / 9)),
        blob(Theme::accentEnd(), 0.20, 0.55, 0.30 + 0.12 * std::cos(t / 8), 0.28 + 0.10 * std::sin(t / 10)),
        blob(Theme::accentPink(), 0.16, 0.45, 0.05 + 0.18 * std::sin(t / 11), 0.40 + 0.06 * std::cos(t / 6)),
    };
}

namespace {

constexpr qreal kAuroraBlur = 90;

// A circle blurred by `blur` points, drawn as a radial gradient: full colour
// inside r - blur, half at the edge, clear at r + blur. Cheaper than blurring
// pixels 24 times a second, and the eye cannot tell the difference here.
void paintBlob(QPainter &painter, const AuroraBlob &blob)
{
    const qreal r = blob.diameter / 2;
    const qreal outer = r + kAuroraBlur;
    QRadialGradient g(blob.centre, outer);
    QColor clear = blob.color;
    // Clear keeps the blob's own hue with zero alpha, so the fade to the edge changes opacity and
    // not colour.
    clear.setAlpha(0);
    QColor half = blob.color;
    half.setAlphaF(blob.color.alphaF() / 2);
    g.setColorAt(0, blob.color);
    // Gradient stops are fractions of the outer radius. A diameter of 600 gives r = 300 and outer
    // = 390, so full colour ends at 210/390 = 0.54 and half sits at 300/390 = 0.77. The max keeps
    // the stop at 0 for blobs whose radius is below the blur.
    g.setColorAt(std::max<qreal>(0, r - kAuroraBlur) / outer, blob.color);
    g.setColorAt(r / outer, half);
    g.setColorAt(1, clear);
    painter.fillRect(QRectF(blob.centre.x() - outer, blob.centre.y() - outer, 2 * outer, 2 * outer), g);
}

} // namespace

namespace {

// The clip of the window's shape, rounded over a compositor.
void clipToGlass(QPainter &painter, const QRectF &rect, const GlassStyle &style)
{
    QPainterPath shape;
    if (style.composited && style.cornerRadius > 0)
        shape.addRoundedRect(rect, style.cornerRadius, style.cornerRadius);
    else
        shape.addRect(rect);
    // Intersecting keeps any clip the caller has already set, such as a partial repaint area.
    painter.setClipPath(shape, Qt::IntersectClip);
}

// Back and middle layers, which never move.
void paintGlassBase(QPainter &painter, const QRectF &rect, const GlassStyle &style)
{
    // Back: stands in for the blurred desktop. Translucent over a compositor,
    // opaque without one so nothing light shows through.
    painter.fillRect(rect, Theme::color(0x0B0B16, style.composited ? 0.62 : 1.0));
    // Middle: night gradient.
    QLinearGradient night(rect.topLeft(), rect.bottomRight());
    night.setColorAt(0, Theme::color(0x140D38, 0.74));
    night.setColorAt(1, Theme::color(0x05070F, 0.88));
    painter.fillRect(rect, night);
}

// Front: the aurora at the style's time or the static glow.
void paintGlassFront(QPainter &painter, const QRectF &rect, const GlassStyle &style)
{
    // Moves the origin to the rect's corner and leaves it there. Callers must restore the painter
    // or discard it afterwards, as both callers here do.
    painter.translate(rect.topLeft());
    if (style.animated) {
        // The blobs are soft all over: painted at a quarter of the size and
        // stretched, they look the same for a sixteenth of the gradient work,
        // 24 times a second. Stacked on a clear layer first, they blend onto
        // the base as they would one by one.
        constexpr qreal scale = 0.25;
        // A window of 1000 by 600 gets a layer of 250 by 150. The lower bound of 1 keeps an empty
        // rect from producing a null image.
        const QSize small(std::max(1, int(std::ceil(rect.width() * scale))),
                          std::max(1, int(std::ceil(rect.height() * scale))));
        QImage layer(small, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter blobs(&layer);
            blobs.setRenderHint(QPainter::Antialiasing);
            // The scale comes from the rounded layer size and not from the constant 0.25, so the
            // layer covers exactly the whole rect even when ceil added part of a pixel.
            blobs.scale(small.width() / rect.width(), small.height() / rect.height());
            for (const AuroraBlob &blob : auroraBlobs(rect.width(), rect.height(), style.time))
                paintBlob(blobs, blob);
        }
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), rect.size()), layer);
        painter.restore();
    } else {
        QRadialGradient glow(QPointF(0, 0), 480);
        glow.setColorAt(0, Theme::color(0x8B5CF6, 0.24));
        glow.setColorAt(1, Theme::color(0x8B5CF6, 0));
        painter.fillRect(QRectF(QPointF(0, 0), rect.size()), glow);
    }
}

} // namespace

// Paints all layers in one go on any painter, with no caching. GlassWindow::paintEvent calls the
// same steps separately so that it can keep the still ones.
void paintGlassBackground(QPainter &painter, const QRectF &rect, const GlassStyle &style)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    clipToGlass(painter, rect, style);
    paintGlassBase(painter, rect, style);
    paintGlassFront(painter, rect, style);
    painter.restore();
}

// ---------------------------------------------------------------- window

GlassWindow::GlassWindow(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::FramelessWindowHint)
    , m_timer(new QTimer(this))
{
    // Integer division gives 41 ms, a little over 24 frames a second.
    m_timer->setInterval(1000 / 24);
    m_timer->setTimerType(Qt::CoarseTimer);
    // Only the frame goes stale on a tick; the base image stays valid, so an animation step
    // repaints just the aurora.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frameValid = false;
        update();
    });
    setAttribute(Qt::WA_NoSystemBackground);
    applyCompositing(Compositor::instance().isActive());
    connect(&Compositor::instance(), &Compositor::activeChanged, this, &GlassWindow::applyCompositing);
}

void GlassWindow::setTitled(bool titled)
{
    m_titled = titled;
    // Qt hides a widget whose window flags change, so a window that was on screen has to be shown
    // again after this call.
    setWindowFlag(Qt::FramelessWindowHint, !titled);
    applyCompositing(Compositor::instance().isActive());
}

// Switches between translucent and opaque. A titled window is kept opaque even with a compositor
// running, since the window manager draws its frame.
void GlassWindow::applyCompositing(bool compositorActive)
{
    const bool composited = compositorActive && !m_titled;
    // Rebuilding drops the native window, so it is skipped when both the stored flag and the
    // widget attribute already match.
    if (composited == m_composited && testAttribute(Qt::WA_TranslucentBackground) == composited)
        return;
    m_composited = composited;
    // An X window's visual is fixed when it is made: a change means a new
    // native window (ARGB with a compositor, plain without).
    const bool wasVisible = isVisible();
    // Without a native window yet, as during construction, setting the attribute is enough: the
    // window made later picks it up.
    const bool hadNative = windowHandle() != nullptr;
    if (hadNative && wasVisible)
        hide();
    setAttribute(Qt::WA_TranslucentBackground, composited);
    // Both the base fill's opacity and the rounded clip depend on compositing, so the stored base
    // no longer fits.
    m_baseValid = false;
    if (hadNative) {
        destroy();
        create();
        if (wasVisible)
            show();
    }
    update();
}

void GlassWindow::setAnimated(bool animated)
{
    m_animated = animated;
    m_frameValid = false;
    updateTimer();
    update();
}

void GlassWindow::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    m_frameValid = false;
    updateTimer();
    update();
}

void GlassWindow::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    // The frame needs no flag of its own here: paintEvent marks it stale whenever it repaints the
    // base.
    m_baseValid = false;
    update();
}

bool GlassWindow::isAuroraRunning() const
{
    return m_timer->isActive();
}

// The one place that starts or stops the aurora. Everything that feeds its condition (animation,
// reduced motion, visibility) has to call it after changing. A running timer is not restarted, as
// that would push back its next tick.
void GlassWindow::updateTimer()
{
    const bool run = m_animated && !m_reduceMotion && isVisible();
    if (run && !m_timer->isActive())
        m_timer->start();
    else if (!run)
        m_timer->stop();
}

void GlassWindow::showEvent(QShowEvent *event)
{
    // The timer check comes after the base class call and relies on isVisible(), which already has
    // its new value when the event arrives.
    QWidget::showEvent(event);
    updateTimer();
}

void GlassWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

// Refreshes whichever of the two images is stale, then copies only the exposed areas. A repaint
// caused by uncovering part of the window reuses the frame as it is.
void GlassWindow::paintEvent(QPaintEvent *event)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    GlassStyle style;
    style.composited = m_composited;
    style.cornerRadius = m_cornerRadius;
    style.animated = m_animated && !m_reduceMotion;
    // Reallocates the image when pixel size or scale has changed and reports whether it did. The
    // new image has undefined contents, so a true result obliges the caller to fill it.
    const auto sized = [&](QImage &image) {
        if (image.size() == pixels && image.devicePixelRatio() == ratio)
            return false;
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        return true;
    };
    // The layers that never move are painted once per size and look; each
    // frame of the aurora starts from a copy of them, in the same buffer.
    if (sized(m_base) || !m_baseValid) {
        // Pixels outside the rounded clip are never painted, so they have to start out clear for
        // the corners to be see-through.
        m_base.fill(Qt::transparent);
        QPainter base(&m_base);
        base.setRenderHint(QPainter::Antialiasing);
        clipToGlass(base, QRectF(rect()), style);
        paintGlassBase(base, QRectF(rect()), style);
        m_baseValid = true;
        // The frame contains a copy of the base and can't outlive it.
        m_frameValid = false;
    }
    if (sized(m_frame) || !m_frameValid) {
        // Both images have the same size and format here and thus the same stride, which is what
        // makes one flat copy valid. It also wipes the previous aurora, which would otherwise
        // build up from frame to frame.
        std::memcpy(m_frame.bits(), m_base.constBits(), size_t(m_base.sizeInBytes()));
        QPainter frame(&m_frame);
        frame.setRenderHint(QPainter::Antialiasing);
        clipToGlass(frame, QRectF(rect()), style);
        style.time = m_clock->now();
        paintGlassFront(frame, QRectF(rect()), style);
        m_frameValid = true;
    }
    QPainter painter(this);
    // Source mode replaces the destination with its alpha. Blending translucent glass over what
    // the buffer already held would make it denser with each repaint.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The source rectangle is in the image's own pixels, hence the scaling: at ratio 2 the area
    // (10, 20, 100 x 50) reads from (20, 40, 200 x 100).
    for (const QRect &area : event->region())
        drawImageInBands(painter, area, m_frame, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

namespace {
// Fewer rows than the raster engine shares out among its threads.
constexpr int kBandRows = 64;
} // namespace

// Splits one fill into strips small enough to stay on the calling thread. The strips meet without
// sharing a row, so a translucent brush blends each row once.
void fillInBands(QPainter &painter, const QRect &rect, const QBrush &brush)
{
    // Rows in device pixels: a band is kBandRows of them at any scale.
    const qreal ratio = std::max<qreal>(1, painter.device() ? painter.device()->devicePixelRatioF() : 1);
    // At ratio 2 a strip is 32 logical rows, which is 64 device rows. The lower bound keeps the
    // loop moving at extreme scales.
    const int rows = std::max(1, int(kBandRows / ratio));
    for (int top = rect.top(); top <= rect.bottom(); top += rows)
        painter.fillRect(QRect(rect.left(), top, rect.width(), std::min(rows, rect.bottom() + 1 - top)), brush);
}

void drawImageInBands(QPainter &painter, const QRect &target, const QImage &image, const QRectF &source)
{
    // Source rows per target row. An empty target gets 1 to avoid dividing by zero, and the loop
    // below then doesn't run.
    const qreal ratio = target.height() > 0 ? source.height() / target.height() : 1;
    const int rows = std::max(1, int(kBandRows / std::max<qreal>(1, ratio)));
    for (int top = target.top(); top <= target.bottom(); top += rows) {
        // QRect::bottom() is the last row inside, hence the + 1. A target of 50 rows with a
        // 100-row source has ratio 2 and goes out as strips of 32 and 18, reading 64 and 36 source
        // rows.
        const int height = std::min(rows, target.bottom() + 1 - top);
        const QRectF part(source.left(), source.top() + (top - target.top()) * ratio, source.width(), height * ratio);
        painter.drawImage(QRect(target.left(), top, target.width(), height), image, part);
    }
}

// ---------------------------------------------------------------- placement

QRect placedInWorkArea(QSize frameSize, const QRect &workArea)
{
    QRect frame(QPoint(), frameSize);
    // Centres first, then pulls in the right and bottom edges, then the left and top. The last two
    // win when the frame is too big: 1000 by 700 in an 800 by 600 area at the origin ends at (0,
    // 0), so its top-left corner and title bar stay reachable.
    frame.moveCenter(workArea.center());
    if (frame.right() > workArea.right())
        frame.moveRight(workArea.right());
    if (frame.bottom() > workArea.bottom())
        frame.moveBottom(workArea.bottom());
    if (frame.left() < workArea.left())
        frame.moveLeft(workArea.left());
    if (frame.top() < workArea.top())
        frame.moveTop(workArea.top());
    return frame;
}

namespace {

// The height of a window manager's title bar before the window is first
// mapped (the frame is known only after that): a common one.
constexpr int kAssumedTitleBar = 28;

} // namespace

// Shows a window and brings it to the front. Only a hidden window is placed, on the screen under
// the pointer; a visible one stays where the user put it.
void presentWindow(QWidget *window)
{
    if (!window->isVisible()) {
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const bool framed = !window->windowFlags().testFlag(Qt::FramelessWindowHint)
                && !window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
            // The frame of an earlier showing, or an estimate of the title bar.
            QMargins frame;
            if (framed) {
                // Differing geometries on a created window mean real frame margins are known.
                // Otherwise only a title bar is assumed, so a 400 by 300 window is placed as 400
                // by 328.
                const QRect outer = window->frameGeometry();
                const QRect inner = window->geometry();
                frame = outer != inner && window->testAttribute(Qt::WA_WState_Created)
                    ? QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                          outer.right() - inner.right(), outer.bottom() - inner.bottom())
                    : QMargins(0, kAssumedTitleBar, 0, 0);
            }
            const QSize size = window->size().isValid() ? window->size() : window->sizeHint();
            const QRect outer = placedInWorkArea(size.grownBy(frame), screen->availableGeometry());
            if (window->windowHandle())
                window->windowHandle()->setScreen(screen);
            // A window's position is that of its frame.
            window->move(outer.topLeft());
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

namespace {

class EscapeCloser final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Handles only presses delivered to the window itself. The window is this object's parent,
        // which also ties the filter's lifetime to it.
        if (event->type() != QEvent::KeyPress || watched != parent())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Modifiers must be exactly none, so combinations such as Shift+Escape pass through.
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        // close() runs the window's normal close handling, so its closeEvent can still refuse.
        static_cast<QWidget *>(watched)->close();
        return true;
    }
};

} // namespace

void closeOnEscape(QWidget *window)
{
    // Key presses nobody inside took travel up to the window, where this
    // sees them; shortcuts of buttons inside come first.
    window->installEventFilter(new EscapeCloser(window));
}

// ---------------------------------------------------------------- shadows

namespace {

// Three passes of a box blur over an 8-bit alpha mask approximate a Gaussian
// (Qt's own image blur is private API, and a graphics effect needs a scene).
void boxBlur(QImage &mask, int radius)
{
    if (radius <= 0)
        return;
    const int w = mask.width();
    const int h = mask.height();
    std::vector<int> line(size_t(std::max(w, h)));
    // Blurs every line in one direction; the accessor `at` decides whether lines are rows or
    // columns. Each line is copied out first, because results overwrite the pixels that later sums
    // still need.
    auto pass = [&](auto at, int length, int count) {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < length; ++k)
                line[size_t(k)] = at(i, k);
            int sum = 0;
            const int window = 2 * radius + 1;
            for (int k = -radius; k <= radius; ++k)
                sum += (k >= 0 && k < length) ? line[size_t(k)] : 0;
            for (int k = 0; k < length; ++k) {
                at(i, k) = uchar(sum / window);
                const int out = k - radius;
                const int in = k + radius + 1;
                sum += (in < length ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
            }
        }
    };
    // Rows in a QImage are padded to 32 bits, so steps between rows use the stride and not the
    // width. One byte per pixel is assumed, so the mask must be Format_Alpha8.
    const qsizetype stride = mask.bytesPerLine();
    uchar *bits = mask.bits();
    auto row = [&](int y, int x) -> uchar & { return bits[y * stride + x]; };
    auto col = [&](int x, int y) -> uchar & { return bits[y * stride + x]; };
    for (int n = 0; n < 3; ++n) {
        pass([&](int i, int k) -> uchar & { return row(i, k); }, w, h);
        pass([&](int i, int k) -> uchar & { return col(i, k); }, h, w);
    }
}

} // namespace

void paintSoftShadow(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal blurRadius,
    const QColor &color, QPointF offset)
{
    if (color.alpha() == 0 || rect.isEmpty())
        return;
    // Room for the whole blur: three box passes reach three box radii out. A blur of 22 gives a
    // margin of 33 and a box radius of 11, and 3 * 11 = 33.
    const int margin = int(std::ceil(blurRadius * 1.5));
    const QSize size(int(std::ceil(rect.width())) + 2 * margin, int(std::ceil(rect.height())) + 2 * margin);
    // The offset is left out because it only moves the finished image. The colour goes in with its
    // alpha, since opacity is baked into the pixels.
    const QString key = QStringLiteral("%1x%2r%3b%4#%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(cornerRadius)
                            .arg(blurRadius)
                            .arg(color.rgba(), 0, 16);
    static QCache<QString, QImage> cache(16 * 1024 * 1024);
    const QImage *shadow = cache.object(key);
    if (!shadow) {
        QImage mask(size, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawRoundedRect(
                QRectF(margin, margin, rect.width(), rect.height()), cornerRadius, cornerRadius);
        }
        // A shadow's radius is about two standard deviations of its blur.
        const double sigma = blurRadius / 2;
        // Picks the box radius whose three passes match the wanted spread: sigma 11 gives
        // sqrt(485) / 2 = 11.01, rounded to 11.
        boxBlur(mask, int(std::lround(std::sqrt(4 * sigma * sigma + 1) / 2)));
        auto *tinted = new QImage(size, QImage::Format_ARGB32_Premultiplied);
        // Fills with the shadow colour, then DestinationIn scales it by the blurred mask's alpha,
        // leaving a tinted soft shape.
        tinted->fill(color);
        QPainter p(tinted);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
        p.end();
        // The cache takes ownership. Capping the cost at the cache's limit lets even an oversized
        // shadow in, where QCache would otherwise refuse and delete it; such an entry pushes out
        // the others.
        cache.insert(key, tinted, int(std::min<qint64>(tinted->sizeInBytes(), 16 * 1024 * 1024)));
        shadow = cache.object(key);
        if (!shadow)
            return;
    }
    // Shifts back by the margin so that the shape inside the image, not the image's corner, lands
    // on the rect plus offset.
    painter.drawImage(rect.topLeft() + offset - QPointF(margin, margin), *shadow);
}

// ---------------------------------------------------------------- cards

CardLook CardLook::of(bool selected, bool hovering)
{
    if (selected)
        return { 0.13, 1, 0.5, 1 };
    if (hovering)
        return { 0.13, 0, 0.22, 1.012 };
    return { 0.08, 0, 0, 1 };
}

// Blends every field linearly and doesn't clamp t, so a spring that overshoots 1 goes past the
// target look. drawGlassCard skips shadows and borders that fall to about zero or below.
CardLook CardLook::mix(const CardLook &a, const CardLook &b, double t)
{
    auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    return { lerp(a.fillTop, b.fillTop), lerp(a.accentBorder, b.accentBorder),
        lerp(a.shadowOpacity, b.shadowOpacity), lerp(a.scale, b.scale) };
}

namespace {

void drawGlassCard(
    QPainter &painter, const QRectF &rect, const QColor &tint, qreal cornerRadius, const CardLook &look);

// The three resting looks of a card of one size and tint are drawn once and
// then copied: a grid repaint is then a blit per card instead of two
// antialiased gradient paths. Looks in between (during the spring) are drawn
// directly.
bool paintCachedCard(
    QPainter &painter, const QRectF &rect, const QColor &tint, qreal cornerRadius, const CardLook &look)
{
    const bool resting = look == CardLook::of(false, false) || look == CardLook::of(false, true)
        || look == CardLook::of(true, false);
    const QTransform t = painter.worldTransform();
    // Under a scaling or rotating transform a stored image would be resampled, so only plain moves
    // use the cache. Very large cards are left out to keep the cache for the many small ones.
    if (!resting || t.type() > QTransform::TxTranslate || rect.width() > 1200 || rect.height() > 1200)
        return false;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Room for the hover scale and the shadow (radius 22, 8 down).
    const int margin = 40;
    // Scale is missing from the key because the other fields already tell the three resting looks
    // apart. A new resting look that differs in scale alone would need it added.
    const QString key = QStringLiteral("%1x%2r%3#%4 %5 %6 %7@%8")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(cornerRadius)
                            .arg(tint.rgba(), 0, 16)
                            .arg(look.fillTop)
                            .arg(look.accentBorder)
                            .arg(look.shadowOpacity)
                            .arg(dpr);
    static QCache<QString, QImage> cache(16 * 1024 * 1024); // a few screens of distinct cards
    const QImage *card = cache.object(key);
    if (!card) {
        const QSize logical(
            int(std::ceil(rect.width())) + 2 * margin, int(std::ceil(rect.height())) + 2 * margin);
        auto *image = new QImage(logical * dpr, QImage::Format_ARGB32_Premultiplied);
        image->setDevicePixelRatio(dpr);
        image->fill(Qt::transparent);
        QPainter p(image);
        drawGlassCard(p, QRectF(QPointF(margin, margin), rect.size()), tint, cornerRadius, look);
        // Painting has to end before the insert, which may delete the image.
        p.end();
        // The cost cap lies above the cache's limit, so an image over 16 MB is refused and deleted
        // by QCache. A card of 1200 by 1200 at ratio 2 takes 2560 * 2560 * 4 bytes, about 26 MB,
        // and is drawn directly.
        if (!cache.insert(key, image, int(std::min<qint64>(image->sizeInBytes(), 48 * 1024 * 1024))))
            return false;
        card = cache.object(key);
    }
    const QPointF origin = rect.topLeft() - QPointF(margin, margin);
    // Whole device pixels keep the copy a plain blit.
    const QPointF device = t.map(origin);
    // Rounds the mapped corner and adds only the difference to the origin, which moves the card by
    // at most half a unit each way.
    const QPointF snapped(std::round(device.x()), std::round(device.y()));
    painter.drawImage(origin + (snapped - device), *card);
    return true;
}

} // namespace

void paintGlassCard(
    QPainter &painter, const QRectF &rect, const QColor &tint, qreal cornerRadius, const CardLook &look)
{
    if (!paintCachedCard(painter, rect, tint, cornerRadius, look))
        drawGlassCard(painter, rect, tint, cornerRadius, look);
}

namespace {

void drawGlassCard(
    QPainter &painter, const QRectF &rect, const QColor &tint, qreal cornerRadius, const CardLook &look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales about the card's centre, shadow and borders included: at 1.012 a card 200 wide gains
    // 1.2 on each side.
    if (look.scale != 1) {
        const QPointF c = rect.center();
        painter.translate(c);
        painter.scale(look.scale, look.scale);
        painter.translate(-c);
    }
    if (look.shadowOpacity > 0.001) {
        QColor shadow = tint;
        shadow.setAlphaF(float(look.shadowOpacity));
        paintSoftShadow(painter, rect, cornerRadius, 22, shadow, QPointF(0, 8));
    }
    QLinearGradient fill(rect.topLeft(), rect.bottomRight());
    fill.setColorAt(0, Theme::white(look.fillTop));
    fill.setColorAt(1, Theme::white(0.025));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);

    QLinearGradient hairline(rect.topLeft(), rect.bottomRight());
    QColor tintStroke = tint;
    tintStroke.setAlphaF(0.35f);
    hairline.setColorAt(0, Theme::white(0.32));
    hairline.setColorAt(0.5, Theme::white(0.04));
    hairline.setColorAt(1, tintStroke);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(hairline), 1));
    // A stroke straddles its path, so insetting by half the pen width keeps the line inside the
    // card. The radius shrinks by the same amount to stay concentric; the accent border does
    // likewise with 1 for its pen of 2.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);

    if (look.accentBorder > 0.001) {
        // Multiplies the current opacity so that a card drawn faded by its caller keeps its border
        // equally faded.
        painter.setOpacity(painter.opacity() * look.accentBorder);
        painter.setPen(QPen(QBrush(Theme::accent(rect)), 2));
        painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
    }
    painter.restore();
}

} // namespace

// ---------------------------------------------------------------- pills

PillVariant pillVariant(bool prominent, bool destructive)
{
    // Prominent wins when both flags are set.
    if (prominent)
        return PillVariant::prominent;
    return destructive ? PillVariant::destructive : PillVariant::plain;
}

namespace {

constexpr qreal kPillFont = 12.5;
constexpr qreal kPillPadX = 14;
constexpr qreal kPillPadY = 8;
constexpr qreal kPillSpacing = 6;

QFont pillFont()
{
    return Theme::font(kPillFont, QFont::DemiBold, Theme::Design::rounded);
}

} // namespace

void paintPill(QPainter &painter, const QRectF &rect, PillVariant variant, const QString &title,
    const QString &symbol, bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (pressed) {
        const QPointF c = rect.center();
        painter.translate(c);
        painter.scale(0.96, 0.96);
        painter.translate(-c);
    }
    // Half the height as radius turns the rounded rect into a capsule.
    const qreal radius = rect.height() / 2;
    QColor text;
    QBrush fill;
    QColor border;
    switch (variant) {
    case PillVariant::prominent:
        text = Qt::white;
        fill = QBrush(Theme::accent(rect));
        border = Theme::white(0.35);
        paintSoftShadow(painter, rect, radius, 12, Theme::color(0x8B5CF6, 0.45), QPointF(0, 4));
        break;
    case PillVariant::destructive:
        text = Theme::color(0xFCA5A5);
        fill = QBrush(Theme::white(0.05));
        border = Theme::white(0.14);
        break;
    case PillVariant::plain:
        text = Theme::textPrimary();
        fill = QBrush(Theme::white(0.09));
        border = Theme::white(0.14);
        break;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    const QFont font = pillFont();
    const QFontMetricsF fm(font);
    // These sums mirror PillButton::sizeHint(). Change both together, or a button at its hinted
    // size will cut its title short.
    const qreal iconSide = symbol.isEmpty() ? 0 : fm.height() * 0.95;
    const qreal textWidth = fm.horizontalAdvance(title);
    const qreal contentWidth = iconSide + (iconSide > 0 && !title.isEmpty() ? kPillSpacing : 0) + textWidth;
    const qreal available = rect.width() - 2 * kPillPadX;
    // Centres icon and title as one group. With a rect 120 wide and content of 60, 92 is available
    // and x starts at 14 + 16 = 30. Content that is too wide starts at the left padding and the
    // title is elided.
    qreal x = rect.left() + kPillPadX + std::max<qreal>(0, (available - contentWidth) / 2);
    if (iconSide > 0) {
        symbols::paint(
            painter, QRectF(x, rect.center().y() - iconSide / 2, iconSide, iconSide), symbol, text);
        x += iconSide + kPillSpacing;
    }
    painter.setFont(font);
    painter.setPen(text);
    const qreal textRoom = rect.right() - kPillPadX - x;
    painter.drawText(QRectF(x, rect.top(), std::max<qreal>(0, textRoom), rect.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fm.elidedText(title, Qt::ElideRight, std::max<qreal>(0, textRoom)));
    painter.restore();
}

PillButton::PillButton(const QString &title, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillButton::setProminent(bool prominent)
{
    m_prominent = prominent;
    // A prominent button stretches across its layout while others keep their hinted width.
    setSizePolicy(prominent ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    update();
}

void PillButton::setDestructive(bool destructive)
{
    m_destructive = destructive;
    update();
}

void PillButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    // The icon's width is part of sizeHint(), so the layout must ask for it again.
    updateGeometry();
    update();
}

QSize PillButton::sizeHint() const
{
    const QFontMetricsF fm(pillFont());
    const qreal icon = m_symbol.isEmpty() ? 0 : fm.height() * 0.95 + (text().isEmpty() ? 0 : kPillSpacing);
    // Rounding up keeps a fraction of a pixel from eliding the title at the hinted size.
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + icon + 2 * kPillPadX)),
        int(std::ceil(fm.height() + 2 * kPillPadY)));
}

QSize PillButton::minimumSizeHint() const
{
    return sizeHint();
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const PillVariant variant = pillVariant(m_prominent, m_destructive);
    const bool enabled = isEnabled();
    const bool down = isDown();
    const QString key
        = QStringLiteral("pill|%1|%2|%3|%4|").arg(int(variant)).arg(enabled).arg(down).arg(m_symbol) + text();
    // The prominent pill's shadow reaches 12 points around it and 4 down.
    paintThroughCache(painter, key, size(), devicePixelRatioF(), 16, [&](QPainter &p, const QRectF &area) {
        p.setOpacity(enabled ? 1.0 : 0.45);
        paintPill(p, area, variant, text(), m_symbol, down);
    });
}

// Runs `paint` once per key, size and scale, then only copies the result. All callers share one
// cache, so keys need a prefix of their own, like "pill|". The picture lands at the painter's
// origin, with the margin extending beyond it on each side.
void paintThroughCache(QPainter &painter, const QString &key, QSize size, qreal pixelRatio, int margin,
    const std::function<void(QPainter &, const QRectF &)> &paint)
{
    // GUI thread only. Costed in kilobytes: a few screens of chrome.
    static QCache<QString, QPixmap> cache(16 * 1024);
    const QString fullKey
        = key + QStringLiteral("|%1x%2@%3").arg(size.width()).arg(size.height()).arg(pixelRatio);
    const QPixmap *kept = cache.object(fullKey);
    if (!kept) {
        const QSize outer = size + QSize(2 * margin, 2 * margin);
        auto *pixmap = new QPixmap((QSizeF(outer) * pixelRatio).toSize());
        pixmap->setDevicePixelRatio(pixelRatio);
        pixmap->fill(Qt::transparent);
        {
            QPainter p(pixmap);
            p.translate(margin, margin);
            paint(p, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        // Four bytes per pixel, in kilobytes: a 100 by 32 pill with margin 16 at ratio 2 is 264 by
        // 128 pixels and costs 132. The minimum of 1 keeps tiny pictures from counting as free.
        const int cost = std::max(1, int(qint64(pixmap->width()) * pixmap->height() * 4 / 1024));
        // A refused insert has already deleted the pixmap, so it must not be touched in this
        // branch.
        if (!cache.insert(fullKey, pixmap, cost)) {
            // Larger than the whole cache: painted directly.
            paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
            return;
        }
        kept = cache.object(fullKey);
    }
    painter.drawPixmap(QPointF(-margin, -margin), *kept);
}

} // namespace mirvane
