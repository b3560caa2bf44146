#pragma once

#include "Platform/DesktopSession.h"
#include "Platform/X11/DesktopEntries.h"

#include <memory>

class QSocketNotifier;

namespace mirvane::x11 {

class XcbConnection;

// The active window and its application on X11. Activation notices come from
// _NET_ACTIVE_WINDOW changes on the root window (set by the window manager).
// Without a window manager that supports it, the window with the input focus
// is the active one and activating a window gives it the focus directly.
class X11DesktopSession final : public DesktopSession {
    Q_OBJECT
public:
    explicit X11DesktopSession(QObject *parent = nullptr);
    X11DesktopSession(DesktopEntries entries, QObject *parent);
    ~X11DesktopSession() override;

    std::optional<RunningApplication> frontmostApplication() override;
    void activate(const RunningApplication &app) override;
    // From _NET_CLIENT_LIST on the root window.
    QList<RunningApplication> runningApplications() override;
    std::optional<QString> applicationIcon(const QString &applicationID) const override;
    std::optional<QString> ownApplicationID() const override;
    qint64 ownPid() const override;

    // The application of a top-level window (or of any window inside one).
    std::optional<RunningApplication> applicationOfWindow(quint32 window);

private:
    void processEvents();
    void drainLater();
    bool windowManagerHandlesActivation();
    std::optional<quint32> activeWindow();
    std::optional<quint32> clientWindow(quint32 window);

    std::unique_ptr<XcbConnection> m_conn;
    DesktopEntries m_entries;
    QSocketNotifier *m_notifier = nullptr;
    quint32 m_lastActive = 0;
};

} // namespace mirvane::x11
