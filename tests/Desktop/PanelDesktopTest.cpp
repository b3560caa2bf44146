// The real program's history panel under the test X server with a window
// manager: the shortcut opens it, typing narrows it, Return pastes into the
// window that was in front, Escape closes it and every show starts fresh.

#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/NotificationServerStandIn.h"
#include "TestSupport/PanelWindow.h"
#include "TestSupport/WindowManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

using namespace mirvane::testsupport;

class PanelDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shortcutSearchPasteAndClose();

private:
    AppUnderTest m_app; // the program, with private folders and environment
    WindowManager m_windowManager;
};

void PanelDesktopTest::initTestCase()
{
    // A light window manager, so activation goes through _NET_ACTIVE_WINDOW
    // as on a desktop.
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        QSKIP("openbox is not installed (scripts/setup installs it)");
    QVERIFY(m_windowManager.start());
    QTest::qWait(1000); // openbox takes its first windows a moment after it announces itself
}

void PanelDesktopTest::shortcutSearchPasteAndClose()
{
    NotificationServerStandIn notifications;
    KeyRecorderWindow window;
    QVERIFY(window.showFocused());

    QVERIFY(m_app.start(QStringLiteral(MIRVANE_BINARY)));
    for (const char *text : {"alpha one", "beta two", "gamma three"}) {
        QVERIFY(xclipCopy(QString(), text));
        QVERIFY(m_app.waitForText(QString::fromLatin1(text)));
    }

    // The program learns which window is in front from activations: one
    // follows its start.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    other.resize(120, 80);
    other.show();
    other.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), desktopWait);

    const auto openPanel = [&] {
        window.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), desktopWait);
        QElapsedTimer shown;
        shown.start();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")}));
        // On a loaded two-core machine an activation or a first show has
        // taken five seconds; the time is logged when it is long, to tell a
        // slow machine from a slow program.
        QTRY_VERIFY_WITH_TIMEOUT(!visiblePanelWindow().isEmpty(), desktopWait);
        if (shown.elapsed() > 1000)
            qWarning("the panel took %lld ms to show", qint64(shown.elapsed()));
        QTest::qWait(300);
    };
    const auto key = [](const QString &name) { QVERIFY(xdotool({QStringLiteral("key"), name})); };

    // Typing narrows; Return pastes the first match into the window in front.
    openPanel();
    saveDesktopScreenshot(QStringLiteral("desktop-panel-open"));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("beta")}));
    QTest::qWait(300);
    key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanelWindow().isEmpty(), desktopWait);
    QTRY_COMPARE_WITH_TIMEOUT(xclipPaste().value_or(QByteArray()), QByteArray("beta two"), desktopWait);
    QTRY_VERIFY_WITH_TIMEOUT(window.received(Qt::Key_V, Qt::ControlModifier), desktopWait);
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), desktopWait);

    // Escape steps back: the query first, then the panel.
    openPanel();
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("alpha")}));
    key(QStringLiteral("Escape"));
    QTest::qWait(300);
    QVERIFY(!visiblePanelWindow().isEmpty());
    key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanelWindow().isEmpty(), desktopWait);

    // A second show starts fresh: a query typed before hiding is gone.
    openPanel();
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("alpha")}));
    QTest::qWait(300);
    key(QStringLiteral("super+shift+v")); // the shortcut hides the panel in front
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanelWindow().isEmpty(), desktopWait);
    openPanel();
    key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanelWindow().isEmpty(), desktopWait);
    QTest::qWait(500);
    const QByteArray fresh = xclipPaste().value_or(QByteArray());
    QVERIFY2(fresh == "beta two" || fresh == "gamma three", fresh.constData());

    openPanel();
    // The arrows stop at the last card: the oldest clip.
    for (int i = 0; i < 5; ++i)
        key(QStringLiteral("Right"));
    key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanelWindow().isEmpty(), desktopWait);
    QTRY_COMPARE_WITH_TIMEOUT(xclipPaste().value_or(QByteArray()), QByteArray("alpha one"), desktopWait);

    // Closed and at once opened again (two keys a few milliseconds apart):
    // the shortcut still closes it.
    openPanel();
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("super+shift+v")}));
    QTest::qWait(500);
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanelWindow().isEmpty(), desktopWait);
    key(QStringLiteral("super+shift+v"));
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanelWindow().isEmpty(), desktopWait);

    m_app.process().terminate();
    QVERIFY(m_app.process().waitForFinished(15000));
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(PanelDesktopTest, QApplication)
#include "PanelDesktopTest.moc"
