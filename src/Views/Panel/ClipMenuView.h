#pragma once

#include "Views/Panel/ClipContextMenu.h"

#include <QMenu>

namespace mirvane {

// Shows the entries of a card's context menu as a dark menu; choosing an
// entry runs its trigger.
class ClipMenuView final : public QMenu {
    Q_OBJECT
public:
    explicit ClipMenuView(const QList<ClipMenuEntry> &entries, QWidget *parent = nullptr);

private:
    static void fill(QMenu &menu, const QList<ClipMenuEntry> &entries);
};

} // namespace mirvane
