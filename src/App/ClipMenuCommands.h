#pragma once

#include "Views/Panel/ClipContextMenu.h"

#include <QPoint>
#include <QWidget>

#include <functional>

namespace mirvane {

class AppController;

// The context menu's commands and state, taken from the controller and its
// services. `showFailure` receives the text of a failed team share after it
// was put into the team service's last error.
ClipMenuCommands clipMenuCommands(AppController &app, std::function<void(const QString &)> showFailure);
ClipMenuState clipMenuState(const AppController &app);

// Builds and opens the menu of a card at a global position.
void openClipContextMenu(AppController &app, const ClipItem &item, const QPoint &globalPos, QWidget *parent,
                         std::function<void(const QString &)> showFailure);

} // namespace mirvane
