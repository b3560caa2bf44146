#pragma once

namespace mirvane {

// Qt refuses to decode images over 128 MB by default, which would make every
// large copy or thumbnail source fail instead of being scaled down. Raises
// the limit once, process-wide, to 1 GiB (a 16k × 16k image with alpha);
// anything larger still fails cleanly. Safe from any thread.
void raiseImageAllocationLimit();

} // namespace mirvane
