/*
 * Drives the settings, onboarding, splash and about windows with simulated clicks and keys, then
 * checks what reached the settings and which commands ran. The tests of the settings window build
 * a WindowsRig first and a SettingsView over its settings and commands, so that the view is gone
 * before what it refers to. The onboarding tests put a fake probe under a PermissionStatus and
 * change its fields to act as the system granting or refusing. Several checks depend on the order
 * of the recorded commands, such as suspending the hot keys before a recording and resuming them
 * after it.
 */
#include "Fakes/FakePermissionProbe.h"
#include "Services/AppState/AppSettings.h"
#include "Services/AppState/PermissionStatus.h"
#include "Services/Team/DeviceIdentity.h"
#include "TestSupport/TestMain.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/ShortcutRecorder.h"
#include "Views/Welcome/AboutView.h"
#include "Views/Welcome/OnboardingView.h"
#include "Views/Welcome/SplashView.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace mirvane;
using mirvane::fakes::FakePermissionProbe;

namespace {

// The commands log their names in calls in the order they ran, and the tests compare the whole
// list. The directory comes before the store and the store before the settings, because each is
// built from the one above it.
struct WindowsRig {
    QTemporaryDir dir;
    QSettings store { dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    AppSettings settings { store };
    QStringList calls;
    QList<KeyShortcut> taken;
    SettingsCommands commands;

    WindowsRig()
    {
        // The returned command keeps its own copy of the name but only a pointer to the rig, so
        // the rig must not move once it is built.
        const auto note = [this](const QString &name) { return [this, name] { calls << name; }; };
        commands.refreshPanelLevel = note(QStringLiteral("refreshPanelLevel"));
        commands.applyShortcuts = note(QStringLiteral("applyShortcuts"));
        commands.applyLimit = note(QStringLiteral("applyLimit"));
        commands.suspendHotKeys = note(QStringLiteral("suspend"));
        commands.resumeHotKeys = note(QStringLiteral("resume"));
        commands.startAutomaticChecks = note(QStringLiteral("startAutomaticChecks"));
        commands.restartTeamSync = note(QStringLiteral("restartTeamSync"));
        commands.isLoginItemEnabled = [] { return false; };
        // Looks at the shortcut stored when the question is asked, so a refusal shows only after
        // the new shortcut has been put into the settings.
        commands.isShortcutRegistered = [this](bool panel) {
            return !taken.contains(panel ? settings.panelShortcut() : settings.captureShortcut());
        };
    }
};

} // namespace

class SettingsWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showingEveryTabChangesNothing()
    {
        WindowsRig rig;
        SettingsView view(rig.settings, rig.commands);
        view.show();
        // Events are processed on each tab before the next is chosen, so that work a tab queues
        // while being shown has run by the time the log is read.
        for (int i = 0; i < view.tabs()->count(); ++i) {
            view.tabs()->setCurrentIndex(i);
            QCoreApplication::processEvents();
        }
        view.refresh();
        QCOMPARE(rig.calls, QStringList());
        // An empty store shows that filling the controls wrote nothing back, not even the defaults
        // they display.
        QCOMPARE(rig.store.allKeys(), QStringList());
        QCOMPARE(view.tabs()->count(), 6);
        // The other tests choose tabs by number, so adding or moving one affects them too.
        QCOMPARE(view.tabs()->tabText(3), QStringLiteral("Paste Rules"));
    }

    void recorderStoresTheKeyPressed()
    {
        WindowsRig rig;
        SettingsView view(rig.settings, rig.commands);
        view.show();
        // The recorder sits on this tab, which has to be the current one before its button can be
        // clicked.
        view.tabs()->setCurrentIndex(1);
        auto *recorder = view.findChild<ShortcutRecorder *>(QStringLiteral("panelRecorder"));
        // The search goes by object name and gives null when nothing matches, so stop here rather
        // than use the pointer below.
        QVERIFY(recorder);
        QCOMPARE(recorder->buttonText(), QStringLiteral("Super+Shift+V"));

        QTest::mouseClick(recorder->button(), Qt::LeftButton);
        QVERIFY(recorder->isRecording());
        QCOMPARE(recorder->buttonText(), QStringLiteral("Press keys…"));
        // The hot keys are released as soon as recording starts. Otherwise a combination the
        // program itself holds could trigger its action instead of being recorded.
        QCOMPARE(rig.calls, QStringList { "suspend" });

        // Keys come in through the window, as from the X server: the
        // window sees them before the grabbing button. Shift with a letter
        // is not enough, and recording goes on.
        QTest::keyClick(view.windowHandle(), Qt::Key_K, Qt::ShiftModifier);
        QVERIFY(recorder->isRecording());
        QCOMPARE(recorder->warning(), QStringLiteral("Include Ctrl, Alt or Super."));

        QTest::keyClick(view.windowHandle(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!recorder->isRecording());
        const KeyShortcut stored = rig.settings.panelShortcut();
        QCOMPARE(stored.keyLabel, QStringLiteral("K"));
        QCOMPARE(stored.displayString(), QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(recorder->buttonText(), QStringLiteral("Ctrl+Alt+K"));
        // The warning of the first press stays until the next recording.
        QCOMPARE(recorder->warning(), QStringLiteral("Include Ctrl, Alt or Super."));
        // The new shortcut is applied before the hot keys resume. There is one suspend for two key
        // presses, because the refused press did not end the recording.
        QCOMPARE(rig.calls, (QStringList { "suspend", "applyShortcuts", "resume" }));
    }

    void recorderRefusesATakenCombination()
    {
        WindowsRig rig;
        SettingsView view(rig.settings, rig.commands);
        view.show();
        view.tabs()->setCurrentIndex(1);
        auto *recorder = view.findChild<ShortcutRecorder *>(QStringLiteral("captureRecorder"));
        QVERIFY(recorder);
        // Must compare equal to what the recorder makes of Ctrl+Alt+K, or the key would be
        // accepted. Adding it after the view is built is fine, since the check reads the list when
        // it is asked.
        rig.taken << KeyShortcut { 40, 0x100 | 0x800, QStringLiteral("K") };

        QTest::mouseClick(recorder->button(), Qt::LeftButton);
        QTest::keyClick(recorder->button(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!recorder->isRecording());
        QCOMPARE(recorder->warning(), QStringLiteral("Couldn't register Ctrl+Alt+K."));
        // The setting and the button both have to be back at the old shortcut, not at the one that
        // failed to register.
        QCOMPARE(rig.settings.captureShortcut(), KeyShortcut::defaultCapture());
        QCOMPARE(recorder->buttonText(), KeyShortcut::defaultCapture().displayString());
    }

    // There are two ways out of a recording that store nothing. Escape cancels even with Ctrl
    // held, a press that has a modifier and might otherwise pass for a shortcut. Each suspend is
    // matched by a resume, and applyShortcuts does not run; a missing resume would leave the hot
    // keys off.
    void escapeAndLeavingTheTabCancel()
    {
        WindowsRig rig;
        SettingsView view(rig.settings, rig.commands);
        view.show();
        view.tabs()->setCurrentIndex(1);
        auto *recorder = view.findChild<ShortcutRecorder *>(QStringLiteral("panelRecorder"));
        QTest::mouseClick(recorder->button(), Qt::LeftButton);
        QTest::keyClick(recorder->button(), Qt::Key_Escape, Qt::ControlModifier);
        QVERIFY(!recorder->isRecording());
        QTest::mouseClick(recorder->button(), Qt::LeftButton);
        QVERIFY(recorder->isRecording());
        view.tabs()->setCurrentIndex(0);
        QVERIFY(!recorder->isRecording());
        QCOMPARE(rig.settings.panelShortcut(), KeyShortcut::defaultPanel());
        QCOMPARE(rig.calls, (QStringList { "suspend", "resume", "suspend", "resume" }));
    }

    void historyStepperAppliesTheLimitOnceWhenClosed()
    {
        WindowsRig rig;
        SettingsView view(rig.settings, rig.commands);
        view.show();
        view.tabs()->setCurrentIndex(2);
        // The tab has two buttons of this name and nothing else here to tell them apart, so the
        // list is used by position: the second one belongs to the history limit, as the check on
        // the setting below confirms.
        QList<QToolButton *> minus;
        for (auto *b : view.tab(QStringLiteral("Clipboard"))->findChildren<QToolButton *>()) {
            if (b->accessibleName() == QStringLiteral("Decrement"))
                minus << b;
        }
        QCOMPARE(minus.size(), 2);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(minus.at(1), Qt::LeftButton);
        // Three steps of 50 take 500 to 350 in the settings at once, while the command waits for
        // the clicking to stop. The log is still empty because the three clicks take less time
        // than that wait.
        QCOMPARE(rig.settings.historyLimit(), 350);
        QCOMPARE(rig.calls, QStringList());
        view.close();
        // Closing the window applies the waiting change at once, and a single time for all three
        // clicks.
        QCOMPARE(rig.calls, QStringList { "applyLimit" });
    }

    // Each rule's row shows the icon its application's desktop entry names;
    // an application without one keeps the placeholder.
    void pasteRuleRowsShowTheApplicationsIcon()
    {
        WindowsRig rig;
        QImage red(32, 32, QImage::Format_ARGB32);
        red.fill(QColor(255, 0, 0));
        const QString iconFile = rig.dir.filePath(QStringLiteral("terminal.png"));
        QVERIFY(red.save(iconFile));
        const QString first = rig.settings.pasteRules().first().bundleID;
        // Only the first rule's application has an icon file; the rest get no answer. The command
        // is set before the view is built, and the locals it refers to are declared before the
        // view and so outlive it.
        rig.commands.applicationIcon = [&](const QString &id) {
            return id == first ? std::optional<QString>(iconFile) : std::nullopt;
        };
        SettingsView view(rig.settings, rig.commands);
        view.tabs()->setCurrentIndex(3);
        view.show();
        const QList<QLabel *> icons = view.tab(QStringLiteral("Paste Rules"))->findChildren<QLabel *>(QStringLiteral("ruleIcon"));
        QCOMPARE(icons.size(), rig.settings.pasteRules().size());
        // With a single rule, first() and last() would be the same label and the two halves of
        // this test would contradict each other.
        QVERIFY(icons.size() >= 2);
        const QImage shown = icons.first()->pixmap().toImage();
        // Samples the centre, away from the edges, where scaling the picture could blend its
        // colour with what surrounds it.
        QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(255, 0, 0));
        // Saves a picture only when the variable names a directory; the outcome of the test does
        // not depend on it.
        if (const QString dir = qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR"); !dir.isEmpty())
            view.grab().save(QDir(dir).filePath(QStringLiteral("settings-paste-rules.png")));
        const QImage placeholder = icons.last()->pixmap().toImage();
        QVERIFY(QColor(placeholder.pixel(placeholder.width() / 2, placeholder.height() / 2)) != QColor(255, 0, 0));
    }

    void onboardingStopsRefreshingWhenClosed()
    {
        FakePermissionProbe probe;
        PermissionStatus status(probe);
        int done = 0;
        OnboardingWindowController controller(status);
        controller.show([&] { ++done; });
        OnboardingView *view = controller.window();
        QVERIFY(view->isRefreshing());
        QCOMPARE(view->doneButton()->text(), QStringLiteral("Continue"));

        // Nothing tells the view about this change. It has to notice by reading the probe again,
        // so the new button text is waited for rather than compared at once.
        probe.trusted = probe.listening = true;
        QTRY_COMPARE_WITH_TIMEOUT(view->doneButton()->text(), QStringLiteral("Start using Mirvane"), 2500);
        QVERIFY(view->row(0)->isGranted());
        QVERIFY(!view->unavailableNote()->isVisible());

        QTest::mouseClick(view->doneButton(), Qt::LeftButton);
        QCOMPARE(done, 1);
        controller.close();
        // The window survives being closed, so the pointer stays valid, but its refreshing must
        // stop or it would go on reading the permissions unseen.
        QVERIFY(!view->isRefreshing());
        controller.show([] {});
        // Showing again brings back the same window instead of building a second one.
        QCOMPARE(controller.window(), view);
    }

    // Where nothing but a request changes the permissions, the shown window
    // does not wake every second to read them: it reads them when shown.
    void onboardingSleepsWhereThePermissionsCannotChange()
    {
        FakePermissionProbe probe;
        probe.changesUnasked = false;
        PermissionStatus status(probe);
        OnboardingWindowController controller(status);
        controller.show([] {});
        OnboardingView *view = controller.window();
        // Waits until the window is really on screen, so that the check on refreshing describes a
        // shown window and not one still on its way.
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(!view->isRefreshing());
        QCOMPARE(view->doneButton()->text(), QStringLiteral("Continue"));

        controller.close();
        // Changed while the window is closed. With no refreshing, the new button text can come
        // only from the reading done by show().
        probe.trusted = probe.listening = true;
        controller.show([] {});
        QVERIFY(!view->isRefreshing());
        QCOMPARE(view->doneButton()->text(), QStringLiteral("Start using Mirvane"));
        QVERIFY(view->row(1)->isGranted());
    }

    // A missing permission's row offers "Allow"; when asking cannot grant
    // it, the row says what to do; a granted row has no button.
    void onboardingRowsOfferAllow_data()
    {
        QTest::addColumn<bool>("grantOnRequest");
        QTest::newRow("granted on request") << true;
        QTest::newRow("nothing can grant it") << false;
    }
    void onboardingRowsOfferAllow()
    {
        QFETCH(bool, grantOnRequest);
        FakePermissionProbe probe;
        // Grants the first row's permission and leaves the second row's missing, so both kinds of
        // row are on screen together.
        probe.listening = true;
        probe.grantOnRequest = grantOnRequest;
        PermissionStatus status(probe);
        OnboardingView view(status, [] {});
        view.show();
        // isVisible() on a row's button or line is true only when the windows and widgets around
        // it are shown too.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        PermissionRow *input = view.row(0);
        PermissionRow *accessibility = view.row(1);
        QVERIFY(input->isGranted());
        QVERIFY(!input->allowButton()->isVisible());
        QVERIFY(!accessibility->isGranted());
        QVERIFY(accessibility->allowButton()->isVisible());
        QCOMPARE(accessibility->allowButton()->text(), QStringLiteral("Allow"));
        QVERIFY(!accessibility->whatToDoLine()->isVisible());
        const QString dir = qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR");
        if (!dir.isEmpty() && !grantOnRequest)
            view.grab().save(QDir(dir).filePath(QStringLiteral("onboarding-missing.png")));
        QTest::mouseClick(accessibility->allowButton(), Qt::LeftButton);
        // If the request grants the permission, the button goes and no advice appears. If not, the
        // button stays so that the user can try again, and the line with the advice comes up
        // beside it.
        QCOMPARE(accessibility->isGranted(), grantOnRequest);
        QCOMPARE(accessibility->allowButton()->isVisible(), !grantOnRequest);
        QCOMPARE(accessibility->whatToDoLine()->isVisible(), !grantOnRequest);
        if (!dir.isEmpty() && !grantOnRequest)
            view.grab().save(QDir(dir).filePath(QStringLiteral("onboarding-what-to-do.png")));
    }

    void splashHandsOverOnceGone()
    {
        SplashWindowController controller;
        QObject context;
        int completions = 0;
        controller.show(0, &context, [&] { ++completions; });
        // A QPointer turns null when its window is deleted, which is how the check below tells a
        // destroyed splash from a hidden one.
        QPointer<SplashView> window = controller.window();
        QVERIFY(window && window->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 2000);
        QTRY_VERIFY(!window);

        // A completion whose context is gone never runs.
        auto gone = std::make_unique<QObject>();
        controller.show(0, gone.get(), [&] { ++completions; });
        gone.reset();
        // The wait must outlast the splash, or the count would be 1 merely because the completion
        // was not due yet.
        QTest::qWait(700);
        QCOMPARE(completions, 1);
    }

    void aboutShowsTheBuild()
    {
        WindowsRig rig;
        AboutView about(rig.settings, [] {});
        QCOMPARE(about.versionLabel()->text(),
            "Version " + DeviceIdentity::appVersion() + " (" + DeviceIdentity::buildNumber() + ")");
        // The text is also checked with fixed values, since the comparison above takes its numbers
        // from the same source as the label.
        QCOMPARE(AboutView::versionLine("0.0.0", "0"), QStringLiteral("Version 0.0.0 (0)"));
        about.show();
        QVERIFY(about.isAuroraRunning());
        // Changing the setting has to reach a window that is already open; the view is not told
        // separately.
        rig.settings.setReduceMotion(true);
        QVERIFY(!about.isAuroraRunning());
    }
};

// The moc output included on the next line has to follow the class, since that is declared in this
// .cpp file.
MIRVANE_TEST_MAIN(SettingsWindowsTest)
#include "SettingsWindowsTest.moc"
