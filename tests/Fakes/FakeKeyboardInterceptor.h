#pragma once

#include "Platform/KeyboardInterceptor.h"

namespace mirvane::fakes {

// Hands keys to the handler when the test says so and remembers which grabs
// the caller asked for.
class FakeKeyboardInterceptor final : public KeyboardInterceptor {
public:
    bool allowed = true;
    bool takeOver = false;
    bool sessionKeys = false;

    bool start(Handler handler) override
    {
        if (!allowed)
            return false;
        m_handler = std::move(handler);
        return true;
    }
    bool isRunning() const override { return bool(m_handler); }
    void setTakeOver(bool on) override { takeOver = on; }
    void setSessionKeys(bool on) override { sessionKeys = on; }

    // The handler's answer: true when the key was swallowed.
    bool send(InterceptedKey::Type type, quint32 keyCode, quint64 flags)
    {
        return m_handler && m_handler(InterceptedKey{type, keyCode, flags});
    }
    bool keyDown(quint32 keyCode, quint64 flags) { return send(InterceptedKey::Type::keyDown, keyCode, flags); }
    bool keyUp(quint32 keyCode, quint64 flags) { return send(InterceptedKey::Type::keyUp, keyCode, flags); }
    bool flags(quint64 flags) { return send(InterceptedKey::Type::flagsChanged, InterceptedKey::otherKey, flags); }

private:
    Handler m_handler;
};

} // namespace mirvane::fakes
