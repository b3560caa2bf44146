#pragma once

namespace mirvane {

// The floating window of a hold-to-switch session, as the controller drives
// it. It never takes the keyboard focus from the application being pasted into.
class SwitcherOverlay {
public:
    virtual ~SwitcherOverlay() = default;
    // Centres the window on the screen and shows it above other windows
    // without activating the program.
    virtual void showCentered() = 0;
    virtual void hide() = 0;
};

} // namespace mirvane
