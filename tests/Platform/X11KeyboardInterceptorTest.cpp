/*
 * Sends key presses with xdotool to an X server and checks what a focused window receives while
 * the interceptor holds Ctrl+V. The first tests give a bare interceptor a handler whose return
 * value swallows the key or lets it through; the later ones run the whole switcher through
 * SwitcherRig. The window is shown and focused before interception starts, so the keys have a
 * known receiver. Where a key must not arrive, a plain "a" is typed last as a marker, and the
 * checks run once it has come through.
 */
#include "Platform/X11/X11KeyInjector.h"
#include "Platform/X11/X11KeyboardInterceptor.h"
#include "Services/Paste/CommandSwitchController.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/SampleClips.h"
#include "TestSupport/TestMain.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QTest>

#include <atomic>

using namespace mirvane;
using testsupport::KeyRecorderWindow;
using testsupport::xdotool;
using Key = InterceptedKey;

namespace {

// A handler that counts the key-downs it is asked about and gives one answer.
KeyboardInterceptor::Handler countingKeyDowns(int &asked, bool swallow)
{
    return [&asked, swallow](const InterceptedKey &key) {
        // Key-ups get the same answer but are not counted, so one press adds one.
        if (key.type == Key::Type::keyDown)
            ++asked;
        return swallow;
    };
}

QStringList args(const char *text)
{
    // Splits at each single space and knows no quoting, so a doubled space would hand xdotool an
    // empty argument.
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

// The switcher on the real keyboard over `clipCount` sample clips, with a
// focused window to type into; remembers the texts it pastes. A session
// without a move hands the paste back through the real key injector.
struct SwitcherRig {
    KeyRecorderWindow window;
    X11KeyboardInterceptor interceptor;
    x11::X11KeyInjector injector;
    QStringList committed;
    // Declared last, so it is destroyed first, while the interceptor, the injector and the list
    // that its callbacks use still exist.
    CommandSwitchController controller;

    // The callbacks capture this, so a rig has to stay where it was built. The clip count is
    // captured by value.
    explicit SwitcherRig(int clipCount)
        : controller({
              interceptor,
              [clipCount] { return testsupport::sampleClips(clipCount); },
              [] { return true; },
              [this](const ClipItem &item) { committed << item.text.value_or(QString()); },
              [this] { return injector.claimSyntheticPaste(); },
              [this] { injector.postPaste(); },
          })
    {
    }

    // If the window does not get the focus, the controller is not started and the keyboard is left
    // alone.
    bool start() { return window.showFocused() && controller.start(); }
};

} // namespace

class X11KeyboardInterceptorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so no keys are sent without a
        // display.
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server");
    }

    void swallowedOrReplayed_data()
    {
        QTest::addColumn<bool>("swallow");
        QTest::newRow("swallowed") << true;
        QTest::newRow("replayed") << false;
    }

    void swallowedOrReplayed()
    {
        QFETCH(bool, swallow);
        KeyRecorderWindow window;
        QVERIFY(window.showFocused());
        X11KeyboardInterceptor interceptor;
        int asked = 0;
        QVERIFY(interceptor.start([&](const InterceptedKey &key) {
            // Only V is counted, so the presses of Ctrl and "a" cannot disturb the expected 1.
            if (key.type == Key::Type::keyDown && key.keyCode == Key::vKey)
                ++asked;
            return swallow;
        }));
        interceptor.setTakeOver(true);

        QVERIFY(xdotool(args("key ctrl+v key a")));
        // The "a" follows Ctrl+V, so its arrival means the V has been decided. Without this wait,
        // a V that is merely late would look swallowed.
        QTRY_VERIFY(window.received(Qt::Key_A, Qt::NoModifier));
        // One in both rows: a replayed V goes to the window without being put to the handler a
        // second time.
        QCOMPARE(asked, 1);
        QCOMPARE(window.received(Qt::Key_V, Qt::ControlModifier), !swallow);
    }

    void givenBackWhenTakeOverEnds()
    {
        KeyRecorderWindow window;
        QVERIFY(window.showFocused());
        X11KeyboardInterceptor interceptor;
        int asked = 0;
        QVERIFY(interceptor.start(countingKeyDowns(asked, true)));
        interceptor.setTakeOver(true);
        interceptor.setTakeOver(false);

        QVERIFY(xdotool(args("key ctrl+v")));
        QTRY_VERIFY(window.received(Qt::Key_V, Qt::ControlModifier));
        // The handler would have swallowed the V, so its arrival together with a count of 0 shows
        // that it was not asked.
        QCOMPARE(asked, 0);
    }

    // The keyboard is frozen until a grabbed key is answered; a main thread
    // that cannot answer in time must not hold the user's typing.
    void busyMainThreadLetsTheKeyThrough()
    {
        KeyRecorderWindow window;
        QVERIFY(window.showFocused());
        X11KeyboardInterceptor interceptor(std::chrono::milliseconds(20));
        int asked = 0;
        QVERIFY(interceptor.start(countingKeyDowns(asked, true)));
        interceptor.setTakeOver(true);

        // The main thread stays busy (no events processed) until the reading
        // thread has given up on its answer.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), args("key ctrl+v key a")), 0);
        // The loop yields without handling events, so it cannot answer the key itself. The ten
        // seconds only bound the wait if no key is ever given up.
        QDeadlineTimer limit(10000);
        while (interceptor.unansweredKeys() == 0 && !limit.hasExpired())
            QThread::yieldCurrentThread();
        QCOMPARE(interceptor.unansweredKeys(), 1);

        QTRY_VERIFY(window.received(Qt::Key_A, Qt::NoModifier));
        QVERIFY(window.received(Qt::Key_V, Qt::ControlModifier));
        // Checked after QTRY_VERIFY has run the event loop again, so a question that was left
        // waiting would have shown up as a 1. A key already let through must not reach the handler
        // late.
        QCOMPARE(asked, 0);
    }

    void switcherSessions_data()
    {
        QTest::addColumn<int>("clipCount");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("windowGetsPaste");
        // An empty third column means no clip is committed; the last column tells whether the
        // window itself sees Ctrl+V.
        QTest::newRow("quick Ctrl+V is the user's own paste") << 5 << "key ctrl+v" << "" << true;
        QTest::newRow("Ctrl released before V") << 5 << "keydown ctrl keydown v keyup ctrl keyup v" << "" << true;
        QTest::newRow("Ctrl held a while without a move") << 5 << "keydown ctrl key v sleep 0.4 keyup ctrl" << ""
                                                          << true;
        // The first V opens the session on clip 0 and each further tap moves one on: 0, 1, 2, 3.
        QTest::newRow("held Ctrl with V tapped four times pastes the fourth")
            << 5 << "keydown ctrl key v key v key v key v keyup ctrl" << "clip 3" << false;
        // Two taps reach clip 1, and Shift+V goes back to clip 0. Having moved, the session
        // commits that clip and does not hand the paste back.
        QTest::newRow("Shift+V steps back") << 5 << "keydown ctrl key v key v key shift+v keyup ctrl" << "clip 0"
                                            << false;
        QTest::newRow("arrows move") << 5 << "keydown ctrl key v key Right key Right keyup ctrl" << "clip 2" << false;
        QTest::newRow("Esc then release pastes nothing") << 5 << "keydown ctrl key v key Escape keyup ctrl" << ""
                                                         << false;
        QTest::newRow("empty history lets Ctrl+V through") << 0 << "key ctrl+v" << "" << true;
    }

    void switcherSessions()
    {
        QFETCH(int, clipCount);
        QFETCH(QString, keys);
        QFETCH(QString, pasted);
        QFETCH(bool, windowGetsPaste);

        SwitcherRig rig(clipCount);
        QVERIFY(rig.start());

        // The marker "a" comes after Ctrl is released, so it arrives without a modifier.
        QVERIFY(xdotool(keys.split(QLatin1Char(' ')) + QStringList{QStringLiteral("key"), QStringLiteral("a")}));
        QTRY_VERIFY(rig.window.received(Qt::Key_A, Qt::NoModifier));
        QTRY_VERIFY(!rig.controller.isSessionActive());
        QCOMPARE(rig.committed, pasted.isEmpty() ? QStringList() : QStringList{pasted});
        // The replayed paste passes the take-over exactly once, never in a loop.
        QTest::qWait(300);
        // Rows that commit a clip expect 0, because the rig only records the text there and sends
        // no key.
        QCOMPARE(rig.window.count(Qt::Key_V, Qt::ControlModifier), windowGetsPaste ? 1 : 0);
        QVERIFY(!rig.window.received(Qt::Key_Escape, Qt::ControlModifier));
    }

    void ctrlShiftVIsNotTakenOver()
    {
        SwitcherRig rig(3);
        QVERIFY(rig.start());
        QVERIFY(xdotool(args("key ctrl+shift+v")));
        QTRY_VERIFY(rig.window.received(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier));
        // Shift makes this a different shortcut when it is held from the start; only within a
        // running session does Shift+V step back.
        QVERIFY(rig.committed.isEmpty());
    }
};

MIRVANE_TEST_MAIN(X11KeyboardInterceptorTest)
#include "X11KeyboardInterceptorTest.moc"
