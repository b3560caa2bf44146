// The real program's hold-Ctrl+V switcher under the test X server with a
// window manager: holding Ctrl and tapping V twice shows the overlay with the
// second clip chosen, the overlay takes neither the focus nor the mouse, and
// releasing Ctrl pastes that clip into the window in front, which keeps the
// focus throughout.

#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/PanelWindow.h"
#include "TestSupport/WindowManager.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>


using namespace mirvane;
using namespace mirvane::testsupport;

namespace {

// The overlay's X window, when one is mapped.
std::optional<xcb_window_t> overlayWindow()
{
    bool ok = false;
    const xcb_window_t id = findWindow(QStringLiteral("^Mirvane switcher$")).toUInt(&ok);
    return ok && id ? std::optional(id) : std::nullopt;
}

// Counts the mouse presses a widget receives.
class PressCounter final : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

} // namespace

class SwitcherDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holdCtrlTapVTwicePastesTheSecondClip();
};

void SwitcherDesktopTest::holdCtrlTapVTwicePastesTheSecondClip()
{
    WindowManager manager;
    QVERIFY(manager.start());
    QTest::qWait(1000); // openbox takes its first windows a moment after it announces itself
    KeyRecorderWindow window;
    window.setWindowTitle(QStringLiteral("Editor"));
    // Under the middle of the overlay, so a click on the overlay lands here.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window.setGeometry(QRect(screen.center() - QPoint(200, 150), QSize(400, 300)));
    PressCounter clicks;
    window.installEventFilter(&clicks);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, desktopWait));
    // The user brings it to the front, as a click or a pager would.
    QTRY_VERIFY_WITH_TIMEOUT(xdotool({QStringLiteral("windowactivate"), QString::number(window.winId())}), desktopWait);
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), desktopWait);
    AppUnderTest program;
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    for (const char *text : {"first clip", "second clip", "third clip"}) {
        QVERIFY(xclipCopy(QString(), text));
        QVERIFY(program.waitForText(QString::fromLatin1(text)));
    }
    window.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), desktopWait);
    const xcb_window_t editor = xcb_window_t(window.winId());
    QTRY_COMPARE_WITH_TIMEOUT(manager.activeWindow().value_or(0), editor, desktopWait);

    // Newest first: "third clip" is chosen when the session opens, the
    // second V moves to "second clip".
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("v")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("v")}));
    QTRY_VERIFY_WITH_TIMEOUT(overlayWindow().has_value(), desktopWait);
    QTest::qWait(700); // the spring settles
    const QImage shot = saveDesktopScreenshot(QStringLiteral("desktop-switcher-held"));
    QVERIFY(!shot.isNull());
    QCOMPARE(manager.activeWindow().value_or(0), editor);
    QVERIFY(window.isActiveWindow());
    QCOMPARE(window.count(Qt::Key_V, Qt::ControlModifier), 0); // the taps were the switcher's

    // A click on the overlay reaches the window below it.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screen.center().x()),
                     QString::number(screen.center().y())}));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(clicks.presses, 1, desktopWait);
    QCOMPARE(manager.activeWindow().value_or(0), editor);
    QVERIFY(overlayWindow().has_value());

    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    QTRY_VERIFY_WITH_TIMEOUT(!overlayWindow().has_value(), desktopWait);
    QTRY_COMPARE_WITH_TIMEOUT(xclipPaste().value_or(QByteArray()), QByteArray("second clip"), desktopWait);
    QTRY_COMPARE_WITH_TIMEOUT(window.count(Qt::Key_V, Qt::ControlModifier), 1, desktopWait);
    QVERIFY(window.isActiveWindow());
    QCOMPARE(manager.activeWindow().value_or(0), editor);
    QCOMPARE(program.process().state(), QProcess::Running);
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(SwitcherDesktopTest, QApplication)
#include "SwitcherDesktopTest.moc"
