/*
 * Checks two services against fakes: HotKeyManager, which ties one global shortcut to one action,
 * and PermissionStatus, which reports and requests the rights the app needs. Managers share one
 * hot-key object and are told apart by the identifier it gives them, so a press reaches only the
 * manager that registered it. The action is queued and needs the event loop to run. The permission
 * tests change what the probe would answer and check when the status takes notice.
 */
#include "Fakes/FakeGlobalHotKeys.h"
#include "Fakes/FakePermissionProbe.h"
#include "Models/KeyCodes.h"
#include "Services/AppState/PermissionStatus.h"
#include "Services/Paste/HotKeyManager.h"
#include "TestSupport/TestMain.h"

#include <QSignalSpy>
#include <QTest>

using namespace mirvane;

// Lets the test tables hold a KeyShortcut in a column. The macro has to stand outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(mirvane::KeyShortcut)

namespace {

using FakeProbe = fakes::FakePermissionProbe;

} // namespace

class HotKeyManagerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void identifiersCountUpAcrossReplacements()
    {
        fakes::FakeGlobalHotKeys hotKeys;
        auto panel = std::make_unique<HotKeyManager>(hotKeys, [] {});
        auto capture = std::make_unique<HotKeyManager>(hotKeys, [] {});
        QCOMPARE(panel->identifier(), 1u);
        QCOMPARE(capture->identifier(), 2u);
        // The new manager is built before the assignment destroys the old one, so 1 is still in
        // use here. By the next line it is free again, yet capture gets 4: numbers are not reused,
        // so a late press meant for an old manager cannot reach a new one.
        panel = std::make_unique<HotKeyManager>(hotKeys, [] {});
        capture = std::make_unique<HotKeyManager>(hotKeys, [] {});
        QCOMPARE(panel->identifier(), 3u);
        QCOMPARE(capture->identifier(), 4u);
    }

    void actionRunsAfterThePressOnlyForItsOwnShortcut()
    {
        fakes::FakeGlobalHotKeys hotKeys;
        int panel = 0;
        int capture = 0;
        HotKeyManager panelKey(hotKeys, [&] { ++panel; });
        HotKeyManager captureKey(hotKeys, [&] { ++capture; });
        QVERIFY(panelKey.registerKey(9, 0x1200));
        QVERIFY(captureKey.registerKey(19, 0xB00));
        hotKeys.press(19, 0xB00);
        QCOMPARE(capture, 0); // queued: runs once the key event is done
        QTRY_COMPARE(capture, 1);
        // By now the event loop has run, so a call wrongly queued for the panel would have been
        // counted.
        QCOMPARE(panel, 0);
    }

    void releasingLeavesNothingBehind()
    {
        fakes::FakeGlobalHotKeys hotKeys;
        int pressed = 0;
        {
            // The manager lives only in this block; its destructor has to give back the
            // registration without a call to unregister().
            HotKeyManager manager(hotKeys, [&] { ++pressed; });
            QVERIFY(manager.registerKey(9, 0x1200));
            QVERIFY(manager.isHandlerInstalled());
            QCOMPARE(hotKeys.registrations.size(), 1);
        }
        QVERIFY(hotKeys.registrations.isEmpty());
        // 1 was the identifier of the destroyed manager. The events are processed afterwards so
        // that an action still queued for it would show up in the count.
        Q_EMIT hotKeys.pressed(1);
        QCoreApplication::processEvents();
        QCOMPARE(pressed, 0);
    }

    void failedRegistrationKeepsTheHandlerUntilUnregister()
    {
        fakes::FakeGlobalHotKeys hotKeys;
        // Plays a combination that another program already holds, so registering it is refused.
        hotKeys.heldElsewhere.insert({9, 0x1200});
        HotKeyManager manager(hotKeys, [] {});
        QVERIFY(!manager.registerKey(9, 0x1200));
        QVERIFY(!manager.isRegistered());
        // The handler is installed apart from the key itself, so it outlives the refusal and has
        // to be removed by unregister().
        QVERIFY(manager.isHandlerInstalled());
        manager.unregister();
        QVERIFY(!manager.isHandlerInstalled());
    }

    void registersAStoredShortcut_data()
    {
        QTest::addColumn<KeyShortcut>("shortcut");
        QTest::addColumn<QString>("failureLine");
        QTest::newRow("panel default") << KeyShortcut::defaultPanel()
                                       << "Mirvane: could not register Super+Shift+V.";
        QTest::newRow("capture default") << KeyShortcut::defaultCapture()
                                         << "Mirvane: could not register Ctrl+Alt+Shift+2.";
        // controlBit is shown as Super, so key code 96 with that bit reads "Super+F5".
        QTest::newRow("Super+F5") << KeyShortcut{96, keycodes::controlBit, QStringLiteral("F5")}
                                  << "Mirvane: could not register Super+F5.";
    }

    // The shortcut's key code and modifier bits reach the platform unchanged;
    // a refused one gives the log line with the shortcut's display string.
    void registersAStoredShortcut()
    {
        QFETCH(KeyShortcut, shortcut);
        QFETCH(QString, failureLine);
        fakes::FakeGlobalHotKeys hotKeys;
        int pressed = 0;
        HotKeyManager manager(hotKeys, [&] { ++pressed; });
        QVERIFY(manager.registerKey(shortcut));
        QCOMPARE(hotKeys.registrations.size(), 1);
        QCOMPARE(hotKeys.registrations[0].keyCode, shortcut.keyCode);
        QCOMPARE(hotKeys.registrations[0].modifiers, shortcut.modifiers);
        hotKeys.press(shortcut.keyCode, shortcut.modifiers);
        QTRY_COMPARE(pressed, 1);

        // The first registration has to be released before the same combination can be tried again
        // as one held by somebody else.
        manager.unregister();
        hotKeys.heldElsewhere.insert({shortcut.keyCode, shortcut.modifiers});
        QVERIFY(!manager.registerKey(shortcut));
        // The line is made from the shortcut alone, so it does not depend on the manager that
        // failed.
        QCOMPARE(HotKeyManager::registrationFailureLine(shortcut), failureLine);
    }

    void permissionRequests_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("grantOnRequest");
        QTest::addColumn<QStringList>("panes");
        QTest::newRow("already granted opens nothing") << true << false << QStringList{};
        QTest::newRow("granted by the request opens nothing") << false << true << QStringList{};
        // The panes open in the order of the two requests: accessibility first, then input
        // monitoring.
        QTest::newRow("refused opens the lists")
            << false << false << QStringList{"Privacy_Accessibility", "Privacy_ListenEvent"};
    }

    void permissionRequests()
    {
        QFETCH(bool, granted);
        QFETCH(bool, grantOnRequest);
        QFETCH(QStringList, panes);
        FakeProbe probe;
        probe.trusted = probe.listening = granted;
        probe.grantOnRequest = grantOnRequest;
        PermissionStatus status(probe);
        QSignalSpy changed(&status, &PermissionStatus::changed);
        status.requestAccessibility();
        status.requestInputMonitoring();
        QCOMPARE(probe.panes, panes);
        QCOMPARE(status.allGranted(), granted || grantOnRequest);
        // Each request announces a change, even in the first row, where both rights were already
        // granted.
        QCOMPARE(changed.size(), 2);
    }

    void statusIsASnapshotUntilRefreshed()
    {
        FakeProbe probe;
        probe.trusted = true;
        PermissionStatus status(probe);
        QVERIFY(status.accessibility());
        QVERIFY(!status.inputMonitoring());
        // The right is granted behind the status object's back; the old answer stands until
        // refresh() asks the probe again.
        probe.listening = true;
        QVERIFY(!status.inputMonitoring());
        status.refresh();
        QVERIFY(status.allGranted());
    }
};

MIRVANE_TEST_GUILESS_MAIN(HotKeyManagerTest)
#include "HotKeyManagerTest.moc"
