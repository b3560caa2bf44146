// The real program with a real keyring of the test's own: a copied secret,
// pinned from the panel's context menu, is kept in the keyring (never in the
// history file), comes back after a restart, and once unpinned is gone from
// the keyring, so the next start has no trace of it.
//
// The first card is found by its place in the panel: the sidebar's fixed
// column, the search header, then the grid's margins.

#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/PanelWindow.h"
#include "TestSupport/PrivateKeyring.h"
#include "TestSupport/WindowManager.h"

#include <QApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace mirvane::testsupport;

namespace {

const QString service = QStringLiteral("io.mirvane.Mirvane");
const QByteArray secret = "sk_live_51H8pZ2eZvKYlo2C0aIqdQy1t";

// The program's pinned-secret items (it keeps keys of its own beside them).
QStringList pinnedAccounts(const PrivateKeyring &keyring)
{
    const std::optional<QStringList> accounts = keyring.accounts(service);
    if (!accounts)
        return {QStringLiteral("(search failed)")};
    return accounts->filter(QRegularExpression(QStringLiteral("^pinned-secret-")));
}

} // namespace

class PinnedSecretDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pinnedSecretOutlivesQuitting();

private:
    // Shows the panel through a second launch, as the tray does.
    void openPanel(AppUnderTest &program);
    // Picks the third entry (Pin or Unpin) of the first card's context menu.
    void togglePinOfFirstCard();
    void quit(AppUnderTest &program);

    WindowManager m_windowManager;
};

void PinnedSecretDesktopTest::initTestCase()
{
    for (const char *tool : {"openbox", "gnome-keyring-daemon", "secret-tool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(QLatin1String(tool))));
    }
    QVERIFY(m_windowManager.start());
    QTest::qWait(1000); // openbox settles before it hands out focus
}

void PinnedSecretDesktopTest::openPanel(AppUnderTest &program)
{
    QProcess second;
    second.setProcessEnvironment(program.environment());
    second.start(QStringLiteral(MIRVANE_BINARY), {});
    QVERIFY(second.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanelWindow().isEmpty(), desktopWait);
    QTest::qWait(500);
}

void PinnedSecretDesktopTest::togglePinOfFirstCard()
{
    const std::optional<QRect> panel = geometryOfWindow(visiblePanelWindow());
    QVERIFY(panel);
    // Panel margin 6, sidebar 220 and its divider; header 74; grid margins 20 and 14.
    const QPoint card(panel->left() + 6 + 220 + 1 + 20 + 40, panel->top() + 6 + 74 + 14 + 30);
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(card.x()), QString::number(card.y())}));
    QTest::qWait(200);
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    QTest::qWait(700);
    // Paste, Copy, then Pin or Unpin.
    for (int i = 0; i < 3; ++i)
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Down")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QTest::qWait(300);
}

void PinnedSecretDesktopTest::quit(AppUnderTest &program)
{
    program.process().terminate();
    QVERIFY(program.process().waitForFinished(15000));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
}

void PinnedSecretDesktopTest::pinnedSecretOutlivesQuitting()
{
    PrivateKeyring keyring;
    QVERIFY2(keyring.start(), "gnome-keyring-daemon did not start on a private bus");
    AppUnderTest program;
    program.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());

    // Copied and pinned: kept in the keyring.
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    QVERIFY(xclipCopy(QString(), secret));
    // Recorded at the next look at the clipboard; a secret never reaches the
    // history file, so there is nothing there to wait for. Until it is
    // recorded the panel is empty and the click pins nothing: a busy
    // machine gets another try.
    for (int attempt = 0; attempt < 5 && pinnedAccounts(keyring).isEmpty(); ++attempt) {
        QTest::qWait(1000);
        openPanel(program);
        togglePinOfFirstCard();
        if (QTest::qWaitFor([&] { return !pinnedAccounts(keyring).isEmpty(); }, 8000))
            break;
        // A menu left open, then the panel.
        for (int i = 0; i < 3 && !visiblePanelWindow().isEmpty(); ++i) {
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
            QTest::qWait(500);
        }
    }
    QTRY_VERIFY2_WITH_TIMEOUT(pinnedAccounts(keyring).size() == 1, qPrintable(pinnedAccounts(keyring).join(u' ')),
                              20000);
    const QString account = pinnedAccounts(keyring).first();
    QVERIFY2(account.startsWith(QStringLiteral("pinned-secret-")), qPrintable(account));
    saveDesktopScreenshot(QStringLiteral("desktop-pinned-secret-kept"));
    quit(program);
    QVERIFY(!program.historyFile().contains(secret));

    // Started again: the secret is back, pinned, so it is the first card
    // even before a clip copied after the start.
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    QVERIFY(xclipCopy(QString(), "copied after the restart"));
    QVERIFY(program.waitForText(QStringLiteral("copied after the restart")));
    openPanel(program);
    saveDesktopScreenshot(QStringLiteral("desktop-pinned-secret-restored"));
    QCOMPARE(pinnedAccounts(keyring), QStringList{account});
    togglePinOfFirstCard();
    // Unpinned: its item leaves the keyring (had the first card been the
    // plain clip, pinning that would have left the item in place).
    QTRY_COMPARE_WITH_TIMEOUT(pinnedAccounts(keyring), QStringList(), 20000);
    quit(program);

    // And the next start has nothing to bring back.
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    QTest::qWait(1000);
    QCOMPARE(pinnedAccounts(keyring), QStringList());
    quit(program);
    QVERIFY(!program.historyFile().contains(secret));
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(PinnedSecretDesktopTest, QApplication)
#include "PinnedSecretDesktopTest.moc"
