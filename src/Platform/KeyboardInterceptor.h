#pragma once

#include <QtGlobal>

#include <functional>

namespace mirvane {

// One keyboard event as the hold-to-switch paste sees it: a virtual key code
// and event flags as in KeyShortcut, whatever the platform.
struct InterceptedKey {
    enum class Type { keyDown, keyUp, flagsChanged };

    // Virtual key codes the switcher acts on.
    static constexpr quint32 vKey = 9;
    static constexpr quint32 escapeKey = 53;
    static constexpr quint32 leftArrowKey = 123;
    static constexpr quint32 rightArrowKey = 124;
    // Any other key.
    static constexpr quint32 otherKey = 0xffff;

    // Event flags. Command is Ctrl on Linux, Control is Super, Option is Alt.
    static constexpr quint64 commandFlag = 0x100000;
    static constexpr quint64 shiftFlag = 0x20000;
    static constexpr quint64 controlFlag = 0x40000;
    static constexpr quint64 optionFlag = 0x80000;

    Type type = Type::keyDown;
    quint32 keyCode = otherKey;
    quint64 flags = 0;
};

// Takes the paste key (Ctrl+V) over system-wide: every Ctrl+V, and while a
// session runs also Ctrl+Shift+V, Ctrl+Esc and Ctrl+Left/Right, is handed to
// the handler on the main thread, which answers true to swallow the key or
// false to let it reach the focused application. Modifier changes are
// reported as flagsChanged; the answer to those and to key-ups is ignored.
//
// The keyboard waits for each answer, so an implementation must never wait
// for the main thread without a bound: an answer that does not come in time
// lets the key through, and the handler is then not called for it.
class KeyboardInterceptor {
public:
    using Handler = std::function<bool(const InterceptedKey &)>;

    virtual ~KeyboardInterceptor() = default;

    // Starts watching the keyboard. False when the desktop does not allow it.
    virtual bool start(Handler handler) = 0;
    virtual bool isRunning() const = 0;
    // Takes Ctrl+V over (true) or gives it back (false).
    virtual void setTakeOver(bool on) = 0;
    // Takes the keys of an open session over (true) or gives them back.
    virtual void setSessionKeys(bool on) = 0;
};

} // namespace mirvane
