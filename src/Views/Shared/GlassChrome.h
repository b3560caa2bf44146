#pragma once


// Window chrome shared by every window: the glass background (with its
// optional drifting aurora), the card look of clips, snippets and devices,
// and capsule buttons.
//
// Qt cannot blur what lies behind a window. With a compositing manager
// (_NET_WM_CM_S<screen> has an owner) a GlassWindow is frameless and
// translucent and paints a dark fill over the desktop; without one it paints
// the same layers opaque, with square corners, so white text stays readable.

#include "Support/Timestamp.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;
class QTimer;

namespace mirvane {

// Whether a compositing manager runs on the default screen, and when that changes.
class Compositor final : public QObject {
    Q_OBJECT
public:
    static Compositor &instance();
    ~Compositor() override;
    bool isActive() const;
    // Tests force an answer (nullopt: ask the X server again).
    void setOverride(std::optional<bool> active);

Q_SIGNALS:
    void activeChanged(bool active);

private:
    Compositor();
    void recheck();
    class Watcher;
    Watcher *m_watcher = nullptr;
    bool m_active = false;
    std::optional<bool> m_override;
};

struct GlassStyle {
    bool composited = true; // translucent fill and rounded corners, else opaque and square
    qreal cornerRadius = 16; // used only when composited
    bool animated = false; // the aurora instead of the static violet glow
    Timestamp time = 0; // the aurora's clock, seconds since 2001-01-01
};

// The window background: the dark base, the violet-to-night gradient
// (#140D38 at 0.74 to #05070F at 0.88), and either the static violet glow from
// the top-left corner or the three aurora blobs at `time`.
void paintGlassBackground(QPainter &painter, const QRectF &rect, const GlassStyle &style);

// One aurora blob: centre and diameter within a w × h area at time t.
struct AuroraBlob {
    QColor color; // with the blob's opacity
    QPointF centre;
    qreal diameter = 0;
};
QList<AuroraBlob> auroraBlobs(qreal w, qreal h, Timestamp t);

// A frameless top-level window drawn with the glass background. Content
// widgets go on top as children (with transparent backgrounds). The aurora
// redraws at most 24 times a second, only while the window is shown and
// reduce-motion is off.
class GlassWindow : public QWidget {
    Q_OBJECT
public:
    explicit GlassWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    // A glass window in a frame of the window manager's (title bar, close
    // button) instead of its own rounded shape: painted opaque with square
    // corners, since the frame surrounds it. Set before the first show.
    void setTitled(bool titled);
    bool isTitled() const { return m_titled; }

    void setAnimated(bool animated);
    bool isAnimated() const { return m_animated; }
    void setReduceMotion(bool reduce);
    void setCornerRadius(qreal radius);
    // Whether the aurora timer runs now.
    bool isAuroraRunning() const;
    bool isComposited() const { return m_composited; }
    // The aurora's clock; the wall clock unless a test sets one.
    void setClock(const Clock *clock) { m_clock = clock; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyCompositing(bool composited);
    void updateTimer();

    QTimer *m_timer;
    const Clock *m_clock = &SystemClock::instance();
    // The background as last painted, for the repaints of the widgets on
    // top between two frames of the aurora (a typed character, a scroll):
    // they copy it instead of filling the gradients again.
    QImage m_frame;
    bool m_frameValid = false;
    // The base and night layers alone, the start of every frame.
    QImage m_base;
    bool m_baseValid = false;
    bool m_animated = false;
    bool m_reduceMotion = false;
    bool m_composited = false;
    bool m_titled = false;
    qreal m_cornerRadius = 16;
};

// A translucent fill, or an image copied in, over a tall area, a band of
// rows at a time. The raster engine hands any blend of more than about a
// hundred rows to its thread pool and waits for it; for a plain fill or
// copy the hand-off to other threads costs more than the work, and the
// main thread stalls while they are busy elsewhere.
void fillInBands(QPainter &painter, const QRect &rect, const QBrush &brush);
// Draws the part `source` (in the image's pixels) of the image into `target`,
// at the image's own scale (source is target times its pixel ratio).
void drawImageInBands(QPainter &painter, const QRect &target, const QImage &image, const QRectF &source);

// Where a window of that outer size opens in a screen's work area: centred,
// and moved (never past the top-left corner) so that as much as fits lies
// inside the area.
QRect placedInWorkArea(QSize frameSize, const QRect &workArea);

// Shows a window the user asked for. A window not yet visible opens on the
// screen under the pointer, centred in its work area (title bar included);
// then it is raised and activated.
void presentWindow(QWidget *window);

// Escape closes the window when nothing inside it takes the key first (a
// field, a prompt's own Cancel button).
void closeOnEscape(QWidget *window);

// How a card looks in a state; the spring between states mixes two looks.
struct CardLook {
    double fillTop = 0.08; // white opacity at the top-left of the fill
    double accentBorder = 0; // opacity of the 2-point accent border
    double shadowOpacity = 0; // of the shadow in the tint
    double scale = 1;

    bool operator==(const CardLook &) const = default;
    static CardLook of(bool selected, bool hovering);
    static CardLook mix(const CardLook &from, const CardLook &to, double t);
};

// The card: gradient fill, hairline border through white and the tint, the
// accent border when selected, the tinted shadow, and the hover scale about
// the centre. Paint the content after it, inside the same rect.
void paintGlassCard(
    QPainter &painter, const QRectF &rect, const QColor &tint, qreal cornerRadius, const CardLook &look);

// A soft shadow of a rounded rect: blurred with the given radius, in colour,
// drawn under rect moved by offset. Blurred masks are cached by size.
void paintSoftShadow(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal blurRadius,
    const QColor &color, QPointF offset);

// A capsule button with a title and an optional symbol: prominent (accent
// fill, white text, stretches to the width offered), destructive (pale red
// text) or plain. Prominent wins when both are set.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PillButton(const QString &title, const QString &symbol = {}, QWidget *parent = nullptr);

    void setProminent(bool prominent);
    void setDestructive(bool destructive);
    bool isProminent() const { return m_prominent; }
    bool isDestructive() const { return m_destructive; }
    void setSymbol(const QString &symbol);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    bool m_prominent = false;
    bool m_destructive = false;
};

// Paints `paint`'s drawing of a size × size area (at the painter's origin)
// from a pixmap kept under `key` with that size and pixel ratio: for still
// chrome repainted with everything around it (boxes, buttons), whose
// antialiased shapes cost far more to fill than to copy. `margin`: how far
// the drawing may reach outside the area (a shadow). The same pixels as
// painting directly (source-over composes the same either way).
void paintThroughCache(QPainter &painter, const QString &key, QSize size, qreal pixelRatio, int margin,
    const std::function<void(QPainter &, const QRectF &)> &paint);

enum class PillVariant { plain, prominent, destructive };
PillVariant pillVariant(bool prominent, bool destructive);
// Paints the whole capsule (shadow, fill, border, symbol, title) into rect.
void paintPill(QPainter &painter, const QRectF &rect, PillVariant variant, const QString &title,
    const QString &symbol, bool pressed);

} // namespace mirvane
