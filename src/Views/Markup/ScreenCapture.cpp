/*
 * Freezes the screens, lets the user select a region on them and hands that region over as an
 * image. After a delay, freezeAndShow() grabs the screens and covers each grabbed one with an
 * overlay; the overlays turn mouse and key events into a selection and report back to the session.
 * The session clears the other overlays when a new selection starts and moves the input grab to
 * the overlay in use. accept() with a selection and cancel() both end in close(), which drops the
 * overlays and the callback and emits finished(). Selections are in logical pixels of their screen
 * until crop() converts them.
 */
#include "Views/Markup/ScreenCapture.h"

#include "Views/Shared/Theme.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace mirvane {

namespace {
constexpr int kMinimumSide = 3;  // logical pixels; a smaller drag is a click
constexpr int kGrabRetries = 20; // the grab fails until the overlay is mapped
constexpr int kGrabRetryMs = 25;

// The frozen picture of one screen at its device pixel size.
QPixmap freeze(QScreen *screen)
{
    QPixmap shot = screen->grabWindow(0);
    const qreal dpr = screen->devicePixelRatio();
    // In device pixels: a 1440 x 900 screen at ratio 2 should give 2880 x 1800.
    const QSize expected = (QSizeF(screen->geometry().size()) * dpr).toSize();
    if (!shot.isNull() && shot.size() != expected && shot.width() >= expected.width()
        && shot.height() >= expected.height()) {
        // Some platforms hand back the whole desktop for window 0: keep this screen's part.
        const QPoint offset = ((screen->geometry().topLeft() - screen->virtualGeometry().topLeft()) * dpr);
        // With two 1920 x 1080 screens side by side at ratio 1, the desktop picture is 3840 x 1080
        // and the right screen is cut from x = 1920. The offset counts from the virtual desktop's
        // corner, which need not be at 0, 0.
        shot = shot.copy(QRect(offset, expected));
    }
    // Makes the picture draw at the screen's logical size, and crop() reads the ratio back from
    // it.
    shot.setDevicePixelRatio(dpr);
    return shot;
}
} // namespace

// --- session ---------------------------------------------------------------

ScreenCapture::ScreenCapture(Done done, QObject *parent)
    : QObject(parent)
    , m_done(std::move(done))
{
}

ScreenCapture::~ScreenCapture()
{
    // The overlays have no parent. After close() the list is empty; this covers a session
    // destroyed while they are still up.
    qDeleteAll(m_overlays);
}

void ScreenCapture::start(int settleMs)
{
    // With this object as the context, the timer does nothing if the session is deleted during the
    // wait.
    QTimer::singleShot(settleMs, this, &ScreenCapture::freezeAndShow);
}

void ScreenCapture::freezeAndShow()
{
    // Every screen is grabbed before any overlay appears on one.
    QList<std::pair<QScreen *, QPixmap>> frozen;
    for (QScreen *screen : QGuiApplication::screens()) {
        QPixmap shot = freeze(screen);
        if (!shot.isNull())
            frozen.append({screen, shot});
    }
    // No screen could be grabbed: the session ends like a cancel, so done is not called but
    // finished() still goes out.
    if (frozen.isEmpty()) {
        close();
        return;
    }
    QScreen *underPointer = QGuiApplication::screenAt(QCursor::pos());
    for (const auto &[screen, shot] : frozen) {
        auto *overlay = new CaptureOverlay(*this, screen, shot);
        m_overlays.append(overlay);
        overlay->show();
        // The first overlay holds the grab's place until the one under the pointer turns up, so
        // m_grabbing is set after the loop even when the pointer's screen gave no picture.
        if (screen == underPointer || !m_grabbing)
            m_grabbing = overlay;
    }
    m_grabbing->activateWindow();
    m_grabbing->raise();
    m_grabbing->grabInput();
}

void ScreenCapture::selectionStarted(CaptureOverlay *overlay)
{
    // Leaves one selection at most, which lets accept() take the first one it finds.
    for (CaptureOverlay *other : std::as_const(m_overlays)) {
        if (other != overlay)
            other->clearSelection();
    }
}

void ScreenCapture::moveGrabTo(CaptureOverlay *overlay)
{
    if (m_grabbing == overlay)
        return;
    // The old overlay lets go before the new one asks for the keyboard and the pointer.
    if (m_grabbing)
        m_grabbing->releaseInput();
    m_grabbing = overlay;
    overlay->activateWindow();
    overlay->grabInput();
}

bool ScreenCapture::accept()
{
    for (CaptureOverlay *overlay : std::as_const(m_overlays)) {
        if (overlay->selection().isEmpty())
            continue;
        const QImage image = crop(overlay->frozen(), overlay->selection());
        // close() clears m_done, so the callback is copied first. It runs after close(), when the
        // overlays are hidden and the grabs released, so a window it opens is not covered by them.
        Done done = m_done;
        close();
        if (!image.isNull() && done)
            done(image);
        // Returning here also matters for the loop: close() has emptied the list it was walking.
        return true;
    }
    return false;
}

void ScreenCapture::cancel()
{
    close();
}

void ScreenCapture::close()
{
    // Emptied first, so isActive() is already false when finished() is emitted.
    const QList<CaptureOverlay *> overlays = std::exchange(m_overlays, {});
    for (CaptureOverlay *overlay : overlays) {
        overlay->releaseInput();
        overlay->hide();
        // Deferred, because close() can be running inside a key handler of this same overlay.
        overlay->deleteLater();
    }
    m_done = nullptr;
    Q_EMIT finished();
}

QImage ScreenCapture::crop(const QPixmap &frozen, const QRect &logical)
{
    const qreal dpr = frozen.devicePixelRatio();
    // Rounded outwards, so a partly covered device pixel is kept. At ratio 1.5, x = 3 and width 5
    // run from floor(4.5) = 4 to ceil(12) - 1 = 11, which is 8 pixels. The -1 is there because a
    // QRect built from two points includes its last one.
    const QRect device(QPoint(int(std::floor(logical.x() * dpr)), int(std::floor(logical.y() * dpr))),
                       QPoint(int(std::ceil((logical.x() + logical.width()) * dpr)) - 1,
                              int(std::ceil((logical.y() + logical.height()) * dpr)) - 1));
    // Outward rounding can step past the picture's edge, and QImage::copy would fill that part
    // with blank pixels, so the cut is limited to the picture.
    QImage image = frozen.toImage().copy(device.intersected(QRect(QPoint(0, 0), frozen.size())));
    // From here on one image pixel counts as one unit, without the screen's scale.
    image.setDevicePixelRatio(1);
    return image;
}

// --- overlay ---------------------------------------------------------------

CaptureOverlay::CaptureOverlay(ScreenCapture &session, QScreen *screen, const QPixmap &frozen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_session(session)
    , m_frozen(frozen)
{
    setWindowTitle(QStringLiteral("Mirvane Capture"));
    // paintEvent covers the whole widget with the frozen picture, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    // Forces the native window into being; without it windowHandle() would be null on the next
    // line.
    winId();
    windowHandle()->setScreen(screen);
    setGeometry(screen->geometry());
}

void CaptureOverlay::grabInput()
{
    setFocus(Qt::ActiveWindowFocusReason);
    m_grabTriesLeft = kGrabRetries;
    tryGrab();
}

void CaptureOverlay::tryGrab()
{
    // The X server refuses a grab on a window that is not mapped yet; try again shortly.
    QWindow *window = windowHandle();
    const bool keyboard = window && window->setKeyboardGrabEnabled(true);
    const bool mouse = window && window->setMouseGrabEnabled(true);
    // Twenty tries with 25 ms between them, so it gives up after about 475 ms. Both grabs have to
    // succeed in the same try.
    if ((keyboard && mouse) || --m_grabTriesLeft <= 0)
        return;
    QTimer::singleShot(kGrabRetryMs, this, &CaptureOverlay::tryGrab);
}

void CaptureOverlay::releaseInput()
{
    m_grabTriesLeft = 0;
    if (QWindow *window = windowHandle()) {
        window->setKeyboardGrabEnabled(false);
        window->setMouseGrabEnabled(false);
    }
}

void CaptureOverlay::clearSelection()
{
    updateSelection(QRect());
    // Without an anchor, further moves of a drag that was under way are ignored.
    m_anchor.reset();
}

void CaptureOverlay::updateSelection(const QRect &next)
{
    const QRect old = m_selection;
    m_selection = next;
    // Repaint what changed, with room for the border and the size label.
    update(old.united(next).adjusted(-4, -40, 200, 40));
    // The hint is drawn far from the selection and shows only while there is none, so its coming
    // or going needs a full repaint.
    if (old.isEmpty() != next.isEmpty())
        update();
}

void CaptureOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_frozen);
    const QColor dim = QColor::fromRgbF(0, 0, 0, 0.45f);
    // The selection is cut out of the dimmed region, so the picture stays at full brightness
    // there.
    QRegion outside(rect());
    if (!m_selection.isEmpty())
        outside -= m_selection;
    p.setClipRegion(outside);
    p.fillRect(rect(), dim);
    p.setClipping(false);

    if (m_selection.isEmpty()) {
        const QString hint = QStringLiteral("Drag to select an area  ·  Esc to cancel");
        QFont font = p.font();
        font.setPixelSize(15);
        font.setBold(true);
        p.setFont(font);
        // boundingRect() is placed relative to the text's baseline, so just its size is used and
        // the box is positioned anew.
        const QRect box = p.fontMetrics().boundingRect(hint).adjusted(-16, -10, 16, 10);
        const QRect placed(QPoint((width() - box.width()) / 2, 48), box.size());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0.03f, 0.03f, 0.08f, 0.85f));
        p.drawRoundedRect(placed, 10, 10);
        p.setPen(Theme::textPrimary());
        p.drawText(placed, Qt::AlignCenter, hint);
        return;
    }
    p.setPen(QPen(Theme::accentEnd(), 2));
    p.setBrush(Qt::NoBrush);
    // Grown by one pixel, the 2-pixel line runs just outside the selection and hides none of it.
    p.drawRect(QRectF(m_selection).adjusted(-1, -1, 1, 1));

    const qreal dpr = m_frozen.devicePixelRatio();
    // Shown in device pixels, the scale of the resulting image: a 200 x 100 selection at ratio 2
    // reads 400 × 200.
    const QString size = QString::number(qRound(m_selection.width() * dpr)) + QStringLiteral(" × ")
        + QString::number(qRound(m_selection.height() * dpr)) + QStringLiteral("   Return to capture");
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    QRect label = p.fontMetrics().boundingRect(size).adjusted(-8, -4, 8, 4);
    QPoint at = m_selection.topLeft() + QPoint(0, -label.height() - 6);
    // No room above the selection, so the label goes below it.
    if (at.y() < 0)
        at = m_selection.bottomLeft() + QPoint(0, 6);
    label.moveTopLeft(at);
    p.fillRect(label, QColor::fromRgbF(0.03f, 0.03f, 0.08f, 0.85f));
    p.setPen(Theme::textPrimary());
    p.drawText(label, Qt::AlignCenter, size);
}

void CaptureOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Under a grab, a press on another screen arrives here: hand it over.
    const QPoint global = event->globalPosition().toPoint();
    if (!geometry().contains(global)) {
        for (CaptureOverlay *other : m_session.overlays()) {
            if (other != this && other->geometry().contains(global)) {
                m_session.moveGrabTo(other);
                // The position is mapped anew into the other overlay, because its handler takes
                // the anchor from local coordinates. That overlay contains the point, so the press
                // is not forwarded again.
                QMouseEvent forwarded(event->type(), other->mapFromGlobal(event->globalPosition()),
                                      event->globalPosition(), event->button(), event->buttons(),
                                      event->modifiers());
                other->mousePressEvent(&forwarded);
                return;
            }
        }
        // The press lies on none of the overlays and changes nothing.
        return;
    }
    m_session.selectionStarted(this);
    m_anchor = event->position().toPoint();
    updateSelection(QRect());
}

void CaptureOverlay::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_anchor)
        return;
    // From the press to the pointer, whichever way the drag goes: a drag of
    // 200 pixels selects 200 pixels.
    const QPoint a = *m_anchor;
    const QPoint b = event->position().toPoint();
    // Built from a corner and a size, because two corner points would count one pixel too many. A
    // drag from (300, 200) to (100, 250) gives 200 x 50 at (100, 200).
    const QRect span(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                     QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
    // Under the grab the pointer can leave this screen; the selection stops at its edge.
    updateSelection(span.intersected(rect()));
}

void CaptureOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_anchor || event->button() != Qt::LeftButton)
        return;
    // The drag is over but its selection stays, waiting for Return. A 200 x 2 strip is below the
    // minimum in one direction and is dropped like a click.
    m_anchor.reset();
    // A click without a drag selects nothing.
    if (m_selection.width() < kMinimumSide || m_selection.height() < kMinimumSide)
        updateSelection(QRect());
}

void CaptureOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_selection.isEmpty() && m_selection.contains(event->position().toPoint()))
        m_session.accept();
}

void CaptureOverlay::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        m_session.cancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a selection accept() returns false and the overlays stay up.
        m_session.accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace mirvane
