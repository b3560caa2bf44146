// The real program on a desktop whose tray is a StatusNotifierItem host (a
// KDE or GNOME panel, waybar...): its icon and menu reach the panel over
// D-Bus, and "Quit Mirvane" clicked there ends it cleanly with the history
// saved, with a keyring on the session and without one.

#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/SilentSecretService.h"
#include "TestSupport/StatusNotifierHostStandIn.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace mirvane::testsupport;

namespace {

constexpr int kDeadlineMs = 30000;

// The texts of the text clips in the history file itself, journal aside.
QStringList historyFileTexts(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    for (const QJsonValue &clip : QJsonDocument::fromJson(file.readAll()).array())
        texts << clip.toObject().value(QStringLiteral("text")).toString();
    return texts;
}

} // namespace

class TrayMenuDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quitFromThePanelMenuSavesAndEnds_data();
    void quitFromThePanelMenuSavesAndEnds();
};

void TrayMenuDesktopTest::quitFromThePanelMenuSavesAndEnds_data()
{
    QTest::addColumn<TrayMenuEvents>("events");
    QTest::addColumn<TrayMenuShown>("shown");
    QTest::addColumn<bool>("keyring");
    QTest::newRow("Event, keyring") << TrayMenuEvents::single << TrayMenuShown::fresh << true;
    QTest::newRow("EventGroup, keyring") << TrayMenuEvents::grouped << TrayMenuShown::fresh << true;
    QTest::newRow("Event, no keyring on the bus") << TrayMenuEvents::single << TrayMenuShown::fresh << false;
    // The panel shows the menu it read when the icon appeared and the user
    // is quick: the entry clicked must still be the one the program has.
    QTest::newRow("Event on the menu as first read") << TrayMenuEvents::single << TrayMenuShown::cached << true;
}

void TrayMenuDesktopTest::quitFromThePanelMenuSavesAndEnds()
{
    QFETCH(TrayMenuEvents, events);
    QFETCH(TrayMenuShown, shown);
    QFETCH(bool, keyring);

    std::unique_ptr<PrivateSessionBus> bareBus;
    if (!keyring) {
        bareBus = std::make_unique<PrivateSessionBus>();
        QVERIFY2(!bareBus->address().isEmpty(), "dbus-daemon did not start");
    }
    const QString busAddress = bareBus ? bareBus->address() : QString();
    // The panel is there before the program starts, as on a desktop.
    StatusNotifierHostStandIn panel(busAddress);
    QVERIFY(panel.registered());

    AppUnderTest program;
    if (!busAddress.isEmpty())
        program.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    QProcess &app = program.process();

    // The icon appears in the panel, with its menu.
    QVERIFY(panel.waitForItem(kDeadlineMs));
    QCOMPARE(panel.registeredItems().size(), 1);
    QCOMPARE(panel.itemProperties().value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    QVERIFY2(panel.entry(QStringLiteral("Quit Mirvane")).has_value(), "no Quit Mirvane in the tray menu");
    QVERIFY(panel.entry(QStringLiteral("Clear Unpinned History")).has_value());

    // Recorded first; the quit writes the whole history file again.
    const QString text = QStringLiteral("copied just before quitting from the panel");
    QVERIFY(xclipCopy(QString(), text.toUtf8()));
    QVERIFY(program.waitForText(text));

    QVERIFY(panel.click(QStringLiteral("Quit Mirvane"), events, shown, kDeadlineMs));
    QVERIFY(QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, kDeadlineMs));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    // The quit wrote the whole history file: the next start reads it as it is.
    const QString folder = program.path(QStringLiteral("xdg_data_home/Mirvane"));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/history.journal")));
    QVERIFY(historyFileTexts(folder + QStringLiteral("/history.json")).contains(text));
    // The icon left the panel with the program.
    QVERIFY(QTest::qWaitFor([&] { return panel.registeredItems().isEmpty(); }, kDeadlineMs));
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(TrayMenuDesktopTest, QGuiApplication)
#include "TrayMenuDesktopTest.moc"
