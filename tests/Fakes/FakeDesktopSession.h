#pragma once

#include "Platform/DesktopSession.h"

#include <QList>

namespace mirvane::fakes {

// A desktop whose front application tests set by hand.
class FakeDesktopSession final : public DesktopSession {
    Q_OBJECT
public:
    using DesktopSession::DesktopSession;

    std::optional<RunningApplication> frontmostApplication() override { return m_front; }
    void activate(const RunningApplication &app) override
    {
        activations.append(app);
        if (activationBringsToFront)
            m_front = app;
    }
    std::optional<QString> ownApplicationID() const override { return QStringLiteral("mirvane"); }
    qint64 ownPid() const override { return 4242; }

    // Sets the front application and announces its activation.
    void bringToFront(const std::optional<RunningApplication> &app)
    {
        m_front = app;
        if (app)
            Q_EMIT applicationActivated(*app);
    }
    // Changes the front application without an announcement.
    void setFrontmost(const std::optional<RunningApplication> &app) { m_front = app; }

    static RunningApplication app(const QString &name, const std::optional<QString> &id, quint32 window = 0,
                                  qint64 pid = 0)
    {
        return RunningApplication{name, id, window, pid};
    }

    QList<RunningApplication> activations;
    bool activationBringsToFront = true;

private:
    std::optional<RunningApplication> m_front;
};

} // namespace mirvane::fakes
