#pragma once

#include "Models/ClipItem.h"
#include "Platform/KeyboardInterceptor.h"
#include "Services/Paste/SwitcherModel.h"
#include "Services/Paste/SwitcherOverlay.h"
#include "Support/OneShotTimer.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace mirvane {

// Hold Ctrl and tap V to pick one of the recent clips; releasing Ctrl pastes
// it. Every Ctrl+V opens a session, but only a session in which the user
// moved (a further V or an arrow) pastes a clip: a quick Ctrl+V is handed
// back as the user's own paste of whatever the clipboard holds, which may be
// a copy that is never recorded (a password) or not recorded yet.
class CommandSwitchController final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        KeyboardInterceptor &interceptor;
        // The clips of a session: the first activeCount clips of the history,
        // newest first.
        std::function<QList<ClipItem>()> activeClips;
        // The switcher setting, read at every key.
        std::function<bool()> replaceCommandV;
        // Pastes the chosen clip.
        std::function<void(const ClipItem &)> onCommit;
        // True, once, when the Ctrl+V being looked at is the program's own
        // synthetic paste.
        std::function<bool()> claimOwnPaste = {};
        // Replays the user's Ctrl+V as the program's own paste, after a
        // session without a move. The clipboard is left as it is.
        std::function<void()> replayPaste = {};
        // Builds the overlay the first time a session shows it.
        std::function<std::unique_ptr<SwitcherOverlay>(SwitcherModel &)> makePanel = {};
        // Timers; real QTimers when not given.
        std::unique_ptr<OneShotTimer> showTimer = {};
        std::unique_ptr<OneShotTimer> sessionTimer = {};
    };

    // The overlay shows this long after a session opens (at once on the next V).
    static constexpr double showDelay = 0.18;
    // A session that sees no key for this long ends without pasting, in case
    // the release of Ctrl never reached us.
    static constexpr double sessionTimeout = 30;

    explicit CommandSwitchController(Dependencies dependencies, QObject *parent = nullptr);
    ~CommandSwitchController() override;

    SwitcherModel &model() { return m_model; }
    bool isSessionActive() const { return m_sessionActive; }
    bool isPanelShown() const { return m_panelShown; }

    // Starts watching the keyboard; true when it runs or already ran.
    bool start();
    bool isRunning() const { return m_interceptor.isRunning(); }
    // Takes Ctrl+V over or gives it back after the switcher setting changed;
    // turning it off ends an open session without pasting.
    void settingChanged();

    // The decision for one key event: true swallows it.
    bool handle(const InterceptedKey &key);

private:
    static bool isPlainCommand(quint64 flags);
    bool begin();
    bool handleKeyDuringSession(quint32 keyCode, quint64 flags);
    void commit();
    void replayWhenVIsUp();
    void endSession();
    void showPanel();

    KeyboardInterceptor &m_interceptor;
    std::function<QList<ClipItem>()> m_activeClips;
    std::function<bool()> m_replaceCommandV;
    std::function<void(const ClipItem &)> m_onCommit;
    std::function<bool()> m_claimOwnPaste;
    std::function<void()> m_replayPaste;
    std::function<std::unique_ptr<SwitcherOverlay>(SwitcherModel &)> m_makePanel;
    std::unique_ptr<OneShotTimer> m_showTimer;
    std::unique_ptr<OneShotTimer> m_sessionTimer;

    SwitcherModel m_model;
    std::unique_ptr<SwitcherOverlay> m_panel;
    bool m_sessionActive = false;
    bool m_swallowingVKeyUp = false;
    // The user moved the selection during the open session.
    bool m_moved = false;
    // A session ended without a move; its Ctrl+V is replayed once the V key
    // it held is up.
    bool m_replayPending = false;
    bool m_panelShown = false;
};

} // namespace mirvane
