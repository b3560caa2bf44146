/*
 * Paints the launch splash from one clock and runs the window through fade in, hold and fade out.
 * While the window is visible a timer asks for repaints, and paintEvent works out the whole
 * picture from the elapsed seconds, so no animation state is kept between frames. The controller's
 * show places the window and chains two timers on it: the first starts the fade out, the second
 * hides it, schedules its deletion and calls the completion.
 */
#include "Views/Welcome/SplashView.h"

#include "Views/Shared/Theme.h"

#include <QConicalGradient>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace mirvane {

namespace {

// Both are in seconds. The tail must stay longer than the fade, so that the 350 ms fade out has
// ended when the window is hidden at 400 ms.
constexpr double kFade = 0.35;
constexpr double kTail = 0.4;

// A damped spring from 0 to 1 (response 0.8 s, damping fraction 0.65).
double spring(double t)
{
    if (t <= 0)
        return 0;
    const double omega = 2 * M_PI / 0.8;
    const double zeta = 0.65;
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    // With zeta below 1 the curve overshoots: it peaks near 1.07 at about 0.53 s, then settles at
    // 1.
    return 1 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
}

} // namespace

SplashView::SplashView(QWidget *parent)
    : GlassWindow(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_frames(new QTimer(this))
{
    setFixedSize(700, 500);
    setCornerRadius(40);
    setAnimated(true);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    m_frames->setInterval(16);
    connect(m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

double SplashView::elapsed() const
{
    return m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0;
}

void SplashView::showEvent(QShowEvent *event)
{
    // The clock starts once, so a window hidden and shown again goes on from its old time.
    if (!m_clock.isValid())
        m_clock.start();
    m_frames->start();
    GlassWindow::showEvent(event);
}

void SplashView::hideEvent(QHideEvent *event)
{
    m_frames->stop();
    GlassWindow::hideEvent(event);
}

void SplashView::paintEvent(QPaintEvent *event)
{
    GlassWindow::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = elapsed();
    const double appear = spring(t);
    // The overshoot is cut off for the opacity, but the icon's scale uses the raw value and
    // briefly reaches about 1.03.
    const double opacity = qBound(0.0, appear, 1.0);
    const QPointF centre = QRectF(rect()).center();

    // The glow, breathing between 0.9 and 1.15 every 1.8 s.
    const double breath = 0.9 + 0.25 * (0.5 - 0.5 * std::cos(t * M_PI / 1.8));
    // The radius is 270 at t = 0, 345 at 1.8 s, and then shrinks again.
    QRadialGradient glow(centre, 300 * breath);
    glow.setFocalPoint(centre);
    glow.setColorAt(10.0 / 300, Theme::color(0x8B5CF6, 0.5));
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), glow);

    // The ring: 72 % of a circle, one turn every 2.4 s, 52 points above the centre.
    p.save();
    p.setOpacity(opacity);
    const QPointF ringCentre = centre - QPointF(0, 52);
    p.translate(ringCentre);
    // Only the fraction of a turn counts: at t = 3 s, 1.25 turns leave 0.25, which is 90 degrees.
    p.rotate(std::fmod(t / 2.4, 1.0) * 360);
    QConicalGradient sweep(QPointF(0, 0), 0);
    sweep.setColorAt(0, Qt::transparent);
    sweep.setColorAt(0.3, Theme::accentStart());
    sweep.setColorAt(0.6, Theme::accentEnd());
    sweep.setColorAt(0.72, Qt::transparent);
    p.setPen(QPen(QBrush(sweep), 2.5, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree and a negative span runs clockwise; the span here
    // is -4147.
    p.drawArc(QRectF(-125, -125, 250, 250), 0, int(-0.72 * 360 * 16));
    p.restore();

    // The icon, growing from 0.55, and the texts rising 10 points.
    const double scale = 0.55 + 0.45 * appear;
    // Offset and size shrink by the same factor, so the icon stays centred in the ring while it
    // grows to 176 points.
    const QRectF iconRect(centre.x() - 88 * scale, centre.y() - 52 - 88 * scale, 176 * scale, 176 * scale);
    p.save();
    p.setOpacity(opacity);
    paintSoftShadow(p, iconRect, 36 * scale, 28, Theme::color(0x8B5CF6, 0.65), QPointF(0, 8));
    Theme::appIcon().paint(&p, iconRect.toRect());
    p.restore();

    p.save();
    p.setOpacity(opacity);
    const double drop = 10 * (1 - opacity);
    QFont title = Theme::font(50, QFont::Black, Theme::Design::rounded);
    QLinearGradient titleFill(0, centre.y() + 54, 0, centre.y() + 114);
    titleFill.setColorAt(0, Qt::white);
    titleFill.setColorAt(1, Theme::white(0.75));
    p.setFont(title);
    p.setPen(QPen(QBrush(titleFill), 1));
    p.drawText(QRectF(0, centre.y() + 54 + drop, width(), 62), Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("Mirvane"));
    p.setFont(Theme::font(16, QFont::Medium, Theme::Design::rounded));
    p.setPen(Theme::textSecondary());
    p.drawText(QRectF(0, centre.y() + 122 + drop, width(), 24), Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("Everything you copy, beautifully organised."));
    p.restore();

    // The border: white from 35 % at the top to 5 % at the bottom.
    if (isComposited()) {
        QLinearGradient border(0, 0, 0, height());
        border.setColorAt(0, Theme::white(0.35));
        border.setColorAt(1, Theme::white(0.05));
        p.setPen(QPen(QBrush(border), 1));
        p.setBrush(Qt::NoBrush);
        // The half-point inset keeps the whole stroke inside the window; the radius must match
        // setCornerRadius.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 40, 40);
    }
}

SplashWindowController::~SplashWindowController() = default;

void SplashWindowController::show(double duration, QObject *context, std::function<void()> completion)
{
    auto *window = new SplashView;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        window->move(placedInWorkArea(window->size(), screen->availableGeometry()).topLeft());
    // The window must be transparent before it is shown, or it would flash at full opacity. The
    // fade sets no start value and so begins from here.
    window->setWindowOpacity(0);
    window->show();
    window->raise();
    m_window = window;

    const auto fade = [](QWidget *w, double to) {
        auto *animation = new QPropertyAnimation(w, "windowOpacity", w);
        animation->setDuration(int(kFade * 1000));
        animation->setEndValue(to);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    };
    fade(window, 1);

    // The timers belong to the window, which this controller only watches:
    // the splash ends the same way when the controller is gone first. The
    // completion is tied to its context so it never runs after that is gone.
    QPointer<QObject> guard(context);
    // A guard made from a null context looks like one whose object has died; this flag tells them
    // apart.
    const bool bound = context != nullptr;
    QTimer::singleShot(int(std::max(0.0, duration) * 1000), window, [window, fade, guard, bound, completion] {
        fade(window, 0);
        QTimer::singleShot(int(kTail * 1000), window, [window, guard, bound, completion] {
            window->hide();
            // Deletion waits for the event loop, because this callback still runs on a timer bound
            // to the window.
            window->deleteLater();
            if ((guard || !bound) && completion)
                completion();
        });
    });
}

} // namespace mirvane
