#pragma once

#include <xcb/xcb.h>

#include <QtGlobal>

#include <optional>

namespace mirvane::x11 {

// The X keysym of the key a stored virtual key code stands for.
std::optional<xcb_keysym_t> keysymForKeyCode(quint32 keyCode);

} // namespace mirvane::x11
