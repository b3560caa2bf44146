/*
 * Feeds key events through a fake interceptor into CommandSwitchController and checks what becomes
 * of them: swallowed or passed on, a clip committed, or the plain paste replayed. Ctrl+V opens a
 * session on the newest clip, further keys move the selection, and releasing Ctrl ends it. Most
 * tests use Rig, which holds the fakes, the counters and a manual clock, so panel delay and
 * session timeout pass only when advance() is called. Two tests build the controller directly, one
 * to wire it to real settings and one to refuse it permission.
 */
#include "Fakes/FakeKeyboardInterceptor.h"
#include "Services/AppState/AppSettings.h"
#include "Services/Paste/CommandSwitchController.h"
#include "TestSupport/ManualOneShotTimer.h"
#include "TestSupport/SampleClips.h"
#include "TestSupport/TestMain.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane;
using Key = InterceptedKey;

namespace {

// The flag names do not match the keys on this platform: commandFlag stands for Ctrl, while
// controlFlag stands for Super, as the "Super+Ctrl+V" row below shows.
constexpr quint64 kCtrl = Key::commandFlag;
constexpr quint64 kCtrlShift = Key::commandFlag | Key::shiftFlag;

// Counts into integers owned by the rig, because the overlay itself is handed to the controller
// and the tests keep no pointer to it.
class FakeOverlay final : public SwitcherOverlay {
public:
    explicit FakeOverlay(int &shows, int &hides) : m_shows(shows), m_hides(hides) {}
    void showCentered() override { ++m_shows; }
    void hide() override { ++m_hides; }

private:
    int &m_shows;
    int &m_hides;
};

// One switcher with fakes around it.
struct Rig {
    // Declared before the controller, whose timers are built on this clock, so it is destroyed
    // after them.
    ManualClock clock;
    fakes::FakeKeyboardInterceptor interceptor;
    QList<ClipItem> clips;
    bool setting = true;
    // The number of coming key-downs to be reported as our own paste; the callback takes one off
    // each time it answers true.
    int ownPastes = 0;
    int replays = 0;
    QList<ClipItem> committed;
    int shows = 0;
    int hides = 0;
    int panelsBuilt = 0;
    // Borrowed pointers: the controller owns both timers, so these are valid only as long as it
    // lives.
    testsupport::ManualOneShotTimer *showTimer = nullptr;
    testsupport::ManualOneShotTimer *sessionTimer = nullptr;
    // Declared last, so it is destroyed first, while the interceptor and the counters its
    // callbacks write to still exist. Those callbacks capture this, so a rig has to stay where it
    // was built.
    std::unique_ptr<CommandSwitchController> controller;

    explicit Rig(int clipCount = 5)
        : clips(testsupport::sampleClips(clipCount))
    {
        auto show = std::make_unique<testsupport::ManualOneShotTimer>(clock);
        auto session = std::make_unique<testsupport::ManualOneShotTimer>(clock);
        // The raw pointers must be taken before the timers are moved into the controller;
        // afterwards show and session are empty.
        showTimer = show.get();
        sessionTimer = session.get();
        // The members are filled by position, so the order of these callbacks matters: history,
        // setting, commit, own-paste claim, replay, panel factory, then the show and session
        // timers.
        controller = std::make_unique<CommandSwitchController>(CommandSwitchController::Dependencies{
            interceptor,
            [this] { return clips; },
            [this] { return setting; },
            [this](const ClipItem &item) { committed << item; },
            [this] {
                if (ownPastes == 0)
                    return false;
                --ownPastes;
                return true;
            },
            [this] { ++replays; },
            [this](SwitcherModel &) -> std::unique_ptr<SwitcherOverlay> {
                // Counted apart from shows, so a test can tell a panel that was built again from
                // one that was reused.
                ++panelsBuilt;
                return std::make_unique<FakeOverlay>(shows, hides);
            },
            std::move(show),
            std::move(session),
        });
        controller->start();
    }

    void advance(double seconds)
    {
        // Moving the clock does not fire anything by itself; each timer has to be asked afterwards
        // whether it is due.
        clock.advance(seconds);
        showTimer->fireIfDue();
        sessionTimer->fireIfDue();
    }

    // Plays a script of key actions with Ctrl held: "V" taps V, "sV" taps
    // Shift+V, "esc", "left", "right" tap those keys, "up" releases Ctrl.
    // True when every key-down was swallowed.
    bool play(const QString &script)
    {
        bool allSwallowed = true;
        for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Releasing Ctrl is a change of modifiers and not a key-down, so it has no part in the
            // result. A script without "up" leaves the session open for the test to go on with.
            if (step == u"up") {
                interceptor.flags(0);
                continue;
            }
            // These defaults make the "V" step, and a misspelt step would act as "V" too.
            quint32 keyCode = Key::vKey;
            quint64 flags = kCtrl;
            if (step == u"sV")
                flags = kCtrlShift;
            else if (step == u"esc")
                keyCode = Key::escapeKey;
            else if (step == u"left")
                keyCode = Key::leftArrowKey;
            else if (step == u"right")
                keyCode = Key::rightArrowKey;
            // keyDown() stands on the left of && so that the key is sent even after an earlier one
            // was let through.
            allSwallowed = interceptor.keyDown(keyCode, flags) && allSwallowed;
            interceptor.keyUp(keyCode, flags);
        }
        return allSwallowed;
    }

    QString committedText() const
    {
        // Empty both when nothing was committed and when the last clip has no text, so sessions()
        // also compares the number of commits.
        return committed.isEmpty() ? QString() : committed.last().text.value_or(QString());
    }
};

} // namespace

class CommandSwitchControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sessions_data()
    {
        QTest::addColumn<int>("clipCount");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("replays");

        // No step was taken, so the release commits no clip and the ordinary paste is replayed
        // instead.
        QTest::newRow("quick tap is the user's own paste") << 5 << "V up" << "" << 1;
        // The first V opens on clip 0 and the next three step to 1, 2 and 3.
        QTest::newRow("three more taps select the fourth") << 5 << "V V V V up" << "clip 3" << 0;
        QTest::newRow("shift V steps back") << 5 << "V V V sV up" << "clip 1" << 0;
        // With three clips the selection runs 0, 1, 2 and back to 0.
        QTest::newRow("stepping past the end wraps") << 3 << "V V V V up" << "clip 0" << 0;
        // The selection goes 0, 1, 0. It ends where a quick tap would, but since it has moved,
        // clip 0 is committed and nothing is replayed.
        QTest::newRow("moving back to the newest still picks it") << 5 << "V V sV up" << "clip 0" << 0;
        QTest::newRow("shift V from the newest wraps to the oldest") << 3 << "V sV up" << "clip 2" << 0;
        // Right and left step like V and Shift+V: 0, 1, 2, then back to 1.
        QTest::newRow("arrows move") << 5 << "V right right left up" << "clip 1" << 0;
        QTest::newRow("escape cancels") << 5 << "V V esc up" << "" << 0;
        // Escape has to suppress the replay as well, or cancelling would still paste.
        QTest::newRow("escape cancels a quick tap too") << 5 << "V esc up" << "" << 0;
    }

    void sessions()
    {
        QFETCH(int, clipCount);
        QFETCH(QString, script);
        QFETCH(QString, pasted);
        QFETCH(int, replays);
        Rig rig(clipCount);

        QVERIFY(rig.play(script));
        QCOMPARE(rig.committedText(), pasted);
        QCOMPARE(rig.committed.size(), pasted.isEmpty() ? 0 : 1);
        QCOMPARE(rig.replays, replays);
        QVERIFY(!rig.controller->isSessionActive());
        // The model is emptied when the session ends, whether by commit, replay or escape.
        QCOMPARE(rig.controller->model().items().size(), 0);
        QVERIFY(!rig.interceptor.sessionKeys);
    }

    // Shift+V has a meaning only inside a session; with none open, Ctrl+Shift+V belongs to the
    // application like the other combinations here.
    void otherCombinationsPass_data()
    {
        QTest::addColumn<quint64>("flags");
        QTest::newRow("Ctrl+Shift+V") << kCtrlShift;
        QTest::newRow("Ctrl+Alt+V") << (kCtrl | Key::optionFlag);
        QTest::newRow("Super+Ctrl+V") << (kCtrl | Key::controlFlag);
        QTest::newRow("V alone") << quint64(0);
    }

    void otherCombinationsPass()
    {
        QFETCH(quint64, flags);
        Rig rig;
        QVERIFY(!rig.interceptor.keyDown(Key::vKey, flags));
        // The release has to pass as well, so the application sees both halves of the key it was
        // given.
        QVERIFY(!rig.interceptor.keyUp(Key::vKey, flags));
        QVERIFY(!rig.controller->isSessionActive());
    }

    void emptyHistoryLetsThePasteKeyThrough()
    {
        // With nothing to choose from no session opens, and Ctrl+V works as the application's
        // normal paste.
        Rig rig(0);
        QVERIFY(!rig.interceptor.keyDown(Key::vKey, kCtrl));
        QVERIFY(!rig.interceptor.keyUp(Key::vKey, kCtrl));
        rig.interceptor.flags(0);
        QVERIFY(rig.committed.isEmpty());
        QVERIFY(!rig.controller->isSessionActive());
    }

    void ownPasteIsNotTakenOver()
    {
        Rig rig;
        rig.ownPastes = 1;
        QVERIFY(!rig.interceptor.keyDown(Key::vKey, kCtrl));
        QVERIFY(!rig.interceptor.keyUp(Key::vKey, kCtrl));
        QVERIFY(!rig.controller->isSessionActive());
        // The claim is used up: the user's next Ctrl+V opens a session.
        QVERIFY(rig.interceptor.keyDown(Key::vKey, kCtrl));
        QVERIFY(rig.controller->isSessionActive());
    }

    void settingOffPassesEverythingAndEndsTheSession()
    {
        Rig rig;
        QVERIFY(rig.interceptor.takeOver);
        QVERIFY(rig.interceptor.keyDown(Key::vKey, kCtrl));
        // Only the stored value changes here, without settingChanged(), so the next key must find
        // out by reading the setting itself.
        rig.setting = false;
        QVERIFY(!rig.interceptor.keyDown(Key::vKey, kCtrl));
        QVERIFY(!rig.controller->isSessionActive());
        // The session has already ended, so releasing Ctrl must not commit the clip that was
        // selected in it.
        rig.interceptor.flags(0);
        QVERIFY(rig.committed.isEmpty());

        // Reading the setting at each key is not enough: settingChanged() also tells the
        // interceptor whether to take the paste key over at all.
        rig.controller->settingChanged();
        QVERIFY(!rig.interceptor.takeOver);
        rig.setting = true;
        rig.controller->settingChanged();
        QVERIFY(rig.interceptor.takeOver);
    }

    // Wired the way the app controller does it: the stored setting read at
    // every key, and its change signal.
    void followsTheStoredSwitcherSetting()
    {
        QTemporaryDir dir;
        // A file in a temporary directory keeps the test away from the user's real settings and
        // makes it start from the defaults.
        QSettings store(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        AppSettings settings(store);
        fakes::FakeKeyboardInterceptor interceptor;
        const QList<ClipItem> history = testsupport::sampleClips(3);
        QList<ClipItem> committed;
        // Only the first four dependencies are given; the claim, the replay, the panel and the
        // timers keep their defaults.
        CommandSwitchController controller({
            interceptor,
            [&] { return history; },
            [&] { return settings.replaceCommandV(); },
            [&](const ClipItem &item) { committed << item; },
        });
        connect(&settings, &AppSettings::replaceCommandVChanged, &controller, &CommandSwitchController::settingChanged);
        QVERIFY(controller.start());
        QVERIFY(interceptor.takeOver); // on unless the user turned it off

        QVERIFY(interceptor.keyDown(Key::vKey, kCtrl));
        settings.setReplaceCommandV(false);
        // The setter's change signal has already run settingChanged() by the time it returns, so
        // no event loop is needed.
        QVERIFY(!controller.isSessionActive());
        QVERIFY(!interceptor.takeOver);
        interceptor.flags(0);
        QVERIFY(committed.isEmpty());

        settings.setReplaceCommandV(true);
        QVERIFY(interceptor.takeOver);
        // Two key-downs are needed for a commit: the first opens on clip 0 and the second steps to
        // clip 1. With one alone, the release would be a quick tap.
        QVERIFY(interceptor.keyDown(Key::vKey, kCtrl));
        QVERIFY(interceptor.keyDown(Key::vKey, kCtrl));
        interceptor.flags(0);
        QCOMPARE(committed.size(), 1);
    }

    void settingChangeEndsAnOpenSessionAtOnce()
    {
        Rig rig;
        QVERIFY(rig.interceptor.keyDown(Key::vKey, kCtrl));
        rig.setting = false;
        rig.controller->settingChanged();
        QVERIFY(!rig.controller->isSessionActive());
        QVERIFY(!rig.interceptor.sessionKeys);
    }

    void startFailsWithoutPermissionAndRetries()
    {
        fakes::FakeKeyboardInterceptor refusing;
        refusing.allowed = false;
        CommandSwitchController controller({refusing, [] { return testsupport::sampleClips(1); }, [] { return true; },
                                            [](const ClipItem &) {}});
        QVERIFY(!controller.start());
        QVERIFY(!controller.isRunning());
        // A failed start must not leave the interceptor set to take keys over.
        QVERIFY(!refusing.takeOver);
        refusing.allowed = true;
        QVERIFY(controller.start());
        QVERIFY(controller.isRunning());
        QVERIFY(refusing.takeOver);
        // Starting again while running succeeds, so callers may retry without checking isRunning()
        // first.
        QVERIFY(controller.start());
    }

    void sessionKeysAreTakenOnlyDuringASession()
    {
        Rig rig;
        // Arrows and Escape are needed by every application, so they may be asked for only while a
        // session is open.
        QVERIFY(!rig.interceptor.sessionKeys);
        QVERIFY(rig.interceptor.keyDown(Key::vKey, kCtrl));
        QVERIFY(rig.interceptor.sessionKeys);
        // Keys the switcher has no use for reach the application.
        QVERIFY(!rig.interceptor.keyDown(Key::otherKey, kCtrl));
        QVERIFY(rig.controller->isSessionActive());
        rig.interceptor.flags(0);
        QVERIFY(!rig.interceptor.sessionKeys);
    }

    void panelShowsAfterTheDelay()
    {
        Rig rig;
        QVERIFY(rig.interceptor.keyDown(Key::vKey, kCtrl));
        // The two steps bracket the delay: nothing is shown after 0.17 s, and the panel is up by
        // 0.18 s. Until then it is not even built, so a quick tap does not pay for it.
        rig.advance(0.17);
        QCOMPARE(rig.shows, 0);
        QCOMPARE(rig.panelsBuilt, 0);
        rig.advance(0.01);
        QCOMPARE(rig.shows, 1);
        rig.interceptor.flags(0);
        QCOMPARE(rig.hides, 1);

        // The next session reuses the panel.
        QVERIFY(rig.interceptor.keyDown(Key::vKey, kCtrl));
        rig.advance(0.2);
        QCOMPARE(rig.shows, 2);
        QCOMPARE(rig.panelsBuilt, 1);
    }

    void nextVShowsThePanelAtOnce()
    {
        Rig rig;
        QVERIFY(rig.play("V V"));
        // A second V shows that the user is choosing, so the panel appears without waiting. The
        // pending timer has to be stopped, or it would show the panel again, which the one-second
        // advance below would reveal.
        QCOMPARE(rig.shows, 1);
        QVERIFY(!rig.showTimer->isActive());
        rig.advance(1);
        QCOMPARE(rig.shows, 1);
    }

    void quickTapNeverShowsThePanel()
    {
        Rig rig;
        QVERIFY(rig.interceptor.keyDown(Key::vKey, kCtrl));
        QVERIFY(rig.interceptor.keyUp(Key::vKey, kCtrl));
        rig.interceptor.flags(0);
        // Goes well past the show delay to prove that releasing Ctrl also dropped the pending
        // panel.
        rig.advance(1);
        QCOMPARE(rig.shows, 0);
        QCOMPARE(rig.replays, 1);
    }

    // The held V keeps its grab until released: a paste replayed before then
    // would be taken by that grab and never reach the application.
    void vReleaseAfterCtrlReleaseIsStillSwallowedAndTheReplayWaitsForIt()
    {
        Rig rig;
        QVERIFY(rig.interceptor.keyDown(Key::vKey, kCtrl));
        rig.interceptor.flags(0);
        QVERIFY(!rig.controller->isSessionActive());
        QCOMPARE(rig.replays, 0);
        // The session is over and no modifier is held, yet this release is swallowed, because its
        // key-down was. It is also what sets off the waiting replay.
        QVERIFY(rig.interceptor.keyUp(Key::vKey, 0));
        QCOMPARE(rig.replays, 1);
        QVERIFY(rig.committed.isEmpty());
    }

    // A lost Ctrl release used to leave the session open, so every later
    // Ctrl+V only moved the selection and nothing was ever pasted.
    void keyWithoutCtrlEndsASessionWhoseReleaseWasMissed()
    {
        Rig rig;
        QVERIFY(rig.interceptor.keyDown(Key::vKey, kCtrl));
        QVERIFY(rig.interceptor.keyDown(Key::vKey, kCtrl));
        // A V event without the Ctrl flag proves that Ctrl is up, so it ends the session as the
        // lost release would have done: the selection had moved from 0 to 1, and clip 1 is
        // committed.
        QVERIFY(rig.interceptor.keyUp(Key::vKey, 0)); // Ctrl already up
        QVERIFY(!rig.controller->isSessionActive());
        QCOMPARE(rig.committedText(), QStringLiteral("clip 1"));

        // The next Ctrl+V opens a fresh session at the newest clip.
        QVERIFY(rig.play("V V up"));
        QCOMPARE(rig.committed.size(), 2);
        // A session left open at clip 1 would have moved on to clip 3 here; a fresh one goes from
        // 0 to 1.
        QCOMPARE(rig.committedText(), QStringLiteral("clip 1"));
    }

    void idleSessionTimesOutWithoutPasting()
    {
        Rig rig;
        QVERIFY(rig.play("V V"));
        rig.advance(CommandSwitchController::sessionTimeout - 1);
        QVERIFY(rig.controller->isSessionActive());
        QVERIFY(rig.play("V")); // a key keeps it alive
        // The V restarted the timeout. Without that, this second wait would bring the idle time to
        // twice the timeout less 2 seconds; as it is, the session has 1 second left.
        rig.advance(CommandSwitchController::sessionTimeout - 1);
        QVERIFY(rig.controller->isSessionActive());
        rig.advance(1);
        QVERIFY(!rig.controller->isSessionActive());
        // Running out of time counts as giving up, so the selected clip is dropped although Ctrl
        // was never released.
        QVERIFY(rig.committed.isEmpty());
        QCOMPARE(rig.hides, 1);

        QVERIFY(rig.play("V V up"));
        QCOMPARE(rig.committedText(), QStringLiteral("clip 1"));
    }

    void releaseAfterEscapeDoesNothing()
    {
        Rig rig;
        QVERIFY(rig.play("V esc"));
        rig.interceptor.flags(0);
        // Pressing and releasing Ctrl again without V must not bring the cancelled session back.
        rig.interceptor.flags(kCtrl);
        rig.interceptor.flags(0);
        QVERIFY(rig.committed.isEmpty());
        QCOMPARE(rig.replays, 0);
    }
};

MIRVANE_TEST_GUILESS_MAIN(CommandSwitchControllerTest)
#include "CommandSwitchControllerTest.moc"
