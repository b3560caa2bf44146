/*
 * Stands in for the key injector with two separate switches: available only sets what
 * isAvailable() answers, while failing makes sendPasteKeys() refuse.
 */
#pragma once

#include "Platform/KeyInjector.h"

namespace mirvane::fakes {

// Counts the pastes it would have posted.
class FakeKeyInjector final : public KeyInjector {
public:
    using KeyInjector::KeyInjector;

    bool isAvailable() const override { return available; }

    bool available = true;
    bool failing = false;
    int pastes = 0;

protected:
    bool sendPasteKeys() override
    {
        // Refused before the count, so pastes holds successes only.
        if (failing)
            return false;
        ++pastes;
        return true;
    }
};

} // namespace mirvane::fakes
