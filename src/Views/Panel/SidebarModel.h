#pragma once

#include "Models/KeyShortcut.h"
#include "Models/SidebarSection.h"
#include "Models/Snippet.h"
#include "Services/Team/APIRecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mirvane {

class BoardStore;
class HistoryStore;

// The tint of a sidebar row, named rather than coloured so the rules stay
// free of the theme; the view turns it into a colour.
struct SidebarTint {
    enum class Kind { accentStart, accentEnd, accentPink, active, team, category, role };
    Kind kind = Kind::accentEnd;
    ClipCategory category = ClipCategory::text; // category
    std::optional<QString> roleColor; // role: the role's colour text

    bool operator==(const SidebarTint &) const = default;
};

// One line of the sidebar's section list: a group caption, a selectable
// row, or the hint shown when there are no boards.
struct SidebarEntry {
    enum class Kind { caption, row, hint };
    Kind kind = Kind::row;
    QString title; // caption (as written, shown upper case), row title or hint text
    SidebarSection section; // row
    QString symbol; // row
    SidebarTint tint; // row
    int count = 0; // row
    bool spacedAbove = false; // caption: 12 points above it
    bool boardsCaption = false; // caption carrying the add-board menu
};

// The rules of the history panel's sidebar without pixels: which sections
// are listed with which counts, the footer's key hints, and the creation of
// boards. It reads the history, the settings, the team and the boards afresh
// on every call and announces changed() when any of them changes.
class SidebarModel : public QObject {
    Q_OBJECT
public:
    struct Sources {
        const HistoryStore *store = nullptr;
        std::function<int()> activeCount;
        std::function<KeyShortcut()> panelShortcut;
        // The team snapshot and the team's boards; nothing without a team.
        std::function<std::optional<TeamDTO>()> team;
        std::function<QList<Board>()> teamBoards;
        BoardStore *boards = nullptr;
    };

    static constexpr int tagLimit = 10;

    explicit SidebarModel(Sources sources, QObject *parent = nullptr);

    QList<SidebarEntry> entries() const;
    // The two lines of key hints under the list.
    QStringList footerLines() const;
    // "Add Support Starter Board" … for each starter board, in order.
    static QStringList templateMenuTitles();

    // Creates a board named `name` less blanks and tabs at both ends; its
    // section to select, or nothing when no name is left.
    std::optional<SidebarSection> createBoard(const QString &name);
    // Adds a copy of the starter board at `index`; its section to select.
    std::optional<SidebarSection> addTemplate(int index);

    // The signal hooks for the sources that have no QObject of their own
    // (the settings are observed by the caller and forwarded here).
    void sourcesChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    void appendBoards(QList<SidebarEntry> &entries) const;

    Sources m_sources;
};

} // namespace mirvane
