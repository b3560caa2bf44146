/*
 * Grabs paste and session keys on a private X connection and lets a handler decide, press by
 * press, whether the key is swallowed or passed on. A reading thread waits for X events; presses
 * go to the object's own thread as questions with a deadline, while releases and modifier changes
 * are posted without waiting. start fills the key tables and masks before it launches that thread,
 * which reads them afterwards. Grabs are switched on and off separately, and do nothing until
 * start has succeeded.
 */
#include "Platform/X11/X11KeyboardInterceptor.h"

#include "Platform/X11/X11PermissionProbe.h"

#include <QMetaObject>
#include <QProcessEnvironment>

// xkb.h names a field "explicit", a keyword in C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <condition_variable>
#include <cstdlib>
#include <memory>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace mirvane {

namespace {

constexpr quint64 kModifierFlags = InterceptedKey::commandFlag | InterceptedKey::shiftFlag
    | InterceptedKey::controlFlag | InterceptedKey::optionFlag;

// One question to the main thread. Whoever comes first wins: the main thread
// claims it and then always answers, or the reading thread gives up on it and
// the main thread then leaves it alone.
struct Question {
    enum class State { waiting, claimed, answered, abandoned };
    std::mutex mutex;
    std::condition_variable answered;
    State state = State::waiting;
    bool swallow = false;
};

} // namespace

X11KeyboardInterceptor::X11KeyboardInterceptor(std::chrono::milliseconds answerDeadline, QObject *parent)
    : QObject(parent)
    , m_answerDeadline(answerDeadline)
{
}

X11KeyboardInterceptor::~X11KeyboardInterceptor()
{
    if (m_thread.joinable()) {
        // The flag is set before the wake-up, so the thread sees it when poll returns. A press
        // still waiting in ask delays the join until its deadline at most, because this thread is
        // blocked here and cannot claim the question.
        m_stopping = true;
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    // Closing the connection releases every grab and thaws the keyboard.
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11KeyboardInterceptor::start(Handler handler)
{
    // A second call keeps the running thread and the first handler.
    if (m_connection)
        return true;
    if (X11PermissionProbe::isWaylandSession(QProcessEnvironment::systemEnvironment()))
        return false;
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    // xcb owns this reply and it must not be freed, unlike the use-extension reply below.
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    std::unique_ptr<xcb_xkb_use_extension_reply_t, decltype(&std::free)> use(
        xkb && xkb->present
            ? xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0), nullptr)
            : nullptr,
        &std::free);
    if (!use || !use->supported) {
        xcb_disconnect(connection);
        return false;
    }
    m_xkbEventBase = xkb->first_event;
    // State notices report modifier changes whether or not a key is grabbed, so letting go of Ctrl
    // is noticed without grabbing Ctrl itself.
    xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0,
                          XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, nullptr);

    m_root = x11::rootWindow(connection, screen);
    const x11::KeyboardMapping mapping(connection);
    m_masks = mapping.modifierMasks();
    const uint16_t ctrl = XCB_MOD_MASK_CONTROL;
    const uint16_t ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    for (quint32 key : {InterceptedKey::vKey, InterceptedKey::escapeKey, InterceptedKey::leftArrowKey,
                        InterceptedKey::rightArrowKey}) {
        // By symbol: the paste key is wherever the layout puts "v".
        for (xcb_keycode_t keycode : mapping.keycodesForSymbolOf(key)) {
            // Remembers which stored key each keycode stands for, so keyFrom can translate events
            // back. Ctrl+V belongs to the take-over set; Ctrl+Shift+V and Ctrl with Escape or an
            // arrow belong to the session set. Shift needs its own entry because grabs match
            // modifiers exactly.
            m_keyCodes[keycode] = key;
            if (key == InterceptedKey::vKey) {
                m_takeOverKeys.push_back({keycode, ctrl});
                m_sessionKeys.push_back({keycode, ctrlShift});
            } else {
                m_sessionKeys.push_back({keycode, ctrl});
            }
        }
    }
    // Without a key for "v" there is nothing to take over, so start fails.
    if (m_takeOverKeys.empty()) {
        xcb_disconnect(connection);
        return false;
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_flush(connection);
    m_connection = connection;
    m_handler = std::move(handler);
    // The thread starts last, since run uses the connection, the wake descriptor and the tables
    // straight away.
    m_thread = std::thread([this] { run(); });
    return true;
}

void X11KeyboardInterceptor::setGrabs(std::vector<Grab> &held, const std::vector<Grab> &wanted, bool on)
{
    if (!m_connection)
        return;
    if (!on) {
        for (const Grab &grab : held)
            x11::ungrabKey(m_connection, m_root, grab.keycode, grab.modifiers, m_masks);
        held.clear();
        return;
    }
    // Switching on twice changes nothing, even if some grabs were refused the first time. Those
    // are tried again only after switching off, or when none at all succeeded.
    if (!held.empty())
        return;
    for (const Grab &grab : wanted) {
        // A combination another program holds stays with it; the rest work.
        if (x11::grabKey(m_connection, m_root, grab.keycode, grab.modifiers, m_masks, true))
            held.push_back(grab);
    }
    xcb_flush(m_connection);
}

void X11KeyboardInterceptor::setTakeOver(bool on)
{
    setGrabs(m_heldTakeOver, m_takeOverKeys, on);
}

void X11KeyboardInterceptor::setSessionKeys(bool on)
{
    setGrabs(m_heldSession, m_sessionKeys, on);
}

void X11KeyboardInterceptor::run()
{
    const int xfd = xcb_get_file_descriptor(m_connection);
    while (!m_stopping) {
        // Events xcb has already read into its queue do not make the socket readable, so the queue
        // is emptied before sleeping in poll.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            handleEvent(event);
            std::free(event);
            if (m_stopping)
                return;
        }
        // A broken connection would keep poll returning at once, so the loop ends here.
        if (xcb_connection_has_error(m_connection))
            return;
        pollfd fds[2] = {{xfd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // There is no timeout: only X traffic, the wake descriptor or a signal ends the wait, and
        // a signal just leads to another round.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
    }
}

quint64 X11KeyboardInterceptor::flagsFrom(uint16_t state) const
{
    quint64 flags = 0;
    // The flags are crossed over on purpose of the shared key model: Ctrl is reported as
    // commandFlag and Super as controlFlag. Ctrl+Shift, state 0x05, gives commandFlag and
    // shiftFlag.
    if (state & XCB_MOD_MASK_CONTROL)
        flags |= InterceptedKey::commandFlag;
    if (state & XCB_MOD_MASK_SHIFT)
        flags |= InterceptedKey::shiftFlag;
    if (state & m_masks.super)
        flags |= InterceptedKey::controlFlag;
    if (state & m_masks.alt)
        flags |= InterceptedKey::optionFlag;
    return flags;
}

InterceptedKey X11KeyboardInterceptor::keyFrom(uint8_t type, xcb_keycode_t keycode, uint16_t state) const
{
    InterceptedKey key;
    key.type = type == XCB_KEY_PRESS ? InterceptedKey::Type::keyDown : InterceptedKey::Type::keyUp;
    const auto found = m_keyCodes.find(keycode);
    key.keyCode = found == m_keyCodes.end() ? InterceptedKey::otherKey : found->second;
    key.flags = flagsFrom(state);
    return key;
}

void X11KeyboardInterceptor::handleEvent(xcb_generic_event_t *event)
{
    // The top bit marks events sent by another client and is not part of the type.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        answerKeyPress(reinterpret_cast<xcb_key_press_event_t *>(event));
    } else if (type == XCB_KEY_RELEASE) {
        // Only keys under our grab reach us; their releases stay with us.
        const auto *release = reinterpret_cast<xcb_key_release_event_t *>(event);
        post(keyFrom(type, release->detail, release->state));
    } else if (type == m_xkbEventBase) {
        const auto *xkb = reinterpret_cast<xcb_xkb_state_notify_event_t *>(event);
        // All XKB events share one event code; the subtype tells them apart.
        if (xkb->xkbType != XCB_XKB_STATE_NOTIFY)
            return;
        const quint64 flags = flagsFrom(xkb->mods) & kModifierFlags;
        // Notices also come for changes that leave these four flags alone, such as Caps Lock or a
        // layout switch, and are dropped here.
        if (flags == m_lastModifierFlags)
            return;
        m_lastModifierFlags = flags;
        InterceptedKey key;
        key.type = InterceptedKey::Type::flagsChanged;
        key.flags = flags;
        post(key);
    }
}

void X11KeyboardInterceptor::answerKeyPress(const xcb_key_press_event_t *press)
{
    const bool swallow = ask(keyFrom(XCB_KEY_PRESS, press->detail, press->state));
    // Async keeps the key with us (the grab ends with its release); replay
    // delivers it to the focused window as if nothing had grabbed it.
    xcb_allow_events(m_connection, swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, press->time);
    // The keyboard stays frozen until the server gets this request, so it cannot wait in the
    // buffer.
    xcb_flush(m_connection);
}

void X11KeyboardInterceptor::post(const InterceptedKey &key)
{
    // Uses the same queue as ask, so the handler gets events in the order they were read. Its
    // return value is ignored here.
    QMetaObject::invokeMethod(
        this,
        [this, key] {
            if (m_handler)
                m_handler(key);
        },
        Qt::QueuedConnection);
}

bool X11KeyboardInterceptor::ask(const InterceptedKey &key)
{
    // Shared ownership, because an abandoned question is still referenced by the queued call after
    // ask has returned.
    auto question = std::make_shared<Question>();
    QMetaObject::invokeMethod(
        this,
        [this, key, question] {
            {
                std::lock_guard lock(question->mutex);
                // The key has already been replayed to the focused window, so handling it now
                // would make it act twice.
                if (question->state == Question::State::abandoned)
                    return;
                question->state = Question::State::claimed;
            }
            // Runs without the lock, so the reading thread can wake at its deadline and see that
            // the question is claimed.
            const bool swallow = m_handler && m_handler(key);
            {
                std::lock_guard lock(question->mutex);
                question->swallow = swallow;
                question->state = Question::State::answered;
            }
            question->answered.notify_one();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(question->mutex);
    const auto isAnswered = [&] { return question->state == Question::State::answered; };
    if (question->answered.wait_for(lock, m_answerDeadline, isAnswered))
        return question->swallow;
    // Nobody has begun to answer, so the key is let through. The lock is held from the end of the
    // wait, so the main thread cannot claim the question between this test and the change.
    if (question->state == Question::State::waiting) {
        question->state = Question::State::abandoned;
        ++m_unanswered;
        return false;
    }
    // The main thread is deciding right now; that takes no time worth a
    // bound, and its answer must be the one applied.
    question->answered.wait(lock, isAnswered);
    return question->swallow;
}

} // namespace mirvane
