#pragma once

#include "Platform/X11/XcbConnection.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <cstring>

#include <chrono>
#include <memory>

namespace mirvane::testsupport {

// A light window manager (openbox) on the test X server for as long as this
// object lives, for tests that need what only a window manager does: setting
// _NET_ACTIVE_WINDOW, activating windows on request, managing focus. One that
// already runs is left alone and used.
class WindowManager {
public:
    WindowManager() : m_conn(x11::XcbConnection::open()) {}
    ~WindowManager() { stop(); }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // Starts openbox unless a window manager runs; true once one runs.
    bool start()
    {
        if (!m_conn)
            return false;
        if (isRunning())
            return true;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(5000))
            return false;
        QDeadlineTimer deadline(10000);
        while (!isRunning() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            QTest::qWait(20);
        return isRunning();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Stops the window manager it started for a while, as a busy one is:
    // requests wait on the X server until it runs again. False when the one
    // running is not this object's.
    bool suspendFor(std::chrono::milliseconds pause)
    {
        const qint64 pid = m_process.processId();
        if (m_process.state() != QProcess::Running || pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0)
            return false;
        QTimer::singleShot(pause, [pid] { ::kill(pid_t(pid), SIGCONT); });
        return true;
    }

    // A window manager that follows the EWMH runs: the root names a check
    // window, and that window names itself.
    bool isRunning()
    {
        const QString check = QStringLiteral("_NET_SUPPORTING_WM_CHECK");
        const auto onRoot = windowProperty(m_conn->root(), check);
        return onRoot && windowProperty(*onRoot, check) == onRoot;
    }

    // The window the window manager says is active.
    std::optional<xcb_window_t> activeWindow()
    {
        return windowProperty(m_conn->root(), QStringLiteral("_NET_ACTIVE_WINDOW"));
    }

private:
    std::optional<xcb_window_t> windowProperty(xcb_window_t window, const QString &name)
    {
        const auto value = m_conn->property(window, m_conn->atom(name));
        if (!value || value->format != 32 || value->bytes.size() < 4)
            return std::nullopt;
        xcb_window_t id = 0;
        std::memcpy(&id, value->bytes.constData(), sizeof id);
        return id ? std::optional(id) : std::nullopt;
    }

    std::unique_ptr<x11::XcbConnection> m_conn;
    QProcess m_process;
};

} // namespace mirvane::testsupport
