#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QScreen;

namespace mirvane {

class CaptureOverlay;

// An interactive capture of a screen region: every screen is frozen first
// (one grab per screen), then a full-screen selection overlay on each lets
// the user drag a region. Return takes it, Escape cancels. The region is cut
// from the frozen picture in device pixels, so nothing that moves on screen
// meanwhile ends up in it, and nothing goes through a file.
class ScreenCapture : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(const QImage &)>;

    // Calls done with the captured region, or never when the user cancels.
    // settleMs gives windows that were just hidden time to leave the screen.
    explicit ScreenCapture(Done done, QObject *parent = nullptr);
    ~ScreenCapture() override;

    void start(int settleMs = 200);
    void cancel();
    // Takes the current selection; false when there is none.
    bool accept();

    bool isActive() const { return !m_overlays.isEmpty(); }
    const QList<CaptureOverlay *> &overlays() const { return m_overlays; }

    // The region of a frozen screen, logical coordinates of that screen,
    // cut in device pixels.
    static QImage crop(const QPixmap &frozen, const QRect &logical);

Q_SIGNALS:
    // Emitted once the session is over, taken or cancelled.
    void finished();

private:
    friend class CaptureOverlay;
    void freezeAndShow();
    void selectionStarted(CaptureOverlay *overlay);
    void moveGrabTo(CaptureOverlay *overlay);
    void close();

    Done m_done;
    QList<CaptureOverlay *> m_overlays;
    QPointer<CaptureOverlay> m_grabbing;
};

// The frozen picture of one screen with the selection drawn on it.
class CaptureOverlay : public QWidget {
    Q_OBJECT

public:
    CaptureOverlay(ScreenCapture &session, QScreen *screen, const QPixmap &frozen);

    const QPixmap &frozen() const { return m_frozen; }
    const QRect &selection() const { return m_selection; }
    void clearSelection();
    // Takes the keyboard and the pointer, trying again until the window is mapped.
    void grabInput();
    void releaseInput();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateSelection(const QRect &next);
    void tryGrab();

    ScreenCapture &m_session;
    QPixmap m_frozen;
    QRect m_selection;
    std::optional<QPoint> m_anchor;
    int m_grabTriesLeft = 0;
};

} // namespace mirvane
