/*
 * Runs the timer interface on a single-shot QTimer; its timeout calls whatever onTimeout holds at
 * that moment, if anything.
 */
#include "Support/OneShotTimer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace mirvane {

QtOneShotTimer::QtOneShotTimer()
    : m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] {
        if (onTimeout)
            onTimeout();
    });
}

QtOneShotTimer::~QtOneShotTimer() = default;

void QtOneShotTimer::start(double seconds)
{
    // Rounded up so as not to cut the delay short: 0.0015 s becomes 2 ms. Negative delays count as
    // zero, and the one-day cap keeps the value within an int.
    const double ms = std::ceil(std::max(0.0, seconds) * 1000.0);
    m_timer->start(static_cast<int>(std::min(ms, 24.0 * 3600 * 1000)));
}

void QtOneShotTimer::stop()
{
    m_timer->stop();
}

bool QtOneShotTimer::isActive() const
{
    return m_timer->isActive();
}

} // namespace mirvane
