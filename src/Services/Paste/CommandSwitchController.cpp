/*
 * Turns key events into a clip-picking session: handle() opens one through begin() on Ctrl+V,
 * passes later key presses to the model, and closes it through commit() or endSession(). The show
 * and session timers work on the same state, so a timeout can open the panel or end the session
 * between two keys. A session without a move gives the user's paste back through
 * replayWhenVIsUp(), which waits for the V release that handle() swallows. The interceptor
 * delivers keys once start() has registered handle() with it.
 */
#include "Services/Paste/CommandSwitchController.h"

namespace mirvane {

namespace {

using Key = InterceptedKey;

std::unique_ptr<OneShotTimer> orQtTimer(std::unique_ptr<OneShotTimer> timer)
{
    return timer ? std::move(timer) : std::make_unique<QtOneShotTimer>();
}

} // namespace

CommandSwitchController::CommandSwitchController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_interceptor(dependencies.interceptor)
    , m_activeClips(std::move(dependencies.activeClips))
    , m_replaceCommandV(std::move(dependencies.replaceCommandV))
    , m_onCommit(std::move(dependencies.onCommit))
    , m_claimOwnPaste(std::move(dependencies.claimOwnPaste))
    , m_replayPaste(std::move(dependencies.replayPaste))
    , m_makePanel(std::move(dependencies.makePanel))
    , m_showTimer(orQtTimer(std::move(dependencies.showTimer)))
    , m_sessionTimer(orQtTimer(std::move(dependencies.sessionTimer)))
{
    m_showTimer->onTimeout = [this] { showPanel(); };
    m_sessionTimer->onTimeout = [this] { endSession(); };
}

CommandSwitchController::~CommandSwitchController()
{
    // The timers are declared before the model and the panel, so they are destroyed after them;
    // without their callbacks they can't reach members that are already gone.
    m_showTimer->onTimeout = nullptr;
    m_sessionTimer->onTimeout = nullptr;
}

bool CommandSwitchController::start()
{
    if (m_interceptor.isRunning())
        return true;
    if (!m_interceptor.start([this](const InterceptedKey &key) { return handle(key); }))
        return false;
    m_interceptor.setTakeOver(m_replaceCommandV());
    return true;
}

void CommandSwitchController::settingChanged()
{
    const bool on = m_replaceCommandV();
    // An open session ends before the keys are given back, so its panel and session keys don't
    // outlive the setting.
    if (!on)
        endSession();
    if (m_interceptor.isRunning())
        m_interceptor.setTakeOver(on);
}

bool CommandSwitchController::isPlainCommand(quint64 flags)
{
    // Other flag bits are ignored. Ctrl+Shift+V fails here and opens nothing, yet inside a session
    // the same keys step backwards.
    return (flags & Key::commandFlag) && !(flags & (Key::shiftFlag | Key::controlFlag | Key::optionFlag));
}

bool CommandSwitchController::handle(const InterceptedKey &key)
{
    // The program's own paste must reach the application.
    if (key.type == Key::Type::keyDown && key.keyCode == Key::vKey && (key.flags & Key::commandFlag)
        && !m_sessionActive && m_claimOwnPaste && m_claimOwnPaste())
        return false;

    if (!m_replaceCommandV()) {
        endSession();
        return false;
    }

    // Any key seen without Ctrl means Ctrl is up: if its release slipped
    // past us, this is where the session learns of it.
    if (m_sessionActive && key.type != Key::Type::flagsChanged && !(key.flags & Key::commandFlag))
        commit();

    switch (key.type) {
    case Key::Type::keyDown:
        if (m_sessionActive)
            return handleKeyDuringSession(key.keyCode, key.flags);
        if (key.keyCode == Key::vKey && isPlainCommand(key.flags)) {
            if (!begin())
                return false;
            // Set only after begin() succeeded, so a V press that went to the application gets its
            // release too. The flag outlives the session, because Ctrl may come up before V.
            m_swallowingVKeyUp = true;
            return true;
        }
        return false;
    case Key::Type::keyUp:
        if (key.keyCode == Key::vKey && m_swallowingVKeyUp) {
            m_swallowingVKeyUp = false;
            replayWhenVIsUp();
            return true;
        }
        return false;
    case Key::Type::flagsChanged:
        if (m_sessionActive && !(key.flags & Key::commandFlag))
            commit();
        return false;
    }
    return false;
}

bool CommandSwitchController::handleKeyDuringSession(quint32 keyCode, quint64 flags)
{
    switch (keyCode) {
    case Key::vKey:
        m_moved = true;
        m_model.move((flags & Key::shiftFlag) ? -1 : 1);
        // A second V before the delay has run out shows the panel at once; the arrows leave the
        // timer running.
        if (m_showTimer->isActive()) {
            m_showTimer->stop();
            showPanel();
        }
        break;
    case Key::escapeKey:
        endSession();
        return true;
    case Key::leftArrowKey:
        m_moved = true;
        m_model.move(-1);
        break;
    case Key::rightArrowKey:
        m_moved = true;
        m_model.move(1);
        break;
    default:
        return false;
    }
    // Only keys handled here extend the session; Escape has returned already, and unknown keys
    // pass through without restarting the timer.
    m_sessionTimer->start(sessionTimeout);
    return true;
}

bool CommandSwitchController::begin()
{
    QList<ClipItem> clips = m_activeClips ? m_activeClips() : QList<ClipItem>{};
    if (clips.isEmpty())
        return false;
    m_sessionActive = true;
    m_moved = false;
    // Drops a replay still waiting for V to come up, which would otherwise fire in the middle of
    // this session.
    m_replayPending = false;
    m_model.open(std::move(clips));
    m_interceptor.setSessionKeys(true);
    // The window itself is built when it is first shown, so the answer to
    // the key that opened the session never waits for it.
    m_showTimer->start(showDelay);
    m_sessionTimer->start(sessionTimeout);
    return true;
}

void CommandSwitchController::showPanel()
{
    if (!m_sessionActive)
        return;
    if (!m_panel && m_makePanel)
        m_panel = m_makePanel(m_model);
    if (m_panel) {
        m_panel->showCentered();
        m_panelShown = true;
    }
}

void CommandSwitchController::commit()
{
    if (!m_sessionActive)
        return;
    // m_moved records that a move was made, not where it ended: V followed by Shift+V still pastes
    // the selected clip.
    if (!m_moved) {
        endSession();
        m_replayPending = true;
        replayWhenVIsUp();
        return;
    }
    // Read before endSession() closes the model; the callback then runs with no session open.
    const std::optional<ClipItem> item = m_model.selectedItem();
    endSession();
    if (item && m_onCommit)
        m_onCommit(*item);
}

// While the V that opened the session is still held, its passive grab is
// active and would take the replayed keys too; they go out after its release.
void CommandSwitchController::replayWhenVIsUp()
{
    if (!m_replayPending || m_swallowingVKeyUp)
        return;
    // Cleared before the callback, so one session replays at most once.
    m_replayPending = false;
    if (m_replayPaste)
        m_replayPaste();
}

// Ends the session without pasting and does nothing when none is open, so timers, Escape and
// setting changes can all call it. The panel is hidden but kept for the next session.
void CommandSwitchController::endSession()
{
    if (!m_sessionActive)
        return;
    m_sessionActive = false;
    m_showTimer->stop();
    m_sessionTimer->stop();
    m_model.close();
    if (m_panel)
        m_panel->hide();
    m_panelShown = false;
    m_interceptor.setSessionKeys(false);
}

} // namespace mirvane
