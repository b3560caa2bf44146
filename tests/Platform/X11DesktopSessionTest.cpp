/*
 * Runs the X11 desktop session and its desktop entry lookup against a real X server. A second
 * connection creates windows and writes the properties that other programs and a window manager
 * would, and the session under test then has to report the right application. The helpers that
 * write end with a round trip to the server, so a test can query the session straight after them.
 * What the session finds out through events is polled with the QTRY macros instead. Cleanup
 * removes the windows and the active window property between tests, because all tests share one
 * server.
 */
#include "Platform/X11/X11DesktopSession.h"
#include "Platform/X11/XcbConnection.h"
#include "TestSupport/BareWindow.h"
#include "TestSupport/TestMain.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

using namespace mirvane;
using namespace mirvane::x11;

namespace {

// Scans the fixture directory afresh on each call, so the expected ids, names and icons don't
// depend on which programs the machine has installed.
DesktopEntries fixtureEntries()
{
    return DesktopEntries::scan({QStringLiteral(MIRVANE_TEST_DATA_DIR "/applications")});
}

} // namespace

// The test plays the other applications with bare windows of its own
// connection, and the window manager by setting root properties.
class X11DesktopSessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void desktopEntryForWindowClass_data();
    void desktopEntryForWindowClass();
    void desktopEntryIconsAndListing();
    void applicationOfWindow_data();
    void applicationOfWindow();
    void focusInsideAWindowNamesItsApplication();
    void withoutWindowManagerActivationMovesTheFocus();
    void activeWindowChangesAreAnnounced();
    void ownWindowsCarryTheProgramsOwnId();

private:
    xcb_window_t makeWindow(const QByteArray &wmClass, xcb_window_t parent = 0);
    void setText(xcb_window_t window, const QString &name, const QByteArray &value);
    void setActiveWindow(xcb_window_t window);
    // Sends everything and waits until the server has handled it, so another
    // connection (the session's) sees the changes.
    void syncServer();

    // Separate from the connection of the session under test. The server keeps order only within
    // one connection, which is why the helpers sync before the session is asked anything.
    std::unique_ptr<XcbConnection> m_conn;
    // Windows made through makeWindow, kept so that cleanup can destroy them even when a check has
    // ended the test early.
    QList<xcb_window_t> m_windows;
};

void X11DesktopSessionTest::initTestCase()
{
    m_conn = XcbConnection::open();
    QVERIFY(m_conn);
}

// The server handles the requests of one connection in order, so a reply to this harmless query
// proves that everything sent before it has been carried out. The content of the reply doesn't
// matter, but it is allocated by xcb and has to be freed.
void X11DesktopSessionTest::syncServer()
{
    free(xcb_get_input_focus_reply(m_conn->get(), xcb_get_input_focus(m_conn->get()), nullptr));
}

void X11DesktopSessionTest::cleanup()
{
    for (xcb_window_t w : m_windows)
        xcb_destroy_window(m_conn->get(), w);
    m_windows.clear();
    // The root window outlives each test. A value left here would still name a destroyed window,
    // and would disturb the test that runs without a window manager.
    xcb_delete_property(m_conn->get(), m_conn->root(), m_conn->atom(QStringLiteral("_NET_ACTIVE_WINDOW")));
    syncServer();
}

// The window is recorded for cleanup and exists on the server by the time its id is returned. A
// wmClass holds the instance and the class, separated by a NUL byte.
xcb_window_t X11DesktopSessionTest::makeWindow(const QByteArray &wmClass, xcb_window_t parent)
{
    const xcb_window_t window = testsupport::createBareWindow(*m_conn, wmClass, parent);
    m_windows.append(window);
    syncServer();
    return window;
}

void X11DesktopSessionTest::setText(xcb_window_t window, const QString &name, const QByteArray &value)
{
    xcb_change_property(m_conn->get(), XCB_PROP_MODE_REPLACE, window, m_conn->atom(name),
                        m_conn->atom(QStringLiteral("UTF8_STRING")), 8, quint32(value.size()), value.constData());
    syncServer();
}

// Plays the window manager's part: the property on the root holds one 32-bit window id, and
// replacing it is how a change of the active window becomes visible to other clients.
void X11DesktopSessionTest::setActiveWindow(xcb_window_t window)
{
    xcb_change_property(m_conn->get(), XCB_PROP_MODE_REPLACE, m_conn->root(),
                        m_conn->atom(QStringLiteral("_NET_ACTIVE_WINDOW")), XCB_ATOM_WINDOW, 32, 1, &window);
    syncServer();
}

void X11DesktopSessionTest::desktopEntryForWindowClass_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<QString>("id");
    QTest::newRow("StartupWMClass, any case") << "chromium (/tmp/profile)" << "Chromium" << "chromium";
    QTest::newRow("id equal to the class") << "x" << "org.gnome.TextEditor" << "org.gnome.TextEditor";
    QTest::newRow("id equal to the instance") << "org.gnome.Terminal" << "Gnome-terminal" << "org.gnome.Terminal";
    // Neither name is a whole id here. The class "Dolphin" matches the last part of
    // "org.kde.dolphin" once case is ignored, while the instance points to a different program and
    // must not win.
    QTest::newRow("last dotted part of the id") << "gnome-terminal-server" << "Dolphin" << "org.kde.dolphin";
    QTest::newRow("no entry") << "foo" << "FooApp" << QString();
}

void X11DesktopSessionTest::desktopEntryForWindowClass()
{
    QFETCH(QString, instance);
    QFETCH(QString, windowClass);
    QFETCH(QString, id);
    const auto found = fixtureEntries().idForWindowClass(instance, windowClass);
    // A lookup without a match gives an empty optional, which becomes the empty string that the
    // "no entry" row expects.
    QCOMPARE(found.value_or(QString()), id);
}

void X11DesktopSessionTest::desktopEntryIconsAndListing()
{
    const DesktopEntries entries = fixtureEntries();
    QCOMPARE(entries.icon(QStringLiteral("org.gnome.Terminal")), std::optional<QString>(QStringLiteral("org.gnome.Terminal")));
    QCOMPARE(entries.icon(QStringLiteral("org.example.TrayHelper")),
             std::optional<QString>(QStringLiteral("/usr/share/pixmaps/tray-helper.png")));
    // The class lookup finds an entry for chromium, yet it has no icon to offer. That gives the
    // same empty result as an id that doesn't exist.
    QCOMPARE(entries.icon(QStringLiteral("chromium")), std::nullopt);
    QCOMPARE(entries.icon(QStringLiteral("nothing")), std::nullopt);
    // The id is spelled with a small t on purpose, as the lookup has to ignore case. The tray
    // helper below is known, since its icon was found above, but still counts as not listed.
    QVERIFY(entries.isListed(QStringLiteral("org.gnome.terminal")));
    QVERIFY(!entries.isListed(QStringLiteral("org.example.TrayHelper")));
    QVERIFY(!entries.isListed(QStringLiteral("FooApp")));
    X11DesktopSession session(DesktopEntries(entries), nullptr);
    QCOMPARE(session.applicationIcon(QStringLiteral("org.gnome.Terminal")),
             std::optional<QString>(QStringLiteral("org.gnome.Terminal")));
}

void X11DesktopSessionTest::applicationOfWindow_data()
{
    QTest::addColumn<QByteArray>("wmClass");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listed");
    const QByteArray none;
    // The explicit length is needed because a plain C string would stop at the NUL between
    // instance and class: 17 + 1 + 17 = 35 bytes here.
    QTest::newRow("GTK application id") << QByteArray("gnome-text-editor\0Gnome-text-editor", 35)
                                        << "_GTK_APPLICATION_ID" << QByteArray("org.gnome.TextEditor")
                                        << "org.gnome.TextEditor" << "Text Editor" << true;
    QTest::newRow("KDE desktop file") << QByteArray("dolphin\0dolphin", 15) << "_KDE_NET_WM_DESKTOP_FILE"
                                      << QByteArray("org.kde.dolphin") << "org.kde.dolphin" << "Dolphin" << true;
    QTest::newRow("window class matched to an entry")
        << QByteArray("chromium (/tmp/p)\0Chromium", 26) << QString() << none << "chromium" << "Chromium Web Browser" << true;
    // With no property and no matching entry, the class part "FooApp" serves as both id and name,
    // and the instance "foo" is not used.
    QTest::newRow("unknown window class") << QByteArray("foo\0FooApp", 10) << QString() << none << "FooApp"
                                          << "FooApp" << false;
    QTest::newRow("helper hidden from menus") << QByteArray("tray-helper\0TrayHelper", 23) << "_GTK_APPLICATION_ID"
                                              << QByteArray("org.example.TrayHelper") << "org.example.TrayHelper"
                                              << "Tray Helper" << false;
}

void X11DesktopSessionTest::applicationOfWindow()
{
    QFETCH(QByteArray, wmClass);
    QFETCH(QString, property);
    QFETCH(QByteArray, value);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(bool, listed);
    X11DesktopSession session(fixtureEntries(), nullptr);
    const xcb_window_t window = makeWindow(wmClass);
    if (!property.isEmpty())
        setText(window, property, value);
    // Written to the window as a 32-bit cardinal, so the pid compared below has to come from the
    // property and not from this test's own process.
    const quint32 pid = 31337;
    xcb_change_property(m_conn->get(), XCB_PROP_MODE_REPLACE, window, m_conn->atom(QStringLiteral("_NET_WM_PID")),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    syncServer();
    const auto app = session.applicationOfWindow(window);
    QVERIFY(app);
    QCOMPARE(app->bundleID.value_or(QString()), id);
    QCOMPARE(app->name, name);
    QCOMPARE(app->window, window);
    QCOMPARE(app->pid, 31337);
    QCOMPARE(app->hasDesktopEntry, listed);
}

void X11DesktopSessionTest::focusInsideAWindowNamesItsApplication()
{
    X11DesktopSession session(fixtureEntries(), nullptr);
    const xcb_window_t top = makeWindow(QByteArray("chromium\0Chromium", 17));
    // The inner window gets an empty class and no properties, so the session can name an
    // application only by going up to the parent. The result must carry the parent's window id,
    // not the one asked about.
    const xcb_window_t inner = makeWindow(QByteArray(), top);
    const auto app = session.applicationOfWindow(inner);
    QVERIFY(app);
    QCOMPARE(app->window, top);
    QCOMPARE(app->bundleID, QStringLiteral("chromium"));
    QVERIFY(!session.applicationOfWindow(makeWindow(QByteArray())));
}

void X11DesktopSessionTest::withoutWindowManagerActivationMovesTheFocus()
{
    X11DesktopSession session(fixtureEntries(), nullptr);
    const xcb_window_t first = makeWindow(QByteArray("one\0One", 7));
    const xcb_window_t second = makeWindow(QByteArray("two\0Two", 7));
    auto one = session.applicationOfWindow(first);
    auto two = session.applicationOfWindow(second);
    // Both results are dereferenced below, so an empty one has to end the test here.
    QVERIFY(one && two);
    session.activate(*one);
    // The focus moves asynchronously, so the check is repeated until it holds or times out. The
    // value_or keeps a moment without any frontmost application from dereferencing an empty
    // optional.
    QTRY_COMPARE(session.frontmostApplication().value_or(RunningApplication{}).window, first);
    session.activate(*two);
    QTRY_COMPARE(session.frontmostApplication().value_or(RunningApplication{}).bundleID, QStringLiteral("Two"));
}

void X11DesktopSessionTest::activeWindowChangesAreAnnounced()
{
    X11DesktopSession session(fixtureEntries(), nullptr);
    QSignalSpy spy(&session, &DesktopSession::applicationActivated);
    const xcb_window_t editor = makeWindow(QByteArray("e\0E", 3));
    setText(editor, QStringLiteral("_GTK_APPLICATION_ID"), "org.gnome.TextEditor");
    const xcb_window_t terminal = makeWindow(QByteArray("gnome-terminal-server\0Gnome-terminal", 36));
    setText(terminal, QStringLiteral("_GTK_APPLICATION_ID"), "org.gnome.Terminal");

    setActiveWindow(editor);
    // Waiting between the two changes matters. A property notification doesn't carry the new
    // value, so a session that reads it late would see just the terminal and could miss the
    // editor.
    QTRY_COMPARE(spy.count(), 1);
    setActiveWindow(terminal);
    QTRY_COMPARE(spy.count(), 2);
    const auto first = spy.at(0).at(0).value<RunningApplication>();
    const auto second = spy.at(1).at(0).value<RunningApplication>();
    QCOMPARE(first.bundleID, QStringLiteral("org.gnome.TextEditor"));
    QCOMPARE(second.bundleID, QStringLiteral("org.gnome.Terminal"));
    QCOMPARE(second.name, QStringLiteral("Terminal"));
    // Setting the same window again is no new activation.
    setActiveWindow(terminal);
    // The server sends a notification even when the value is unchanged, so the session itself has
    // to drop the repeat. A signal that must not come can't be polled for, hence a fixed wait that
    // keeps events running.
    QTest::qWait(100);
    QCOMPARE(spy.count(), 2);
}

void X11DesktopSessionTest::ownWindowsCarryTheProgramsOwnId()
{
    // Set before the session and the window are created. It applies to the whole process, but this
    // slot is declared last and Qt Test runs slots in that order.
    QGuiApplication::setDesktopFileName(QStringLiteral("mirvane"));
    X11DesktopSession session(fixtureEntries(), nullptr);
    QWindow window;
    window.resize(120, 80);
    window.show();
    // This window belongs to Qt's connection, so syncServer can't vouch for it. Being exposed
    // shows that the server has it mapped.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto app = session.applicationOfWindow(quint32(window.winId()));
    QVERIFY(app);
    QCOMPARE(app->pid, QCoreApplication::applicationPid());
    QCOMPARE(app->bundleID, QStringLiteral("mirvane"));
    QCOMPARE(session.ownApplicationID(), QStringLiteral("mirvane"));
}

MIRVANE_TEST_MAIN(X11DesktopSessionTest)
#include "X11DesktopSessionTest.moc"
