#pragma once

#include "Platform/DesktopSession.h"

#include <QDeadlineTimer>
#include <QObject>

#include <chrono>
#include <optional>

namespace mirvane {

class KeyInjector;

// Remembers the last application other than this program that became
// active, and pastes into it: activates it, then posts Ctrl+V a moment later
// once that application's window is the active one. When the window manager
// has not brought it to the front within the activation timeout, the
// keystroke is withheld.
class AutoPaster : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultPasteDelay{150};
    // How much longer than the paste delay the keystroke waits for the
    // target to come to the front, and how often it looks.
    static constexpr std::chrono::milliseconds activationTimeout{2000};
    static constexpr std::chrono::milliseconds activationPollInterval{50};

    AutoPaster(DesktopSession &desktop, KeyInjector &keys, std::chrono::milliseconds pasteDelay = defaultPasteDelay,
               QObject *parent = nullptr);

    const std::optional<RunningApplication> &lastExternalApp() const { return m_lastExternalApp; }

    // With synthetic keys available and a remembered application: activates
    // it and schedules the paste keystroke; gives true when scheduled.
    bool paste();

Q_SIGNALS:
    // The scheduled keystroke was posted (true), or withheld because the
    // target never came to the front, or it could not be posted (false).
    void pasteFinished(bool posted);

private:
    bool isOwn(const RunningApplication &app) const;
    void postWhenInFront(const RunningApplication &target, QDeadlineTimer deadline);

    DesktopSession &m_desktop;
    KeyInjector &m_keys;
    std::chrono::milliseconds m_pasteDelay;
    std::optional<RunningApplication> m_lastExternalApp;
};

// The synthetic paste keystroke (Ctrl+V, the paste key every Linux
// application takes as the macOS ⌘V).
namespace KeySynth {
// Whether synthetic key events can be posted (XTest present). X11 has no
// permission to ask for; requestTrust() only reports it.
bool isTrusted(const KeyInjector &keys);
bool requestTrust(const KeyInjector &keys);
bool postCommandV(KeyInjector &keys);
} // namespace KeySynth

} // namespace mirvane
