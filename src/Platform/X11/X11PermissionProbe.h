#pragma once

#include "Platform/PermissionProbe.h"

#include <QProcessEnvironment>

#include <optional>

namespace mirvane {

// On X11 there is nothing to grant: "Accessibility" is the XTEST extension
// (synthetic keys) and "Input Monitoring" is XInput 2 on a real X session
// (under Wayland, X clients cannot see or grab other programs' keys). There
// are no prompts and no privacy lists, so requests and panes do nothing.
class X11PermissionProbe final : public PermissionProbe {
public:
    bool accessibility() const override;
    bool inputMonitoring() const override;
    // Both come with the X server the program is connected to.
    bool answersCanChange() const override { return false; }

    static bool isWaylandSession(const QProcessEnvironment &environment);

private:
    static bool serverHasXInput2();
    // The server's XInput version cannot change while the program is
    // connected to it: asked once, not at every re-read of the status.
    mutable std::optional<bool> m_inputMonitoring;
};

} // namespace mirvane
