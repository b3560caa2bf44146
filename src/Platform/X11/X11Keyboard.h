#pragma once

#include <xcb/xcb.h>

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Key grabs on the root window, shared by the global shortcuts and the
// hold-to-switch paste.
namespace mirvane::x11 {

// The modifier bits Alt, Super and Num Lock are bound to on this server.
struct ModifierMasks {
    uint16_t alt = XCB_MOD_MASK_1;
    uint16_t super = XCB_MOD_MASK_4;
    uint16_t numLock = XCB_MOD_MASK_2;
};

// The server's key mapping, read once.
class KeyboardMapping {
public:
    explicit KeyboardMapping(xcb_connection_t *connection);
    // A mapping given as the server sends it: keysymsPerKeycode symbols for
    // each key code from minKeycode on.
    KeyboardMapping(xcb_keycode_t minKeycode, int keysymsPerKeycode, std::vector<xcb_keysym_t> keysyms);

    // Keycodes whose first two levels (plain and shifted) produce the keysym.
    std::vector<xcb_keycode_t> keycodesFor(xcb_keysym_t keysym) const;
    // Keycodes that produce the symbol a stored key code (Models/KeyCodes.h)
    // carries on a US layout: the keys applications know by that symbol, as
    // they know Ctrl+V by "v" whatever the layout.
    std::vector<xcb_keycode_t> keycodesForSymbolOf(quint32 keyCode) const;
    // The key at the position a stored key code names, the way shortcuts are
    // recorded. A server that numbers its keys the evdev way (every current
    // one) has it at the shared table's X key code, whatever the layout; on
    // any other the key is found by its US symbol. Nothing when the table
    // does not know the key code or the server has no such key.
    std::optional<xcb_keycode_t> keycodeForPosition(quint32 keyCode) const;
    ModifierMasks modifierMasks() const { return m_masks; }
    // The keysym at a level of a key (0 plain, 1 shifted); 0 when none.
    xcb_keysym_t keysymAt(xcb_keycode_t keycode, int level) const;

private:
    bool hasKeycode(quint32 keycode) const;
    // Whether the arrow keys sit at their evdev key codes.
    bool usesEvdevKeycodes() const;

    xcb_keycode_t m_minKeycode = 0;
    int m_perKeycode = 0;
    std::vector<xcb_keysym_t> m_keysyms;
    ModifierMasks m_masks;
};

// KeyShortcut's hot-key bits as X modifiers (see Models/KeyCodes.h), with Alt
// and Super on the bits this server binds them to.
uint16_t modifiersFromHotKeyBits(quint32 bits, const ModifierMasks &masks);

// The four states a combination arrives in: with and without Caps Lock and
// Num Lock.
std::array<uint16_t, 4> lockVariants(const ModifierMasks &masks);

// The key state without Caps Lock, Num Lock and mouse buttons.
uint16_t withoutLocks(uint16_t state, const ModifierMasks &masks);

// Grabs keycode + modifiers in every lock variant on root. Each grab is a
// checked request, so a combination another client holds gives false, and
// the variants already taken are released again.
bool grabKey(xcb_connection_t *connection, xcb_window_t root, xcb_keycode_t keycode,
             uint16_t modifiers, const ModifierMasks &masks, bool synchronous);
void ungrabKey(xcb_connection_t *connection, xcb_window_t root, xcb_keycode_t keycode,
               uint16_t modifiers, const ModifierMasks &masks);

xcb_window_t rootWindow(xcb_connection_t *connection, int screenNumber);

} // namespace mirvane::x11
