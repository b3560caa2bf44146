/*
 * Checks the models behind the settings tabs by calling them directly, with no window built. A
 * test makes a Rig, whose settings live in an INI file in a temporary directory and whose commands
 * note their names in a list, then builds a model over the two. A call on the model changes the
 * settings and may run a command, and the test reads both back. The Rig has to be declared before
 * the model, because a model uses the Rig's settings and commands up to and including its own
 * destruction. Slots ending in _data fill the rows that Qt Test feeds to the slot of the same
 * name.
 */
#include "Services/AppState/AppSettings.h"
#include "TestSupport/ManualOneShotTimer.h"
#include "TestSupport/TestMain.h"
#include "Views/Settings/SettingsModels.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane;
using mirvane::testsupport::ManualOneShotTimer;

namespace {

// Settings over a fresh file, and a record of every command a tab ran.
struct Rig {
    // The order of these members matters: the path of the INI file comes from the directory, and
    // the settings refer to the store. Destruction runs the other way, so the store closes its
    // file before the directory is deleted.
    QTemporaryDir dir;
    QSettings store { dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    AppSettings settings { store };
    SettingsCommands commands;
    QStringList calls;
    bool loginItem = false;
    // When false, setLoginItem still records the call but leaves loginItem as it was, which is how
    // a system that refuses the registration looks to a model reading it back.
    bool loginItemWorks = true;
    // Shortcuts that count as held by another program. The registration check looks here each time
    // it is asked, so a test may fill the list before or after it builds a model.
    QList<KeyShortcut> taken;

    Rig()
    {
        // Builds a command that only appends its name to calls. The inner lambda copies the name,
        // since the parameter is gone by the time the command runs, and captures the Rig by
        // pointer, so the Rig must stay where it was constructed.
        const auto note = [this](const QString &name) { return [this, name] { calls << name; }; };
        commands.refreshPanelLevel = note(QStringLiteral("refreshPanelLevel"));
        commands.startAutomaticChecks = note(QStringLiteral("startAutomaticChecks"));
        commands.applyShortcuts = note(QStringLiteral("applyShortcuts"));
        commands.applyLimit = note(QStringLiteral("applyLimit"));
        commands.isLoginItemEnabled = [this] { return loginItem; };
        commands.setLoginItem = [this](bool on) {
            calls << QStringLiteral("setLoginItem");
            if (loginItemWorks)
                loginItem = on;
        };
        // Answers from the shortcut stored at this moment, not from one passed in. A model
        // therefore has to store a new shortcut before asking, and put the old one back when the
        // answer is false.
        commands.isShortcutRegistered = [this](bool panel) {
            const KeyShortcut s = panel ? settings.panelShortcut() : settings.captureShortcut();
            return !taken.contains(s);
        };
    }
};

KeyShortcut key(quint32 code, quint32 modifiers, const QString &label)
{
    return KeyShortcut { code, modifiers, label };
}

} // namespace

class SettingsModelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The control column does double duty: it picks the setter and getter in the test's map and is
    // also the key under which the value is looked up in the store. An empty reaction means that
    // the change must run no command.
    void generalWritesAndReacts_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("reaction");
        QTest::newRow("keep on top") << "keepPanelOnTop"
                                     << "refreshPanelLevel";
        QTest::newRow("auto paste") << "autoPaste"
                                    << "";
        QTest::newRow("switcher") << "replaceCommandV"
                                  << "";
        QTest::newRow("splash") << "showSplash"
                                << "";
        QTest::newRow("reduce motion") << "reduceMotion"
                                       << "";
        QTest::newRow("updates") << "checkUpdatesAutomatically"
                                 << "startAutomaticChecks";
    }
    void generalWritesAndReacts()
    {
        QFETCH(QString, control);
        QFETCH(QString, reaction);
        Rig rig;
        GeneralSettingsModel model(rig.settings, rig.commands);
        QVERIFY2(rig.calls.isEmpty(), "showing the tab runs nothing");

        // Pairs each key with the model's setter and the matching getter of the settings, so that
        // the write goes through the model and the check does not. The lambdas hold references to
        // the locals above and are valid only within this function.
        const QMap<QString, std::pair<std::function<void(bool)>, std::function<bool()>>> controls = {
            { "keepPanelOnTop",
                { [&](bool b) { model.setKeepPanelOnTop(b); },
                    [&] { return rig.settings.keepPanelOnTop(); } } },
            { "autoPaste",
                { [&](bool b) { model.setAutoPaste(b); }, [&] { return rig.settings.autoPaste(); } } },
            { "replaceCommandV",
                { [&](bool b) { model.setReplaceCommandV(b); },
                    [&] { return rig.settings.replaceCommandV(); } } },
            { "showSplash",
                { [&](bool b) { model.setShowSplash(b); }, [&] { return rig.settings.showSplash(); } } },
            { "reduceMotion",
                { [&](bool b) { model.setReduceMotion(b); }, [&] { return rig.settings.reduceMotion(); } } },
            { "checkUpdatesAutomatically",
                { [&](bool b) { model.setCheckUpdatesAutomatically(b); },
                    [&] { return rig.settings.checkUpdatesAutomatically(); } } },
        };
        // value() returns a copy, which the reference keeps alive to the end of the function. A
        // row whose name is missing from the map would yield two empty functions, and calling an
        // empty std::function throws.
        const auto &[set, get] = controls.value(control);
        // Flipping whatever the setting starts with makes this a real change for a default of true
        // as well as one of false, so the test need not know the defaults.
        const bool flipped = !get();
        set(flipped);
        QCOMPARE(get(), flipped);
        // Reads the raw store, past AppSettings, so a value that was held in memory but not
        // written under its key would fail here.
        QCOMPARE(rig.store.value(control).toBool(), flipped);
        // Compares the whole list, so a second run of the right command fails just as an
        // unexpected command does.
        QCOMPARE(rig.calls, reaction.isEmpty() ? QStringList() : QStringList { reaction });
    }

    void launchAtLoginShowsWhatTheLoginItemReadsBack_data()
    {
        QTest::addColumn<bool>("works");
        QTest::addColumn<bool>("shown");
        QTest::newRow("registered") << true << true;
        QTest::newRow("refused") << false << false;
    }
    // The tab must show what the system reports, not what was asked for. In the refused row the
    // model is set to true, the command runs once and changes nothing, and launchAtLogin() still
    // has to give false.
    void launchAtLoginShowsWhatTheLoginItemReadsBack()
    {
        QFETCH(bool, works);
        QFETCH(bool, shown);
        Rig rig;
        rig.loginItemWorks = works;
        GeneralSettingsModel model(rig.settings, rig.commands);
        QCOMPARE(model.launchAtLogin(), false);
        model.setLaunchAtLogin(true);
        QCOMPARE(model.launchAtLogin(), shown);
        QCOMPARE(rig.calls, QStringList { "setLoginItem" });
    }

    // An empty pressed value stands for a key press without a usable modifier, the one row where
    // recording goes on. In the rows that end in a warning, stored is the default panel shortcut,
    // so a refused key leaves the setting as it was. The two V rows differ only by the bit 0x200:
    // 0x100 is refused while 0x300 is stored, so the check is for the exact combination and not
    // for the letter.
    void recordingAKey_data()
    {
        QTest::addColumn<std::optional<KeyShortcut>>("pressed");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("keepRecording");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<KeyShortcut>("stored");
        const KeyShortcut ctrlAltK = key(40, 0x800 | 0x1000, "K");
        QTest::newRow("no modifier") << std::optional<KeyShortcut>() << false << true
                                     << "Include Ctrl, Alt or Super." << KeyShortcut::defaultPanel();
        QTest::newRow("ctrl+v") << std::optional(key(9, 0x100, "V")) << false << false
                                << "Ctrl+V is used by the switcher." << KeyShortcut::defaultPanel();
        QTest::newRow("ctrl+shift+v")
            << std::optional(key(9, 0x300, "V")) << false << false << "" << key(9, 0x300, "V");
        QTest::newRow("accepted") << std::optional(ctrlAltK) << false << false << "" << ctrlAltK;
        QTest::newRow("held by another program")
            << std::optional(ctrlAltK) << true << false
            << "Couldn't register " + ctrlAltK.displayString() + "." << KeyShortcut::defaultPanel();
    }
    void recordingAKey()
    {
        QFETCH(std::optional<KeyShortcut>, pressed);
        QFETCH(bool, taken);
        QFETCH(bool, keepRecording);
        QFETCH(QString, warning);
        QFETCH(KeyShortcut, stored);
        Rig rig;
        // A row marked as taken must also carry a pressed key, because the optional is
        // dereferenced here without a check.
        if (taken)
            rig.taken << *pressed;
        ShortcutSettingsModel model(rig.settings, rig.commands);
        const auto outcome = model.record(ShortcutSettingsModel::Slot::panel, pressed);
        QCOMPARE(outcome.keepRecording, keepRecording);
        // No warning and an empty one compare alike here, which lets the rows write "" for a key
        // that was accepted.
        QCOMPARE(outcome.warning.value_or(QString()), warning);
        QCOMPARE(rig.settings.panelShortcut(), stored);
        // Recording into the panel slot must leave the capture slot alone, in the accepted rows as
        // well as the refused ones.
        QCOMPARE(rig.settings.captureShortcut(), KeyShortcut::defaultCapture());
        // The shortcut registered last is the one stored.
        if (!rig.calls.isEmpty())
            QVERIFY(!rig.taken.contains(rig.settings.panelShortcut()));
    }

    void restoreDefaultsRegistersBoth()
    {
        Rig rig;
        // Both slots are moved off their defaults first, so restoring has something to undo in
        // each. One applyShortcuts has to cover the pair; a run per slot would put the name in the
        // list twice.
        rig.settings.setPanelShortcut(key(40, 0x1000, "K"));
        rig.settings.setCaptureShortcut(key(40, 0x1000, "K"));
        ShortcutSettingsModel model(rig.settings, rig.commands);
        model.restoreDefaults();
        QCOMPARE(rig.settings.panelShortcut(), KeyShortcut::defaultPanel());
        QCOMPARE(rig.settings.captureShortcut(), KeyShortcut::defaultCapture());
        QCOMPARE(rig.calls, QStringList { "applyShortcuts" });
    }

    // The active count moves by 5 between 5 and 60, the history limit by 50 between 20 and 5000.
    // The bottom of the history is not a multiple of its step: 50 down would be 0, so the result
    // is held at 20.
    void steppers_data()
    {
        QTest::addColumn<bool>("history");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("expected");
        QTest::newRow("active up") << false << 20 << true << 25;
        QTest::newRow("active at top") << false << 60 << true << 60;
        QTest::newRow("active at bottom") << false << 5 << false << 5;
        QTest::newRow("history up") << true << 500 << true << 550;
        QTest::newRow("history down") << true << 500 << false << 450;
        QTest::newRow("history at bottom") << true << 20 << false << 20;
        QTest::newRow("history near bottom") << true << 50 << false << 20;
        QTest::newRow("history at top") << true << 5000 << true << 5000;
    }
    void steppers()
    {
        QFETCH(bool, history);
        QFETCH(int, start);
        QFETCH(bool, up);
        QFETCH(int, expected);
        Rig rig;
        history ? rig.settings.setHistoryLimit(start) : rig.settings.setActiveCount(start);
        ClipboardSettingsModel model(rig.settings, rig.commands);
        history ? model.stepHistory(up) : model.stepActive(up);
        QCOMPARE(history ? rig.settings.historyLimit() : rig.settings.activeCount(), expected);
        // The titles are compared with the settings after the step, so a title still showing the
        // number from before the click would fail.
        QCOMPARE(model.historyTitle(),
            "Keep up to " + QString::number(rig.settings.historyLimit()) + " items in history");
        QCOMPARE(model.activeTitle(), "Active items: " + QString::number(rig.settings.activeCount()));
    }

    // Stepping 500 down to 50 deletes once, a second after the last click,
    // never at the values passed on the way.
    void historyLimitAppliedOnceAfterTheLastChange()
    {
        Rig rig;
        ManualClock clock;
        auto timer = std::make_unique<ManualOneShotTimer>(clock);
        // The model takes ownership of the timer, and this plain pointer is what the test uses to
        // fire it. It must not be used once the model is destroyed below.
        ManualOneShotTimer *t = timer.get();
        // Held in an optional so that the test can destroy the model at a chosen point and look at
        // what that does, while the Rig is still alive.
        std::optional<ClipboardSettingsModel> model;
        model.emplace(rig.settings, rig.commands, std::move(timer));
        QVERIFY(!model->isLimitPending());
        QList<int> limitsApplied;
        // Replaced after the model was built, which works only because the model reaches the
        // commands through the Rig's own struct when the limit is applied. It notes the limit in
        // force at that moment, not just that a call came.
        rig.commands.applyLimit = [&] { limitsApplied << rig.settings.historyLimit(); };

        // Nine steps of 50 take 500 to 50. Half a second passes after each click, so if a click
        // did not restart the wait of one second, the timer would already be due in the second
        // round.
        for (int i = 0; i < 9; ++i) {
            model->stepHistory(false);
            clock.advance(0.5);
            QVERIFY(!t->fireIfDue());
        }
        QCOMPARE(rig.settings.historyLimit(), 50);
        QVERIFY(limitsApplied.isEmpty());
        // Half a second had passed since the ninth click; this makes it a full second, and the
        // timer is due.
        clock.advance(0.5);
        QVERIFY(t->fireIfDue());
        QCOMPARE(limitsApplied, QList<int> { 50 });

        // A change still waiting when the window closes is applied then.
        model->stepHistory(true);
        // The step above took 50 to 100. The clock has not moved since, so the second entry can
        // come only from the model applying its pending change as it is destroyed.
        model.reset();
        QCOMPARE(limitsApplied, (QList<int> { 50, 100 }));
    }

    // canAdd answers only whether something is left after trimming. An entry already listed can
    // therefore be added as far as canAdd is concerned, yet the list does not grow. Entries are
    // compared with regard to case, so the lower-case spelling counts as a different one.
    void ignoredApps_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("canAdd");
        QTest::addColumn<QStringList>("expected");
        const QStringList base { "org.keepassxc.KeePassXC" };
        QTest::newRow("blank") << "  \t " << false << base;
        QTest::newRow("trimmed") << " code " << true << base + QStringList { "code" };
        QTest::newRow("inner spaces stay") << "a b" << true << base + QStringList { "a b" };
        QTest::newRow("already listed") << "org.keepassxc.KeePassXC" << true << base;
        QTest::newRow("case differs")
            << "org.keepassxc.keepassxc" << true << base + QStringList { "org.keepassxc.keepassxc" };
    }
    void ignoredApps()
    {
        QFETCH(QString, typed);
        QFETCH(bool, canAdd);
        QFETCH(QStringList, expected);
        Rig rig;
        // Sets the list outright, so the expected lists do not depend on what the settings hold by
        // default.
        rig.settings.setIgnoredBundleIDs({ "org.keepassxc.KeePassXC" });
        ClipboardSettingsModel model(rig.settings, rig.commands);
        QCOMPARE(ClipboardSettingsModel::canAdd(typed), canAdd);
        // Takes the text by reference and empties it, as an input field is cleared after use, even
        // when it was blank or already listed. QFETCH made a local copy, so the row itself keeps
        // its text.
        model.addIgnored(typed);
        QVERIFY(typed.isEmpty());
        QCOMPARE(rig.settings.ignoredBundleIDs(), expected);
        // In the blank and already listed rows the last expected entry is the one the list began
        // with, so removal is tried on original entries as well as added ones.
        model.removeIgnored(expected.last());
        QCOMPARE(rig.settings.ignoredBundleIDs().contains(expected.last()), false);
    }

    void runningAppsMenu()
    {
        Rig rig;
        const auto app = [](const QString &name, std::optional<QString> id, bool entry = true) {
            return RunningApplication { name, id, 0, 0, entry };
        };
        // Five of the nine applications must drop out: the one whose id is the program's own, the
        // one without an id, the second Firefox and the two built with entry false. The one with
        // an empty name is titled by its id, "code", yet stands before Alacritty, so the order
        // follows the names, where an empty one comes first, and not the titles.
        rig.commands.runningApplications = [&] {
            return QList<RunningApplication> { app("zed", "dev.zed.Zed"), app("Mirvane", "mirvane"),
                app("Firefox", "firefox"), app("No id", std::nullopt), app("Firefox", "firefox"),
                app("", "code"), app("Alacritty", "Alacritty"), app("Tray Helper", "org.example.TrayHelper", false),
                app("xdg-desktop-portal-gtk", "Xdg-desktop-portal-gtk", false) };
        };
        rig.commands.ownBundleID = [] { return std::optional<QString>("mirvane"); };
        PasteRuleSettingsModel model(rig.settings, rig.commands);
        QStringList titles;
        for (const auto &a : model.runningApps())
            titles << PasteRuleSettingsModel::menuTitle(a);
        QCOMPARE(titles, (QStringList { "code", "Alacritty", "Firefox", "zed" }));
    }

    void pasteRules()
    {
        Rig rig;
        PasteRuleSettingsModel model(rig.settings, rig.commands);
        const QList<PasteRule> defaults = PasteRuleDefaults::rules();
        // first() below needs a list that is not empty.
        QVERIFY(!defaults.isEmpty());

        // An app already listed keeps its rule, whatever the new mode.
        model.setNewMode(PasteMode::markdown);
        model.addRule(defaults.first().bundleID, QStringLiteral("Again"));
        // An empty id adds nothing, whatever the name given with it.
        model.addRule(QString(), QStringLiteral("Nothing"));
        QCOMPARE(rig.settings.pasteRules(), defaults);

        // The mode chosen above is still in force, so the new rule gets markdown although the two
        // earlier calls added nothing. A missing name becomes "App".
        model.addRule(QStringLiteral("org.example.Chat"), QString());
        // A copy, so its id stays usable for the calls below while the stored list changes. Rules
        // are changed and removed by this id, not by their position.
        const PasteRule added = rig.settings.pasteRules().last();
        QCOMPARE(added.appName, QStringLiteral("App"));
        QCOMPARE(added.mode, PasteMode::markdown);

        model.setMode(added.id, PasteMode::cleanLink);
        QCOMPARE(rig.settings.pasteRules().last().mode, PasteMode::cleanLink);
        model.removeRule(added.id);
        QCOMPARE(rig.settings.pasteRules(), defaults);

        // Walks the local list, not the stored one that shrinks with each call. It ends empty only
        // if the stored rules carry the same ids as the defaults fetched above.
        for (const PasteRule &r : defaults)
            model.removeRule(r.id);
        QVERIFY(rig.settings.pasteRules().isEmpty());
        model.restoreDefaults();
        QCOMPARE(rig.settings.pasteRules(), defaults);
    }

    void secretAndSharingTexts()
    {
        QCOMPARE(settingstext::expiryTitle(10), QStringLiteral("Delete secrets after 10 min"));
        // A step past either end of a range stays on the end: 1 going down is still 1, and 240
        // going up is still 240.
        QCOMPARE(kExpiryRange.down(1), 1);
        QCOMPARE(kExpiryRange.up(240), 240);
        const auto rows = settingstext::policyRows(TeamSecretPolicy { false, true, 15, false });
        // value() gives an empty pair for a row that does not exist, so a list that is too short
        // fails the comparison instead of reading past its end.
        QCOMPARE(rows.value(0), std::pair(QStringLiteral("Guard"), QStringLiteral("Off")));
        QCOMPARE(rows.value(1).second, QStringLiteral("Yes"));
        QCOMPARE(rows.value(2).second, QStringLiteral("15 min"));
        QCOMPARE(rows.value(3).second, QStringLiteral("No"));

        QCOMPARE(settingstext::intervalTitle(30), QStringLiteral("Every 30 seconds"));
        QCOMPARE(kSyncIntervalRange.down(10), 10);
        QCOMPARE(kSyncIntervalRange.up(600), 600);
        // A fresh TeamState stands for a team not loaded yet: the name says so, and there is no
        // storage text at all rather than one with zeros.
        TeamState team;
        QCOMPARE(settingstext::teamName(team), QStringLiteral("Loading…"));
        QCOMPARE(settingstext::keyState(team), QStringLiteral("Waiting for a member device"));
        QCOMPARE(settingstext::storage(team), std::nullopt);
        // A computer that holds no team token is in no team: nothing loads.
        TeamState outside;
        outside.inTeam = false;
        QCOMPARE(settingstext::teamName(outside), QStringLiteral("Not in a team"));
        QCOMPARE(settingstext::keyState(outside), QStringLiteral("None"));
        team.teamName = QStringLiteral("Ops");
        team.hasKey = true;
        team.keyVersion = 3;
        // Sizes are shown in steps of 1000, not 1024: 1,200,000 bytes read 1.2 MB and
        // 5,000,000,000 read 5 GB, with no decimals for a whole number.
        team.usedBytes = 1'200'000;
        team.quotaBytes = 5'000'000'000;
        QCOMPARE(settingstext::keyState(team), QStringLiteral("Ready (v3)"));
        QCOMPARE(settingstext::storage(team).value_or(QString()), QStringLiteral("1.2 MB of 5 GB"));
    }
};

// A class with Q_OBJECT declared in a .cpp file needs its moc output included after it, as on the
// next line, or its meta-object is not defined.
MIRVANE_TEST_MAIN(SettingsModelsTest)
#include "SettingsModelsTest.moc"
