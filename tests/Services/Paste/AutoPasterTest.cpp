/*
 * Drives AutoPaster against a fake desktop and a fake key injector, so no real window or keyboard
 * is needed. The tests put applications in front, call paste(), then read the requested
 * activations and the number of posted keystrokes. The result of paste() only says whether an
 * attempt began; its outcome comes later through pasteFinished, so tests that need it run the
 * event loop with a spy. The last test leaves the paster out and checks how the injector marks its
 * own keystrokes.
 */
#include "Fakes/FakeDesktopSession.h"
#include "Fakes/FakeKeyInjector.h"
#include "Services/Paste/AutoPaster.h"
#include "TestSupport/TestMain.h"

#include <QSignalSpy>
#include <QtTest>

using namespace mirvane;
using namespace mirvane::fakes;

namespace {
const RunningApplication editor = FakeDesktopSession::app(QStringLiteral("Text Editor"),
                                                          QStringLiteral("org.gnome.TextEditor"), 101, 11);
const RunningApplication terminal = FakeDesktopSession::app(QStringLiteral("Terminal"),
                                                            QStringLiteral("org.gnome.Terminal"), 202, 22);
// The final 4242 marks this process: the id-less "dialog" window below carries the same number and
// is therefore also treated as ours.
const RunningApplication ownPanel = FakeDesktopSession::app(QStringLiteral("Mirvane"), QStringLiteral("mirvane"),
                                                            303, 4242);
} // namespace

class AutoPasterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void remembersTheLastOtherApplication();
    void applicationInFrontAtStartIsTheFirstTarget_data();
    void applicationInFrontAtStartIsTheFirstTarget();
    void pastesIntoTheTargetAfterActivating();
    void withholdsTheKeystrokeWhenAnotherWindowCameToFront();
    void waitsForAWindowManagerSlowToActivate();
    void withoutKeysOrTargetNothingHappens();
    void syntheticPasteIsClaimedOnceAndExpires();
};

void AutoPasterTest::remembersTheLastOtherApplication()
{
    FakeDesktopSession desktop;
    FakeKeyInjector keys;
    AutoPaster paster(desktop, keys);
    QVERIFY(!paster.lastExternalApp());
    desktop.bringToFront(editor);
    QCOMPARE(paster.lastExternalApp(), editor);
    // Our own panel takes the focus whenever it opens, so it must not replace the target, or the
    // paste would go back into the panel.
    desktop.bringToFront(ownPanel);
    QCOMPARE(paster.lastExternalApp(), editor);
    desktop.bringToFront(terminal);
    QCOMPARE(paster.lastExternalApp(), terminal);
    // A window of this process without an id is still ours.
    desktop.bringToFront(FakeDesktopSession::app(QStringLiteral("dialog"), std::nullopt, 404, 4242));
    QCOMPARE(paster.lastExternalApp(), terminal);
    // Another application without an id is another application.
    const auto anonymous = FakeDesktopSession::app(QStringLiteral("xterm"), std::nullopt, 505, 55);
    desktop.bringToFront(anonymous);
    QCOMPARE(paster.lastExternalApp(), anonymous);
}

void AutoPasterTest::applicationInFrontAtStartIsTheFirstTarget_data()
{
    QTest::addColumn<std::optional<RunningApplication>>("front");
    QTest::addColumn<std::optional<RunningApplication>>("target");
    QTest::newRow("another application") << std::optional(editor) << std::optional(editor);
    QTest::newRow("our own window") << std::optional(ownPanel) << std::optional<RunningApplication>();
    QTest::newRow("nothing in front") << std::optional<RunningApplication>() << std::optional<RunningApplication>();
}

void AutoPasterTest::applicationInFrontAtStartIsTheFirstTarget()
{
    QFETCH(std::optional<RunningApplication>, front);
    QFETCH(std::optional<RunningApplication>, target);
    FakeDesktopSession desktop;
    // This has to come before the paster is built: with no later focus change to hear about, the
    // paster can learn of the editor only by asking at construction.
    desktop.setFrontmost(front); // focused before the program started
    FakeKeyInjector keys;
    AutoPaster paster(desktop, keys, std::chrono::milliseconds(10));
    QCOMPARE(paster.lastExternalApp(), target);
    // An attempt starts exactly when there is a target, so the rows with our own window or nothing
    // in front expect false.
    QCOMPARE(paster.paste(), target.has_value());
}

void AutoPasterTest::pastesIntoTheTargetAfterActivating()
{
    FakeDesktopSession desktop;
    FakeKeyInjector keys;
    AutoPaster paster(desktop, keys, std::chrono::milliseconds(150));
    QSignalSpy finished(&paster, &AutoPaster::pasteFinished);
    desktop.bringToFront(editor);
    desktop.bringToFront(ownPanel);
    QVERIFY(paster.paste());
    QCOMPARE(desktop.activations, QList<RunningApplication>{editor});
    // The event loop has not run since paste() returned, so a delayed keystroke cannot have been
    // sent yet.
    QCOMPARE(keys.pastes, 0); // not before the delay
    QVERIFY(finished.wait(2000));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(keys.pastes, 1);
    // The posted keystroke leaves a claim behind, which lets the receiver of the key tell it from
    // a paste typed by the user.
    QVERIFY(keys.claimSyntheticPaste());
}

void AutoPasterTest::withholdsTheKeystrokeWhenAnotherWindowCameToFront()
{
    FakeDesktopSession desktop;
    // Activation requests are still recorded, but the front window changes only when the test says
    // so.
    desktop.activationBringsToFront = false;
    FakeKeyInjector keys;
    AutoPaster paster(desktop, keys, std::chrono::milliseconds(10));
    QSignalSpy finished(&paster, &AutoPaster::pasteFinished);
    desktop.bringToFront(editor);
    // Unlike bringToFront(), this changes the front window without making the terminal the new
    // target; the editor remains the one to paste into.
    desktop.setFrontmost(terminal); // the activation lost against another window
    QVERIFY(paster.paste());
    // The paster keeps waiting for its target until activationTimeout, so the spy waits 3 seconds
    // beyond that before giving up.
    QVERIFY(finished.wait(AutoPaster::activationTimeout.count() + 3000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(keys.pastes, 0);
}

// The window manager hands the focus over well after the paste delay, with
// another application in front meanwhile: the keystroke waits for the
// target and goes to it, never to the one in between.
void AutoPasterTest::waitsForAWindowManagerSlowToActivate()
{
    FakeDesktopSession desktop;
    desktop.activationBringsToFront = false;
    FakeKeyInjector keys;
    AutoPaster paster(desktop, keys, std::chrono::milliseconds(10));
    QSignalSpy finished(&paster, &AutoPaster::pasteFinished);
    desktop.bringToFront(editor);
    desktop.bringToFront(ownPanel);
    QVERIFY(paster.paste());
    // 200 ms is twenty times the 10 ms paste delay, so a keystroke that depended on the delay
    // alone would have been sent by now.
    QTest::qWait(200);
    desktop.setFrontmost(terminal);
    QTest::qWait(200);
    QCOMPARE(keys.pastes, 0);
    QVERIFY(finished.isEmpty());
    desktop.setFrontmost(editor);
    QVERIFY(finished.wait(2000));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(keys.pastes, 1);
}

void AutoPasterTest::withoutKeysOrTargetNothingHappens()
{
    FakeDesktopSession desktop;
    FakeKeyInjector keys;
    AutoPaster paster(desktop, keys, std::chrono::milliseconds(10));
    QVERIFY(!paster.paste());
    desktop.bringToFront(editor);
    // From here a target exists and only the keys are missing, so the second refusal has a
    // different cause from the first.
    keys.available = false;
    QVERIFY(!KeySynth::isTrusted(keys));
    QVERIFY(!paster.paste());
    // No window may be raised for a paste that cannot follow.
    QVERIFY(desktop.activations.isEmpty());
    QTest::qWait(30);
    QCOMPARE(keys.pastes, 0);
}

void AutoPasterTest::syntheticPasteIsClaimedOnceAndExpires()
{
    auto now = std::chrono::steady_clock::time_point{};
    // The injector reads the time through this reference, so moving now forward ages a claim
    // without sleeping.
    FakeKeyInjector keys([&now] { return now; });
    QVERIFY(!keys.claimSyntheticPaste());
    QVERIFY(KeySynth::postCommandV(keys));
    QVERIFY(keys.claimSyntheticPaste());
    // One posted keystroke covers one claim; a second success would pass off the user's next paste
    // as our own.
    QVERIFY(!keys.claimSyntheticPaste());

    QVERIFY(keys.postPaste());
    now += std::chrono::milliseconds(1500);
    QVERIFY(!keys.claimSyntheticPaste());

    keys.failing = true;
    QVERIFY(!keys.postPaste());
    // A post that failed sent no key, so it must leave no claim for a later paste to use up.
    QVERIFY(!keys.claimSyntheticPaste());
}

MIRVANE_TEST_MAIN(AutoPasterTest)
#include "AutoPasterTest.moc"
