// Pastes on the real X server: the program's switcher hands a quick Ctrl+V
// back untouched, and the first pick after start-up goes to the window that
// was in front when the program started.

#include "Platform/Clipboard.h"
#include "Platform/X11/X11DesktopSession.h"
#include "Platform/X11/X11KeyInjector.h"
#include "Services/Paste/AutoPaster.h"
#include "TestSupport/AppUnderTest.h"
#include "TestSupport/BareWindow.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/WindowManager.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace mirvane;
using namespace mirvane::testsupport;

class PasteDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quickCtrlVPastesWhatTheClipboardHolds_data();
    void quickCtrlVPastesWhatTheClipboardHolds();
    void firstPickAfterStartGoesToTheWindowInFront();
    void pasteWaitsForABusyWindowManager();
};

void PasteDesktopTest::quickCtrlVPastesWhatTheClipboardHolds_data()
{
    QTest::addColumn<bool>("concealed");
    // A password manager's copy is never recorded.
    QTest::newRow("concealed copy") << true;
    // A copy the program has not looked at yet.
    QTest::newRow("copy just made") << false;
}

// Every Ctrl+V goes through the switcher's grab. A quick one must reach the
// application exactly once (replayed as the program's own paste, which the
// grab lets through, never in a loop) with the clipboard as the user left
// it, not rewritten with the newest recorded clip.
void PasteDesktopTest::quickCtrlVPastesWhatTheClipboardHolds()
{
    QFETCH(bool, concealed);
    KeyRecorderWindow window;
    QVERIFY(window.showFocused());
    AppUnderTest program;
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    QVERIFY(xclipCopy(QString(), "an older clip"));
    QVERIFY(program.waitForText(QStringLiteral("an older clip")));

    const QByteArray token("token-847261");
    QList<std::pair<QString, QByteArray>> formats{{QStringLiteral("text/plain"), token}};
    if (concealed)
        formats.append({mime::concealed, QByteArray("secret")});
    auto owner = ClipboardOwner::start(formats);
    QVERIFY(owner);
    if (concealed)
        QTest::qWait(700); // the program has looked at it and left it out

    window.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), desktopWait);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    QTRY_COMPARE_WITH_TIMEOUT(window.count(Qt::Key_V, Qt::ControlModifier), 1, desktopWait);
    QTest::qWait(500);
    QCOMPARE(window.count(Qt::Key_V, Qt::ControlModifier), 1);
    QCOMPARE(xclipPaste().value_or(QByteArray()), token);
    if (concealed) {
        QTest::qWait(2500); // past the history file's write delay
        QVERIFY(!program.historyFile().contains(token));
    } else {
        QVERIFY(program.waitForText(QString::fromLatin1(token)));
    }
    QCOMPARE(program.process().state(), QProcess::Running);
}

void PasteDesktopTest::firstPickAfterStartGoesToTheWindowInFront()
{
    WindowManager manager;
    QVERIFY(manager.start());
    auto conn = x11::XcbConnection::open();
    QVERIFY(conn);
    const xcb_window_t editor = createBareWindow(*conn, QByteArray("editor\0Editor", 13));
    // The user brings it to the front (as a pager or a click would).
    QTRY_VERIFY_WITH_TIMEOUT(xdotool({QStringLiteral("windowactivate"), QString::number(editor)}), desktopWait);
    QTRY_COMPARE_WITH_TIMEOUT(manager.activeWindow().value_or(0), editor, desktopWait);

    // The program starts with the editor already in front: no activation
    // follows for it to notice.
    x11::X11DesktopSession desktop;
    x11::X11KeyInjector keys;
    AutoPaster paster(desktop, keys, std::chrono::milliseconds(100));
    QVERIFY(paster.lastExternalApp());
    QCOMPARE(paster.lastExternalApp()->window, editor);

    QSignalSpy finished(&paster, &AutoPaster::pasteFinished);
    QVERIFY(paster.paste());
    QVERIFY(finished.wait(desktopWait));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(keys.claimSyntheticPaste());
    xcb_destroy_window(conn->get(), editor);
    conn->flush();
}

// The panel hides and the window manager, busy, hands the focus back to the
// editor only half a second later: the paste still lands in the editor.
void PasteDesktopTest::pasteWaitsForABusyWindowManager()
{
    WindowManager manager;
    QVERIFY(manager.start());
    auto conn = x11::XcbConnection::open();
    QVERIFY(conn);
    const xcb_window_t editor = createBareWindow(*conn, QByteArray("editor\0Editor", 13));
    x11::X11DesktopSession desktop;
    x11::X11KeyInjector keys;
    AutoPaster paster(desktop, keys);
    QTRY_VERIFY_WITH_TIMEOUT(xdotool({QStringLiteral("windowactivate"), QString::number(editor)}), desktopWait);
    QTRY_COMPARE_WITH_TIMEOUT(paster.lastExternalApp().value_or(RunningApplication{}).window, editor, desktopWait);
    KeyRecorderWindow panel; // a window of this process, as the panel is
    QVERIFY(panel.showFocused());
    QTRY_COMPARE_WITH_TIMEOUT(manager.activeWindow().value_or(0), xcb_window_t(panel.winId()), desktopWait);

    QSignalSpy finished(&paster, &AutoPaster::pasteFinished);
    QVERIFY(manager.suspendFor(std::chrono::milliseconds(600)));
    panel.hide();
    QVERIFY(paster.paste());
    QVERIFY(finished.wait(AutoPaster::activationTimeout.count() + 3000));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(manager.activeWindow().value_or(0), editor);
    QVERIFY(keys.claimSyntheticPaste());
    xcb_destroy_window(conn->get(), editor);
    conn->flush();
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(PasteDesktopTest, QApplication)
#include "PasteDesktopTest.moc"
