/*
 * Translates keys between a stored code and the X11 key code, X11 key symbol and Qt key that
 * belong to it, and modifier bits between the stored, X11 and Qt forms. One constant table holds a
 * row per key, and hash indexes over it, built on first use, keep row positions. Lookups that
 * start from a stored code fetch the row through entry(); lookups that end in one search the index
 * of the other numbering. An unknown key gives an empty optional and not 0, because 0 is the
 * stored code of the A key. The modifier functions work bit by bit and do not use the table.
 */
#include "Models/KeyCodes.h"

#include <QHash>

namespace mirvane::keycodes {

namespace {

// Linux input codes (linux/input-event-codes.h); X11 key code = input code + 8.
constexpr quint32 evdev(quint32 inputCode)
{
    // Input code 30 becomes X11 key code 38. The table keeps the sum, so X11 codes are compared as
    // they arrive and the 8 is not subtracted again.
    return inputCode + 8;
}

// The table is written by hand: it is the fixed correspondence between two
// published key numberings, and no library on this system carries the stored
// side of it.
QList<KeyEntry> makeTable()
{
    // The last column marks keypad keys, which share Qt keys with the main block: Qt::Key_1 is
    // stored code 18 there and 83 on the keypad. Stored code, X11 code and symbol have to be
    // unique over all rows, and the Qt key within its block. QHash::insert replaces an equal key,
    // so a later duplicate would hide the earlier row from that lookup.
    return {
        // Letters: stored code, input code, key symbol, Qt key.
        {0, evdev(30), 0x61, Qt::Key_A, false},
        {1, evdev(31), 0x73, Qt::Key_S, false},
        {2, evdev(32), 0x64, Qt::Key_D, false},
        {3, evdev(33), 0x66, Qt::Key_F, false},
        {4, evdev(35), 0x68, Qt::Key_H, false},
        {5, evdev(34), 0x67, Qt::Key_G, false},
        {6, evdev(44), 0x7a, Qt::Key_Z, false},
        {7, evdev(45), 0x78, Qt::Key_X, false},
        {8, evdev(46), 0x63, Qt::Key_C, false},
        {9, evdev(47), 0x76, Qt::Key_V, false},
        {10, evdev(86), 0x3c, Qt::Key_Less, false}, // the extra ISO key beside left Shift
        {11, evdev(48), 0x62, Qt::Key_B, false},
        {12, evdev(16), 0x71, Qt::Key_Q, false},
        {13, evdev(17), 0x77, Qt::Key_W, false},
        {14, evdev(18), 0x65, Qt::Key_E, false},
        {15, evdev(19), 0x72, Qt::Key_R, false},
        {16, evdev(21), 0x79, Qt::Key_Y, false},
        {17, evdev(20), 0x74, Qt::Key_T, false},
        {18, evdev(2), 0x31, Qt::Key_1, false},
        {19, evdev(3), 0x32, Qt::Key_2, false},
        {20, evdev(4), 0x33, Qt::Key_3, false},
        {21, evdev(5), 0x34, Qt::Key_4, false},
        {22, evdev(7), 0x36, Qt::Key_6, false},
        {23, evdev(6), 0x35, Qt::Key_5, false},
        {24, evdev(13), 0x3d, Qt::Key_Equal, false},
        {25, evdev(10), 0x39, Qt::Key_9, false},
        {26, evdev(8), 0x37, Qt::Key_7, false},
        {27, evdev(12), 0x2d, Qt::Key_Minus, false},
        {28, evdev(9), 0x38, Qt::Key_8, false},
        {29, evdev(11), 0x30, Qt::Key_0, false},
        {30, evdev(27), 0x5d, Qt::Key_BracketRight, false},
        {31, evdev(24), 0x6f, Qt::Key_O, false},
        {32, evdev(22), 0x75, Qt::Key_U, false},
        {33, evdev(26), 0x5b, Qt::Key_BracketLeft, false},
        {34, evdev(23), 0x69, Qt::Key_I, false},
        {35, evdev(25), 0x70, Qt::Key_P, false},
        {36, evdev(28), 0xff0d, Qt::Key_Return, false},
        {37, evdev(38), 0x6c, Qt::Key_L, false},
        {38, evdev(36), 0x6a, Qt::Key_J, false},
        {39, evdev(40), 0x27, Qt::Key_Apostrophe, false},
        {40, evdev(37), 0x6b, Qt::Key_K, false},
        {41, evdev(39), 0x3b, Qt::Key_Semicolon, false},
        {42, evdev(43), 0x5c, Qt::Key_Backslash, false},
        {43, evdev(51), 0x2c, Qt::Key_Comma, false},
        {44, evdev(53), 0x2f, Qt::Key_Slash, false},
        {45, evdev(49), 0x6e, Qt::Key_N, false},
        {46, evdev(50), 0x6d, Qt::Key_M, false},
        {47, evdev(52), 0x2e, Qt::Key_Period, false},
        {48, evdev(15), 0xff09, Qt::Key_Tab, false},
        {49, evdev(57), 0x20, Qt::Key_Space, false},
        {50, evdev(41), 0x60, Qt::Key_QuoteLeft, false},
        {51, evdev(14), 0xff08, Qt::Key_Backspace, false},
        {53, evdev(1), 0xff1b, Qt::Key_Escape, false},
        // Function keys.
        {122, evdev(59), 0xffbe, Qt::Key_F1, false},
        {120, evdev(60), 0xffbf, Qt::Key_F2, false},
        {99, evdev(61), 0xffc0, Qt::Key_F3, false},
        {118, evdev(62), 0xffc1, Qt::Key_F4, false},
        {96, evdev(63), 0xffc2, Qt::Key_F5, false},
        {97, evdev(64), 0xffc3, Qt::Key_F6, false},
        {98, evdev(65), 0xffc4, Qt::Key_F7, false},
        {100, evdev(66), 0xffc5, Qt::Key_F8, false},
        {101, evdev(67), 0xffc6, Qt::Key_F9, false},
        {109, evdev(68), 0xffc7, Qt::Key_F10, false},
        {103, evdev(87), 0xffc8, Qt::Key_F11, false},
        {111, evdev(88), 0xffc9, Qt::Key_F12, false},
        {105, evdev(183), 0xffca, Qt::Key_F13, false},
        {107, evdev(184), 0xffcb, Qt::Key_F14, false},
        {113, evdev(185), 0xffcc, Qt::Key_F15, false},
        {106, evdev(186), 0xffcd, Qt::Key_F16, false},
        {64, evdev(187), 0xffce, Qt::Key_F17, false},
        {79, evdev(188), 0xffcf, Qt::Key_F18, false},
        {80, evdev(189), 0xffd0, Qt::Key_F19, false},
        {90, evdev(190), 0xffd1, Qt::Key_F20, false},
        // Navigation. The Help position is Insert on PC keyboards.
        {114, evdev(110), 0xff63, Qt::Key_Insert, false},
        {115, evdev(102), 0xff50, Qt::Key_Home, false},
        {116, evdev(104), 0xff55, Qt::Key_PageUp, false},
        {117, evdev(111), 0xffff, Qt::Key_Delete, false},
        {119, evdev(107), 0xff57, Qt::Key_End, false},
        {121, evdev(109), 0xff56, Qt::Key_PageDown, false},
        {123, evdev(105), 0xff51, Qt::Key_Left, false},
        {124, evdev(106), 0xff53, Qt::Key_Right, false},
        {125, evdev(108), 0xff54, Qt::Key_Down, false},
        {126, evdev(103), 0xff52, Qt::Key_Up, false},
        // Volume keys.
        {72, evdev(115), 0x1008ff13, Qt::Key_VolumeUp, false},
        {73, evdev(114), 0x1008ff11, Qt::Key_VolumeDown, false},
        {74, evdev(113), 0x1008ff12, Qt::Key_VolumeMute, false},
        // Numeric keypad (the symbols with Num Lock on).
        {65, evdev(83), 0xffae, Qt::Key_Period, true},
        {67, evdev(55), 0xffaa, Qt::Key_Asterisk, true},
        {69, evdev(78), 0xffab, Qt::Key_Plus, true},
        {75, evdev(98), 0xffaf, Qt::Key_Slash, true},
        {76, evdev(96), 0xff8d, Qt::Key_Enter, true},
        {78, evdev(74), 0xffad, Qt::Key_Minus, true},
        {81, evdev(117), 0xffbd, Qt::Key_Equal, true},
        {82, evdev(82), 0xffb0, Qt::Key_0, true},
        {83, evdev(79), 0xffb1, Qt::Key_1, true},
        {84, evdev(80), 0xffb2, Qt::Key_2, true},
        {85, evdev(81), 0xffb3, Qt::Key_3, true},
        {86, evdev(75), 0xffb4, Qt::Key_4, true},
        {87, evdev(76), 0xffb5, Qt::Key_5, true},
        {88, evdev(77), 0xffb6, Qt::Key_6, true},
        {89, evdev(71), 0xffb7, Qt::Key_7, true},
        {91, evdev(72), 0xffb8, Qt::Key_8, true},
        {92, evdev(73), 0xffb9, Qt::Key_9, true},
    };
}

// Maps each numbering to a row position in table(). Qt keys need two hashes, since in a single one
// the keypad rows for the digits or Slash would replace those of the main block.
struct Indexes {
    QHash<quint32, qsizetype> byKeyCode;
    QHash<quint32, qsizetype> byX11KeyCode;
    QHash<quint32, qsizetype> byKeySym;
    QHash<int, qsizetype> byQtKey;       // main block
    QHash<int, qsizetype> byKeypadQtKey; // numeric keypad
};

const Indexes &indexes()
{
    // The static is initialised once, on the first call, even when several threads arrive
    // together. Positions stay right because the rows are constant.
    static const Indexes built = [] {
        Indexes ix;
        const QList<KeyEntry> &t = table();
        for (qsizetype i = 0; i < t.size(); ++i) {
            ix.byKeyCode.insert(t[i].keyCode, i);
            ix.byX11KeyCode.insert(t[i].x11KeyCode, i);
            ix.byKeySym.insert(t[i].keySym, i);
            (t[i].keypad ? ix.byKeypadQtKey : ix.byQtKey).insert(t[i].qtKey, i);
        }
        return ix;
    }();
    return built;
}

// Serves the lookups by X11 key code and by symbol. The Qt hashes have int keys, so
// keyCodeFromQtKey() searches them itself.
std::optional<quint32> keyCodeAt(const QHash<quint32, qsizetype> &index, quint32 key)
{
    const auto it = index.constFind(key);
    if (it == index.constEnd())
        return std::nullopt;
    // The hash value is a row position and not a code. X11 key code 9 leads to row 52, whose
    // stored code is 53, as the table has no row for 52.
    return table().at(*it).keyCode;
}

// Symbols a US layout gives with Shift, by the unshifted key's stored code.
const QHash<int, quint32> &shiftedUSKeys()
{
    // The values are stored codes, unlike the row positions in Indexes, and have to match the
    // table. They name the key alone: Qt::Key_Plus gives 24, the Equal key, with no sign that
    // Shift is needed.
    static const QHash<int, quint32> keys = {
        {Qt::Key_Exclam, 18},     {Qt::Key_At, 19},          {Qt::Key_NumberSign, 20},
        {Qt::Key_Dollar, 21},     {Qt::Key_Percent, 23},     {Qt::Key_AsciiCircum, 22},
        {Qt::Key_Ampersand, 26},  {Qt::Key_Asterisk, 28},    {Qt::Key_ParenLeft, 25},
        {Qt::Key_ParenRight, 29}, {Qt::Key_Underscore, 27},  {Qt::Key_Plus, 24},
        {Qt::Key_BraceLeft, 33},  {Qt::Key_BraceRight, 30},  {Qt::Key_Bar, 42},
        {Qt::Key_Colon, 41},      {Qt::Key_QuoteDbl, 39},    {Qt::Key_Greater, 47},
        {Qt::Key_Question, 44},   {Qt::Key_AsciiTilde, 50},  {Qt::Key_Backtab, 48},
    };
    return keys;
}

} // namespace

// The order of the rows is what the positions in Indexes count. The reference stays valid for
// later calls because the list is static.
const QList<KeyEntry> &table()
{
    static const QList<KeyEntry> entries = makeTable();
    return entries;
}

// The lookups x11KeyCode(), keySym() and qtKey() all pass through here, so a code without a row,
// such as 52, gives nothing in each of them.
std::optional<KeyEntry> entry(quint32 keyCode)
{
    const auto it = indexes().byKeyCode.constFind(keyCode);
    if (it == indexes().byKeyCode.constEnd())
        return std::nullopt;
    return table().at(*it);
}

std::optional<quint32> x11KeyCode(quint32 keyCode)
{
    if (const auto e = entry(keyCode))
        return e->x11KeyCode;
    return std::nullopt;
}

// Works on key positions, so the active keyboard layout has no part in the result: 38 gives 0
// whatever symbol that key produces.
std::optional<quint32> keyCodeFromX11KeyCode(quint32 x11KeyCode)
{
    return keyCodeAt(indexes().byX11KeyCode, x11KeyCode);
}

// The symbol comes from the table and not from the active layout, and letters give the lower-case
// form: code 0 gives 0x61.
std::optional<quint32> keySym(quint32 keyCode)
{
    if (const auto e = entry(keyCode))
        return e->keySym;
    return std::nullopt;
}

std::optional<quint32> keyCodeFromKeySym(quint32 sym)
{
    // The table holds unshifted symbols only, so the shifted forms of letters and Tab are folded
    // first. 0x5a becomes 0x7a and finds code 6; 0xfe20 becomes 0xff09 and finds code 48. Other
    // shifted symbols, such as 0x21, are not folded and give nothing.
    if (sym >= 0x41 && sym <= 0x5a) // upper-case Latin letters
        sym += 0x20;
    else if (sym == 0xfe20) // ISO_Left_Tab, what Shift+Tab gives
        sym = 0xff09;
    return keyCodeAt(indexes().byKeySym, sym);
}

// Drops the difference between the blocks: codes 47 and 65 both give Qt::Key_Period. A caller that
// has to map the key back needs the keypad flag from entry() too.
std::optional<Qt::Key> qtKey(quint32 keyCode)
{
    if (const auto e = entry(keyCode))
        return static_cast<Qt::Key>(e->qtKey);
    return std::nullopt;
}

// The keypad flag picks the block. Qt::Key_Asterisk gives 67 with it; without it the main index
// has no such key and the shifted US symbols give 28, the 8 key.
std::optional<quint32> keyCodeFromQtKey(int key, bool keypad)
{
    const auto &index = keypad ? indexes().byKeypadQtKey : indexes().byQtKey;
    if (const auto it = index.constFind(key); it != index.constEnd())
        return table().at(*it).keyCode;
    // The fallback covers the main block only. A key missing from the keypad rows, such as
    // Qt::Key_Home, gives nothing when keypad is set.
    if (!keypad) {
        if (const auto it = shiftedUSKeys().constFind(key); it != shiftedUSKeys().constEnd())
            return *it;
    }
    return std::nullopt;
}

// The pairing is crossed: commandBit becomes Control, while controlBit becomes Mod4. The three
// conversions below and modifierNames() use the same pairing, so a change here has to be made in
// all of them or a shortcut will not survive a round trip.
quint16 x11Modifiers(quint32 modifiers)
{
    quint16 state = 0;
    if (modifiers & commandBit)
        state |= x11ControlMask;
    if (modifiers & shiftBit)
        state |= x11ShiftMask;
    if (modifiers & optionBit)
        state |= x11Mod1Mask;
    if (modifiers & controlBit)
        state |= x11Mod4Mask;
    return state;
}

// Bits other than the four tested are dropped. An X11 event state can also carry lock and mouse
// button bits, which would otherwise make the same shortcut compare as different.
quint32 modifiersFromX11(quint16 state)
{
    quint32 modifiers = 0;
    if (state & x11ControlMask)
        modifiers |= commandBit;
    if (state & x11ShiftMask)
        modifiers |= shiftBit;
    if (state & x11Mod1Mask)
        modifiers |= optionBit;
    if (state & x11Mod4Mask)
        modifiers |= controlBit;
    return modifiers;
}

// As on the X11 side, Qt::ControlModifier stands for commandBit and Qt::MetaModifier for
// controlBit.
Qt::KeyboardModifiers qtModifiers(quint32 modifiers)
{
    Qt::KeyboardModifiers result;
    if (modifiers & commandBit)
        result |= Qt::ControlModifier;
    if (modifiers & shiftBit)
        result |= Qt::ShiftModifier;
    if (modifiers & optionBit)
        result |= Qt::AltModifier;
    if (modifiers & controlBit)
        result |= Qt::MetaModifier;
    return result;
}

// Qt::KeypadModifier has no counterpart here and is lost; keyCodeFromQtKey() takes that fact as
// its own argument.
quint32 modifiersFromQt(Qt::KeyboardModifiers modifiers)
{
    quint32 result = 0;
    if (modifiers & Qt::ControlModifier)
        result |= commandBit;
    if (modifiers & Qt::ShiftModifier)
        result |= shiftBit;
    if (modifiers & Qt::AltModifier)
        result |= optionBit;
    if (modifiers & Qt::MetaModifier)
        result |= controlBit;
    return result;
}

// The sequence of the tests fixes the order of the names, whatever the bit values are: commandBit
// with shiftBit gives Ctrl, Shift. Names follow the crossed pairing, so controlBit reads Super.
// Without any of the four bits the list is empty.
QStringList modifierNames(quint32 modifiers)
{
    QStringList names;
    if (modifiers & controlBit)
        names << QStringLiteral("Super");
    if (modifiers & commandBit)
        names << QStringLiteral("Ctrl");
    if (modifiers & optionBit)
        names << QStringLiteral("Alt");
    if (modifiers & shiftBit)
        names << QStringLiteral("Shift");
    return names;
}

} // namespace mirvane::keycodes
