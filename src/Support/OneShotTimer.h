#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QTimer;

namespace mirvane {

// A restartable one-shot timer. Services that wait (debounces, retries) take
// one so tests can fire it by hand instead of sleeping.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Calls `onTimeout` once after the delay, replacing any pending start.
    virtual void start(double seconds) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    std::function<void()> onTimeout;
};

// The real timer: a single-shot QTimer on the thread that creates it.
class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer();
    ~QtOneShotTimer() override;
    void start(double seconds) override;
    void stop() override;
    bool isActive() const override;

private:
    std::unique_ptr<QTimer> m_timer;
};

} // namespace mirvane
