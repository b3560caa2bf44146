#include "Models/KeyCodes.h"
#include "Models/KeyShortcut.h"
#include "Platform/X11/X11Keyboard.h"
#include "TestSupport/TestMain.h"

#include <QTest>

#include <map>

using namespace mirvane;

namespace {

// Key symbols used below.
constexpr xcb_keysym_t kLeft = 0xff51;
constexpr xcb_keysym_t kRight = 0xff53;

// A key map with two levels per key for key codes 8 to 255; keys not named
// carry nothing.
x11::KeyboardMapping mappingOf(const std::map<xcb_keycode_t, xcb_keysym_t> &keys)
{
    std::vector<xcb_keysym_t> syms(size_t(256 - 8) * 2, 0);
    for (const auto &[keycode, sym] : keys)
        syms[size_t(keycode - 8) * 2] = sym;
    return x11::KeyboardMapping(8, 2, std::move(syms));
}

// US layout, keys numbered the evdev way: V at 55, Y at 29, Z at 52.
x11::KeyboardMapping usEvdev()
{
    return mappingOf({{55, 'v'}, {29, 'y'}, {52, 'z'}, {113, kLeft}, {114, kRight}});
}

// German layout on the same numbering: Y and Z trade places.
x11::KeyboardMapping germanEvdev()
{
    return mappingOf({{55, 'v'}, {29, 'z'}, {52, 'y'}, {113, kLeft}, {114, kRight}});
}

// An older numbering: the arrows and V elsewhere.
x11::KeyboardMapping otherNumbering()
{
    return mappingOf({{60, 'v'}, {30, 'y'}, {100, kLeft}, {102, kRight}});
}

constexpr quint32 kKeyY = 16;
constexpr quint32 kKeyZ = 6;

} // namespace

class X11KeyboardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Shortcuts are recorded by key position, so they are grabbed there too:
    // on a German layout the stored Y is the key labelled Z, as recorded.
    void positionOfAStoredKey_data()
    {
        QTest::addColumn<int>("map");
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<int>("expected"); // 0: nothing
        QTest::newRow("US: V") << 0 << keycodes::keyV << 55;
        QTest::newRow("US: Y") << 0 << kKeyY << 29;
        QTest::newRow("German: V") << 1 << keycodes::keyV << 55;
        QTest::newRow("German: Y at its position") << 1 << kKeyY << 29;
        QTest::newRow("German: Z at its position") << 1 << kKeyZ << 52;
        QTest::newRow("evdev numbering: a key without symbols still has its position") << 0 << quint32(96) << 71;
        QTest::newRow("other numbering: V by its symbol") << 2 << keycodes::keyV << 60;
        QTest::newRow("other numbering: Left by its symbol") << 2 << quint32(123) << 100;
        QTest::newRow("other numbering: a symbol the server lacks") << 2 << kKeyZ << 0;
        QTest::newRow("a key code outside the table") << 0 << quint32(52) << 0;
    }

    void positionOfAStoredKey()
    {
        QFETCH(int, map);
        QFETCH(quint32, keyCode);
        QFETCH(int, expected);
        const x11::KeyboardMapping mapping = map == 0 ? usEvdev() : map == 1 ? germanEvdev() : otherNumbering();
        const auto found = mapping.keycodeForPosition(keyCode);
        QCOMPARE(found ? int(*found) : 0, expected);
    }

    // The paste key follows the layout's "v", the way applications read it.
    void symbolOfAStoredKey()
    {
        QCOMPARE(germanEvdev().keycodesForSymbolOf(kKeyY), std::vector<xcb_keycode_t>{52});
        QCOMPARE(otherNumbering().keycodesForSymbolOf(keycodes::keyV), std::vector<xcb_keycode_t>{60});
        QVERIFY(usEvdev().keycodesForSymbolOf(52).empty());
    }

    // Alt and Super go to whichever bits the server binds them to.
    void modifierBitsOnTheServersModifiers()
    {
        const x11::ModifierMasks masks{XCB_MOD_MASK_3, XCB_MOD_MASK_5, XCB_MOD_MASK_2};
        QCOMPARE(x11::modifiersFromHotKeyBits(KeyShortcut::defaultPanel().modifiers, masks),
                 uint16_t(XCB_MOD_MASK_5 | XCB_MOD_MASK_SHIFT));
        QCOMPARE(x11::modifiersFromHotKeyBits(KeyShortcut::defaultCapture().modifiers, masks),
                 uint16_t(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_3 | XCB_MOD_MASK_SHIFT));
    }
};

MIRVANE_TEST_GUILESS_MAIN(X11KeyboardTest)
#include "X11KeyboardTest.moc"
