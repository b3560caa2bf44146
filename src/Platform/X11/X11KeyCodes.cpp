/*
 * Translates five stored virtual key codes into X keysyms through a fixed table, with nullopt for
 * any other code.
 */
#include "Platform/X11/X11KeyCodes.h"

namespace mirvane::x11 {

std::optional<xcb_keysym_t> keysymForKeyCode(quint32 keyCode)
{
    switch (keyCode) {
    case 9: return 0x0076;   // v
    case 19: return 0x0032;  // 2
    case 53: return 0xff1b;  // Escape
    case 123: return 0xff51; // Left
    case 124: return 0xff53; // Right
    default: return std::nullopt;
    }
}

} // namespace mirvane::x11
