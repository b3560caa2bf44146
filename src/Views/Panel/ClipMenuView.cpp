/*
 * Turns the plain entries of a card's menu into Qt actions and submenus. The constructor applies
 * the look and then calls fill, which calls itself for the children of a submenu, so nesting can
 * go to any depth.
 */
#include "Views/Panel/ClipMenuView.h"

#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

namespace mirvane {

ClipMenuView::ClipMenuView(const QList<ClipMenuEntry> &entries, QWidget *parent)
    : QMenu(parent)
{
    Theme::applyMenuLook(this);
    fill(*this, entries);
}

void ClipMenuView::fill(QMenu &menu, const QList<ClipMenuEntry> &entries)
{
    for (const ClipMenuEntry &entry : entries) {
        switch (entry.role) {
        case ClipMenuEntry::Role::separator:
            menu.addSeparator();
            break;
        case ClipMenuEntry::Role::submenu: {
            QMenu *sub = menu.addMenu(entry.title);
            sub->setEnabled(entry.enabled);
            fill(*sub, entry.children);
            break;
        }
        case ClipMenuEntry::Role::action: {
            // Titles may be outside text (role and device names): no mnemonics.
            QString title = entry.title;
            title.replace(u'&', QStringLiteral("&&"));
            QAction *action = menu.addAction(title);
            action->setEnabled(entry.enabled);
            if (entry.destructive)
                action->setIcon(symbols::icon(QStringLiteral("trash"), QColor(0xF8, 0x71, 0x71)));
            // The trigger is copied into the connection because the entries may be gone by the
            // time the user chooses. The menu is the context object, so the connection ends with
            // it.
            const auto trigger = entry.trigger;
            connect(action, &QAction::triggered, &menu, [trigger] {
                if (trigger)
                    trigger();
            });
            break;
        }
        }
    }
}

} // namespace mirvane
