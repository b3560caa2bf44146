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
#include <iterator>
#include <optional>

namespace mirvane {

class HistoryStore;

// The card styles of the grid and the narrowest column each allows.
enum class GridStyle { standard, link, image };
int minColumnWidth(GridStyle style);
// Columns for a grid offered `width` points with `spacing` between cards
// (20-point margins each side): 757 → 2 and 758 → 3 in the standard style.
int gridColumnCount(GridStyle style, qreal width, qreal spacing);

// Some of the store's clips, read in place: positions in its items() with
// the list they index. Holds until the history next changes.
class ClipRange {
public:
    ClipRange(const QList<ClipItem> &items, const QList<qsizetype> &positions)
        : m_items(&items)
        , m_positions(&positions)
    {
    }

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ClipItem;
        using difference_type = qsizetype;
        using pointer = const ClipItem *;
        using reference = const ClipItem &;
        const_iterator(const QList<ClipItem> *items, QList<qsizetype>::const_iterator at)
            : m_items(items)
            , m_at(at)
        {
        }
        const ClipItem &operator*() const { return m_items->at(*m_at); }
        const ClipItem *operator->() const { return &m_items->at(*m_at); }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_at == other.m_at; }

    private:
        const QList<ClipItem> *m_items;
        QList<qsizetype>::const_iterator m_at;
    };

    qsizetype size() const { return m_positions->size(); }
    bool isEmpty() const { return m_positions->isEmpty(); }
    const ClipItem &at(qsizetype index) const { return m_items->at(m_positions->at(index)); }
    const ClipItem &operator[](qsizetype index) const { return at(index); }
    const ClipItem &first() const { return at(0); }
    const_iterator begin() const { return { m_items, m_positions->cbegin() }; }
    const_iterator end() const { return { m_items, m_positions->cend() }; }

private:
    const QList<ClipItem> *m_items;
    const QList<qsizetype> *m_positions;
};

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
    // While not on screen (`awake` false) a change of the history is only
    // noted: the results are worked out again, the selection checked and
    // resultsChanged() sent once when it comes on screen again. A hidden
    // panel so costs nothing per copy.
    void setAwake(bool awake);
    bool isAwake() const { return m_awake; }

    SmartQuery smartQuery() const;
    // The clips shown for the section and query, in display order: the
    // store's own, never copies. Worked out on first read after the query,
    // section, link kind or history changed.
    ClipRange results() const;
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
    mutable std::optional<QList<qsizetype>> m_results;
    // The store's answer to the last search, kept until the history changes.
    struct LastSearch {
        SmartQuery query;
        std::optional<ClipCategory> category;
        QList<qsizetype> found;
    };
    mutable std::optional<LastSearch> m_lastSearch;
    bool m_awake = true;
    // The history changed while asleep.
    bool m_staleWhileAsleep = false;
};

// The sync button among the window buttons: its symbol while a sync runs or
// not, and its tooltip, "Sync now" until a sync succeeded, then "Synced "
// with that time in the locale's short style, " · Sync now".
QString syncButtonSymbol(bool syncing);
QString syncButtonTooltip(std::optional<Timestamp> lastSync, const localedates::Context &context);

} // namespace mirvane
