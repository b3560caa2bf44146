#pragma once

#include "App/AppController.h"

#include <memory>

namespace mirvane {

// The program's real desktop services: X11 for the clipboard, windows, keys
// and shortcuts, D-Bus for notifications, a helper process for link pages.
class RealPlatform {
public:
    RealPlatform();
    ~RealPlatform();

    AppPlatform platform();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace mirvane
