#include "Models/KeyShortcut.h"

#include "Models/KeyCodes.h"

#include <QHash>
#include <QJsonDocument>
#include <QKeyEvent>

#include <cmath>

namespace mirvane {

namespace {

// Labels of keys that do not print a character, by stored key code. These are
// the stored labels; displayString() spells some of them out.
const QHash<quint32, QString> &fixedLabels()
{
    static const QHash<quint32, QString> labels = {
        {36, QStringLiteral("↩")},  {48, QStringLiteral("⇥")},  {49, QStringLiteral("Space")},
        {51, QStringLiteral("⌫")},  {53, QStringLiteral("⎋")},  {123, QStringLiteral("←")},
        {124, QStringLiteral("→")}, {125, QStringLiteral("↓")}, {126, QStringLiteral("↑")},
        {122, QStringLiteral("F1")}, {120, QStringLiteral("F2")}, {99, QStringLiteral("F3")},
        {118, QStringLiteral("F4")}, {96, QStringLiteral("F5")},  {97, QStringLiteral("F6")},
        {98, QStringLiteral("F7")},  {100, QStringLiteral("F8")}, {101, QStringLiteral("F9")},
        {109, QStringLiteral("F10")}, {103, QStringLiteral("F11")}, {111, QStringLiteral("F12")},
    };
    return labels;
}

// How the symbol labels read on this desktop.
QString linuxKeyName(const QString &label)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("↩"), QStringLiteral("Enter")},     {QStringLiteral("⇥"), QStringLiteral("Tab")},
        {QStringLiteral("⌫"), QStringLiteral("Backspace")}, {QStringLiteral("⎋"), QStringLiteral("Esc")},
        {QStringLiteral("←"), QStringLiteral("Left")},      {QStringLiteral("→"), QStringLiteral("Right")},
        {QStringLiteral("↓"), QStringLiteral("Down")},      {QStringLiteral("↑"), QStringLiteral("Up")},
    };
    return names.value(label, label);
}

std::optional<quint32> readUInt32(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= 0 && number <= 4294967295.0) || std::trunc(number) != number)
        return std::nullopt;
    return static_cast<quint32>(number);
}

bool isPrintableKey(int key)
{
    // Qt keys below 0x01000000 are the Unicode value of the (upper-case)
    // character the key gives; the special keys start there.
    return key >= 0x20 && key < 0x01000000 && !(key >= 0x7f && key < 0xa0);
}

} // namespace

KeyShortcut KeyShortcut::defaultPanel()
{
    return {keycodes::keyV, keycodes::controlBit | keycodes::shiftBit, QStringLiteral("V")};
}

KeyShortcut KeyShortcut::defaultCapture()
{
    return {keycodes::key2, keycodes::commandBit | keycodes::shiftBit | keycodes::optionBit, QStringLiteral("2")};
}

std::optional<KeyShortcut> KeyShortcut::fromEvent(const QKeyEvent &event)
{
    const quint32 modifiers = keycodes::modifiersFromQt(event.modifiers());
    if (!(modifiers & (keycodes::commandBit | keycodes::optionBit | keycodes::controlBit)))
        return std::nullopt;
    // The physical key: on X11 the native scan code is the X key code, which
    // names the position whatever the layout; without one (other platforms,
    // synthesised events) the Qt key is looked up on a US layout.
    std::optional<quint32> keyCode;
    if (event.nativeScanCode() != 0)
        keyCode = keycodes::keyCodeFromX11KeyCode(event.nativeScanCode());
    if (!keyCode)
        keyCode = keycodes::keyCodeFromQtKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
    if (!keyCode)
        return std::nullopt;
    return KeyShortcut{*keyCode, modifiers, label(*keyCode, event)};
}

QString KeyShortcut::label(quint32 keyCode, const QKeyEvent &event)
{
    if (const auto it = fixedLabels().constFind(keyCode); it != fixedLabels().constEnd())
        return *it;
    // The character of the key as the layout gives it with Shift but without
    // the other modifiers: Qt's key already is that (Ctrl and Alt do not
    // change it), while the event's text is a control character under Ctrl.
    if (isPrintableKey(event.key())) {
        const char32_t character = char32_t(event.key());
        return QString::fromUcs4(&character, 1).toUpper();
    }
    const QString text = event.text();
    if (!text.isEmpty() && text.at(0).isPrint())
        return text.toUpper();
    return QStringLiteral("?");
}

QString KeyShortcut::displayString() const
{
    QStringList parts = keycodes::modifierNames(modifiers);
    parts << linuxKeyName(keyLabel);
    return parts.join(u'+');
}

bool KeyShortcut::isPlainCommandV() const
{
    return keyCode == keycodes::keyV && modifiers == keycodes::commandBit;
}

QJsonObject KeyShortcut::toJson() const
{
    return QJsonObject{
        {QStringLiteral("keyCode"), qint64(keyCode)},
        {QStringLiteral("modifiers"), qint64(modifiers)},
        {QStringLiteral("keyLabel"), keyLabel},
    };
}

std::optional<KeyShortcut> KeyShortcut::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto keyCode = readUInt32(object, QLatin1StringView("keyCode"));
    const auto modifiers = readUInt32(object, QLatin1StringView("modifiers"));
    const QJsonValue label = object.value(QLatin1StringView("keyLabel"));
    if (!keyCode || !modifiers || !label.isString())
        return std::nullopt;
    return KeyShortcut{*keyCode, *modifiers, label.toString()};
}

QByteArray KeyShortcut::toJsonData() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<KeyShortcut> KeyShortcut::fromJsonData(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

} // namespace mirvane
