/*
 * Fakes a Ctrl+V on a connection of its own, separate from Qt's. The constructor opens it and
 * checks that the server has XTEST; the paste then looks up both keycodes and sends four fake key
 * events. The lookup and the paste use the connection without testing it, so they need one that
 * opened.
 */
#include "Platform/X11/X11KeyInjector.h"

#include "Platform/X11/X11Keyboard.h"
#include "Platform/X11/XcbConnection.h"

#include <xcb/xtest.h>

namespace mirvane::x11 {

namespace {
constexpr quint32 keysymControlL = 0xffe3;
constexpr quint32 keysymV = 0x0076;
} // namespace

X11KeyInjector::X11KeyInjector(Now now) : KeyInjector(std::move(now)), m_conn(XcbConnection::open())
{
    if (!m_conn)
        return;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(m_conn->get(), &xcb_test_id);
    m_available = ext && ext->present;
}

X11KeyInjector::~X11KeyInjector() = default;

// The key code for a key symbol in the current mapping, read each time: the
// user may switch layouts between pastes.
std::optional<quint8> X11KeyInjector::keycodeFor(quint32 keysym)
{
    const auto codes = KeyboardMapping(m_conn->get()).keycodesFor(keysym);
    if (codes.empty())
        return std::nullopt;
    return codes.front();
}

bool X11KeyInjector::sendPasteKeys()
{
    // Both keycodes are resolved before anything is sent, so a missing key cannot leave Ctrl
    // pressed.
    const auto control = keycodeFor(keysymControlL);
    const auto v = keycodeFor(keysymV);
    if (!control || !v)
        return false;
    xcb_connection_t *c = m_conn->get();
    xcb_test_fake_input(c, XCB_KEY_PRESS, *control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_PRESS, *v, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, *v, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, *control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Requests sit in xcb's buffer until flushed. The result below tells only that the connection
    // still works, not that a window pasted.
    m_conn->flush();
    return !xcb_connection_has_error(c);
}

} // namespace mirvane::x11
