// The real program's hold-Ctrl+V switcher under the test X server with a
// window manager: holding Ctrl and tapping V twice shows the overlay with the
// second clip chosen, the overlay takes neither the focus nor the mouse, and
// releasing Ctrl pastes that clip into the window in front, which keeps the
// focus throughout.

#include "Platform/X11/XcbConnection.h"
#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/WindowManager.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>

#include <xcb/xfixes.h>

using namespace mirvane;
using namespace mirvane::testsupport;

namespace {

// The overlay's X window, when one is mapped.
std::optional<xcb_window_t> overlayWindow()
{
    const auto found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                       QStringLiteral("--name"), QStringLiteral("^Mirvane switcher$")});
    if (!found)
        return std::nullopt;
    const QList<QByteArray> lines = found->trimmed().split('\n');
    bool ok = false;
    const xcb_window_t id = lines.value(0).toUInt(&ok);
    return ok && id ? std::optional(id) : std::nullopt;
}

// The number of rectangles in a window's input region (0: clicks pass through).
int inputRectangles(x11::XcbConnection &conn, xcb_window_t window)
{
    xcb_connection_t *c = conn.get();
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region_from_window(c, region, window, 2 /* input shape */);
    xcb_xfixes_fetch_region_reply_t *reply = xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region), nullptr);
    xcb_xfixes_destroy_region(c, region);
    if (!reply)
        return -1;
    const int count = xcb_xfixes_fetch_region_rectangles_length(reply);
    free(reply);
    return count;
}

QImage screenshot(const QString &name)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString dir = qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        shot.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    return shot;
}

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
    auto conn = x11::XcbConnection::open();
    QVERIFY(conn);
    KeyRecorderWindow window;
    window.setWindowTitle(QStringLiteral("Editor"));
    window.resize(400, 300);
    QVERIFY(window.showFocused());
    AppUnderTest program;
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    for (const char *text : {"first clip", "second clip", "third clip"}) {
        QVERIFY(xclipCopy(QString(), text));
        QVERIFY(program.waitForText(QString::fromLatin1(text)));
    }
    window.activateWindow();
    QTRY_VERIFY(window.isActiveWindow());
    const xcb_window_t editor = xcb_window_t(window.winId());
    QTRY_COMPARE(manager.activeWindow().value_or(0), editor);

    // Newest first: "third clip" is chosen when the session opens, the
    // second V moves to "second clip".
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("v")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("v")}));
    QTRY_VERIFY_WITH_TIMEOUT(overlayWindow().has_value(), 5000);
    QTest::qWait(700); // the spring settles
    const xcb_window_t overlay = *overlayWindow();
    const QImage shot = screenshot(QStringLiteral("desktop-switcher-held"));
    QVERIFY(!shot.isNull());
    QCOMPARE(inputRectangles(*conn, overlay), 0);
    QCOMPARE(manager.activeWindow().value_or(0), editor);
    QVERIFY(window.isActiveWindow());
    QCOMPARE(window.count(Qt::Key_V, Qt::ControlModifier), 0); // the taps were the switcher's

    // A click on the overlay reaches the window below it, not the overlay.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(shot.width() / 2),
                     QString::number(shot.height() / 2)}));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTest::qWait(200);
    QCOMPARE(manager.activeWindow().value_or(0), editor);

    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    QTRY_VERIFY_WITH_TIMEOUT(!overlayWindow().has_value(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(xclipPaste().value_or(QByteArray()), QByteArray("second clip"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(window.count(Qt::Key_V, Qt::ControlModifier), 1, 5000);
    QVERIFY(window.isActiveWindow());
    QCOMPARE(manager.activeWindow().value_or(0), editor);
    QCOMPARE(program.process().state(), QProcess::Running);
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(SwitcherDesktopTest, QApplication)
#include "SwitcherDesktopTest.moc"
