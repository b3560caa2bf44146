#pragma once

#include "Platform/KeyboardInterceptor.h"
#include "Platform/X11/X11Keyboard.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace mirvane {

// The paste key taken over with synchronous passive grabs on the root window.
//
// The grabs live on an X connection of their own, read by a thread of their
// own: while a grabbed key waits for our answer the whole keyboard is frozen,
// so the answer never depends on the main thread being free. The thread asks
// the main thread and waits at most answerDeadline; without an answer by then
// the key is replayed to the focused window as if nothing had grabbed it.
// Modifier changes (the release of Ctrl) come from XKB state notifications on
// the same connection, so they arrive in order with the keys.
class X11KeyboardInterceptor final : public QObject, public KeyboardInterceptor {
    Q_OBJECT
public:
    explicit X11KeyboardInterceptor(std::chrono::milliseconds answerDeadline = std::chrono::milliseconds(200),
                                    QObject *parent = nullptr);
    ~X11KeyboardInterceptor() override;

    bool start(Handler handler) override;
    bool isRunning() const override { return m_connection != nullptr; }
    void setTakeOver(bool on) override;
    void setSessionKeys(bool on) override;

    // How many keys were let through because no answer came in time.
    int unansweredKeys() const { return m_unanswered; }

private:
    struct Grab {
        xcb_keycode_t keycode;
        uint16_t modifiers;
    };

    void run();
    void handleEvent(xcb_generic_event_t *event);
    void answerKeyPress(const xcb_key_press_event_t *press);
    void post(const InterceptedKey &key);
    bool ask(const InterceptedKey &key);
    InterceptedKey keyFrom(uint8_t type, xcb_keycode_t keycode, uint16_t state) const;
    quint64 flagsFrom(uint16_t state) const;
    void setGrabs(std::vector<Grab> &held, const std::vector<Grab> &wanted, bool on);

    const std::chrono::milliseconds m_answerDeadline;
    Handler m_handler;

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    uint8_t m_xkbEventBase = 0;
    x11::ModifierMasks m_masks;
    std::map<xcb_keycode_t, quint32> m_keyCodes;
    std::vector<Grab> m_takeOverKeys;
    std::vector<Grab> m_sessionKeys;
    std::vector<Grab> m_heldTakeOver;
    std::vector<Grab> m_heldSession;

    std::thread m_thread;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_unanswered{0};
    quint64 m_lastModifierFlags = 0; // reading thread only
};

} // namespace mirvane
