/*
 * Puts the tray icon on the desktop and connects its menu to the controller. Each time the menu is
 * about to open, the current state is read, turned into entries by MenuBarMenu and written into
 * the menu's actions. A chosen entry comes back through trigger(), which passes it to the
 * controller or one of its services.
 */
#include "App/MirvaneApp.h"

#include "App/AppController.h"
#include "Models/KeyShortcut.h"
#include "Services/AppState/AppSettings.h"
#include "Services/History/HistoryStore.h"
#include "Services/Paste/CommandSwitchController.h"
#include "Support/Text.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>

// Stands outside the namespace because Q_INIT_RESOURCE declares a global function and does not
// work inside one. It has to run before the icon is loaded from ":/mirvane".
static void initResources()
{
    Q_INIT_RESOURCE(App);
}

namespace mirvane {

MirvaneApp::MirvaneApp(AppController &app, QObject *parent)
    : QObject(parent)
    , m_app(app)
{
    initResources();
    m_menu = new QMenu;
    connect(m_menu, &QMenu::aboutToShow, this, &MirvaneApp::rebuildMenu);
    // Filled once here as well, so the tray is given a menu that already has its entries.
    rebuildMenu();

    m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/mirvane/mirvane.svg")), this);
    m_tray->setToolTip(QStringLiteral("Mirvane"));
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click opens the panel; the context menu request is left to the tray icon,
        // which has the menu set.
        if (reason == QSystemTrayIcon::Trigger)
            m_app.showPanel();
    });
    m_tray->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        m_app.writeLog(noTrayLine(state().panelShortcut));
}

QString MirvaneApp::noTrayLine(const QString &panelShortcut)
{
    return QStringLiteral("Mirvane: no system tray on this desktop; open Mirvane with ") + panelShortcut
        + QStringLiteral(" or by starting it again.");
}

MirvaneApp::~MirvaneApp()
{
    // The menu was made without a parent, and setContextMenu does not take ownership, so it is
    // deleted by hand. The tray icon is a child of this object and goes with it.
    delete m_menu;
}

MenuBarMenu::State MirvaneApp::state() const
{
    MenuBarMenu::State state;
    state.panelShortcut = m_app.settings().panelShortcut().displayString();
    state.captureShortcut = m_app.settings().captureShortcut().displayString();
    // The controller may have no switcher; the menu then shows it as off.
    state.switcherRunning = m_app.switcher() && m_app.switcher()->isRunning();
    state.teamSyncing = m_app.team().isSyncing();
    return state;
}

void MirvaneApp::rebuildMenu()
{
    const QList<MenuBarMenu::Item> items = MenuBarMenu::items(state());
    // The same entries as last time: only their texts are brought up to
    // date. Each entry keeps its action, and so its id in the copy of the
    // menu a desktop tray keeps (StatusNotifierItem trays show that copy as
    // the menu opens and read the changes a moment later): a click on it
    // still reaches the program.
    const QList<QAction *> actions = m_menu->actions();
    // The sizes are compared first because std::equal is given no end for the actions. On the
    // first call there are 0 actions for 13 items, so the menu is built; later calls find 13 for
    // 13 with matching actions and only refresh the texts.
    const bool sameEntries = actions.size() == items.size()
        && std::equal(items.cbegin(), items.cend(), actions.cbegin(),
            [](const MenuBarMenu::Item &item, QAction *action) {
                return item.isSeparator
                    ? action->isSeparator()
                    : !action->isSeparator() && action->data().toInt() == int(item.action);
            });
    if (!sameEntries)
        m_menu->clear();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const MenuBarMenu::Item &item = items.at(i);
        if (item.isSeparator) {
            if (!sameEntries)
                m_menu->addSeparator();
            continue;
        }
        QAction *action = sameEntries ? actions.at(i) : m_menu->addAction(QString());
        action->setText(text::labelText(item.title));
        action->setShortcut(item.keyEquivalent.isEmpty() ? QKeySequence() : QKeySequence(item.keyEquivalent));
        // An existing action already has its data and connection; connecting it again would run
        // the command twice for one click.
        if (sameEntries)
            continue;
        // Copied out by value, since the lambda outlives the local list of items.
        const MenuBarMenu::Action what = item.action;
        action->setData(int(what));
        connect(action, &QAction::triggered, this, [this, what] { trigger(what); });
    }
}

void MirvaneApp::trigger(MenuBarMenu::Action action)
{
    switch (action) {
    case MenuBarMenu::Action::showPanel:
        m_app.showPanel();
        break;
    case MenuBarMenu::Action::showOnboarding:
        m_app.showOnboarding();
        break;
    case MenuBarMenu::Action::captureAndMarkUp:
        m_app.captureAndMarkUp();
        break;
    case MenuBarMenu::Action::showNearby:
        m_app.showNearby();
        break;
    case MenuBarMenu::Action::syncTeam:
        m_app.team().syncNow();
        break;
    case MenuBarMenu::Action::clearUnpinned:
        m_app.store().clearUnpinned();
        break;
    case MenuBarMenu::Action::checkForUpdates:
        m_app.checkForUpdates();
        break;
    case MenuBarMenu::Action::showAbout:
        m_app.showAbout();
        break;
    case MenuBarMenu::Action::openSettings:
        Q_EMIT m_app.settingsRequested();
        break;
    case MenuBarMenu::Action::quit:
        // Ends the event loop with code 0; the program then leaves through the code that follows
        // exec().
        QCoreApplication::exit(0);
        break;
    }
}

} // namespace mirvane
