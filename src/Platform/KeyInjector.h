#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace mirvane {

// The fixed value that tags the program's own synthetic paste. X11 key events
// carry no user data, so the injector keeps the tag itself: every posted paste
// leaves one claim that the hold-to-switch interceptor takes when it sees the
// Ctrl+V come back.
inline constexpr quint32 syntheticPasteMarker = 0x4D56504B; // "MVPK"

// Posts synthetic key events to the focused window. Main thread only.
class KeyInjector {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    explicit KeyInjector(Now now = {});
    virtual ~KeyInjector() = default;

    // Whether synthetic key events can be posted at all (XTest present).
    virtual bool isAvailable() const = 0;

    // Posts the paste keystroke (Ctrl+V down and up) to the focused window.
    // Gives false when nothing could be posted.
    bool postPaste();

    // True, once, for the Ctrl+V of a paste this injector posted within the
    // last second: the interceptor passes that keystroke through untouched.
    bool claimSyntheticPaste();

    // How long an unclaimed synthetic paste stays recognisable.
    static constexpr std::chrono::milliseconds claimWindow{1000};

protected:
    virtual bool sendPasteKeys() = 0;

private:
    Now m_now;
    int m_pending = 0;
    std::chrono::steady_clock::time_point m_lastPosted{};
};

} // namespace mirvane
