/*
 * Runs a real AppController over fake desktop services and checks what reaches the history, the
 * clipboard, the paste key, the notifications and the log. Each test builds its own Rig, whose
 * optional hook prepares settings, files and fakes before the controller exists; the test then
 * acts through the controller or a fake and reads the outcome from the fakes. Results that come
 * through the event loop are awaited with a timeout, while the absence of a result is checked
 * after a short fixed wait. The team and update tests add a web server on this computer.
 */
#include "App/AppController.h"
#include "App/ClipMenuCommands.h"
#include "App/MirvaneApp.h"
#include "Fakes/FakeClipboard.h"
#include "Fakes/FakeDesktopSession.h"
#include "Fakes/FakeGlobalHotKeys.h"
#include "Fakes/FakeKeyInjector.h"
#include "Fakes/FakeKeyboardInterceptor.h"
#include "Fakes/FakeNotificationSink.h"
#include "Fakes/FakePageSnapshotter.h"
#include "Fakes/FakePermissionProbe.h"
#include "Fakes/FakeSecretBackend.h"
#include "Fakes/FakeSourcePageResolver.h"
#include "Models/KeyShortcut.h"
#include "Services/AppState/AppSettings.h"
#include "Services/Capture/PasteboardMonitor.h"
#include "Services/History/HistoryStore.h"
#include "Services/Paste/CommandSwitchController.h"
#include "Services/Team/DeviceIdentity.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/TeamDeviceRig.h"
#include "TestSupport/TestImages.h"
#include "TestSupport/TestMain.h"
#include "Views/Markup/MarkupWindowController.h"
#include "Views/Settings/SettingsModels.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Update/UpdateView.h"
#include "Views/Welcome/OnboardingView.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace mirvane;
using fakes::FakeDesktopSession;

namespace {

// The controller over fakes of every desktop service, with its support
// folder and settings in a temporary folder.
struct Rig {
    // The order of the members matters. The folder comes first because the settings file is placed
    // in it, and the controller comes last so that it is destroyed before the fakes and settings
    // handed to it.
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    fakes::FakeClipboard clipboard;
    FakeDesktopSession desktop;
    fakes::FakeKeyInjector keys;
    fakes::FakeSourcePageResolver pages;
    fakes::FakeGlobalHotKeys hotKeys;
    fakes::FakeKeyboardInterceptor keyboard;
    fakes::FakePermissionProbe permissions;
    fakes::FakeNotificationSink notifications;
    FakePageSnapshotter snapshots;
    FakeSecretBackend secrets;
    // Collects the controller's log lines in order. A restart does not clear it, so lines of an
    // earlier controller stay in front.
    QStringList log;
    std::unique_ptr<AppController> app;

    // The hook runs when the fakes and settings exist but the controller does not, so it may use
    // defaults, dir and the fakes, but not store() or settings(), which go through the null app
    // pointer.
    explicit Rig(const std::function<void(Rig &)> &before = {})
    {
        // Written ahead of the hook, so a test could still turn the splash on there.
        defaults.setValue(QStringLiteral("showSplash"), false);
        if (before)
            before(*this);
        restart();
    }
    // A new controller over the same folder and settings, as at the next launch.
    void restart()
    {
        // The old controller has to go first. Assigning the new one directly would build it while
        // the old one still worked on the same folder and settings.
        app.reset();
        AppEnvironment env{AppPlatform{clipboard, desktop, keys, pages, hotKeys, keyboard, permissions,
                                       notifications, snapshots, secrets},
                           defaults, dir.path()};
        // The callback keeps a pointer to this Rig, so a Rig must stay where it was built and not
        // be copied or moved.
        env.log = [this](const QString &line) { log << line; };
        env.switcherPasteDelayMs = 0;
        app = std::make_unique<AppController>(std::move(env));
        // The history is read in the background; the tests begin with it read.
        QTest::qWaitFor([this] { return !app->store().isLoading(); }, 10000);
    }
    // The destructor body runs before the members are destroyed, so the page resolver is released
    // while the controller is still alive.
    ~Rig() { pages.release(); }

    HistoryStore &store() { return app->store(); }
    AppSettings &settings() { return app->settings(); }
    QString clipboardText() const
    {
        // An empty result means either that nothing was written or that the last write had no
        // text. Tests that need to tell these apart compare the write count instead.
        return clipboard.lastWrite() ? clipboard.lastWrite()->text.value_or(QString()) : QString();
    }
    bool clipboardHas(const QString &type) const
    {
        if (!clipboard.lastWrite())
            return false;
        // Each format is a pair with its type name first. Only the last write is searched, so an
        // earlier rich copy does not count.
        for (const auto &format : clipboard.lastWrite()->formats) {
            if (format.first == type)
                return true;
        }
        return false;
    }
    // The settings window, shown with its Sharing tab in front.
    QWidget *sharingTab()
    {
        // The window is found by searching the application's top-level widgets for a SettingsView.
        // The returned tab belongs to that window, so callers must not delete it, and they get
        // null if no such window exists.
        app->showSettings();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *view = qobject_cast<SettingsView *>(widget)) {
                QWidget *tab = view->tab(QStringLiteral("Sharing"));
                view->findChild<QTabWidget *>()->setCurrentWidget(tab);
                return tab;
            }
        }
        return nullptr;
    }
    ClipItem addRichText(const QString &text)
    {
        RichData rich;
        // The text goes between the bold tags without escaping, so a text with an ampersand or an
        // angle bracket would turn into markup.
        rich.insert(QStringLiteral("text/html"), QByteArrayLiteral("<b>") + text.toUtf8() + "</b>");
        // The result of addText is dereferenced unchecked, so callers must pass a text that the
        // store accepts.
        return *store().addText(text, CopySource{QStringLiteral("Browser"), std::nullopt, std::nullopt}, rich);
    }
};

// The paste tests rely on these two applications being treated differently: clips for the terminal
// go out as plain text, clips for the editor keep their formats. A changed bundle name could
// silently remove that difference.
const RunningApplication kTerminal = FakeDesktopSession::app(QStringLiteral("Terminal"),
                                                             QStringLiteral("org.gnome.Terminal"), 21, 2001);
const RunningApplication kEditor = FakeDesktopSession::app(QStringLiteral("Writer"),
                                                           QStringLiteral("libreoffice-writer"), 31, 3001);

} // namespace

class AppControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The onboarding window comes at start until the user went through it,
    // and again at every start while a permission is missing.
    void onboardingReturnsWhileAPermissionIsMissing_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("shown");
        // The second row is the only one without a window. Each of the others differs from it in
        // exactly one of the three flags, so a failing row points at the condition that was
        // missed.
        QTest::newRow("first start") << false << true << true << true;
        QTest::newRow("completed, both granted") << true << true << true << false;
        QTest::newRow("completed, accessibility missing") << true << false << true << true;
        QTest::newRow("completed, input monitoring missing") << true << true << false << true;
    }
    void onboardingReturnsWhileAPermissionIsMissing()
    {
        QFETCH(bool, completed);
        QFETCH(bool, trusted);
        QFETCH(bool, listening);
        QFETCH(bool, shown);
        // The flags are set in the hook so that the controller meets them from its construction
        // on, as it would at a real launch.
        Rig rig([&](Rig &r) {
            r.defaults.setValue(QStringLiteral("onboardingCompleted"), completed);
            r.permissions.trusted = trusted;
            r.permissions.listening = listening;
        });
        rig.app->start();
        // The search covers the whole application and counts only visible windows. A window left
        // open by an earlier row would therefore be found too, so it has to disappear together
        // with its Rig.
        const auto onboardingShown = [] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (qobject_cast<OnboardingView *>(window) && window->isVisible())
                    return true;
            return false;
        };
        QCOMPARE(onboardingShown(), shown);
    }

    // A lost settings file makes the limit its default (500); the 600 clips
    // of the history stay, and the file is not rewritten shorter.
    void missingLimitSettingKeepsTheHistory()
    {
        QByteArray saved;
        Rig rig([&saved](Rig &r) {
            // The seed store has a limit of 1000 so that it keeps all 600 clips, a number chosen
            // above the default of 500. It lives only inside the hook and is gone before the
            // controller reads the folder.
            HistoryStore seed(HistoryPersistence(r.dir.filePath(QStringLiteral("Mirvane"))), [] { return 1000; });
            for (int i = 0; i < 600; ++i)
                seed.addText(QStringLiteral("clip %1").arg(i), CopySource{});
            // Forces the history to disk now, since the file is read back on the next lines.
            seed.flush();
            QFile file(seed.persistence().historyFilePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            saved = file.readAll();
        });
        // The hook wrote no limit, so the settings report the default but do not count it as
        // chosen. That distinction is what protects the 600 clips from being cut to 500.
        QVERIFY(!rig.settings().isHistoryLimitChosen());
        QCOMPARE(rig.settings().historyLimit(), 500);
        rig.app->start();
        QCOMPARE(rig.store().items().size(), 600);
        // If start had shortened the list, this flush would write the shorter list and the size
        // check below would notice it.
        rig.store().flush();
        QFile file(rig.store().persistence().historyFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().size(), saved.size());

        rig.settings().setHistoryLimit(100); // the user's own choice applies
        QVERIFY(rig.settings().isHistoryLimitChosen());
        // The size is checked only after an addition, so the test leaves open whether the history
        // is cut when the limit changes or when the next clip arrives: 601 clips become 100 either
        // way.
        rig.store().addText(QStringLiteral("new"), CopySource{});
        QCOMPARE(rig.store().items().size(), 100);
    }

    // An unusable history file at start, and a save that fails, are logged
    // and told to the user once.
    void storageProblemsReachTheUser()
    {
        Rig rig([](Rig &r) {
            const QString root = r.dir.filePath(QStringLiteral("Mirvane"));
            // mkfifo does not create parent folders, so the history folder has to exist first.
            QVERIFY(QDir().mkpath(root));
            // A named pipe has the right name but is no regular file. Opening it for reading in
            // the ordinary way would block until a writer came, so start must also get past it
            // without hanging.
            QCOMPARE(::mkfifo(QFile::encodeName(root + QStringLiteral("/history.json")).constData(), 0600), 0);
        });
        rig.app->start();
        QCOMPARE(rig.notifications.posted.size(), 1);
        const QString body = rig.notifications.posted.at(0).body;
        QVERIFY2(body.startsWith(QStringLiteral("Mirvane can't save its history: ")), qPrintable(body));
        QVERIFY2(body.contains(QStringLiteral("history.unreadable-1.json")), qPrintable(body));
        // The log must hold the very text the user was shown, not a different wording.
        QVERIFY(rig.log.contains(body));

        // The support folder turns into a link: every save fails, said once.
        const QString root = rig.store().persistence().rootDirectory();
        // The real folder has to be removed first, because QFile::link does not replace an
        // existing name. Afterwards the root path is a link that points to the new folder.
        QVERIFY(QDir(root).removeRecursively());
        QVERIFY(QDir().mkpath(rig.dir.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(rig.dir.filePath(QStringLiteral("elsewhere")), root));
        // Each round changes the history and forces a save, so there are three failures. The count
        // may still rise only from 1 to 2.
        for (int i = 0; i < 3; ++i) {
            rig.store().addText(QStringLiteral("unsaved %1").arg(i), CopySource{});
            rig.store().flush();
        }
        QTRY_COMPARE(rig.notifications.posted.size(), 2);
        // Gives a late duplicate notification time to appear before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(rig.notifications.posted.size(), 2);
        QVERIFY2(rig.notifications.posted.at(1).body.contains(QStringLiteral("symbolic link")),
                 qPrintable(rig.notifications.posted.at(1).body));
        // The failed saves must not have written through the link into the folder behind it.
        QVERIFY(!QFile::exists(rig.dir.filePath(QStringLiteral("elsewhere/history.json"))));
    }

    void switcherPasteUsesTheFrontApplicationsRuleAndPostsWithPermission()
    {
        Rig rig;
        rig.app->start();
        rig.settings().setAutoPaste(false); // not consulted by the switcher
        const ClipItem clip = rig.addRichText(QStringLiteral("bold words"));

        rig.desktop.setFrontmost(kTerminal); // a terminal's rule pastes plain text
        rig.app->paste(clip, PasteOrigin::switcher);
        // The clipboard is checked at once because the write happens within the paste call, while
        // the key press is awaited because it may come later through the event loop.
        QCOMPARE(rig.clipboardText(), QStringLiteral("bold words"));
        QVERIFY(!rig.clipboardHas(QStringLiteral("text/html")));
        QTRY_COMPARE(rig.keys.pastes, 1);

        rig.desktop.setFrontmost(kEditor); // no rule: the original formats
        rig.app->paste(clip, PasteOrigin::switcher);
        QVERIFY(rig.clipboardHas(QStringLiteral("text/html")));
        // The fake counts over its whole life, so the second paste shows as 2.
        QTRY_COMPARE(rig.keys.pastes, 2);

        rig.keys.available = false; // no synthetic keys: written, not pasted
        rig.app->paste(clip, PasteOrigin::switcher);
        // A key that is not pressed gives no signal to wait for, so the test allows some time and
        // then checks that the count is still 2.
        QTest::qWait(50);
        QCOMPARE(rig.keys.pastes, 2);
    }

    void panelPasteTargetsTheLastExternalApplication()
    {
        Rig rig;
        rig.app->start();
        const ClipItem clip = rig.addRichText(QStringLiteral("from the panel"));
        // The order of the two switches is the point: the terminal comes first and the program's
        // own window last, so the paste must look past the frontmost application.
        rig.desktop.bringToFront(kTerminal);
        // The panel itself is ours and is not a target.
        rig.desktop.bringToFront(FakeDesktopSession::app(QStringLiteral("Mirvane"), QStringLiteral("mirvane"), 9, 4242));

        rig.settings().setAutoPaste(false);
        rig.app->paste(clip, PasteOrigin::panel);
        QVERIFY(!rig.clipboardHas(QStringLiteral("text/html"))); // the terminal's rule
        // Automatic paste is off, so the clip is only put on the clipboard. The terminal's rule
        // still shapes it, but no window is activated and no key is pressed.
        QTest::qWait(250);
        QCOMPARE(rig.keys.pastes, 0);
        QVERIFY(rig.desktop.activations.isEmpty());

        rig.settings().setAutoPaste(true);
        rig.app->paste(clip, PasteOrigin::panel);
        // The target is activated within the call and the key follows later. The list holds one
        // entry because the earlier paste activated nothing.
        QCOMPARE(rig.desktop.activations.size(), 1);
        QCOMPARE(rig.desktop.activations.first().bundleID, kTerminal.bundleID);
        QTRY_COMPARE(rig.keys.pastes, 1);
    }

    void linksAreCleanedWhenTheSettingAsks()
    {
        Rig rig;
        rig.app->start();
        // The address has one parameter that must survive, id, and one tracking parameter that
        // must go, so removing the whole query would fail too.
        const QString link = QStringLiteral("https://example.com/a?id=7&utm_source=news");
        const ClipItem clip = *rig.store().addText(link, CopySource{});
        rig.settings().setCleanLinksOnPaste(false);
        rig.app->copy(clip);
        QCOMPARE(rig.clipboardText(), link);
        // The same clip is copied again after the switch. The setting is thus applied at copy
        // time, and the stored link stays as it was recorded.
        rig.settings().setCleanLinksOnPaste(true);
        rig.app->copy(clip);
        QCOMPARE(rig.clipboardText(), QStringLiteral("https://example.com/a?id=7"));
    }

    void theProgramsOwnWritesAreNotRecorded()
    {
        Rig rig;
        rig.app->start();
        // The control case: a copy from elsewhere must be recorded, otherwise an unchanged count
        // further down would prove nothing.
        rig.clipboard.copyTextFromOtherApp(QStringLiteral("copied elsewhere"));
        // Polling by hand makes the monitor look now instead of at its next turn.
        rig.app->monitor().poll();
        QTRY_COMPARE(rig.store().items().size(), 1);

        rig.app->copyText(QStringLiteral("written by us"));
        rig.app->pasteText(QStringLiteral("also ours"));
        // This clip is empty, so the call also covers the case in which there are no paths to
        // copy.
        rig.app->copyPaths(ClipItem{});
        rig.app->monitor().poll();
        QTest::qWait(50);
        QCOMPARE(rig.store().items().size(), 1);
    }

    void aMissingImageLeavesTheClipboardAloneAndPostsNothing()
    {
        Rig rig;
        rig.app->start();
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        // The buffer is not opened here, because saving the image opens it for writing when
        // needed.
        QBuffer buffer(&png);
        image.save(&buffer, "PNG");
        const ClipItem clip = *rig.store().addImage(png, CopySource{});
        // Only the file is removed, behind the store's back. The history still lists the clip, so
        // the paste finds out about the loss when it tries to read the image.
        QFile::remove(rig.store().imageURL(clip)->toLocalFile());
        rig.desktop.setFrontmost(kEditor);
        // The number of writes is compared rather than the content, so even a write that left the
        // clipboard looking the same would be caught.
        const int writes = rig.clipboard.writeCount();
        rig.app->paste(clip, PasteOrigin::switcher);
        QTest::qWait(50);
        QCOMPARE(rig.clipboard.writeCount(), writes);
        QCOMPARE(rig.keys.pastes, 0);
    }

    void markingUpAClipAddsAnImageClipWithItsNoteAndTags()
    {
        Rig rig;
        rig.app->start();
        const ClipItem clip = *rig.store().addImage(testsupport::solidPNG(64, 48, Qt::white), CopySource{});
        rig.store().setNote(clip.id, QStringLiteral("Invoice"));
        rig.store().addTag(clip.id, QStringLiteral("work"));
        // The source already carries the tag that marking up adds, so the result must list it once
        // and not twice.
        rig.store().addTag(clip.id, QStringLiteral("markup"));

        // The clip is read from the store again because the local copy was taken before the note
        // and tags were set.
        rig.app->markUp(*rig.store().item(clip.id));
        QCOMPARE(rig.app->markup().windows().size(), 1);
        MarkupEditorView *editor = rig.app->markup().windows().first();
        QCOMPARE(editor->windowTitle(), QStringLiteral("Invoice"));
        editor->model().handleDrag({5, 5}, {40, 30});
        editor->model().handleEnd({40, 30});
        editor->save();
        // The editor's window leaves the list only after saving is done, so the new clip is looked
        // up after this wait.
        QTRY_VERIFY(rig.app->markup().windows().isEmpty());

        const ClipItem saved = rig.store().recent().first();
        QVERIFY(saved.id != clip.id);
        QCOMPARE(saved.kind, ClipItem::Kind::image);
        QCOMPARE(saved.tagList(), (QStringList{QStringLiteral("markup"), QStringLiteral("work")}));
        QCOMPARE(saved.note, std::optional<QString>(QStringLiteral("Invoice")));
        QCOMPARE(saved.sourceApp, std::optional<QString>(QStringLiteral("Mirvane Markup")));
        const QImage marked = QImage::fromData(*rig.store().imageData(saved), "PNG");
        QCOMPARE(marked.size(), QSize(64, 48));
        // The stroke goes from (5, 5) to (40, 30). At x = 22 its height is 5 + 17 * 25 / 35, about
        // 17.1, so this pixel lies on it and can no longer be white.
        QVERIFY(marked.pixel(22, 17) != qRgb(255, 255, 255)); // on the pen line
    }

    void receivedFromANearbyDevice()
    {
        Rig rig;
        rig.app->start();
        const NearbyPeer studio{QStringLiteral("peer-1"), QStringLiteral("Studio")};
        // The length is far above the 120 characters a notification shows. The clip and the
        // clipboard must hold all 500, and only the notification is cut.
        const QString text = QStringLiteral("x").repeated(500);
        // The callback is called directly, as the nearby service would after a transfer, so no
        // network or pairing is involved.
        rig.app->nearby().onReceive(NearbyPayload{NearbyPayload::Kind::text, text, std::nullopt}, studio);

        QCOMPARE(rig.store().items().size(), 1);
        const ClipItem clip = rig.store().items().first();
        QCOMPARE(clip.sourceApp, QStringLiteral("Studio"));
        QCOMPARE(clip.tagList(), QStringList{QStringLiteral("nearby")});
        QVERIFY(!clip.secretKind);
        QCOMPARE(rig.clipboardText(), text);
        QCOMPARE(rig.notifications.posted.last().title, QStringLiteral("Received from Studio"));
        QCOMPARE(rig.notifications.posted.last().body, QStringLiteral("x").repeated(120));

        // The same text again: no second clip, no tag, plain text on the clipboard, a new notification.
        rig.store().removeTag(clip.id, QStringLiteral("nearby"));
        rig.app->nearby().onReceive(NearbyPayload{NearbyPayload::Kind::text, text, std::nullopt}, studio);
        QCOMPARE(rig.store().items().size(), 1);
        QVERIFY(rig.store().items().first().tagList().isEmpty());
        QCOMPARE(rig.notifications.posted.size(), 2);

        // An image the store refuses still reaches the clipboard as PNG.
        rig.app->nearby().onReceive(NearbyPayload{NearbyPayload::Kind::image, std::nullopt, QByteArray()}, studio);
        QCOMPARE(rig.notifications.posted.last().body, QStringLiteral("Image — on your clipboard now"));
    }

    void receivedFromTheTeam_data()
    {
        QTest::addColumn<bool>("burn");
        QTest::addColumn<bool>("secret");
        // The text is optional because the image row has none at all, which is different from an
        // empty text.
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("shared text") << false << false << std::optional<QString>(QStringLiteral("hello team"))
                                     << QStringLiteral("Ana shared a clip") << QStringLiteral("hello team");
        // The secret's own text is given here but must not appear in the notification; the body
        // only tells the user to open the program.
        QTest::newRow("secret") << false << true << std::optional<QString>(QStringLiteral("sk_live_x"))
                                << QStringLiteral("Ana shared a clip") << QStringLiteral("Open Mirvane to use it.");
        QTest::newRow("one-time image") << true << false << std::optional<QString>()
                                        << QStringLiteral("Ana sent you a one-time clip") << QStringLiteral("Image");
    }
    void receivedFromTheTeam()
    {
        QFETCH(bool, burn);
        QFETCH(bool, secret);
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, title);
        QFETCH(QString, body);
        Rig rig;
        rig.app->start();
        ClipItem clip;
        clip.text = text;
        // This marker is what makes the clip count as shared. The sender's name in it goes into
        // the title, and the burn flag chooses between the two title wordings.
        clip.shared = SharedInfo{7, QStringLiteral("Ana"), {}, burn, false};
        if (secret)
            clip.secretKind = SecretKind::apiKey;
        rig.app->team().onReceived(clip);
        QCOMPARE(rig.notifications.posted.size(), 1);
        QCOMPARE(rig.notifications.posted.first().title, title);
        QCOMPARE(rig.notifications.posted.first().body, body);
        // A clip without a marker is not announced.
        rig.app->team().onReceived(ClipItem{});
        QCOMPARE(rig.notifications.posted.size(), 1);
    }

    // A share to a role from a card's menu that fails leaves its text as the
    // team's last error and hands it to the panel's status line.
    void failedShareFromTheMenuIsShown()
    {
        Rig rig;
        rig.app->start();
        const auto clip = rig.store().addText(QStringLiteral("for the team"), CopySource{});
        QStringList shown;
        // The callback stands in for the panel's status line. It keeps a reference to the list
        // above, which therefore has to be declared before the commands.
        const ClipMenuCommands commands = clipMenuCommands(*rig.app, [&shown](const QString &text) { shown << text; });
        // This Rig has no device token and has joined no team, so the share cannot succeed. The
        // checks follow without a wait, so the error has to be set before the call returns.
        commands.shareToRole(*clip, 3);
        QVERIFY(rig.app->team().lastError);
        QVERIFY(!rig.app->team().lastError->isEmpty());
        // Comparing the whole list also proves that the message was handed over exactly once.
        QCOMPARE(shown, QStringList{*rig.app->team().lastError});
    }

    // The controller's team service syncs with the web service named in the
    // settings, fills the Sharing tab, and consumes a one-time clip before
    // pasting it.
    void teamSyncReachesTheSharingTabAndThePaste()
    {
        // The server is declared before the Rig, so it is destroyed after it and stays reachable
        // for as long as the controller lives.
        TeamWebService web;
        QVERIFY(web.listen());
        Rig rig([&web](Rig &r) {
            r.defaults.setValue(QStringLiteral("MirvaneAPIBase"), web.base().toString());
            r.secrets.items.insert(QStringLiteral("device-token"), "token-me");
        });
        Keychain keychain(rig.secrets);
        // Built over the same secrets as the controller, so the public key registered with the
        // server is the one belonging to the controller's own private key. A separate secret store
        // would give a different key.
        TeamCrypto::DeviceKeyStore deviceKey(keychain);
        // The device must be known to the server before start, because the first sync already
        // presents its token.
        web.addDevice(QStringLiteral("token-me"),
                      {1, QStringLiteral("Me"), DeviceIdentity::deviceID(), deviceKey.devicePublicKeyBase64().value()});
        FakeSecretBackend anaSecrets;
        // The second team member has her own secrets, token and device id and shares nothing with
        // the Rig except the server, so clips really pass through it.
        testsupport::TeamDeviceRig ana(anaSecrets, web, QStringLiteral("token-ana"), 2, QStringLiteral("Ana"),
                                       QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000A"));

        rig.app->start();
        TeamService &team = rig.app->team();
        QVERIFY(QTest::qWaitFor([&] { return team.lastSync().has_value(); }, 10000));
        QCOMPARE(team.lastError, std::nullopt);
        QVERIFY(team.hasKey());

        ana.sync();
        const ClipItem secret = *ana.store().addText(QStringLiteral("door code 4711"), CopySource{});
        // The last argument makes the clip a one-time clip, as the isBurn check below confirms. An
        // empty result means that the share went through without an error.
        QCOMPARE(ana.share(secret, {3}, {1}, true), std::nullopt);
        // The spy is connected before the sync begins and is used again for the second one. Its
        // wait counts only signals that arrive while it is waiting.
        QSignalSpy synced(&team, &TeamService::syncFinished);
        team.syncNow();
        QVERIFY(synced.wait(10000));
        // The received clip is recognised by its shared marker. The same search further down finds
        // the second clip only because the first has left the history by then.
        const auto received = std::find_if(rig.store().items().cbegin(), rig.store().items().cend(),
                                           [](const ClipItem &item) { return item.shared.has_value(); });
        QVERIFY(received != rig.store().items().cend());
        // A copy is taken because using the clip removes it from the store, which would leave the
        // iterator pointing at nothing.
        const ClipItem oneTime = *received;
        QVERIFY(oneTime.shared->isBurn);
        QCOMPARE(rig.notifications.posted.size(), 1);

        rig.app->paste(oneTime, PasteOrigin::panel);
        // The text arrives only after the server has answered the request to consume the clip, so
        // the clipboard has to be awaited here.
        QVERIFY(QTest::qWaitFor([&] { return rig.clipboardText() == QStringLiteral("door code 4711"); }, 10000));
        QCOMPARE(rig.store().item(oneTime.id), std::nullopt);
        QVERIFY(web.clips.last().consumed);

        // Copy uses a received one-time clip as a paste does: consumed with
        // the server first, then gone from the history.
        const ClipItem second = *ana.store().addText(QStringLiteral("alarm 1234"), CopySource{});
        QCOMPARE(ana.share(second, {3}, {1}, true), std::nullopt);
        team.syncNow();
        QVERIFY(synced.wait(10000));
        const auto copied = std::find_if(rig.store().items().cbegin(), rig.store().items().cend(),
                                         [](const ClipItem &item) { return item.shared.has_value(); });
        QVERIFY(copied != rig.store().items().cend());
        const ClipItem copiedClip = *copied;
        rig.app->copy(copiedClip);
        QVERIFY(QTest::qWaitFor([&] { return rig.clipboardText() == QStringLiteral("alarm 1234"); }, 10000));
        QCOMPARE(rig.store().item(copiedClip.id), std::nullopt);
        QVERIFY(web.clips.last().consumed);

        QWidget *sharing = rig.sharingTab();
        QVERIFY(sharing);
        QStringList texts;
        for (QLabel *label : sharing->findChildren<QLabel *>())
            texts << label->text();
        // On failure the message prints every label text of the tab, which shows what it displayed
        // instead.
        QVERIFY2(texts.contains(QStringLiteral("Ops")), qPrintable(texts.join(u'|')));
        QVERIFY(texts.contains(QStringLiteral("Ready (v1)")));
        QVERIFY(texts.contains(QStringLiteral("1.2 MB of 5 GB")));
        // A picture of the window is saved only when this variable names a folder. It is a help
        // for people and has no influence on the result.
        if (const QByteArray shot = qgetenv("MIRVANE_SCREENSHOT_DIR"); !shot.isEmpty())
            sharing->window()->grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/sharing-tab.png"));
    }

    // A computer that never joined a team makes no team request, and the
    // Sharing tab says so and shows what the team's service must know: its
    // id and public key. Pasting the token joins; Leave Team removes it.
    void sharingTabJoinsAndLeavesTheTeam()
    {
        TeamWebService web;
        QVERIFY(web.listen());
        // Only the server's address is set and no token is stored. That is the difference from the
        // test above, where the device belongs to the team from the start.
        Rig rig(
            [&web](Rig &r) { r.defaults.setValue(QStringLiteral("MirvaneAPIBase"), web.base().toString()); });
        Keychain keychain(rig.secrets);
        TeamCrypto::DeviceKeyStore deviceKey(keychain);
        const QString publicKey = deviceKey.devicePublicKeyBase64().value();
        web.addDevice(
            QStringLiteral("token-me"), { 1, QStringLiteral("Me"), DeviceIdentity::deviceID(), publicKey });

        rig.app->start();
        TeamService &team = rig.app->team();
        // The value is an optional bool and is compared with a definite false, so an answer that
        // is still unknown does not pass.
        QTRY_COMPARE_WITH_TIMEOUT(team.isInTeam(), std::optional<bool>(false), 10000);
        // Checked before anything is clicked: finding out that there is no token must not need the
        // server.
        QVERIFY(web.server().requests().isEmpty());
        QCOMPARE(team.lastError, std::nullopt);

        QWidget *sharing = rig.sharingTab();
        QVERIFY(sharing);
        const auto texts = [sharing] {
            QStringList all;
            for (QLabel *label : sharing->findChildren<QLabel *>()) {
                // The tab keeps labels that are hidden in its current state, so these are skipped.
                // isVisibleTo asks about visibility relative to the tab and does not depend on the
                // window being on screen.
                if (label->isVisibleTo(sharing))
                    all << label->text();
            }
            return all;
        };
        QVERIFY2(texts().contains(QStringLiteral("Not in a team")), qPrintable(texts().join(u'|')));
        QVERIFY(texts().contains(settingstext::joinText()));
        QVERIFY(!texts().contains(QStringLiteral("Loading…")));
        QCOMPARE(
            sharing->findChild<QLabel *>(QStringLiteral("deviceID"))->text(), DeviceIdentity::deviceID());
        auto *key = sharing->findChild<QLabel *>(QStringLiteral("devicePublicKey"));
        // The key may appear in its label later than the rest of the tab, so it is awaited while
        // the device id is read at once.
        QTRY_COMPARE_WITH_TIMEOUT(key->text(), publicKey, 10000);
        QVERIFY(key->textInteractionFlags() & Qt::TextSelectableByMouse);
        sharing->findChild<QPushButton *>(QStringLiteral("devicePublicKeyCopy"))->click();
        QCOMPARE(rig.clipboardText(), publicKey);
        if (const QByteArray shot = qgetenv("MIRVANE_SCREENSHOT_DIR"); !shot.isEmpty())
            sharing->window()->grab().save(
                QString::fromLocal8Bit(shot) + QStringLiteral("/sharing-tab-not-in-team.png"));

        auto *token = sharing->findChild<QLineEdit *>(QStringLiteral("teamToken"));
        // The field must hide what is typed, because the token gives access to the team.
        QCOMPARE(token->echoMode(), QLineEdit::Password);
        token->setText(QStringLiteral("token-me"));
        sharing->findChild<QPushButton *>(QStringLiteral("joinTeam"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(team.team().has_value(), 10000);
        // The token has to end up in the secret storage under the name from which the next start
        // reads it.
        QCOMPARE(rig.secrets.items.value(QStringLiteral("device-token")), QByteArray("token-me"));
        QTRY_VERIFY(texts().contains(QStringLiteral("Ops")));
        QVERIFY(!texts().contains(settingstext::joinText()));

        sharing->findChild<QPushButton *>(QStringLiteral("leaveTeam"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(team.isInTeam(), std::optional<bool>(false), 10000);
        QVERIFY(!rig.secrets.items.contains(QStringLiteral("device-token")));
        QTRY_VERIFY(texts().contains(QStringLiteral("Not in a team")));
        // A sync started while the token was still there may be under way:
        // what it sends is not the question here.
        QTRY_VERIFY_WITH_TIMEOUT(!team.isSyncing(), 20000);
        // Remembers where the list of requests ends, so that only those arriving after this point
        // are examined.
        const qsizetype sent = web.server().requests().size();
        QSignalSpy synced(&team, &TeamService::syncFinished);
        team.syncNow();
        QVERIFY(synced.wait(10000));
        // The sync after leaving asks nothing. (A request the earlier sync had
        // already begun may still arrive on a slow machine.)
        QStringList after;
        for (qsizetype i = sent; i < web.server().requests().size(); ++i) {
            const auto &request = web.server().requests().at(i);
            // Only paths ending in /team count as a sync asking about the team; any other late
            // request is passed over.
            if (request.path.endsWith("/team"))
                after.append(QString::fromLatin1(request.method + ' ' + request.path));
        }
        QVERIFY2(after.isEmpty(), qPrintable(after.join(u'|')));
    }

    // The Sharing tab's nearby switches show and store the nearby service's
    // own settings: what the tab turns off stays off after a refresh and a
    // restart, and a change made elsewhere shows in the tab.
    void sharingTabNearbySwitchesAreTheServicesOwn()
    {
        // Only the first switch gets a stored value. The second is left unset, so the check that
        // it starts checked also covers its default.
        Rig rig([](Rig &r) { r.defaults.setValue(QStringLiteral("nearby.enabled"), false); });
        // Finds a switch by its visible text, opening the settings window for each lookup, and
        // returns null when no text matches.
        const auto sharingBox = [&rig](const QString &text) -> QCheckBox * {
            for (QCheckBox *box : rig.sharingTab()->findChildren<QCheckBox *>()) {
                if (box->text() == text)
                    return box;
            }
            return nullptr;
        };
        const QString allow = QStringLiteral("Allow nearby sharing on this network");
        const QString autoAccept = QStringLiteral("Accept clips from paired devices automatically");
        // These pointers are used until the restart. After it the boxes are looked up again,
        // because the old ones belonged to a window of the previous controller.
        QCheckBox *allowBox = sharingBox(allow);
        QCheckBox *acceptBox = sharingBox(autoAccept);
        QVERIFY(allowBox && acceptBox);
        QVERIFY(!allowBox->isChecked());
        QCOMPARE(acceptBox->isChecked(), rig.app->nearby().autoAcceptFromPaired());
        QVERIFY(acceptBox->isChecked());

        // Each click flips a switch: nearby sharing goes from off to on, automatic acceptance from
        // on to off. The service must follow both at once.
        allowBox->click();
        acceptBox->click();
        QVERIFY(rig.app->nearby().isEnabled());
        QVERIFY(!rig.app->nearby().autoAcceptFromPaired());
        allowBox->click();
        QVERIFY(!rig.app->nearby().isEnabled());
        QCOMPARE(rig.defaults.value(QStringLiteral("nearby.enabled")).toBool(), false);
        QCOMPARE(rig.defaults.value(QStringLiteral("nearby.autoAcceptFromPaired")).toBool(), false);
        // A change through the service (the Nearby window) shows in the tab.
        rig.app->nearby().setAutoAcceptFromPaired(true);
        QVERIFY(acceptBox->isChecked());
        // Automatic acceptance ends as off, the opposite of its default, so the check after the
        // restart can pass only if the stored value was really read.
        rig.app->nearby().setAutoAcceptFromPaired(false);
        QVERIFY(!acceptBox->isChecked());
        QVERIFY(!allowBox->isChecked());

        rig.restart();
        QVERIFY(!rig.app->nearby().isEnabled());
        QVERIFY(!rig.app->nearby().autoAcceptFromPaired());
        QVERIFY(!sharingBox(allow)->isChecked());
        QVERIFY(!sharingBox(autoAccept)->isChecked());
    }

    void saveTextCopiesNoteAndTagsOnlyForANewClip()
    {
        Rig rig;
        rig.app->start();
        const ClipItem original = *rig.store().addText(QStringLiteral("draft"), CopySource{});
        rig.store().setNote(original.id, QStringLiteral("Invoice"));
        rig.store().addTag(original.id, QStringLiteral("work"));
        // Read again from the store, because the first copy has neither the note nor the tag that
        // saveText is to carry over.
        const auto based = *rig.store().item(original.id);

        const auto saved = rig.app->saveText(QStringLiteral("final"), based);
        QVERIFY(saved);
        QCOMPARE(saved->sourceApp, QStringLiteral("Mirvane"));
        // The checks use the stored clip and not the returned one, so they show what the history
        // really holds.
        const ClipItem stored = *rig.store().item(saved->id);
        QCOMPARE(stored.note, QStringLiteral("Invoice"));
        QCOMPARE(stored.tagList(), QStringList{QStringLiteral("work")});
        QVERIFY(!rig.app->saveText(QStringLiteral("final"), based)); // already in the history
    }

    // A smart-action result saved as a clip keeps the secret guard: text
    // that looks like a secret is marked, and a result made from a secret
    // inherits its kind; both expire like a copied secret.
    void saveTextKeepsTheSecretGuard()
    {
        Rig rig;
        rig.app->start();
        rig.settings().setSecretGuardEnabled(true);
        rig.settings().setSecretExpiryMinutes(5);
        // The prefix followed by 36 letters has the form that the guard marks as an API key. No
        // source clip is passed, so the mark can come only from the text itself.
        const auto token = rig.app->saveText(QStringLiteral("ghp_") + QString(36, u'a'), std::nullopt);
        QVERIFY(token);
        QCOMPARE(token->secretKind, std::optional(SecretKind::apiKey));
        QVERIFY(token->expiresAt);

        ClipItem secret = *rig.store().addText(QStringLiteral("hunter2-secret"), CopySource{}, std::nullopt,
                                              SecretKind::token, 1.0);
        // The text differs from the source in its letter case, so it is a new clip and not a
        // duplicate. Its kind must come from the source clip.
        const auto derived = rig.app->saveText(QStringLiteral("HUNTER2-SECRET"), secret);
        QVERIFY(derived);
        QCOMPARE(derived->secretKind, std::optional(SecretKind::token));
        // The source expires at 1.0. A later time shows that the derived clip got an expiry of its
        // own and did not take over the old one.
        QVERIFY(derived->expiresAt && *derived->expiresAt > 1.0);

        // The counterpart: ordinary text without a secret source gets neither a kind nor an
        // expiry, even with the guard on.
        const auto plain = rig.app->saveText(QStringLiteral("just words"), std::nullopt);
        QVERIFY(plain && !plain->secretKind && !plain->expiresAt);
    }

    void secretPolicies()
    {
        // The controller is never started here, since these answers come straight from the
        // settings and follow each change at once.
        Rig rig;
        rig.settings().setSecretGuardEnabled(false);
        // With the guard off there is no expiry at all, which is expressed as an empty value and
        // not as zero minutes.
        QCOMPARE(rig.app->secretExpiryMinutes(), std::nullopt);
        rig.settings().setSecretGuardEnabled(true);
        rig.settings().setSecretExpiryMinutes(3);
        QCOMPARE(rig.app->secretExpiryMinutes(), 3);
        rig.settings().setMaskSecrets(true);
        QVERIFY(rig.app->maskSecrets());
        rig.settings().setMaskSecrets(false);
        QVERIFY(!rig.app->maskSecrets());
    }

    void startUpLogLinesAndShortcuts()
    {
        Rig rig([](Rig &r) {
            r.keyboard.allowed = false; // no Input Monitoring
            const KeyShortcut panel = KeyShortcut::defaultPanel();
            // Another program already holds the panel shortcut, so registering it fails and start
            // must log that and go on with the others.
            r.hotKeys.heldElsewhere.insert({panel.keyCode, panel.modifiers});
        });
        rig.app->start();
        // The whole log is compared, so an additional line at start, or a different order, makes
        // this fail.
        QCOMPARE(rig.log, (QStringList{
                              QStringLiteral("Mirvane: could not register Super+Shift+V."),
                              QStringLiteral("Mirvane: switcher inactive until the keyboard can be watched (it needs an X11 session)."),
                          }));
        QCOMPARE(rig.hotKeys.registrations.size(), 1); // the capture shortcut
        QCOMPARE(rig.hotKeys.registrations.first().keyCode, KeyShortcut::defaultCapture().keyCode);

        rig.keyboard.allowed = true; // granted while running
        // Nothing is called after the permission is granted. The controller has to notice it by
        // itself, for which it gets up to three seconds.
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.size(), 3, 3000);
        QCOMPARE(rig.log.last(), QStringLiteral("Mirvane: switcher started."));
        QVERIFY(rig.app->switcher()->isRunning());
    }

    // "&" in a menu text marks a mnemonic; the tray shows titles as written.
    void trayMenuShowsTitlesAsWritten()
    {
        Rig rig;
        rig.app->start();
        MirvaneApp tray(*rig.app);
        QStringList shown;
        for (QAction *action : tray.menu()->actions()) {
            if (action->isSeparator())
                continue;
            // An empty result means that the text marks no mnemonic, so an ampersand in a title
            // has to be doubled.
            QVERIFY2(QKeySequence::mnemonic(action->text()).isEmpty(), qPrintable(action->text()));
            // iconText drops the mnemonic marks, so a doubled ampersand reads as a single one,
            // just as the user sees it.
            shown << action->iconText();
        }
        QVERIFY2(shown.contains(QStringLiteral("Capture & Mark Up  Ctrl+Alt+Shift+2")), qPrintable(shown.join(u'|')));
    }

    // The offscreen platform has no tray host, like a bare X session.
    void withoutATrayTheLogSaysHowToOpenThePanel()
    {
        Rig rig;
        rig.app->start();
        // The lines logged by start are skipped, so the comparison covers only what creating the
        // tray adds.
        const qsizetype before = rig.log.size();
        MirvaneApp tray(*rig.app);
        QCOMPARE(rig.log.mid(before),
                 QStringList{QStringLiteral(
                     "Mirvane: no system tray on this desktop; open Mirvane with Super+Shift+V or by starting it again.")});
    }

    void quickCtrlVLeavesTheClipboardAndRepliesWithThePasteKey()
    {
        Rig rig;
        rig.app->start();
        // With a clip in the history, the switcher would have something to write if it wrongly
        // treated the quick press as a choice.
        rig.addRichText(QStringLiteral("newest clip"));
        const int writes = rig.clipboard.writeCount();
        // True means that the key was taken over and does not reach the application in front.
        QVERIFY(rig.keyboard.keyDown(InterceptedKey::vKey, InterceptedKey::commandFlag));
        QVERIFY(rig.keyboard.keyUp(InterceptedKey::vKey, InterceptedKey::commandFlag));
        // Letting go of the modifier ends the short session, and only then is the paste key sent
        // on.
        rig.keyboard.flags(0);
        QCOMPARE(rig.keys.pastes, 1);
        QCOMPARE(rig.clipboard.writeCount(), writes);
        // The replayed keystroke passes the switcher.
        QVERIFY(!rig.keyboard.keyDown(InterceptedKey::vKey, InterceptedKey::commandFlag));
        QVERIFY(!rig.keyboard.keyUp(InterceptedKey::vKey, InterceptedKey::commandFlag));
        rig.keyboard.flags(0);
        QCOMPARE(rig.keys.pastes, 1);

        // Without synthetic keys the paste key is never taken over.
        rig.keys.available = false;
        QVERIFY(!rig.keyboard.keyDown(InterceptedKey::vKey, InterceptedKey::commandFlag));
        // The key passes through and no session may be left open, or the next release of the
        // modifier would act on it.
        QVERIFY(!rig.app->switcher()->isSessionActive());
    }

    // A preview still pending from the last run is captured again only under
    // the rules of a new link: previews turned on, and a public host.
    void pendingPreviewsAtStartUp_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("previewsOn");
        QTest::addColumn<bool>("captured");
        // The first row is the only one that captures. The second turns previews off for the same
        // link, and the last two keep them on but use a private address and this computer.
        QTest::newRow("public, previews on") << u"https://example.com/article"_qs << true << true;
        QTest::newRow("public, previews off") << u"https://example.com/article"_qs << false << false;
        QTest::newRow("home router") << u"http://192.168.1.1/admin"_qs << true << false;
        QTest::newRow("this computer") << u"http://localhost:8080/"_qs << true << false;
    }
    void pendingPreviewsAtStartUp()
    {
        QFETCH(QString, link);
        QFETCH(bool, previewsOn);
        QFETCH(bool, captured);
        Rig rig;
        // Previews are off while the clip is added so that no capture begins now. The pending
        // state is then set by hand, as if the last run had been interrupted.
        rig.settings().setCaptureLinkPreviews(false);
        const auto clip = rig.store().addText(link, CopySource{});
        QVERIFY(clip);
        rig.store().setLinkStatus(clip->id, LinkStatus::pending);
        // Writes the history to disk, so that the next controller finds the clip together with its
        // pending state.
        rig.app->willTerminate();

        rig.settings().setCaptureLinkPreviews(previewsOn);
        rig.restart();
        // The pending state has survived the restart and is still untouched before start is
        // called. Only the id of the old copy is used, since the store is a new one.
        QCOMPARE(rig.store().item(clip->id)->linkStatus, LinkStatus::pending);
        rig.app->start();
        QTest::qWait(50);
        // For three of the rows the expected result is that nothing happens, which is why a fixed
        // wait comes before the count.
        QCOMPARE(rig.snapshots.pages.size(), captured ? 1 : 0);
        if (captured)
            QCOMPARE(rig.snapshots.pages.first()->loadedURL, QUrl(link));
    }

    void quittingWritesThePendingHistory()
    {
        Rig rig;
        rig.app->start();
        rig.store().addText(QStringLiteral("last words"), CopySource{});
        // No flush is called after the clip is added, so the file can contain it only if quitting
        // writes what is still waiting.
        rig.app->willTerminate();
        QFile file(rig.app->supportFolder() + QStringLiteral("/history.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("last words"));
    }

    // "Check for Updates…" (tray, About, Settings) opens the Software Update
    // window, which follows a user-initiated check; skipping closes it.
    void checkForUpdatesShowsTheWindowAndTheOffer()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        // The offered version is set very high so that it counts as newer than the running one.
        // The escaped slashes are valid JSON and read as plain slashes.
        server.routeJson("/api/v1/updates/latest", 200,
                         "{\"version\":\"99.0\",\"url\":\"https:\\/\\/mirvane.example\\/u.tar.gz\",\"sha256\":\"00\"}");
        Rig rig([&server](Rig &r) {
            r.defaults.setValue(QStringLiteral("MirvaneAPIBase"), server.url(QStringLiteral("/api/v1")).toString());
            // Automatic checks are off so that the request made further down is the only one that
            // can lead to the offer.
            r.defaults.setValue(QStringLiteral("checkUpdatesAutomatically"), false);
        });
        rig.app->start();
        QVERIFY(!rig.app->updater().isScheduled());

        rig.app->checkForUpdates();
        UpdateView *window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // Hidden windows of the same type are passed over, so only one that the call really
            // brought up is accepted.
            if (auto *view = qobject_cast<UpdateView *>(w); view && view->isVisible())
                window = view;
        }
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Software Update"));
        QTRY_COMPARE(rig.app->updater().state().kind, Updater::State::Kind::available);
        // The buttons belong to the offer and may appear after the state has changed, so they are
        // awaited before one is looked up by its text.
        QTRY_VERIFY(window->content()->findChild<PillButton *>());

        PillButton *skip = nullptr;
        for (PillButton *b : window->content()->findChildren<PillButton *>()) {
            if (b->text() == QStringLiteral("Skip This Version"))
                skip = b;
        }
        QVERIFY(skip);
        skip->click();
        QCOMPARE(rig.settings().skippedVersion(), std::optional<QString>(QStringLiteral("99.0")));
        // The pointer is used after the click, so skipping has to hide the window and not delete
        // it on the spot.
        QVERIFY(!window->isVisible());
    }
};

// The moc file included below is needed because the test class, with its Q_OBJECT macro, is
// declared in a source file and not in a header.
MIRVANE_TEST_MAIN(AppControllerTest)
#include "AppControllerTest.moc"
