// What the onboarding reports on X11: both the keyboard monitoring of the
// switcher (XInput 2) and the paste keystroke (XTest) are available, asked
// from inside a running Qt application whose connection has already
// negotiated its own XInput version.

#include "Platform/X11/X11PermissionProbe.h"
#include "TestSupport/TestMain.h"

#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QTest>
#include <QWindow>

using namespace mirvane;

class X11PermissionProbeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bothAvailableOnX11()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs the X server that scripts/test starts");
        QWindow window; // Qt selects its XInput events once a window exists
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        X11PermissionProbe probe;
        QVERIFY(probe.inputMonitoring());
        QVERIFY(probe.accessibility());
    }

    void waylandSessions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("wayland");
        QTest::newRow("x11 session") << "XDG_SESSION_TYPE" << "x11" << false;
        QTest::newRow("wayland session") << "XDG_SESSION_TYPE" << "Wayland" << true;
        QTest::newRow("wayland display") << "WAYLAND_DISPLAY" << "wayland-0" << true;
        QTest::newRow("nothing") << "" << "" << false;
    }

    void waylandSessions()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, wayland);
        QProcessEnvironment environment;
        if (!name.isEmpty())
            environment.insert(name, value);
        QCOMPARE(X11PermissionProbe::isWaylandSession(environment), wayland);
    }
};

MIRVANE_TEST_MAIN(X11PermissionProbeTest)
#include "X11PermissionProbeTest.moc"
