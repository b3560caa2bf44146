#pragma once

#include <QString>

namespace mirvane {

// Reads whether the desktop lets the program post synthetic keys
// ("Accessibility") and watch the keyboard ("Input Monitoring").
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    virtual bool accessibility() const = 0;
    virtual bool inputMonitoring() const = 0;
    // True when the answers can change while the program runs without it
    // asking (the user grants a permission in the system settings), so a
    // window that shows them must read them again now and then.
    virtual bool answersCanChange() const { return true; }
    // Ask the system for the permission where it has a prompt for it.
    virtual void requestAccessibility() {}
    virtual void requestInputMonitoring() {}
    // Open the system settings at the privacy list named by anchor
    // ("Privacy_Accessibility", "Privacy_ListenEvent") where the desktop has
    // such a list.
    virtual void openPrivacyPane(const QString &anchor) { Q_UNUSED(anchor); }
};

} // namespace mirvane
