#pragma once

#include "Views/Shared/GlassChrome.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>

class QTimer;

namespace mirvane {

// The launch splash: the glass background with its aurora, a pulsing glow,
// a turning ring, the icon and the name. It animates from when it is shown.
class SplashView final : public GlassWindow {
    Q_OBJECT
public:
    explicit SplashView(QWidget *parent = nullptr);
    // Seconds since the view was first shown.
    double elapsed() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_frames;
    QElapsedTimer m_clock;
};

// Shows the splash for a while, then hands over. Each show builds a new window,
// released when the splash ends.
class SplashWindowController {
public:
    SplashWindowController() = default;
    ~SplashWindowController();

    // Returns at once. The window fades in, stays `duration` seconds from
    // now, fades out, and 0.4 s later is hidden and released; then the
    // completion runs, on the main thread, also when this controller is gone
    // by then. The completion is dropped only when `context` is gone.
    void show(double duration, QObject *context, std::function<void()> completion);
    SplashView *window() const { return m_window; }

private:
    QPointer<SplashView> m_window;
};

} // namespace mirvane
