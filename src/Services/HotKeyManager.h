#pragma once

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
    // Removes the registration and the handler, each when present.
    void unregister();

    // The log line for a panel shortcut that could not be registered, given
    // the shortcut's display string.
    static QString registrationFailureLine(const QString &displayString);

private:
    GlobalHotKeys &m_hotKeys;
    const quint32 m_identifier;
    std::function<void()> m_action;
    QMetaObject::Connection m_handler;
    bool m_registered = false;
};

} // namespace mirvane
