#pragma once

#include "Platform/AutostartEntry.h"

namespace mirvane {

// Launch at login. The state lives in the autostart file; nothing is kept here.
class LoginItem {
public:
    explicit LoginItem(AutostartEntry entry = AutostartEntry::forCurrentUser());

    // On failure writes "Mirvane: could not change launch at login: " and the
    // reason to the log; nothing else happens.
    void set(bool enabled) const;
    bool isEnabled() const;

private:
    AutostartEntry m_entry;
};

} // namespace mirvane
