/*
 * Checks the paste path end to end: the session activates a window that had lost the focus, the
 * injector posts the paste keystroke, and that window alone must receive Ctrl+V.
 */
#include "Platform/X11/X11DesktopSession.h"
#include "Platform/X11/X11KeyInjector.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/TestMain.h"

#include <QtTest>

using namespace mirvane;
using namespace mirvane::x11;
using testsupport::KeyRecorderWindow;

class X11KeyInjectorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pasteKeystrokeReachesTheActivatedWindow();
};

void X11KeyInjectorTest::pasteKeystrokeReachesTheActivatedWindow()
{
    X11KeyInjector injector;
    QVERIFY(injector.isAvailable());

    KeyRecorderWindow target;
    target.move(50, 50);
    KeyRecorderWindow other;
    other.move(300, 50);
    QVERIFY(target.showFocused());
    // Shown last, so it takes the focus away from the target and the activation below has real
    // work to do.
    QVERIFY(other.showFocused());

    // The desktop session brings the target back in front, as a paste does.
    X11DesktopSession session(DesktopEntries::scan(QStringList()), nullptr);
    const auto app = session.applicationOfWindow(quint32(target.winId()));
    QVERIFY(app);
    session.activate(*app);
    QTRY_COMPARE(session.frontmostApplication().value_or(RunningApplication{}).window, quint32(target.winId()));
    // The keystroke goes to whichever window has the focus, so both the server's view and Qt's
    // must agree before it is sent.
    QTRY_VERIFY(target.isActiveWindow());

    QVERIFY(injector.postPaste());
    QTRY_VERIFY(target.received(Qt::Key_V, Qt::ControlModifier));
    QVERIFY(other.presses.isEmpty());
    QVERIFY(injector.claimSyntheticPaste());
    // One posted paste can be claimed once; the first claim uses it up.
    QVERIFY(!injector.claimSyntheticPaste());
}

MIRVANE_TEST_MAIN(X11KeyInjectorTest)
#include "X11KeyInjectorTest.moc"
