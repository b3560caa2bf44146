// The Settings window of the real program on a desktop with a tray and a
// window manager: opened from the tray menu, a new panel shortcut recorded
// with real key presses, and the panel opening with it. Quit in the same
// menu ends the program with its history written.

#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/PanelWindow.h"
#include "TestSupport/WindowManager.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace mirvane::testsupport;

namespace {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a window's inside sits on the screen (xdotool's own geometry counts
// the frame of a reparenting window manager in).
std::optional<Rect> windowRect(const QString &window)
{
    const auto info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    if (!info)
        return std::nullopt;
    const QString text = QString::fromLatin1(*info);
    const auto number = [&](const char *label) {
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return pattern.match(text).captured(1).toInt();
    };
    return Rect{number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

} // namespace

class SettingsDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"openbox", "trayer", "xwininfo"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(QString::fromLatin1(tool))));
        }
        QVERIFY(m_windowManager.start());
        // A system tray on the top edge, as a panel would hold it.
        m_tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                QStringLiteral("right"), QStringLiteral("--widthtype"),
                                                QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
        QVERIFY(m_tray.waitForStarted());
        // trayer's window, named "panel", is unmapped while it holds no icon.
        QTRY_VERIFY_WITH_TIMEOUT(!findWindow(QStringLiteral("^panel$"), false).isEmpty(), desktopWait);
    }

    void cleanupTestCase()
    {
        m_tray.terminate();
        m_tray.waitForFinished(5000);
    }

    void recordPanelShortcutFromTrayMenu()
    {
        AppUnderTest app;
        QVERIFY(app.start(QStringLiteral(MIRVANE_BINARY)));

        // The program's icon sits in the tray; its menu opens on a right
        // click, and "Settings…" is the last entry but one.
        const QString tray = findWindow(QStringLiteral("^panel$"), false);
        std::optional<Rect> trayRect;
        QTRY_VERIFY_WITH_TIMEOUT((trayRect = windowRect(tray)) && trayRect->width >= 16, desktopWait);
        QTest::qWait(500);
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(trayRect->x + trayRect->width / 2),
                         QString::number(trayRect->y + trayRect->height / 2), QStringLiteral("click"), QStringLiteral("3")}));
        QTest::qWait(700);
        saveDesktopScreenshot(QStringLiteral("desktop-tray-menu"));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")}));

        QString settings;
        QTRY_VERIFY_WITH_TIMEOUT(!(settings = findWindow(QStringLiteral("^Mirvane Settings$"))).isEmpty(), desktopWait);
        QTest::qWait(500);
        saveDesktopScreenshot(QStringLiteral("desktop-settings-general"));

        // The Shortcuts tab, then the panel shortcut's recorder: the first
        // row of the first card, at the right.
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), settings}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Tab")}));
        QTest::qWait(400);
        const std::optional<Rect> rect = windowRect(settings);
        QVERIFY(rect);
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), settings,
                         QString::number(rect->width - 80), QStringLiteral("105"), QStringLiteral("click"),
                         QStringLiteral("1")}));
        QTest::qWait(400);
        saveDesktopScreenshot(QStringLiteral("desktop-settings-recording"));

        // Real key presses through the X server reach the recorder while
        // the program's own key grabs are suspended; Ctrl+Alt+J is stored.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")}));
        const QString config = app.path(QStringLiteral("xdg_config_home/Mirvane/Mirvane.conf"));
        const auto stored = [&] {
            QFile file(config);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(stored().contains("panelShortcut"), stored().constData(), desktopWait);
        QVERIFY2(stored().contains("\\\"keyLabel\\\":\\\"J\\\""), stored().constData());
        QTest::qWait(300);
        saveDesktopScreenshot(QStringLiteral("desktop-settings-recorded"));

        // Close Settings; the new combination opens the panel, the old one
        // no longer does.
        QVERIFY(xdotool({QStringLiteral("windowclose"), settings}));
        QTRY_VERIFY_WITH_TIMEOUT(findWindow(QStringLiteral("^Mirvane Settings$")).isEmpty(), desktopWait);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")}));
        QTest::qWait(800);
        QVERIFY(findWindow(QStringLiteral("^Mirvane$")).isEmpty());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")}));
        QTRY_VERIFY_WITH_TIMEOUT(!findWindow(QStringLiteral("^Mirvane$")).isEmpty(), desktopWait);
        saveDesktopScreenshot(QStringLiteral("desktop-panel-new-shortcut"));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(findWindow(QStringLiteral("^Mirvane$")).isEmpty(), desktopWait);
    }

    // Quit in the tray menu ends the program the way a logout's SIGTERM
    // does: at once, with the clip copied just before written to the file.
    void quitFromTrayMenuSavesTheHistory()
    {
        AppUnderTest app;
        QVERIFY(app.start(QStringLiteral(MIRVANE_BINARY)));
        QVERIFY(xclipCopy(QString(), "saved a while ago"));
        QVERIFY(app.waitForText(QStringLiteral("saved a while ago")));
        QVERIFY(xclipCopy(QString(), "copied just before quitting"));

        // The menu opens on a right click on the icon; "Quit Mirvane" is its
        // last entry.
        const QString tray = findWindow(QStringLiteral("^panel$"), false);
        std::optional<Rect> trayRect;
        QTRY_VERIFY_WITH_TIMEOUT((trayRect = windowRect(tray)) && trayRect->width >= 16, desktopWait);
        // A menu that did not open in time (a busy machine) is opened again.
        for (int attempt = 0; attempt < 3 && app.process().state() != QProcess::NotRunning; ++attempt) {
            QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(trayRect->x + trayRect->width / 2),
                             QString::number(trayRect->y + trayRect->height / 2), QStringLiteral("click"),
                             QStringLiteral("3")}));
            QTest::qWait(700);
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")}));
            QTest::qWaitFor([&] { return app.process().state() == QProcess::NotRunning; }, 15000);
        }
        QCOMPARE(app.process().state(), QProcess::NotRunning);
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
        QVERIFY(app.historyTexts().contains(QStringLiteral("saved a while ago")));
        QVERIFY2(app.historyTexts().contains(QStringLiteral("copied just before quitting")),
                 qPrintable(app.historyTexts().join(u'|')));
    }

private:
    WindowManager m_windowManager;
    QProcess m_tray;
};

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(SettingsDesktopTest, QApplication)
#include "SettingsDesktopTest.moc"
