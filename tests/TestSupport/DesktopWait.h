#pragma once

namespace mirvane::testsupport {

// How long a desktop test waits, in milliseconds, for what the X server,
// the window manager or the program under test does. A wait ends as soon as
// its condition holds, so a long one costs nothing on a quiet machine; on a
// loaded two-core machine a window manager has been seen to take seconds.
inline constexpr int desktopWait = 15000;

} // namespace mirvane::testsupport
