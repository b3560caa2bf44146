#pragma once

#include "Support/OneShotTimer.h"
#include "Support/Timestamp.h"

#include <optional>

namespace mirvane::testsupport {

// A one-shot timer on a ManualClock: it fires only when the test asks and
// the clock has reached its due time.
class ManualOneShotTimer final : public OneShotTimer {
public:
    explicit ManualOneShotTimer(const ManualClock &clock) : m_clock(clock) {}

    void start(double seconds) override { m_due = m_clock.now() + seconds; }
    void stop() override { m_due.reset(); }
    bool isActive() const override { return m_due.has_value(); }

    std::optional<Timestamp> due() const { return m_due; }
    int fireCount() const { return m_fireCount; }

    // Runs the timeout when the clock has reached the due time.
    bool fireIfDue()
    {
        if (!m_due || m_clock.now() < *m_due - 1e-9)
            return false;
        m_due.reset();
        ++m_fireCount;
        if (onTimeout)
            onTimeout();
        return true;
    }

private:
    const ManualClock &m_clock;
    std::optional<Timestamp> m_due;
    int m_fireCount = 0;
};

} // namespace mirvane::testsupport
