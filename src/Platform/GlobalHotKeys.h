#pragma once

#include <QObject>

namespace mirvane {

// System-wide keyboard shortcuts. A registration is known by an identifier the
// caller takes from takeIdentifier(); identifiers count up from 1 and are never
// handed out twice by one instance.
//
// Several registrations may name the same key combination (a replacement is
// registered before the one it replaces is released): the combination stays
// registered with the system while any of them is, and a press is reported for
// the oldest registration still holding it.
class GlobalHotKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalHotKeys() override = default;

    quint32 takeIdentifier() { return m_nextIdentifier++; }

    // Registers keyCode (a virtual key code of KeyShortcut) with the
    // modifiers (KeyShortcut's hot-key modifier bits) under identifier.
    // False when the key cannot be mapped or the combination is held by
    // another program; nothing is left registered then.
    virtual bool registerHotKey(quint32 identifier, quint32 keyCode, quint32 modifiers) = 0;
    // Removes the registration; unknown identifiers are ignored.
    virtual void unregisterHotKey(quint32 identifier) = 0;

Q_SIGNALS:
    // Emitted on the main thread when the combination of identifier is pressed.
    void pressed(quint32 identifier);

private:
    quint32 m_nextIdentifier = 1;
};

} // namespace mirvane
