// The real program's detail pane under the test X server with a window
// manager: the user opens the panel, clicks "Edit text" on the selected
// clip, types, clicks "Save", and the history file holds the new text.
//
// The pane's controls are found by their place in the panel: the pane is
// the 380-point column at the panel's right edge and lays out its sections
// top to bottom from a fixed inset, so the edit row of a one-line text clip
// and the editor's Save button sit at fixed offsets.

#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/NotificationServerStandIn.h"
#include "TestSupport/PanelWindow.h"
#include "TestSupport/WindowManager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

using namespace mirvane::testsupport;

class DetailPaneDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void editTextInThePane();

private:
    std::optional<QRect> panelGeometry();
    void screenshot(const QString &name);
    void click(QPoint point);

    AppUnderTest m_app;
    WindowManager m_windowManager;
};

void DetailPaneDesktopTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        QSKIP("openbox is not installed (scripts/setup installs it)");
    QVERIFY(m_windowManager.start());
    QTest::qWait(1000); // openbox settles before it hands out focus
}

std::optional<QRect> DetailPaneDesktopTest::panelGeometry()
{
    return geometryOfWindow(visiblePanelWindow());
}

void DetailPaneDesktopTest::screenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR");
    if (dir.isEmpty() || !QGuiApplication::primaryScreen())
        return;
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

void DetailPaneDesktopTest::click(QPoint point)
{
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())}));
    QTest::qWait(150);
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTest::qWait(300);
}

void DetailPaneDesktopTest::editTextInThePane()
{
    NotificationServerStandIn notifications;
    KeyRecorderWindow window;
    QVERIFY(window.showFocused());

    QVERIFY(m_app.start(QStringLiteral(MIRVANE_BINARY)));
    QVERIFY(xclipCopy(QString(), "note to edit"));
    QTRY_VERIFY_WITH_TIMEOUT(m_app.historyTexts().contains(QStringLiteral("note to edit")), desktopWait);

    window.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), desktopWait);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")}));
    std::optional<QRect> panel;
    QTRY_VERIFY_WITH_TIMEOUT((panel = panelGeometry()).has_value(), desktopWait);
    QTest::qWait(500);
    screenshot(QStringLiteral("desktop-detail-open"));

    // The pane's content column: 6 points of panel margin, then 20 inside the pane.
    const int left = panel->right() - 6 - 380 + 20;
    const int top = panel->top() + 6 + 54;
    // Header (24) + 16, the one-line text box (about 46) + 16: the edit row.
    click(QPoint(left + 40, top + 24 + 16 + 46 + 16 + 14));
    screenshot(QStringLiteral("desktop-detail-editing"));
    // The editor has the focus: replace its text.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("edited in the pane")}));
    QTest::qWait(300);
    // The editor's box (200 + 2 × 10) + 8, then the button row: Save at its right end.
    click(QPoint(panel->right() - 6 - 20 - 45, top + 24 + 16 + 220 + 8 + 14));
    screenshot(QStringLiteral("desktop-detail-saved"));

    QVERIFY2(m_app.waitForText(QStringLiteral("edited in the pane")), qPrintable(m_app.historyTexts().join(u'|')));
    QVERIFY(!m_app.historyTexts().contains(QStringLiteral("note to edit")));

    m_app.process().terminate();
    QVERIFY(m_app.process().waitForFinished(15000));
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(DetailPaneDesktopTest, QApplication)
#include "DetailPaneDesktopTest.moc"
