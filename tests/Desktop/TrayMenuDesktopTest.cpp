// The real program on a desktop whose tray is a StatusNotifierItem host (a
// KDE or GNOME panel, waybar...): its icon and menu reach the panel over
// D-Bus, and "Quit Mirvane" clicked there ends it cleanly with the history
// saved (the last copy too, even one still being read), with a keyring on
// the session and without one, whichever copy of the menu the panel shows.

#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/SilentSecretService.h"
#include "TestSupport/StatusNotifierHostStandIn.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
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

// The program started on a desktop whose panel is already there, its icon
// and menu read by the panel; on a bus of its own without a keyring when asked.
struct DesktopWithPanel {
    std::unique_ptr<PrivateSessionBus> bareBus;
    std::unique_ptr<StatusNotifierHostStandIn> panel;
    AppUnderTest program;

    bool start(bool keyring)
    {
        if (!keyring) {
            bareBus = std::make_unique<PrivateSessionBus>();
            if (bareBus->address().isEmpty())
                return false;
            program.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bareBus->address());
        }
        panel = std::make_unique<StatusNotifierHostStandIn>(bareBus ? bareBus->address() : QString());
        return panel->registered() && program.start(QStringLiteral(MIRVANE_BINARY))
            && panel->waitForItem(kDeadlineMs);
    }
    // Waits for the program to end, then whether it ended cleanly.
    bool endedCleanly()
    {
        QProcess &app = program.process();
        return QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, kDeadlineMs)
            && app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0;
    }
    QStringList historyFileTexts() const
    {
        return ::historyFileTexts(program.path(QStringLiteral("xdg_data_home/Mirvane/history.json")));
    }
};

// Clipboard content that notes when another program asks for its text.
class NotingMimeData final : public QMimeData {
public:
    mutable bool asked = false;

protected:
    QVariant retrieveData(const QString &type, QMetaType preferred) const override
    {
        if (type.startsWith(u"text/"))
            asked = true;
        return QMimeData::retrieveData(type, preferred);
    }
};

} // namespace

class TrayMenuDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quitFromThePanelMenuSavesAndEnds_data();
    void quitFromThePanelMenuSavesAndEnds();
    void copyBeingReadAsQuitComesIsSaved();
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
    QTest::newRow("Event on the menu as first read")
        << TrayMenuEvents::single << TrayMenuShown::cached << true;
}

void TrayMenuDesktopTest::quitFromThePanelMenuSavesAndEnds()
{
    QFETCH(TrayMenuEvents, events);
    QFETCH(TrayMenuShown, shown);
    QFETCH(bool, keyring);

    DesktopWithPanel desktop;
    QVERIFY(desktop.start(keyring));
    StatusNotifierHostStandIn &panel = *desktop.panel;
    // The icon is in the panel, with its menu.
    QCOMPARE(panel.registeredItems().size(), 1);
    QCOMPARE(panel.itemProperties().value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    QVERIFY2(panel.entry(QStringLiteral("Quit Mirvane")).has_value(), "no Quit Mirvane in the tray menu");
    QVERIFY(panel.entry(QStringLiteral("Clear Unpinned History")).has_value());

    // Recorded first; the quit writes the whole history file again.
    const QString text = QStringLiteral("copied just before quitting from the panel");
    QVERIFY(xclipCopy(QString(), text.toUtf8()));
    QVERIFY(desktop.program.waitForText(text));

    QVERIFY(panel.click(QStringLiteral("Quit Mirvane"), events, shown, kDeadlineMs));
    QVERIFY(desktop.endedCleanly());
    // The next start reads the history file as it is.
    QVERIFY(!QFile::exists(desktop.program.path(QStringLiteral("xdg_data_home/Mirvane/history.journal"))));
    QVERIFY(desktop.historyFileTexts().contains(text));
    // The icon left the panel with the program.
    QVERIFY(QTest::qWaitFor([&] { return panel.registeredItems().isEmpty(); }, kDeadlineMs));
}

// Quit clicked while the program is still reading the last copy: the copy
// is in the history all the same.
void TrayMenuDesktopTest::copyBeingReadAsQuitComesIsSaved()
{
    DesktopWithPanel desktop;
    QVERIFY(desktop.start(true));
    const QString text = QStringLiteral("copied as Quit was clicked");
    auto *data = new NotingMimeData;
    QPointer<NotingMimeData> copy(data);
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
    QVERIFY(QTest::qWaitFor([&] { return copy && copy->asked; }, kDeadlineMs));

    QVERIFY(desktop.panel->click(
        QStringLiteral("Quit Mirvane"), TrayMenuEvents::single, TrayMenuShown::cached, kDeadlineMs));
    QVERIFY(desktop.endedCleanly());
    QVERIFY2(desktop.historyFileTexts().contains(text), qPrintable(desktop.historyFileTexts().join(u'|')));
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(TrayMenuDesktopTest, QGuiApplication)
#include "TrayMenuDesktopTest.moc"
