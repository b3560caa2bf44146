/*
 * Checks a keyboard shortcut from the key press that creates it, through its display text, to its
 * JSON form and back. A shortcut holds a key code, modifier bits and a label, in a numbering of
 * its own that differs from both X11 and Qt. The later tests therefore cover the keycodes
 * functions that translate between the three, in both directions. Where a test has a _data
 * partner, Qt Test runs it once per row, and no state passes between tests.
 */
#include "Models/KeyCodes.h"
#include "Models/KeyShortcut.h"
#include "TestSupport/TestMain.h"

#include <QJsonDocument>
#include <QKeyEvent>
#include <QTest>

using namespace mirvane;

// Lets the expected column of the event table hold either a shortcut or nothing.
Q_DECLARE_METATYPE(std::optional<mirvane::KeyShortcut>)

// X11 key codes of the evdev key map used below.
static constexpr quint32 xV = 55, xA = 38, x2 = 11, xF5 = 71, xReturn = 36, xKeypad1 = 87, xE = 26;

// Stored modifier bits used throughout: 0x100 is Ctrl, 0x200 Shift, 0x800 Alt and 0x1000 Super. A
// shortcut literal lists key code, modifiers and label in that order.
class KeyShortcutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        const KeyShortcut panel = KeyShortcut::defaultPanel();
        // 0x1200 is 0x1000 for Super plus 0x200 for Shift.
        QCOMPARE(panel, (KeyShortcut{9, 0x1200, QStringLiteral("V")}));
        QCOMPARE(panel.displayString(), QStringLiteral("Super+Shift+V"));
        QVERIFY(!panel.isPlainCommandV());
        const KeyShortcut capture = KeyShortcut::defaultCapture();
        // 0xB00 is 0x800 + 0x200 + 0x100, so Alt, Shift and Ctrl.
        QCOMPARE(capture, (KeyShortcut{19, 0xB00, QStringLiteral("2")}));
        QCOMPARE(capture.displayString(), QStringLiteral("Ctrl+Alt+Shift+2"));
    }

    void fromEvent_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<KeyShortcut>>("expected");
        QTest::addColumn<QString>("display");

        // The modifiers column is an int, and plain ints can be combined with | and streamed into
        // it without a cast.
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier,
                  meta = Qt::MetaModifier;
        // With Ctrl held the event text is the control character 0x16, so the label V has to come
        // from the Qt key instead.
        QTest::newRow("Ctrl+Shift+V") << int(Qt::Key_V) << (ctrl | shift) << xV << QStringLiteral("\x16")
                                      << std::optional(KeyShortcut{9, 0x300, QStringLiteral("V")})
                                      << QStringLiteral("Ctrl+Shift+V");
        // Shift makes Qt report the at sign, yet scan code 11 still identifies the 2 key and gives
        // code 19. Only the label follows the shifted character, so this differs from the default
        // capture shortcut, whose label is 2.
        QTest::newRow("Ctrl+Alt+Shift+2 keeps the shifted character")
            << int(Qt::Key_At) << (ctrl | alt | shift) << x2 << QString()
            << std::optional(KeyShortcut{19, 0xB00, QStringLiteral("@")}) << QStringLiteral("Ctrl+Alt+Shift+@");
        QTest::newRow("Super+F5") << int(Qt::Key_F5) << meta << xF5 << QString()
                                  << std::optional(KeyShortcut{96, 0x1000, QStringLiteral("F5")})
                                  << QStringLiteral("Super+F5");
        // Shift by itself does not make a shortcut, since Shift+A is ordinary typing.
        QTest::newRow("Shift+A alone") << int(Qt::Key_A) << shift << xA << QStringLiteral("A")
                                       << std::optional<KeyShortcut>() << QString();
        QTest::newRow("A alone") << int(Qt::Key_A) << 0 << xA << QStringLiteral("a")
                                 << std::optional<KeyShortcut>() << QString();
        QTest::newRow("Super+A") << int(Qt::Key_A) << meta << xA << QStringLiteral("a")
                                 << std::optional(KeyShortcut{0, 0x1000, QStringLiteral("A")})
                                 << QStringLiteral("Super+A");
        QTest::newRow("Alt+A is labelled A") << int(Qt::Key_A) << alt << xA << QStringLiteral("a")
                                             << std::optional(KeyShortcut{0, 0x800, QStringLiteral("A")})
                                             << QStringLiteral("Alt+A");
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl << xV << QStringLiteral("\x16")
                                << std::optional(KeyShortcut{9, 0x100, QStringLiteral("V")})
                                << QStringLiteral("Ctrl+V");
        // The label is stored as a symbol and becomes the word Enter only in the display text.
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << ctrl << xReturn << QStringLiteral("\r")
                                     << std::optional(KeyShortcut{36, 0x100, QStringLiteral("↩")})
                                     << QStringLiteral("Ctrl+Enter");
        // Scan code 87 leads to the keypad's own code 83. The keypad flag must not reach the
        // stored modifiers, which stay at 0x100.
        QTest::newRow("keypad 1") << int(Qt::Key_1) << (ctrl | int(Qt::KeypadModifier)) << xKeypad1
                                  << QStringLiteral("1")
                                  << std::optional(KeyShortcut{83, 0x100, QStringLiteral("1")})
                                  << QStringLiteral("Ctrl+1");
        // The key code follows the position, 26 giving 14, while the label follows the active
        // layout. The same physical key therefore keeps its code under another layout.
        QTest::newRow("layout letter on the E position") << int(Qt::Key_Eacute) << alt << xE << QString()
                                                         << std::optional(KeyShortcut{14, 0x800, QStringLiteral("É")})
                                                         << QStringLiteral("Alt+É");
        // A scan code of zero carries no position, so the code is looked up from the Qt key and
        // must match the result of the first row.
        QTest::newRow("no scan code: the Qt key") << int(Qt::Key_V) << (ctrl | shift) << 0u << QString()
                                                  << std::optional(KeyShortcut{9, 0x300, QStringLiteral("V")})
                                                  << QStringLiteral("Ctrl+Shift+V");
        // Without a position the at sign itself must lead back to the 2 key, code 19.
        QTest::newRow("no scan code, shifted symbol") << int(Qt::Key_At) << (ctrl | shift) << 0u << QString()
                                                      << std::optional(KeyShortcut{19, 0x300, QStringLiteral("@")})
                                                      << QStringLiteral("Ctrl+Shift+@");
        // Neither lookup yields a code here, so there is no shortcut even though Ctrl is held.
        QTest::newRow("key without a stored code") << int(Qt::Key_MediaPlay) << ctrl << 0u << QString()
                                                   << std::optional<KeyShortcut>() << QString();
        // A dead key has no character to show, but its position still gives code 14. The question
        // mark fills the label so that the shortcut remains usable.
        QTest::newRow("dead key gives ?") << int(Qt::Key_Dead_Acute) << alt << xE << QString()
                                          << std::optional(KeyShortcut{14, 0x800, QStringLiteral("?")})
                                          << QStringLiteral("Alt+?");
    }
    void fromEvent()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(quint32, scanCode);
        QFETCH(QString, text);
        QFETCH(std::optional<KeyShortcut>, expected);
        QFETCH(QString, display);
        // The two zeros after the scan code are the native virtual key and native modifiers.
        // Leaving them empty makes each result depend on the columns alone.
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), scanCode, 0, 0, text);
        const auto shortcut = KeyShortcut::fromEvent(event);
        QCOMPARE(shortcut, expected);
        // Rows that expect no shortcut have nothing to display, and dereferencing an empty
        // optional would be undefined.
        if (shortcut)
            QCOMPARE(shortcut->displayString(), display);
    }

    void plainCommandV()
    {
        // The match on modifiers is exact: adding Shift, 0x300 instead of 0x100, already makes it
        // false.
        QVERIFY((KeyShortcut{9, 0x100, QStringLiteral("V")}).isPlainCommandV());
        QVERIFY(!(KeyShortcut{9, 0x300, QStringLiteral("V")}).isPlainCommandV());
        QVERIFY(!(KeyShortcut{8, 0x100, QStringLiteral("C")}).isPlainCommandV());
    }

    void displayString_data()
    {
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("display");
        QTest::newRow("no modifiers shows the label") << 0u << QStringLiteral("F5") << QStringLiteral("F5");
        // 0x1B00 sets all four bits. The names come out in a fixed order, Super, Ctrl, Alt, Shift,
        // which is not the order of the bit values.
        QTest::newRow("all four in order") << 0x1B00u << QStringLiteral("K") << QStringLiteral("Super+Ctrl+Alt+Shift+K");
        // 0x400 and 0x10000 have no name in the text and are skipped without leaving a stray plus
        // sign.
        QTest::newRow("other bits show nothing") << (0x100u | 0x400u | 0x10000u) << QStringLiteral("K")
                                                 << QStringLiteral("Ctrl+K");
        QTest::newRow("symbol labels spelled out") << 0x1000u << QStringLiteral("⎋") << QStringLiteral("Super+Esc");
        QTest::newRow("arrows") << 0x100u << QStringLiteral("←") << QStringLiteral("Ctrl+Left");
        QTest::newRow("space") << 0x800u << QStringLiteral("Space") << QStringLiteral("Alt+Space");
    }
    void displayString()
    {
        QFETCH(quint32, modifiers);
        QFETCH(QString, label);
        QFETCH(QString, display);
        // The key code is 0 in every row, whatever the label says, so the text must be built from
        // modifiers and label only.
        QCOMPARE((KeyShortcut{0, modifiers, label}).displayString(), display);
    }

    void json()
    {
        const QByteArray data = KeyShortcut::defaultPanel().toJsonData();
        // Reading the fields with Qt's own parser pins their names and types. A round trip alone
        // would still pass if writer and reader were renamed together, and data saved earlier
        // would then be unreadable.
        const QJsonObject object = QJsonDocument::fromJson(data).object();
        QCOMPARE(object.value(QStringLiteral("keyCode")).toInteger(), 9);
        QCOMPARE(object.value(QStringLiteral("modifiers")).toInteger(), 0x1200);
        QCOMPARE(object.value(QStringLiteral("keyLabel")).toString(), QStringLiteral("V"));
        QCOMPARE(KeyShortcut::fromJsonData(data), std::optional(KeyShortcut::defaultPanel()));
        // This is the largest 32-bit unsigned value, which would turn negative if it passed
        // through a signed 32-bit integer.
        const KeyShortcut wide{4294967295u, 0xB00, QStringLiteral("?")};
        QCOMPARE(KeyShortcut::fromJsonData(wide.toJsonData()), std::optional(wide));
    }

    void invalidJson_data()
    {
        QTest::addColumn<QByteArray>("data");
        // 768 is 0x300, a valid Ctrl+Shift, so in the object rows the fault lies in the key code
        // or the label.
        QTest::newRow("missing label") << QByteArray(R"({"keyCode":9,"modifiers":768})");
        QTest::newRow("number as text") << QByteArray(R"({"keyCode":"9","modifiers":768,"keyLabel":"V"})");
        QTest::newRow("negative") << QByteArray(R"({"keyCode":-1,"modifiers":768,"keyLabel":"V"})");
        // Truncation would turn this into 9, the code of V, so a fraction has to be refused rather
        // than rounded.
        QTest::newRow("fraction") << QByteArray(R"({"keyCode":9.5,"modifiers":768,"keyLabel":"V"})");
        // One above the 32-bit maximum: a careless narrowing would wrap it to 0, which is the code
        // of A.
        QTest::newRow("too large") << QByteArray(R"({"keyCode":4294967296,"modifiers":768,"keyLabel":"V"})");
        QTest::newRow("label not text") << QByteArray(R"({"keyCode":9,"modifiers":768,"keyLabel":null})");
        QTest::newRow("array") << QByteArray(R"([9,768,"V"])");
        QTest::newRow("not JSON") << QByteArray("keyCode=9");
    }
    void invalidJson()
    {
        QFETCH(QByteArray, data);
        QCOMPARE(KeyShortcut::fromJsonData(data), std::nullopt);
    }

    // The key table, both ways.
    void keyTableRoundTrips()
    {
        // A repeated X11 code or keysym would leave the reverse lookup with two possible answers,
        // so the sets require each to occur once.
        QSet<quint32> x11Codes, symbols;
        for (const keycodes::KeyEntry &e : keycodes::table()) {
            QCOMPARE(keycodes::x11KeyCode(e.keyCode), std::optional(e.x11KeyCode));
            QCOMPARE(keycodes::keyCodeFromX11KeyCode(e.x11KeyCode), std::optional(e.keyCode));
            QCOMPARE(keycodes::keySym(e.keyCode), std::optional(e.keySym));
            QCOMPARE(keycodes::keyCodeFromKeySym(e.keySym), std::optional(e.keyCode));
            QCOMPARE(keycodes::qtKey(e.keyCode), std::optional(Qt::Key(e.qtKey)));
            // Qt gives a main key and its keypad twin the same key value, so this lookup also
            // needs the keypad flag. That is why Qt keys are not checked for uniqueness.
            QCOMPARE(keycodes::keyCodeFromQtKey(e.qtKey, e.keypad), std::optional(e.keyCode));
            // The message carries the stored key code, which tells which entry of the loop failed.
            QVERIFY2(!x11Codes.contains(e.x11KeyCode), qPrintable(QString::number(e.keyCode)));
            QVERIFY2(!symbols.contains(e.keySym), qPrintable(QString::number(e.keyCode)));
            x11Codes.insert(e.x11KeyCode);
            symbols.insert(e.keySym);
        }
    }

    // Fixed values catch an entry that is wrong but consistent, which the round trip cannot see.
    // They check only the direction from the stored code outwards.
    void keyTableValues_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("x11KeyCode");
        QTest::addColumn<quint32>("keySym");
        QTest::addColumn<int>("qtKey");
        // X11 key codes as the X server's evdev key map names them (AB04 = 55 …).
        QTest::newRow("V") << 9u << 55u << 0x76u << int(Qt::Key_V);
        QTest::newRow("2") << 19u << 11u << 0x32u << int(Qt::Key_2);
        // The letter rows use the keysym of the lower-case character, here 0x71 for q.
        QTest::newRow("Q") << 12u << 24u << 0x71u << int(Qt::Key_Q);
        QTest::newRow("Return") << 36u << 36u << 0xff0du << int(Qt::Key_Return);
        // Codes 51 and 117 both belong to delete keys in the stored numbering: 51 erases backwards
        // and 117 forwards. Swapping them would give Backspace the function of Delete.
        QTest::newRow("Delete is Backspace") << 51u << 22u << 0xff08u << int(Qt::Key_Backspace);
        QTest::newRow("forward delete") << 117u << 119u << 0xffffu << int(Qt::Key_Delete);
        QTest::newRow("Help is Insert") << 114u << 118u << 0xff63u << int(Qt::Key_Insert);
        QTest::newRow("F1") << 122u << 67u << 0xffbeu << int(Qt::Key_F1);
        // Keypad Enter differs from Return in all four numberings, so the two can carry separate
        // shortcuts.
        QTest::newRow("keypad Enter") << 76u << 104u << 0xff8du << int(Qt::Key_Enter);
    }
    void keyTableValues()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, x11KeyCode);
        QFETCH(quint32, keySym);
        QFETCH(int, qtKey);
        QCOMPARE(keycodes::x11KeyCode(keyCode), std::optional(x11KeyCode));
        QCOMPARE(keycodes::keySym(keyCode), std::optional(keySym));
        QCOMPARE(keycodes::qtKey(keyCode), std::optional(Qt::Key(qtKey)));
    }

    void keySymAliases()
    {
        // These lookups run one way. The table holds 0x76 for V, and its upper-case form 0x56 must
        // find the same key, although keySym(9) never returns it.
        QCOMPARE(keycodes::keyCodeFromKeySym(0x56), std::optional(9u));      // V
        QCOMPARE(keycodes::keyCodeFromKeySym(0xfe20), std::optional(48u));   // ISO_Left_Tab
        QCOMPARE(keycodes::keyCodeFromKeySym(0x10000e9), std::nullopt);      // not on the table
        // Qt reports Shift+Tab as Backtab, so without this alias the combination would find no key
        // code.
        QCOMPARE(keycodes::keyCodeFromQtKey(Qt::Key_Backtab), std::optional(48u));
        // One Qt key leads to two codes, and only the keypad argument decides between 69 and 24.
        QCOMPARE(keycodes::keyCodeFromQtKey(Qt::Key_Plus, true), std::optional(69u));
        QCOMPARE(keycodes::keyCodeFromQtKey(Qt::Key_Plus, false), std::optional(24u));
    }

    void modifiers_data()
    {
        QTest::addColumn<quint32>("stored");
        QTest::addColumn<int>("x11");
        QTest::addColumn<int>("qt");
        // The Command bit goes to Ctrl and the Control bit to Super. If the two were exchanged,
        // the panel default 0x1200 would become Ctrl+Shift+V instead of Super+Shift+V.
        QTest::newRow("Command is Ctrl") << 0x100u << 0x04 << int(Qt::ControlModifier);
        QTest::newRow("Control is Super") << 0x1000u << 0x40 << int(Qt::MetaModifier);
        QTest::newRow("Option is Alt") << 0x800u << 0x08 << int(Qt::AltModifier);
        QTest::newRow("Shift") << 0x200u << 0x01 << int(Qt::ShiftModifier);
        // Combined masks must translate bit by bit: 0x04, 0x08 and 0x01 together are 0x0D in X11
        // and 0xB00 when stored.
        QTest::newRow("capture default") << 0xB00u << (0x04 | 0x08 | 0x01)
                                         << int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QTest::newRow("panel default") << 0x1200u << (0x40 | 0x01) << int(Qt::MetaModifier | Qt::ShiftModifier);
        QTest::newRow("none") << 0u << 0 << 0;
    }
    void modifiers()
    {
        QFETCH(quint32, stored);
        QFETCH(int, x11);
        QFETCH(int, qt);
        // Each row is checked in both directions, so no two of these bits may share a target. The
        // int casts give both sides of the comparison the same type.
        QCOMPARE(int(keycodes::x11Modifiers(stored)), x11);
        QCOMPARE(keycodes::modifiersFromX11(quint16(x11)), stored);
        QCOMPARE(int(keycodes::qtModifiers(stored)), qt);
        QCOMPARE(keycodes::modifiersFromQt(Qt::KeyboardModifiers(qt)), stored);
    }

    void lockModifiersReadAsNothing()
    {
        // Caps Lock and Num Lock held with Ctrl+V still read as Ctrl+V.
        QCOMPARE(keycodes::modifiersFromX11(0x04 | keycodes::x11LockMask | keycodes::x11Mod2Mask), 0x100u);
        // The keypad flag says where a key sits, not that a modifier is held, so it must add no
        // bit to the stored value.
        QCOMPARE(keycodes::modifiersFromQt(Qt::ControlModifier | Qt::KeypadModifier), 0x100u);
    }
};

MIRVANE_TEST_MAIN(KeyShortcutTest)
#include "KeyShortcutTest.moc"
