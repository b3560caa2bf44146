#include "Services/Paste/AutoPaster.h"

#include "Platform/KeyInjector.h"

#include <QTimer>

#include <algorithm>

namespace mirvane {

AutoPaster::AutoPaster(DesktopSession &desktop, KeyInjector &keys, std::chrono::milliseconds pasteDelay,
                       QObject *parent)
    : QObject(parent), m_desktop(desktop), m_keys(keys), m_pasteDelay(pasteDelay)
{
    connect(&m_desktop, &DesktopSession::applicationActivated, this, [this](const RunningApplication &app) {
        if (!isOwn(app))
            m_lastExternalApp = app;
    });
    // The application in front at start is the target until another one is
    // activated: the first pick after start must not wait for a change.
    if (const auto front = m_desktop.frontmostApplication(); front && !isOwn(*front))
        m_lastExternalApp = *front;
}

// The program's own windows never become the paste target. Two missing ids
// count as the same application.
bool AutoPaster::isOwn(const RunningApplication &app) const
{
    if (app.pid != 0 && app.pid == m_desktop.ownPid())
        return true;
    return app.bundleID == m_desktop.ownApplicationID();
}

bool AutoPaster::paste()
{
    if (!KeySynth::isTrusted(m_keys) || !m_lastExternalApp)
        return false;
    const RunningApplication target = *m_lastExternalApp;
    m_desktop.activate(target);
    const QDeadlineTimer deadline(m_pasteDelay + activationTimeout);
    QTimer::singleShot(m_pasteDelay, this, [this, target, deadline] { postWhenInFront(target, deadline); });
    return true;
}

// The keystroke goes to whatever has the focus: post it only into the window
// that was asked for, so a clip (a secret, say) never lands in another
// application. A busy window manager can take longer than the paste delay to
// hand the focus over; until the deadline the keystroke waits for it.
void AutoPaster::postWhenInFront(const RunningApplication &target, QDeadlineTimer deadline)
{
    const auto front = m_desktop.frontmostApplication();
    const bool isTarget = front
                          && (front->window == target.window
                              || (target.pid != 0 && front->pid == target.pid && front->bundleID == target.bundleID));
    if (isTarget) {
        Q_EMIT pasteFinished(KeySynth::postCommandV(m_keys));
        return;
    }
    if (deadline.hasExpired()) {
        Q_EMIT pasteFinished(false);
        return;
    }
    QTimer::singleShot(std::min(activationPollInterval, std::chrono::milliseconds(deadline.remainingTime())), this,
                       [this, target, deadline] { postWhenInFront(target, deadline); });
}

namespace KeySynth {

bool isTrusted(const KeyInjector &keys)
{
    return keys.isAvailable();
}

bool requestTrust(const KeyInjector &keys)
{
    return keys.isAvailable();
}

bool postCommandV(KeyInjector &keys)
{
    return keys.postPaste();
}

} // namespace KeySynth

} // namespace mirvane
