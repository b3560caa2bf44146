#pragma once

#include "Platform/PermissionProbe.h"

#include <QStringList>

namespace mirvane::fakes {

// Permissions tests grant and revoke by hand.
class FakePermissionProbe final : public PermissionProbe {
public:
    bool trusted = false;
    bool listening = false;
    bool grantOnRequest = false;
    // False: answers only a request changes, as on X11.
    bool changesUnasked = true;
    QStringList panes;

    bool accessibility() const override { return trusted; }
    bool inputMonitoring() const override { return listening; }
    bool answersCanChange() const override { return changesUnasked; }
    void requestAccessibility() override { trusted = trusted || grantOnRequest; }
    void requestInputMonitoring() override { listening = listening || grantOnRequest; }
    void openPrivacyPane(const QString &anchor) override { panes << anchor; }
};

} // namespace mirvane::fakes
