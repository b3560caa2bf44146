#include "Platform/X11/X11KeyInjector.h"

#include "Platform/X11/XcbConnection.h"

#include <xcb/xtest.h>

namespace mirvane::x11 {

namespace {
constexpr quint32 keysymControlL = 0xffe3;
constexpr quint32 keysymV = 0x0076;
constexpr quint32 keysymCapitalV = 0x0056;
} // namespace

X11KeyInjector::X11KeyInjector(Now now) : KeyInjector(std::move(now)), m_conn(XcbConnection::open())
{
    if (!m_conn)
        return;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(m_conn->get(), &xcb_test_id);
    m_available = ext && ext->present;
}

X11KeyInjector::~X11KeyInjector() = default;

// The first key code whose mapping holds the key symbol in any group or level.
// The mapping is read each time: the user may switch layouts between pastes.
std::optional<quint8> X11KeyInjector::keycodeFor(quint32 keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(m_conn->get());
    const quint8 first = setup->min_keycode;
    const quint8 count = quint8(setup->max_keycode - setup->min_keycode + 1);
    auto mapping = reply(xcb_get_keyboard_mapping_reply(
        m_conn->get(), xcb_get_keyboard_mapping(m_conn->get(), first, count), nullptr));
    if (!mapping)
        return std::nullopt;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    // Prefer the symbol at the first level of a group over a shifted one.
    for (int level = 0; level < perCode; ++level) {
        for (int code = 0; code < count; ++code) {
            if (syms[code * perCode + level] == keysym)
                return quint8(first + code);
        }
    }
    return std::nullopt;
}

bool X11KeyInjector::sendPasteKeys()
{
    const auto control = keycodeFor(keysymControlL);
    auto v = keycodeFor(keysymV);
    if (!v)
        v = keycodeFor(keysymCapitalV);
    if (!control || !v)
        return false;
    xcb_connection_t *c = m_conn->get();
    xcb_test_fake_input(c, XCB_KEY_PRESS, *control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_PRESS, *v, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, *v, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, *control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    m_conn->flush();
    return !xcb_connection_has_error(c);
}

} // namespace mirvane::x11
