#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class QKeyEvent;

namespace mirvane {

// The value of a global keyboard shortcut: the history panel's and the screen
// capture's. Stored in the stored key form (see Models/KeyCodes.h): a virtual
// key code of the physical key, the classic hot-key modifier bits, and the
// label fixed when the shortcut was made.
struct KeyShortcut {
    quint32 keyCode = 0;
    quint32 modifiers = 0;
    QString keyLabel;

    bool operator==(const KeyShortcut &) const = default;

    // Super+Shift+V: the stored key V with Control and Shift. Ctrl+Shift+V is
    // the paste key of every terminal here, so the panel does not take it.
    static KeyShortcut defaultPanel();
    // Ctrl+Alt+Shift+2: key 2 with Command, Shift and Option.
    static KeyShortcut defaultCapture();

    // A shortcut from a key press; nothing when none of Ctrl, Alt and Super is
    // held (Shift alone or no modifier), or when the key has no stored code.
    static std::optional<KeyShortcut> fromEvent(const QKeyEvent &event);

    // The held modifiers' names and the key, joined by "+": "Super+Shift+V",
    // "Ctrl+Alt+Shift+2", "Super+F5". The only place shortcuts are spelled
    // for users.
    QString displayString() const;

    // The stored Command-V alone, which is Ctrl+V: the paste key, owned by the
    // switcher, so the recorder refuses it.
    bool isPlainCommandV() const;

    // JSON form: {"keyCode": 9, "modifiers": 4608, "keyLabel": "V"}; all three
    // keys required, the numbers unsigned 32-bit integers.
    QJsonObject toJson() const;
    static std::optional<KeyShortcut> fromJson(const QJsonValue &value);
    // The JSON as UTF-8 bytes, the way the settings store it.
    QByteArray toJsonData() const;
    static std::optional<KeyShortcut> fromJsonData(const QByteArray &data);

private:
    // The label of a pressed key, by its stored key code.
    static QString label(quint32 keyCode, const QKeyEvent &event);
};

} // namespace mirvane
