#pragma once

#include "Models/ClipItem.h"
#include "Models/LinkKind.h"
#include "Models/SidebarSection.h"
#include "Models/SmartQuery.h"
#include "Support/LocaleDates.h"
#include "Support/Timestamp.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace mirvane {

class HistoryStore;

// The card styles of the grid and the narrowest column each allows.
enum class GridStyle { standard, link, image };
int minColumnWidth(GridStyle style);
// Columns for a grid offered `width` points with `spacing` between cards
// (20-point margins each side): 757 → 2 and 758 → 3 in the standard style.
int gridColumnCount(GridStyle style, qreal width, qreal spacing);

// The rules of the history panel without pixels: which clips show for the
// section and query, what the middle column shows, the chips and count, what
// a key does, and how the selection moves and follows the results. The panel
// widgets paint this and forward input to it.
class HistoryPanelModel : public QObject {
    Q_OBJECT

public:
    enum class Content { emptyHistory, grid, noResults };
    // The keys the panel handles; everything else is `other`.
    enum class Key { enter, escape, left, right, down, up, other };

    HistoryPanelModel(const HistoryStore &store, std::function<int()> activeCount,
                      const Clock &clock = SystemClock::instance(), QObject *parent = nullptr);

    const QString &query() const { return m_query; }
    const SidebarSection &section() const { return m_section; }
    std::optional<LinkKind> linkKind() const { return m_linkKind; }
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    int columns() const { return m_columns; }
    std::optional<QUrl> lightboxURL() const { return m_lightboxURL; }
    bool isEditingText() const { return m_editingText; }
    bool isSearchFocused() const { return m_searchFocused; }

    void setQuery(const QString &query);
    void setSection(const SidebarSection &section);
    void setLinkKind(std::optional<LinkKind> kind);
    void setSelectedID(std::optional<QUuid> id);
    void setColumns(int columns);
    void setLightboxURL(std::optional<QUrl> url);
    void setEditingText(bool editing);
    void setSearchFocused(bool focused);

    // The panel was shown: select the first result and focus the search field.
    void shown();

    SmartQuery smartQuery() const;
    // The clips shown for the section and query, in display order. Kept
    // until the query, section, link kind or history changes.
    const QList<ClipItem> &results() const;
    std::optional<ClipItem> selectedItem() const;
    // Position of the selection among the results, -1 when not among them.
    int selectedIndex() const;
    GridStyle gridStyle() const;
    Content content() const;
    QStringList chips() const { return smartQuery().chips; }
    int count() const { return int(results().size()); }

    // Offers one key press; true when the panel consumed it.
    // `otherFieldFocused`: an editable text field other than the search
    // field has the keyboard focus.
    bool handleKey(Key key, Qt::KeyboardModifiers modifiers, bool otherFieldFocused = false);
    static Key keyOf(int qtKey);
    void move(int offset);
    bool stopEditing();

Q_SIGNALS:
    // The results (or the history behind them) changed.
    void resultsChanged();
    void selectionChanged();
    // query, section, link kind, lightbox, editing or focus changed.
    void stateChanged();
    void pasteRequested(const ClipItem &item);
    void closeRequested();

private:
    void invalidate();
    void storeChanged();
    void selectFirst();

    const HistoryStore &m_store;
    std::function<int()> m_activeCount;
    const Clock &m_clock;
    QString m_query;
    SidebarSection m_section;
    std::optional<LinkKind> m_linkKind;
    std::optional<QUuid> m_selectedID;
    int m_columns = 3;
    std::optional<QUrl> m_lightboxURL;
    bool m_editingText = false;
    bool m_searchFocused = false;
    mutable std::optional<QList<ClipItem>> m_results;
};

// The sync button among the window buttons: its symbol while a sync runs or
// not, and its tooltip, "Sync now" until a sync succeeded, then "Synced "
// with that time in the locale's short style, " · Sync now".
QString syncButtonSymbol(bool syncing);
QString syncButtonTooltip(std::optional<Timestamp> lastSync, const localedates::Context &context);

} // namespace mirvane
