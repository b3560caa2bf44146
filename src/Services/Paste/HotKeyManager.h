#pragma once

#include "Models/KeyShortcut.h"
#include "Platform/GlobalHotKeys.h"

#include <QMetaObject>
#include <QObject>

#include <functional>

namespace mirvane {

// One global shortcut and what pressing it does. Each manager takes a fresh
// identifier from the hot-key service at creation; destroying a manager
// releases its shortcut.
class HotKeyManager final : public QObject {
    Q_OBJECT
public:
    HotKeyManager(GlobalHotKeys &hotKeys, std::function<void()> action, QObject *parent = nullptr);
    ~HotKeyManager() override;

    quint32 identifier() const { return m_identifier; }
    bool isRegistered() const { return m_registered; }
    bool isHandlerInstalled() const { return bool(m_handler); }

    // Registers the combination (a KeyShortcut's key code and hot-key
    // modifier bits), replacing any earlier one of this manager. True on
    // success. A failed registration keeps the handler until unregister().
    bool registerKey(quint32 keyCode, quint32 modifiers);
    // The same with a stored shortcut's key code and modifier bits.
    bool registerKey(const KeyShortcut &shortcut);
    // Removes the registration and the handler, each when present.
    void unregister();

    // The log line for a panel shortcut that could not be registered:
    // "Mirvane: could not register Super+Shift+V."
    static QString registrationFailureLine(const KeyShortcut &shortcut);

private:
    GlobalHotKeys &m_hotKeys;
    const quint32 m_identifier;
    std::function<void()> m_action;
    QMetaObject::Connection m_handler;
    bool m_registered = false;
};

} // namespace mirvane
