#pragma once

#include "Platform/GlobalHotKeys.h"

#include <QList>
#include <QSet>

namespace mirvane::fakes {

// Registrations kept in a list; combinations in `heldElsewhere` refuse.
class FakeGlobalHotKeys final : public GlobalHotKeys {
    Q_OBJECT
public:
    struct Registration {
        quint32 identifier;
        quint32 keyCode;
        quint32 modifiers;
    };

    QList<Registration> registrations;
    QSet<QPair<quint32, quint32>> heldElsewhere;

    bool registerHotKey(quint32 identifier, quint32 keyCode, quint32 modifiers) override
    {
        if (heldElsewhere.contains({keyCode, modifiers}))
            return false;
        registrations.append({identifier, keyCode, modifiers});
        return true;
    }
    void unregisterHotKey(quint32 identifier) override
    {
        registrations.removeIf([&](const Registration &r) { return r.identifier == identifier; });
    }
    // Presses the combination as the desktop would: reported for the oldest
    // registration holding it.
    void press(quint32 keyCode, quint32 modifiers)
    {
        for (const Registration &r : registrations) {
            if (r.keyCode == keyCode && r.modifiers == modifiers) {
                Q_EMIT pressed(r.identifier);
                return;
            }
        }
    }
};

} // namespace mirvane::fakes
