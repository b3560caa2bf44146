#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

#include <optional>

// The one table between the stored key form of a shortcut and the keys of
// this desktop.
//
// A stored shortcut names its key by a hardware virtual key code of the
// classic desktop key layout (9 is V, 19 is 2, 36 is Return …) and its
// modifiers by the classic hot-key bits (Command 0x100, Shift 0x200,
// Option 0x800, Control 0x1000). On this desktop the bits mean
// Command → Ctrl, Control → Super, Option → Alt, Shift → Shift, so the stored
// "Command-V" is Ctrl+V, the paste key, everywhere.
//
// A key code names a physical key position, independent of the keyboard
// layout. It maps to the X11 key code of that position under the evdev key map
// (the Linux input code + 8, the key map every current X server uses), to the
// key symbol the position carries on a US layout, and to the Qt key of that
// symbol. The hot-key manager, the hold-to-switch grab and the shortcut
// recorder all map through here.
namespace mirvane::keycodes {

// Stored modifier bits.
inline constexpr quint32 commandBit = 0x100;
inline constexpr quint32 shiftBit = 0x200;
inline constexpr quint32 optionBit = 0x800;
inline constexpr quint32 controlBit = 0x1000;

// X11 modifier masks (the core protocol's KeyButMask bits).
inline constexpr quint16 x11ShiftMask = 0x0001;
inline constexpr quint16 x11LockMask = 0x0002;
inline constexpr quint16 x11ControlMask = 0x0004;
inline constexpr quint16 x11Mod1Mask = 0x0008;  // Alt
inline constexpr quint16 x11Mod2Mask = 0x0010;  // Num Lock
inline constexpr quint16 x11Mod4Mask = 0x0040;  // Super

// Some stored key codes.
inline constexpr quint32 keyV = 9;
inline constexpr quint32 key2 = 19;

struct KeyEntry {
    quint32 keyCode;    // stored virtual key code
    quint32 x11KeyCode; // X11 key code under the evdev key map
    quint32 keySym;     // X11 key symbol on a US layout (letters in lower case)
    int qtKey;          // Qt::Key of that symbol
    bool keypad;        // the key sits on the numeric keypad (Qt reports KeypadModifier)
};

// Every key the table knows, one entry per stored key code.
const QList<KeyEntry> &table();
std::optional<KeyEntry> entry(quint32 keyCode);

// X11 key code of the position (evdev key map).
std::optional<quint32> x11KeyCode(quint32 keyCode);
std::optional<quint32> keyCodeFromX11KeyCode(quint32 x11KeyCode);

// X11 key symbol of the position on a US layout.
std::optional<quint32> keySym(quint32 keyCode);
// The position of a key symbol; upper-case letters and ISO_Left_Tab are
// accepted as the letter and Tab.
std::optional<quint32> keyCodeFromKeySym(quint32 keySym);

// Qt key of the position on a US layout.
std::optional<Qt::Key> qtKey(quint32 keyCode);
// The position of a Qt key; keypad keys need keypad = true. Shifted symbols
// of a US layout ("@" is Shift+2) and Backtab are accepted too.
std::optional<quint32> keyCodeFromQtKey(int qtKey, bool keypad = false);

// Stored modifier bits ↔ X11 modifier masks. Lock, Num Lock and other X11
// bits read as nothing; stored bits outside the four give nothing.
quint16 x11Modifiers(quint32 modifiers);
quint32 modifiersFromX11(quint16 state);

// Stored modifier bits ↔ Qt modifiers (Ctrl, Meta = Super, Alt, Shift).
Qt::KeyboardModifiers qtModifiers(quint32 modifiers);
quint32 modifiersFromQt(Qt::KeyboardModifiers modifiers);

// The names users see for the held modifiers, in the order they are shown:
// "Super", "Ctrl", "Alt", "Shift".
QStringList modifierNames(quint32 modifiers);

} // namespace mirvane::keycodes
