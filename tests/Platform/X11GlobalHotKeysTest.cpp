/*
 * Checks global hot keys from registration to the handler: a HotKeyManager registers a combination
 * through X11GlobalHotKeys, xdotool presses it on the real server, and the manager's callback
 * raises a counter. Several managers can share one X11GlobalHotKeys, so the tests also cover who
 * gets a press, and what happens when two managers or another X client want the same combination.
 * Presses arrive through the event loop, so counters are polled and not read at once.
 */
#include "Models/KeyCodes.h"
#include "Platform/X11/X11GlobalHotKeys.h"
#include "Services/Paste/HotKeyManager.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/TestMain.h"

#include <QApplication>
#include <QTest>

#include <xcb/xcb.h>

using namespace mirvane;

// Lets a KeyShortcut be stored in a QVariant, which the test data table and QFETCH rely on. It has
// to stand at global scope, ahead of those uses.
Q_DECLARE_METATYPE(mirvane::KeyShortcut)
using testsupport::xdotool;

namespace {

// Key codes in the numbering of the shared key table, not X keycodes, which depend on the server's
// keyboard and are looked up by keycodeOfV.
constexpr quint32 kKeyV = 9;
constexpr quint32 kKey2 = 19;
// The bit shared with the mask below is Shift: 0x1200 & 0xB00 = 0x200. That leaves 0x1000 for
// Super here and 0x900 for Ctrl and Alt together there.
constexpr quint32 kSuperShift = 0x1200;      // the panel shortcut's Linux default
constexpr quint32 kCtrlAltShift = 0xB00;     // the capture shortcut's default
// The same combination as kSuperShift in the server's own modifier bits, for the client that grabs
// without going through the program's code.
constexpr uint16_t kX11SuperShift = XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT;

// Another X client.
class OtherClient {
public:
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(m_connection); }

    // Returns false when the server refuses, for example because another client holds the
    // combination. The checked request waits for the server's verdict, so the grab is in force
    // once this returns true. The keysym is ignored; the keycode alone decides.
    bool grab(xcb_keysym_t, xcb_keycode_t keycode, uint16_t modifiers)
    {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
        const bool ok = !error;
        free(error);
        return ok;
    }

private:
    xcb_connection_t *m_connection;
};

// The X keycode of V on the test server.
xcb_keycode_t keycodeOfV()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const auto found = x11::KeyboardMapping(c).keycodeForPosition(keycodes::keyV);
    xcb_disconnect(c);
    // Zero stands for "not found". X keycodes start at 8, so it can't be mistaken for a real key.
    return found.value_or(0);
}

} // namespace

class X11GlobalHotKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The connections opened above take their server from DISPLAY, so a missing one is
        // reported here before any test tries to use it.
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server");
    }

    void pressReachesTheHandler_data()
    {
        QTest::addColumn<KeyShortcut>("shortcut");
        QTest::addColumn<QString>("keys");
        QTest::newRow("panel default, Super+Shift+V") << KeyShortcut::defaultPanel() << "super+shift+v";
        QTest::newRow("capture default, Ctrl+Alt+Shift+2") << KeyShortcut::defaultCapture() << "ctrl+alt+shift+2";
        // The rows show how the stored bits map to keys here: controlBit is pressed as Super,
        // commandBit as Ctrl and optionBit as Alt. The third member is the label, while the keys
        // column uses X key names, such as "bracketleft" for "[".
        QTest::newRow("Super+F5") << KeyShortcut{96, keycodes::controlBit, QStringLiteral("F5")} << "super+F5";
        QTest::newRow("Ctrl+Alt+Left") << KeyShortcut{123, keycodes::commandBit | keycodes::optionBit,
                                                      QStringLiteral("←")}
                                       << "ctrl+alt+Left";
        QTest::newRow("Super+Alt+[") << KeyShortcut{33, keycodes::controlBit | keycodes::optionBit,
                                                    QStringLiteral("[")}
                                     << "super+alt+bracketleft";
        QTest::newRow("Super+Delete") << KeyShortcut{117, keycodes::controlBit, QStringLiteral("⌦")}
                                      << "super+Delete";
    }

    // A shortcut as the settings store it fires on the real keys.
    void pressReachesTheHandler()
    {
        QFETCH(KeyShortcut, shortcut);
        QFETCH(QString, keys);
        X11GlobalHotKeys hotKeys;
        QVERIFY(hotKeys.isAvailable());
        // The counter and hotKeys are declared before the manager that uses them, so they outlive
        // it.
        int pressed = 0;
        HotKeyManager manager(hotKeys, [&] { ++pressed; });
        QVERIFY(manager.registerKey(shortcut));

        QVERIFY(xdotool({QStringLiteral("key"), keys}));
        QTRY_COMPARE(pressed, 1);

        // With Caps Lock on the combination still works.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock"), keys, QStringLiteral("Caps_Lock")}));
        // X matches a grab against the exact modifier state, Caps Lock included, so a plain grab
        // alone would miss this press. The second Caps_Lock above switches the lock off again for
        // the presses that follow.
        QTRY_COMPARE(pressed, 2);

        manager.unregister();
        QVERIFY(xdotool({QStringLiteral("key"), keys}));
        // Gives a wrongly delivered press time to arrive; the count has to stay at 2.
        QTest::qWait(100);
        QCOMPARE(pressed, 2);
    }

    void everyKeyOfTheSharedTableCanBeRegistered()
    {
        X11GlobalHotKeys hotKeys;
        const quint32 modifiers = keycodes::commandBit | keycodes::optionBit | keycodes::controlBit;
        for (const keycodes::KeyEntry &entry : keycodes::table()) {
            const quint32 identifier = hotKeys.takeIdentifier();
            QVERIFY2(hotKeys.registerHotKey(identifier, entry.keyCode, modifiers),
                     qPrintable(QStringLiteral("key code %1").arg(entry.keyCode)));
            // Released before the next key is tried, so a refusal concerns that key alone and no
            // grabs pile up.
            hotKeys.unregisterHotKey(identifier);
        }
        // A key code the table does not know is refused.
        QVERIFY(!hotKeys.registerHotKey(hotKeys.takeIdentifier(), 52, modifiers));
    }

    void eachManagerRunsOnlyItsOwnAction()
    {
        X11GlobalHotKeys hotKeys;
        int panel = 0;
        int capture = 0;
        HotKeyManager panelKey(hotKeys, [&] { ++panel; });
        HotKeyManager captureKey(hotKeys, [&] { ++capture; });
        // Identifiers are handed out in order of construction, starting at 1 for a fresh
        // X11GlobalHotKeys. They are what tells the managers' presses apart.
        QCOMPARE(panelKey.identifier(), 1u);
        QCOMPARE(captureKey.identifier(), 2u);
        QVERIFY(panelKey.registerKey(kKeyV, kSuperShift));
        QVERIFY(captureKey.registerKey(kKey2, kCtrlAltShift));

        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+2")}));
        QTRY_COMPARE(capture, 1);
        QCOMPARE(panel, 0);
    }

    // Re-applying an unchanged shortcut registers the new manager before the
    // old one lets go. On X both name the same grab, which the old manager's
    // release used to remove, leaving the shortcut dead.
    void reapplyingAnUnchangedShortcutKeepsItWorking()
    {
        X11GlobalHotKeys hotKeys;
        int oldPresses = 0;
        int newPresses = 0;
        // Held by pointer so that it can be destroyed in mid-test, after the replacement has
        // registered.
        auto old = std::make_unique<HotKeyManager>(hotKeys, [&] { ++oldPresses; });
        QVERIFY(old->registerKey(kKeyV, kSuperShift));
        HotKeyManager replacement(hotKeys, [&] { ++newPresses; });
        QVERIFY(replacement.registerKey(kKeyV, kSuperShift));
        old.reset();

        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")}));
        QTRY_COMPARE(newPresses, 1);
        QCOMPARE(oldPresses, 0);
    }

    void combinationHeldByAnotherProgramFailsCleanly()
    {
        const xcb_keycode_t v = keycodeOfV();
        QVERIFY(v != 0);
        // Declared before hotKeys and alive to the end of the test, so the combination stays taken
        // throughout.
        OtherClient other;
        QVERIFY(other.grab('v', v, kX11SuperShift));

        X11GlobalHotKeys hotKeys;
        int pressed = 0;
        HotKeyManager manager(hotKeys, [&] { ++pressed; });
        // The refusal has to show both in the return value and in the manager's state.
        QVERIFY(!manager.registerKey(kKeyV, kSuperShift));
        QVERIFY(!manager.isRegistered());
        QCOMPARE(HotKeyManager::registrationFailureLine(KeyShortcut::defaultPanel()),
                 QStringLiteral("Mirvane: could not register Super+Shift+V."));

        // Nothing of ours is left behind: another combination still works.
        HotKeyManager capture(hotKeys, [&] { ++pressed; });
        QVERIFY(capture.registerKey(kKey2, kCtrlAltShift));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+2")}));
        QTRY_COMPARE(pressed, 1);
    }
};

MIRVANE_TEST_MAIN(X11GlobalHotKeysTest)
#include "X11GlobalHotKeysTest.moc"
