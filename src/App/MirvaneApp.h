#pragma once

#include "App/MenuBarMenu.h"

#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace mirvane {

class AppController;

// The tray icon and its menu, the program's one always-visible surface. The
// menu is brought up to date from MenuBarMenu each time it opens, so shortcut
// texts and the switcher and sync states are current; its entries stay the
// same actions. Without a tray host the program runs all the same, and says
// once in its log how to open the panel (its shortcut, or a second launch).
class MirvaneApp : public QObject {
    Q_OBJECT

public:
    explicit MirvaneApp(AppController &app, QObject *parent = nullptr);
    ~MirvaneApp() override;

    MenuBarMenu::State state() const;
    static QString noTrayLine(const QString &panelShortcut);
    void trigger(MenuBarMenu::Action action);

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }

private:
    void rebuildMenu();

    AppController &m_app;
    QMenu *m_menu = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
};

} // namespace mirvane
