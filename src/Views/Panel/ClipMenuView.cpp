#include "Views/Panel/ClipMenuView.h"

#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

namespace mirvane {

namespace {

const QString kStyle = QStringLiteral(
    "QMenu { background: #1B1830; color: rgba(255,255,255,235); border: 1px solid rgba(255,255,255,40);"
    " padding: 5px; }"
    "QMenu::item { padding: 5px 22px 5px 12px; border-radius: 5px; }"
    "QMenu::item:selected { background: #8B5CF6; color: white; }"
    "QMenu::item:disabled { color: rgba(255,255,255,90); }"
    "QMenu::separator { height: 1px; background: rgba(255,255,255,30); margin: 4px 8px; }");

} // namespace

ClipMenuView::ClipMenuView(const QList<ClipMenuEntry> &entries, QWidget *parent)
    : QMenu(parent)
{
    setStyleSheet(kStyle);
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
            sub->setStyleSheet(kStyle);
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
