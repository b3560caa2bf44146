/*
 * Reads the server's keyboard and modifier tables into a KeyboardMapping and answers lookups from
 * that copy, without further requests. The free functions below use its modifier masks to build,
 * compare and grab key combinations. Grabs are made once per lock state, and withoutLocks reduces
 * an incoming state to the form the grab was asked for. A later layout change shows only in a
 * newly built mapping.
 */
#include "Platform/X11/X11Keyboard.h"

#include "Models/KeyCodes.h"
#include "Platform/X11/XcbConnection.h"

#include <cstdlib>
#include <memory>

namespace mirvane::x11 {

namespace {

constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kSuperL = 0xffeb;
constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr quint32 kLeftArrowKey = 123;
constexpr quint32 kRightArrowKey = 124;

} // namespace

KeyboardMapping::KeyboardMapping(xcb_connection_t *connection)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    m_minKeycode = setup->min_keycode;
    // Both ends of the range count: keycodes 8 to 255 give 255 - 8 + 1 = 248, which still fits the
    // uint8_t of the request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto mapping = reply(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr));
    // If the reply fails, m_perKeycode stays 0 and the table empty, and the lookups then find
    // nothing.
    if (mapping) {
        m_perKeycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    }

    auto modmap = reply(xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!modmap)
        return;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modmap.get());
    const int perModifier = modmap->keycodes_per_modifier;
    // Starts from zero rather than the struct's defaults, so that zero means not found yet. The
    // first modifier carrying a key wins, and the defaults in m_masks stay for whatever is not
    // found.
    ModifierMasks found{0, 0, 0};
    // Modifiers 3..7 are Mod1..Mod5; Shift, Lock and Control are fixed.
    for (int modifier = 3; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // The reply is a flat table of perModifier keycodes for each of the eight modifiers,
            // with 0 in unused slots. With 4 per modifier, Mod1 (modifier 3) takes entries 12 to
            // 15 and its bit is 1 << 3 = 0x08.
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0)
                continue;
            for (int level = 0; level < m_perKeycode; ++level) {
                const xcb_keysym_t sym = keysymAt(code, level);
                const auto bit = uint16_t(1u << modifier);
                if (sym == kAltL && !found.alt)
                    found.alt = bit;
                else if (sym == kSuperL && !found.super)
                    found.super = bit;
                else if (sym == kNumLock && !found.numLock)
                    found.numLock = bit;
            }
        }
    }
    if (found.alt)
        m_masks.alt = found.alt;
    if (found.super)
        m_masks.super = found.super;
    if (found.numLock)
        m_masks.numLock = found.numLock;
}

KeyboardMapping::KeyboardMapping(xcb_keycode_t minKeycode, int keysymsPerKeycode, std::vector<xcb_keysym_t> keysyms)
    : m_minKeycode(minKeycode)
    , m_perKeycode(keysymsPerKeycode)
    , m_keysyms(std::move(keysyms))
{
}

xcb_keysym_t KeyboardMapping::keysymAt(xcb_keycode_t keycode, int level) const
{
    if (keycode < m_minKeycode || level >= m_perKeycode)
        return 0;
    // The keysyms lie row by row, one row per keycode. With a minimum of 8 and 7 symbols per key,
    // keycode 55 at level 1 is at 47 * 7 + 1 = 330.
    const size_t index = size_t(keycode - m_minKeycode) * size_t(m_perKeycode) + size_t(level);
    return index < m_keysyms.size() ? m_keysyms[index] : 0;
}

std::vector<xcb_keycode_t> KeyboardMapping::keycodesFor(xcb_keysym_t keysym) const
{
    std::vector<xcb_keycode_t> result;
    // Guards the division below when no mapping was read.
    if (m_perKeycode == 0)
        return result;
    const size_t count = m_keysyms.size() / size_t(m_perKeycode);
    for (size_t i = 0; i < count; ++i) {
        const auto code = xcb_keycode_t(m_minKeycode + i);
        for (int level = 0; level < std::min(m_perKeycode, 2); ++level) {
            if (keysymAt(code, level) == keysym) {
                result.push_back(code);
                // One match is enough, so a key with the same symbol on both levels is listed
                // once. Results come in ascending keycode order, which decides what callers taking
                // the first one get.
                break;
            }
        }
    }
    return result;
}

std::vector<xcb_keycode_t> KeyboardMapping::keycodesForSymbolOf(quint32 keyCode) const
{
    const auto keysym = keycodes::keySym(keyCode);
    return keysym ? keycodesFor(*keysym) : std::vector<xcb_keycode_t>{};
}

bool KeyboardMapping::hasKeycode(quint32 keycode) const
{
    // Testing m_perKeycode first keeps the division from running with zero. With a minimum of 8
    // and 248 rows, 8 to 255 pass and 256 does not.
    return m_perKeycode > 0 && keycode >= m_minKeycode
        && keycode < m_minKeycode + m_keysyms.size() / size_t(m_perKeycode);
}

bool KeyboardMapping::usesEvdevKeycodes() const
{
    // Arrow keys serve as the test because letters move with the layout. Both must match on the
    // plain level; one mismatch sends keycodeForPosition to its search by symbol.
    for (const quint32 arrow : {kLeftArrowKey, kRightArrowKey}) {
        const auto entry = keycodes::entry(arrow);
        if (!entry || !hasKeycode(entry->x11KeyCode) || keysymAt(xcb_keycode_t(entry->x11KeyCode), 0) != entry->keySym)
            return false;
    }
    return true;
}

std::optional<xcb_keycode_t> KeyboardMapping::keycodeForPosition(quint32 keyCode) const
{
    const auto entry = keycodes::entry(keyCode);
    if (!entry)
        return std::nullopt;
    if (usesEvdevKeycodes() && hasKeycode(entry->x11KeyCode))
        return xcb_keycode_t(entry->x11KeyCode);
    const auto found = keycodesFor(entry->keySym);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

uint16_t modifiersFromHotKeyBits(quint32 bits, const ModifierMasks &masks)
{
    // Shift and Control have fixed bits and pass through, while the Mod1 and Mod4 bits only stand
    // for Alt and Super here. If the server binds Super to Mod3, the 0x40 in state becomes 0x20 in
    // the result.
    const quint16 state = keycodes::x11Modifiers(bits);
    auto result = uint16_t(state & (keycodes::x11ShiftMask | keycodes::x11ControlMask));
    if (state & keycodes::x11Mod1Mask)
        result |= masks.alt;
    if (state & keycodes::x11Mod4Mask)
        result |= masks.super;
    return result;
}

std::array<uint16_t, 4> lockVariants(const ModifierMasks &masks)
{
    // A grab matches the exact modifier state, so each lock state needs its own. With Num Lock on
    // 0x10, Ctrl (0x04) is grabbed as 0x04, 0x06, 0x14 and 0x16.
    return {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), masks.numLock,
            uint16_t(XCB_MOD_MASK_LOCK | masks.numLock)};
}

uint16_t withoutLocks(uint16_t state, const ModifierMasks &masks)
{
    // The 0xff drops the button bits, which start at 0x100. With Num Lock on 0x10, state 0x116
    // (button 1, Num Lock, Ctrl, Caps Lock) becomes 0x04, plain Ctrl.
    return uint16_t(state & ~(XCB_MOD_MASK_LOCK | masks.numLock) & 0xff);
}

bool grabKey(xcb_connection_t *connection, xcb_window_t root, xcb_keycode_t keycode,
             uint16_t modifiers, const ModifierMasks &masks, bool synchronous)
{
    const auto variants = lockVariants(masks);
    std::array<xcb_void_cookie_t, 4> cookies{};
    for (size_t i = 0; i < variants.size(); ++i) {
        // All four requests go out before the first check waits for the server. With synchronous
        // set, a matching press freezes the keyboard until the client calls xcb_allow_events.
        cookies[i] = xcb_grab_key_checked(connection, 1, root, uint16_t(modifiers | variants[i]), keycode,
                                          XCB_GRAB_MODE_ASYNC,
                                          synchronous ? XCB_GRAB_MODE_SYNC : XCB_GRAB_MODE_ASYNC);
    }
    bool ok = true;
    // Goes on after a failure so that each error is fetched and freed.
    for (const auto &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            ok = false;
            std::free(error);
        }
    }
    if (!ok)
        ungrabKey(connection, root, keycode, modifiers, masks);
    return ok;
}

void ungrabKey(xcb_connection_t *connection, xcb_window_t root, xcb_keycode_t keycode,
               uint16_t modifiers, const ModifierMasks &masks)
{
    // Releasing a variant another client holds does not touch its grab.
    for (uint16_t variant : lockVariants(masks))
        xcb_ungrab_key(connection, keycode, root, uint16_t(modifiers | variant));
    xcb_flush(connection);
}

xcb_window_t rootWindow(xcb_connection_t *connection, int screenNumber)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A number past the last screen uses up the iterator, and the result is then XCB_WINDOW_NONE.
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace mirvane::x11
