// A picture of every window on a real X server with a window manager and no
// compositor, as a user of a plain desktop sees them: the panel with clips,
// the detail pane of each kind of clip, a board, every Settings tab, the
// welcome window, the splash, About, Nearby asking to pair, Software Update
// in each state, the markup editor, the switcher, and the menus and dialogs
// the windows open. Each picture is checked for more than a flat fill, and
// the windows a user opens are checked to sit centred inside the work area
// and to close on Escape.
//
// With MIRVANE_SCREENSHOT_DIR set (scripts/screenshots sets it), the pictures
// are written there as <name>.png.

#include "Fakes/FakePermissionProbe.h"
#include "Services/AppState/AppSettings.h"
#include "Services/AppState/PermissionStatus.h"
#include "Services/Boards/BoardStore.h"
#include "Services/Nearby/NearbyService.h"
#include "Services/Paste/SwitcherModel.h"
#include "Services/Update/Updater.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/FakeDetailCommands.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/NearbyDeviceRig.h"
#include "TestSupport/TestImages.h"
#include "TestSupport/TestMain.h"
#include "TestSupport/WindowManager.h"
#include "Views/Markup/MarkupEditorView.h"
#include "Views/Markup/MarkupWindowController.h"
#include "Views/Nearby/NearbyWindow.h"
#include "Views/Panel/ClipContextMenu.h"
#include "Views/Panel/ClipMenuView.h"
#include "Views/Detail/DetailPane.h"
#include "Views/Panel/HistoryPanel.h"
#include "Views/Panel/SidebarView.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Theme.h"
#include "Views/Switcher/SwitcherView.h"
#include "Views/Update/UpdateView.h"
#include "Views/Welcome/AboutView.h"
#include "Views/Welcome/OnboardingView.h"
#include "Views/Welcome/SplashView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QStyleOption>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

using namespace mirvane;
using mirvane::testsupport::desktopWait;
using mirvane::testsupport::FakeDetailCommands;
using mirvane::testsupport::HistoryStoreRig;

namespace {

QString outputFolder()
{
    return qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR");
}

// The screen as it shows the rectangle (frames of the window manager included).
QImage grabScreen(const QRect &area)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage() : QImage();
}

// More than a flat fill: a window that failed to paint is one colour.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    const int step = std::max(1, std::min(image.width(), image.height()) / 64);
    for (int y = 0; y < image.height(); y += step) {
        for (int x = 0; x < image.width(); x += step) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 40)
                return int(colours.size());
        }
    }
    return int(colours.size());
}

// Waits until the widget's area on the screen shows a painted window, saves
// it, and returns it.
QImage shoot(QWidget *widget, const QString &name)
{
    QCoreApplication::processEvents();
    QImage shot;
    QDeadlineTimer deadline(10000);
    do {
        QTest::qWait(50);
        shot = grabScreen(widget->frameGeometry());
    } while (colourCount(shot) <= 40 && !deadline.hasExpired());
    // One more round, for what the last events still drew.
    QTest::qWait(150);
    shot = grabScreen(widget->frameGeometry());
    if (!outputFolder().isEmpty()) {
        QDir().mkpath(outputFolder());
        shot.save(QDir(outputFolder()).filePath(name + QStringLiteral(".png")));
    }
    return shot;
}

// Whether the screen shows the widget as it paints itself: nine in ten of a
// grid of points in its area match its own rendering. A dialog the window
// manager has framed may still be unpainted, or on its way to its place, with
// what lies below showing where it will be.
bool showsOnScreen(QWidget *widget)
{
    const QImage own = widget->grab().toImage();
    const QImage screen = grabScreen(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    if (own.isNull() || screen.isNull())
        return false;
    const QImage drawn = own.size() == screen.size() ? own : own.scaled(screen.size());
    int same = 0;
    int total = 0;
    for (int y = 0; y < screen.height(); y += 8) {
        for (int x = 0; x < screen.width(); x += 8) {
            ++total;
            same += std::abs(qGray(drawn.pixel(x, y)) - qGray(screen.pixel(x, y))) < 24;
        }
    }
    return total > 0 && same * 10 >= total * 9;
}

// Runs `open` (which may not return until its menu or dialog closes) and
// takes a picture of the popup or modal dialog it shows, then closes that.
QImage shootPopup(const std::function<void()> &open, const QString &name)
{
    QImage shot;
    bool found = false;
    auto *poll = new QTimer;
    QDeadlineTimer deadline(desktopWait);
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
        QWidget *shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        // A dialog is taken once the window manager has framed it and it
        // shows on the screen as it paints itself: until then its place on
        // the screen is not settled.
        const bool settled = shown && shown->isVisible()
            && (QApplication::activePopupWidget() == shown
                || (shown->frameGeometry() != shown->geometry() && showsOnScreen(shown)));
        if (!settled) {
            if (deadline.hasExpired()) {
                // No picture; a menu or dialog that did show is closed, so
                // that `open` returns and the test fails instead of hanging.
                poll->stop();
                if (shown)
                    shown->close();
            }
            return;
        }
        poll->stop();
        found = true;
        shot = shoot(shown, name);
        shown->close();
    });
    poll->start(50);
    open();
    QDeadlineTimer closing(desktopWait + 5000);
    while (poll->isActive() && !closing.hasExpired())
        QTest::qWait(50);
    delete poll;
    return found ? shot : QImage();
}

// Whether a scroll bar shows somewhere inside the widget.
template <typename View>
bool showsScrollBar(QWidget *root)
{
    const auto views = root->findChildren<View *>();
    return std::any_of(views.begin(), views.end(), [](View *view) {
        const auto bars = view->template findChildren<QScrollBar *>();
        return std::any_of(bars.begin(), bars.end(), [](QScrollBar *bar) {
            return bar->orientation() == Qt::Vertical && bar->isVisible() && bar->maximum() > 0;
        });
    });
}

// A window the user opens sits inside the work area of its screen, centred.
bool placedCentred(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        return false;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QPoint offset = frame.center() - area.center();
    return area.contains(frame) && std::abs(offset.x()) <= 40 && std::abs(offset.y()) <= 40;
}

} // namespace

class ScreenshotsDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            QSKIP("openbox is not installed (scripts/setup installs it)");
        QVERIFY(m_windowManager.start());
        QVERIFY(QGuiApplication::primaryScreen());
        // As the program does at start: its style, and its icon in the resources.
        QApplication::setStyle(Theme::widgetStyle());
        Q_INIT_RESOURCE(App);
        // The pointer on the screen, as a user's would be.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center() + QPoint(200, 120));
        m_settingsFile = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        m_settings = std::make_unique<AppSettings>(*m_settingsFile);
    }

    void panelDetailsAndBoards()
    {
        HistoryStoreRig rig;
        // Copied in the last hours, as a user's clips would be.
        rig.clock.set(SystemClock::instance().now() - 4 * 3600);
        HistoryStore &store = rig.open();
        const CopySource editor { QStringLiteral("Text Editor"), QStringLiteral("org.xfce.mousepad"), std::nullopt };
        const CopySource browser { QStringLiteral("Chromium"), QStringLiteral("chromium"), std::nullopt };
        const CopySource terminal { QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal"), std::nullopt };
        QList<std::pair<QString, QUuid>> kinds;
        const auto add = [&](const QString &kind, const std::optional<ClipItem> &item) {
            QVERIFY(item);
            kinds.append({ kind, item->id });
            rig.clock.advance(90);
        };
        add(QStringLiteral("text"),
            store.addText(QStringLiteral("Remember to water the plants on Thursday, and to book the train "
                                         "tickets for the conference before the early prices end."),
                editor));
        RichData rich;
        rich.insert(QStringLiteral("text/html"),
            QByteArrayLiteral("<h2>Release notes</h2><p>The <b>switcher</b> now <i>remembers</i> its place.</p>"));
        add(QStringLiteral("rich-text"),
            store.addText(QStringLiteral("Release notes\nThe switcher now remembers its place."), browser, rich));
        add(QStringLiteral("link"), store.addText(QStringLiteral("https://en.wikipedia.org/wiki/Clipboard_(computing)"), browser));
        add(QStringLiteral("code"),
            store.addText(QStringLiteral("for (const auto &clip : history) {\n    if (clip.pinned)\n        keep(clip);\n}"),
                editor));
        add(QStringLiteral("colour"), store.addText(QStringLiteral("#8B5CF6"), editor));
        add(QStringLiteral("email"), store.addText(QStringLiteral("ada.lovelace@example.org"), browser));
        add(QStringLiteral("phone"), store.addText(QStringLiteral("+44 20 7946 0958"), browser));
        add(QStringLiteral("image"),
            store.addImage(testsupport::noisyPNG(640, 400, false), CopySource { QStringLiteral("Image Viewer"), std::nullopt, std::nullopt }));
        QFile file(m_dir.filePath(QStringLiteral("Quarterly report.pdf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
        file.close();
        add(QStringLiteral("file"),
            store.addFiles({ QUrl::fromLocalFile(file.fileName()) },
                CopySource { QStringLiteral("Files"), QStringLiteral("pcmanfm"), std::nullopt }));
        add(QStringLiteral("secret"),
            store.addText(QStringLiteral("sk_live_51HxYz8ABCdefGHijKLmnOPqrStuVWxyz0123456789"), terminal, std::nullopt,
                SecretKind::apiKey));

        BoardStore boards(m_dir.filePath(QStringLiteral("boards")));
        const Board board = boards.addBoard(QStringLiteral("Replies"), QStringLiteral("text.bubble"));
        boards.addSnippet(board.id, QStringLiteral("Thanks"), QStringLiteral("Thanks, {name}! I'll get back to you by {day}."));
        boards.addSnippet(board.id, QStringLiteral("Address"), QStringLiteral("42 Harbour Street\nBristol BS1 4RN"));
        boards.addSnippet(board.id, QStringLiteral("Signature"), QStringLiteral("Best regards,\nAda"));
        // More boards than the sidebar's column holds: it scrolls, and shows it.
        for (const char *name : { "Support", "Standups", "Recipes", "Travel", "Invoices", "Interviews", "Onboarding",
                 "Snippets", "Release", "Marketing" })
            boards.addBoard(QString::fromLatin1(name), QStringLiteral("folder"));

        FloatingPanel panel;
        HistoryView::Actions actions;
        actions.activeCount = [] { return 20; };
        actions.maskSecrets = [] { return true; };
        actions.paste = [](const ClipItem &) {};
        actions.close = [] {};
        const auto detailCommands = std::make_shared<FakeDetailCommands>(store);
        actions.detail = detailCommands;
        actions.settings = m_settings.get();
        actions.boards = &boards;
        ClipItem menuItem;
        QPoint menuAt;
        actions.contextMenu = [&](const ClipItem &item, const QPoint &pos, std::function<void(const QString &)>) {
            menuItem = item;
            menuAt = pos;
        };
        auto *view = new HistoryView(store, actions, &panel);
        auto *layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        panel.placeOnMouseScreen();
        panel.present();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, desktopWait));
        // Without a compositor the panel is an opaque square: its corners
        // show the window's own dark fill, not a rounded shape in a frame.
        QVERIFY(!panel.isComposited());
        const QImage shot = shoot(&panel, QStringLiteral("panel"));
        QVERIFY(colourCount(shot) > 40);
        const QColor corner = shot.pixelColor(1, 1);
        QVERIFY2(corner.lightness() < 80, qPrintable(corner.name()));
        QVERIFY(showsScrollBar<SidebarView>(&panel));

        for (const auto &[kind, id] : kinds) {
            view->model().setSelectedID(id);
            QVERIFY(colourCount(shoot(&panel, QStringLiteral("detail-") + kind)) > 40);
            // A link's pane (preview, actions, buttons) is taller than the panel.
            if (kind == QStringLiteral("link"))
                QVERIFY(showsScrollBar<DetailPane>(&panel));
        }
        // A secret's note when no keyring keeps a pinned one across quits.
        detailCommands->keyring = false;
        view->model().setSelectedID(kinds.first().second);
        view->model().setSelectedID(kinds.last().second);
        QVERIFY(colourCount(shoot(&panel, QStringLiteral("detail-secret-no-keyring"))) > 40);
        detailCommands->keyring = true;

        // The card context menu, in the panel's dark look.
        view->model().setSelectedID(kinds.first().second);
        ClipMenuState menuState;
        menuState.roles = { RoleDTO { 1, QStringLiteral("Design"), std::nullopt } };
        const ClipContextMenu cardMenu(*store.item(kinds.first().second), menuState, ClipMenuCommands {});
        ClipMenuView menu(cardMenu.entries(), &panel);
        const QImage menuShot = shootPopup(
            [&] { menu.exec(panel.mapToGlobal(QPoint(420, 260))); }, QStringLiteral("menu-card"));
        QVERIFY(!menuShot.isNull());
        QVERIFY2(menuShot.pixelColor(menuShot.width() / 2, 3).lightness() < 80, "a light menu in a dark window");

        // The sidebar's add menu and its New Board dialog.
        auto *addBoard = panel.findChild<QToolButton *>(QStringLiteral("AddBoardButton"));
        QVERIFY(addBoard);
        const QImage addShot = shootPopup([&] { addBoard->showMenu(); }, QStringLiteral("menu-sidebar-add"));
        QVERIFY(!addShot.isNull());
        QVERIFY(addShot.pixelColor(addShot.width() / 2, 3).lightness() < 80);
        QAction *newBoard = addBoard->menu()->actions().value(0);
        QVERIFY(newBoard);
        const QImage dialogShot = shootPopup([&] { newBoard->trigger(); }, QStringLiteral("dialog-new-board"));
        QVERIFY(!dialogShot.isNull());
        QVERIFY(dialogShot.pixelColor(dialogShot.width() / 2, dialogShot.height() - 8).lightness() < 80);

        // A board, and its menu with Delete Board.
        SidebarSection section = SidebarSection::of(SidebarSection::Case::board);
        section.boardID = board.id;
        view->model().setSection(section);
        QVERIFY(colourCount(shoot(&panel, QStringLiteral("board"))) > 40);
        QToolButton *boardMenu = nullptr;
        for (QToolButton *button : panel.findChildren<QToolButton *>()) {
            if (button->menu() && button->isVisible() && !button->menu()->actions().isEmpty()
                && button->menu()->actions().constFirst()->text() == QStringLiteral("Delete Board"))
                boardMenu = button;
        }
        QVERIFY(boardMenu);
        const QImage deleteShot = shootPopup([&] { boardMenu->showMenu(); }, QStringLiteral("menu-board"));
        QVERIFY(!deleteShot.isNull());
        QVERIFY(deleteShot.pixelColor(deleteShot.width() / 2, 3).lightness() < 80);
        panel.hide();
    }

    void settingsTabs()
    {
        SettingsCommands commands;
        commands.isLoginItemEnabled = [] { return false; };
        commands.isShortcutRegistered = [](bool) { return true; };
        commands.runningApplications = [] {
            return QList<RunningApplication> {
                { QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal"), 0, 0 },
                { QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad"), 0, 0 },
                { QStringLiteral("Chromium"), QStringLiteral("chromium"), 0, 0 },
            };
        };
        SettingsView settings(*m_settings, commands);
        presentWindow(&settings);
        QVERIFY(QTest::qWaitForWindowExposed(&settings, desktopWait));
        QTRY_VERIFY_WITH_TIMEOUT(settings.frameGeometry() != settings.geometry(), desktopWait);
        QTRY_VERIFY2_WITH_TIMEOUT(placedCentred(&settings), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                          .arg(settings.frameGeometry().x())
                                                          .arg(settings.frameGeometry().y())
                                                          .arg(settings.frameGeometry().width())
                                                          .arg(settings.frameGeometry().height())), 5000);
        for (int i = 0; i < settings.tabs()->count(); ++i) {
            settings.tabs()->setCurrentIndex(i);
            const QString title = settings.tabs()->tabText(i).toLower().replace(u' ', u'-');
            QVERIFY(colourCount(shoot(&settings, QStringLiteral("settings-") + title)) > 40);
        }
        // The secret guard's caption when no keyring keeps a pinned secret across quits.
        bool keyring = true;
        commands.keepsPinnedSecrets = [&keyring] { return keyring; };
        {
            SettingsView withoutKeyring(*m_settings, commands);
            keyring = false;
            withoutKeyring.refresh();
            presentWindow(&withoutKeyring);
            QVERIFY(QTest::qWaitForWindowExposed(&withoutKeyring, desktopWait));
            for (int i = 0; i < withoutKeyring.tabs()->count(); ++i) {
                if (withoutKeyring.tabs()->tabText(i).contains(QStringLiteral("Secret"), Qt::CaseInsensitive))
                    withoutKeyring.tabs()->setCurrentIndex(i);
            }
            QVERIFY(colourCount(shoot(&withoutKeyring, QStringLiteral("settings-secret-guard-no-keyring"))) > 40);
        }
        // The Paste Rules tab's menu of running applications.
        settings.tabs()->setCurrentIndex(3);
        QPushButton *addApp = nullptr;
        for (QPushButton *button : settings.findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Add Running App"))
                addApp = button;
        }
        QVERIFY(addApp);
        const QImage menu = shootPopup([&] { addApp->showMenu(); }, QStringLiteral("menu-add-running-app"));
        QVERIFY(!menu.isNull());
        QVERIFY(menu.pixelColor(menu.width() / 2, 3).lightness() < 80);
        closesOnEscape(&settings);
    }

    // A ticked box and an empty one differ at a glance: the ticked one is
    // filled with the accent, the empty one keeps the dark fill.
    void checkBoxesTellTheirState()
    {
        QWidget window;
        Theme::applyDarkLook(&window);
        auto *column = new QVBoxLayout(&window);
        auto *on = new QCheckBox(QStringLiteral("Ticked"));
        on->setChecked(true);
        auto *off = new QCheckBox(QStringLiteral("Empty"));
        column->addWidget(on);
        column->addWidget(off);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, desktopWait));
        const QImage shot = window.grab().toImage();
        const auto indicatorCentre = [&](QCheckBox *box) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            // Off the tick's stroke: a quarter in from the top-left.
            return shot.pixelColor(box->mapTo(&window, QPoint(r.left() + r.width() / 4, r.top() + r.height() / 4)));
        };
        const QColor ticked = indicatorCentre(on);
        const QColor empty = indicatorCentre(off);
        QVERIFY2(empty.lightness() < 80, qPrintable(empty.name()));
        QVERIFY2(ticked.saturation() > 120 && std::abs(ticked.lightness() - empty.lightness()) > 60,
            qPrintable(ticked.name() + QStringLiteral(" vs ") + empty.name()));
    }

    void welcomeSplashAndAbout()
    {
        fakes::FakePermissionProbe probe;
        probe.trusted = true;
        PermissionStatus status(probe);
        OnboardingWindowController onboarding(status, [] { return QStringLiteral("Super+Shift+V"); });
        onboarding.show([] {});
        QWidget *welcome = onboarding.window();
        QVERIFY(QTest::qWaitForWindowExposed(welcome, desktopWait));
        QVERIFY(onboarding.window()->shortcutLine()->isVisible());
        QVERIFY(onboarding.window()->shortcutLine()->text().contains(QStringLiteral("Super+Shift+V")));
        QTRY_VERIFY_WITH_TIMEOUT(welcome->frameGeometry() != welcome->geometry(), desktopWait);
        QTRY_VERIFY_WITH_TIMEOUT(placedCentred(welcome), desktopWait); // the window manager may still move it
        QVERIFY(colourCount(shoot(welcome, QStringLiteral("welcome"))) > 40);
        closesOnEscape(welcome);

        SplashWindowController splash;
        splash.show(600, nullptr, {});
        QVERIFY(QTest::qWaitForWindowExposed(splash.window(), desktopWait));
        QTRY_VERIFY_WITH_TIMEOUT(placedCentred(splash.window()), desktopWait); // the window manager may still move it
        QVERIFY(colourCount(shoot(splash.window(), QStringLiteral("splash"))) > 40);
        splash.window()->close();

        AboutView about(*m_settings, [] {});
        presentWindow(&about);
        QVERIFY(QTest::qWaitForWindowExposed(&about, desktopWait));
        // A frame of the window manager's, with its title bar and close button.
        QVERIFY(about.isTitled());
        QTRY_VERIFY_WITH_TIMEOUT(about.frameGeometry().top() < about.geometry().top(), desktopWait);
        QTRY_VERIFY_WITH_TIMEOUT(placedCentred(&about), desktopWait); // the window manager may still move it
        QVERIFY(colourCount(shoot(&about, QStringLiteral("about"))) > 40);
        closesOnEscape(&about);
    }

    void nearbyAskingToPair()
    {
        testsupport::NearbyDeviceRig alpha(QStringLiteral("Alpha")), beta(QStringLiteral("Beta"));
        NearbyWindowController controller(*beta.service, [](const NearbyPeer &) {});
        controller.show();
        QWidget *window = controller.window();
        QVERIFY(QTest::qWaitForWindowExposed(window, desktopWait));
        QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry() != window->geometry(), desktopWait);
        QTRY_VERIFY_WITH_TIMEOUT(placedCentred(window), desktopWait); // the window manager may still move it
        QVERIFY(colourCount(shoot(window, QStringLiteral("nearby"))) > 40);
        alpha.service->send(NearbyPayload { NearbyPayload::Kind::text, QStringLiteral("Meeting moved to 3 pm."), std::nullopt },
            beta.asPeer(), [](std::optional<NearbyFailure>) {});
        QTRY_VERIFY_WITH_TIMEOUT(beta.service->pairingPrompt(), 15000);
        QVERIFY(colourCount(shoot(window, QStringLiteral("nearby-pairing"))) > 40);
        beta.service->respondToPairing(false);
        QTRY_VERIFY_WITH_TIMEOUT(!beta.service->pairingPrompt(), 15000);
        closesOnEscape(window);
    }

    void softwareUpdateStates()
    {
        UpdateView view(QStringLiteral("1.4.0"), UpdateView::Actions {});
        UpdateDTO update;
        update.version = QStringLiteral("1.5.0");
        update.url = QStringLiteral("https://downloads.mirvane.example/Mirvane-1.5.0-linux-x86_64.tar.gz");
        update.notesHtml = QStringLiteral("<ul><li>Boards can be shared with a team.</li>"
                                          "<li>The switcher remembers its place.</li></ul>");
        using Kind = Updater::State::Kind;
        const QList<std::pair<QString, Updater::State>> states = {
            { QStringLiteral("checking"), Updater::State::of(Kind::checking) },
            { QStringLiteral("up-to-date"), Updater::State::of(Kind::upToDate) },
            { QStringLiteral("available"), Updater::State::available(update) },
            { QStringLiteral("downloading"), Updater::State::of(Kind::downloading) },
            { QStringLiteral("installing"), Updater::State::of(Kind::installing) },
            { QStringLiteral("ready"), Updater::State::ready(QStringLiteral("/home/ada/Downloads/Mirvane-1.5.0-linux-x86_64.tar.gz")) },
            { QStringLiteral("ready-package-managed"),
                Updater::State::ready(QStringLiteral("/home/ada/Downloads/Mirvane-1.5.0-linux-x86_64.tar.gz"), true) },
            { QStringLiteral("failed"), Updater::State::failed(QStringLiteral("The update's signature does not match.")) },
        };
        view.showState(states.first().second);
        presentWindow(&view);
        QVERIFY(QTest::qWaitForWindowExposed(&view, desktopWait));
        QVERIFY(view.isTitled());
        QTRY_VERIFY_WITH_TIMEOUT(view.frameGeometry().top() < view.geometry().top(), desktopWait);
        QTRY_VERIFY_WITH_TIMEOUT(placedCentred(&view), desktopWait); // the window manager may still move it
        for (const auto &[name, state] : states) {
            view.showState(state);
            QVERIFY(colourCount(shoot(&view, QStringLiteral("update-") + name)) > 40);
        }
        closesOnEscape(&view);
    }

    void markupEditorAndSwitcher()
    {
        MarkupWindowController markup;
        QImage picture(900, 560, QImage::Format_ARGB32);
        picture.fill(QColor(0x2B, 0x3A, 0x55));
        {
            QPainter p(&picture);
            p.fillRect(QRect(80, 80, 420, 260), QColor(0xF5, 0xF5, 0xF0));
            p.setPen(Qt::black);
            p.setFont(Theme::font(28, QFont::Bold));
            p.drawText(QRect(80, 80, 420, 260), Qt::AlignCenter, QStringLiteral("A captured window"));
        }
        markup.open(picture, QStringLiteral("Mark Up"), {});
        QCOMPARE(markup.windows().size(), 1);
        MarkupEditorView *editor = markup.windows().constFirst();
        QVERIFY(QTest::qWaitForWindowExposed(editor, desktopWait));
        QTRY_VERIFY_WITH_TIMEOUT(editor->frameGeometry() != editor->geometry(), desktopWait);
        QTRY_VERIFY_WITH_TIMEOUT(editor->screen()->availableGeometry().contains(editor->frameGeometry()), desktopWait);
        QVERIFY(colourCount(shoot(editor, QStringLiteral("markup"))) > 40);
        bool discard = true;
        const QImage box = shootPopup([&] { discard = editor->confirmDiscard(); }, QStringLiteral("dialog-discard-markup"));
        QVERIFY(!box.isNull());
        QVERIFY(!discard);
        // Most of the box is dark; the picture may take in a strip of the
        // desktop below a box whose frame the window manager is still placing.
        int dark = 0, total = 0;
        for (int y = 0; y < box.height() * 2 / 3; y += 2) {
            for (int x = 0; x < box.width(); x += 2) {
                ++total;
                dark += box.pixelColor(x, y).lightness() < 80;
            }
        }
        QVERIFY2(total > 0 && dark * 2 > total, "a light box in a dark window");
        editor->close();

        HistoryStoreRig rig;
        // Copied in the last hours, as a user's clips would be.
        rig.clock.set(SystemClock::instance().now() - 4 * 3600);
        HistoryStore &store = rig.open();
        for (const QString &text : { QStringLiteral("https://github.com/mirvane/mirvane/pull/42"),
                 QStringLiteral("Meeting notes: ship the switcher on Friday"), QStringLiteral("#22D3EE"),
                 QStringLiteral("ada.lovelace@example.org") }) {
            store.addText(text, CopySource { QStringLiteral("Editor"), std::nullopt, std::nullopt });
            rig.clock.advance(300);
        }
        SwitcherModel model;
        SwitcherView switcher(model, &store);
        model.open(store.recent());
        model.move(1);
        switcher.settle();
        switcher.showCentered();
        QVERIFY(QTest::qWaitForWindowExposed(&switcher, desktopWait));
        QVERIFY(colourCount(shoot(&switcher, QStringLiteral("switcher"))) > 40);
        switcher.hide();
    }

private:
    // Escape closes the window.
    void closesOnEscape(QWidget *window)
    {
        window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), desktopWait);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), desktopWait);
    }

    testsupport::WindowManager m_windowManager;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settingsFile;
    std::unique_ptr<AppSettings> m_settings;
};

MIRVANE_TEST_MAIN(ScreenshotsDesktopTest)
#include "ScreenshotsDesktopTest.moc"
