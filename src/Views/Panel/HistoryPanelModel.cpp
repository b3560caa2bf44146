/*
 * Keeps the state behind a searchable, keyboard-driven clip grid: query, section, link filter,
 * selection and a few view flags. Changing the query, section or link filter drops the cached
 * results, signals the change and then selects the first match. The results are rebuilt on the
 * next read, first by a store search and then by a filter for the section. Store changes take a
 * separate path that tries to keep the selection and waits while the model is asleep. Key presses
 * end in the same setters or in paste and close signals.
 */
#include "Views/Panel/HistoryPanelModel.h"

#include "Services/History/HistoryStore.h"
#include "Support/UserCalendar.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace mirvane {

int minColumnWidth(GridStyle style)
{
    switch (style) {
    case GridStyle::link:
        return 280;
    case GridStyle::image:
        return 168;
    case GridStyle::standard:
        break;
    }
    return 230;
}

// Counts the columns that fit after 40 is taken off the width. n columns need n * minWidth + (n -
// 1) * spacing, so adding one spacing to the room allows a plain division. For the standard style
// at width 1000 and spacing 12, that is (960 + 12) / (12 + 230) = 4.02, so 4 columns.
int gridColumnCount(GridStyle style, qreal width, qreal spacing)
{
    const qreal minWidth = minColumnWidth(style);
    const qreal m = std::max(minWidth, width - 40);
    const qreal q = (m + spacing) / (spacing + minWidth);
    return std::max(1, int(std::trunc(q)));
}

HistoryPanelModel::HistoryPanelModel(const HistoryStore &store, std::function<int()> activeCount,
                                     const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_activeCount(std::move(activeCount))
    , m_clock(clock)
{
    connect(&store, &HistoryStore::itemsChanged, this, &HistoryPanelModel::storeChanged);
}

// Parsed afresh on each call against the clock's present time, so the same text can give a
// different query later; results() keeps what it found until its cache is dropped.
SmartQuery HistoryPanelModel::smartQuery() const
{
    return SmartQuery::parse(m_query, m_clock.now(), UserCalendar::current());
}

// The cache holds positions in the store's item list, not clips, so it must be dropped whenever
// that list changes.
ClipRange HistoryPanelModel::results() const
{
    const QList<ClipItem> &items = m_store.items();
    if (m_results)
        return ClipRange(items, *m_results);
    using Case = SidebarSection::Case;
    const SmartQuery query = smartQuery();
    const std::optional<ClipCategory> category = m_section.category();
    // A character typed at the end of the search narrows it: only the clips
    // the last search found can match.
    const bool narrower
        = m_lastSearch && m_lastSearch->category == category && query.narrows(m_lastSearch->query);
    QList<qsizetype> found = m_store.filtered(query, category, narrower ? &m_lastSearch->found : nullptr);
    // Remembers the matches before the section filter below removes any, because a narrower search
    // in another section with the same category may start from them.
    m_lastSearch = LastSearch { query, category, found };
    QList<qsizetype> shown = std::move(found);
    auto keep = [&](auto predicate) {
        shown.removeIf([&](qsizetype position) { return !predicate(items.at(position)); });
    };
    switch (m_section.kind) {
    case Case::all:
    case Case::board:
    case Case::teamBoard:
        break;
    case Case::active: {
        // Without a count callback, one active clip is asked for. Matching by id keeps the order
        // of the search results.
        QSet<QUuid> ids;
        for (const ClipItem &c : m_store.active(m_activeCount ? m_activeCount() : 1))
            ids.insert(c.id);
        keep([&](const ClipItem &c) { return ids.contains(c.id); });
        break;
    }
    case Case::pinned:
        keep([](const ClipItem &c) { return c.isPinned; });
        break;
    case Case::shared:
        // With no role in the section, every shared clip stays.
        keep([&](const ClipItem &c) {
            return c.shared && (!m_section.roleID || c.shared->roleIDs.contains(*m_section.roleID));
        });
        break;
    case Case::category:
        if (m_section.categoryValue == ClipCategory::link && m_linkKind)
            keep([&](const ClipItem &c) { return c.linkKind() == m_linkKind; });
        break;
    case Case::tag:
        keep([&](const ClipItem &c) { return c.tagList().contains(m_section.tag); });
        break;
    }
    m_results = std::move(shown);
    return ClipRange(items, *m_results);
}

std::optional<ClipItem> HistoryPanelModel::selectedItem() const
{
    return m_selectedID ? m_store.item(*m_selectedID) : std::nullopt;
}

// Gives -1 both when nothing is selected and when the selected clip is not among the results.
int HistoryPanelModel::selectedIndex() const
{
    if (!m_selectedID)
        return -1;
    const ClipRange list = results();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].id == *m_selectedID)
            return i;
    return -1;
}

GridStyle HistoryPanelModel::gridStyle() const
{
    if (const auto category = m_section.category()) {
        if (*category == ClipCategory::link)
            return GridStyle::link;
        if (*category == ClipCategory::image)
            return GridStyle::image;
    }
    return GridStyle::standard;
}

HistoryPanelModel::Content HistoryPanelModel::content() const
{
    // An empty store is tested first, so it is reported as empty history even while a query is
    // set.
    if (m_store.items().isEmpty())
        return Content::emptyHistory;
    return results().isEmpty() ? Content::noResults : Content::grid;
}

void HistoryPanelModel::invalidate()
{
    // Leaves m_lastSearch in place: the store has not changed, so its positions still hold and can
    // speed up the next search.
    m_results.reset();
    Q_EMIT resultsChanged();
}

void HistoryPanelModel::selectFirst()
{
    const ClipRange list = results();
    setSelectedID(list.isEmpty() ? std::nullopt : std::optional(list.first().id));
}

void HistoryPanelModel::setAwake(bool awake)
{
    if (awake == m_awake)
        return;
    // Must be set before storeChanged() runs, which would otherwise only mark the model stale
    // again. Several changes during sleep lead to one update on waking.
    m_awake = awake;
    if (awake && std::exchange(m_staleWhileAsleep, false))
        storeChanged();
}

void HistoryPanelModel::storeChanged()
{
    m_results.reset();
    // The last search also holds positions in the old item list, so narrowing from it would pick
    // wrong clips.
    m_lastSearch.reset();
    if (!m_awake) {
        m_staleWhileAsleep = true;
        return;
    }
    // The selection stays on its clip while that is still shown. While the
    // inline editor is open it stays even when the clip left the results
    // (an edit that no longer matches the query), so the edit is not lost.
    if (m_selectedID && (selectedIndex() >= 0 || (m_editingText && m_store.item(*m_selectedID)))) {
        Q_EMIT resultsChanged();
        return;
    }
    const ClipRange list = results();
    std::optional<QUuid> first = list.isEmpty() ? std::nullopt : std::optional(list.first().id);
    Q_EMIT resultsChanged();
    setSelectedID(first);
}

void HistoryPanelModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    invalidate();
    Q_EMIT stateChanged();
    selectFirst();
}

void HistoryPanelModel::setSection(const SidebarSection &section)
{
    if (section == m_section)
        return;
    m_section = section;
    // The link filter and the editor flag are cleared before any signal goes out, so listeners
    // that read the model see the new section without leftovers.
    m_linkKind.reset();
    m_editingText = false;
    invalidate();
    Q_EMIT stateChanged();
    selectFirst();
}

void HistoryPanelModel::setLinkKind(std::optional<LinkKind> kind)
{
    if (kind == m_linkKind)
        return;
    m_linkKind = kind;
    invalidate();
    Q_EMIT stateChanged();
    selectFirst();
}

// The new id is stored before either signal, so a listener to stateChanged already reads the new
// selection.
void HistoryPanelModel::setSelectedID(std::optional<QUuid> id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    // Selecting another clip closes the inline editor.
    if (m_editingText) {
        m_editingText = false;
        Q_EMIT stateChanged();
    }
    Q_EMIT selectionChanged();
}

void HistoryPanelModel::setColumns(int columns)
{
    // At least 1, since Up and Down move by this number and 0 would leave the selection where it
    // is.
    m_columns = std::max(1, columns);
}

void HistoryPanelModel::setLightboxURL(std::optional<QUrl> url)
{
    if (url == m_lightboxURL)
        return;
    m_lightboxURL = std::move(url);
    Q_EMIT stateChanged();
}

void HistoryPanelModel::setEditingText(bool editing)
{
    if (editing == m_editingText)
        return;
    m_editingText = editing;
    Q_EMIT stateChanged();
}

void HistoryPanelModel::setSearchFocused(bool focused)
{
    if (focused == m_searchFocused)
        return;
    m_searchFocused = focused;
    Q_EMIT stateChanged();
}

void HistoryPanelModel::shown()
{
    selectFirst();
    setSearchFocused(true);
}

// Returns true so that handleKey() can report Escape as used.
bool HistoryPanelModel::stopEditing()
{
    setEditingText(false);
    return true;
}

HistoryPanelModel::Key HistoryPanelModel::keyOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Key::enter;
    case Qt::Key_Escape:
        return Key::escape;
    case Qt::Key_Left:
        return Key::left;
    case Qt::Key_Right:
        return Key::right;
    case Qt::Key_Down:
        return Key::down;
    case Qt::Key_Up:
        return Key::up;
    default:
        return Key::other;
    }
}

// Returns true when the key was used and false when it should go on to the focused widget. The
// order of the checks matters: an open editor takes everything but Escape, and another focused
// field or a board section likewise leaves only Escape to the panel.
bool HistoryPanelModel::handleKey(Key key, Qt::KeyboardModifiers modifiers, bool otherFieldFocused)
{
    if (m_editingText)
        return key == Key::escape ? stopEditing() : false;
    if (otherFieldFocused && !m_searchFocused && key != Key::escape)
        return false;
    // Control, Alt and Super belong to shortcuts; Shift and the keypad do not count.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (m_section.isBoard() && key != Key::escape)
        return false;

    switch (key) {
    // An open lightbox is closed before anything is pasted. Without a selected clip the first
    // result is pasted, and with no results the key is still used up.
    case Key::enter:
        if (m_lightboxURL) {
            setLightboxURL(std::nullopt);
        } else if (const auto item = selectedItem()) {
            Q_EMIT pasteRequested(*item);
        } else if (!results().isEmpty()) {
            Q_EMIT pasteRequested(results().first());
        }
        return true;
    case Key::escape:
        // One press undoes one layer: first the lightbox, then the query, and only then is closing
        // requested.
        if (m_lightboxURL)
            setLightboxURL(std::nullopt);
        else if (!m_query.isEmpty())
            setQuery(QString());
        else
            Q_EMIT closeRequested();
        return true;
    case Key::left:
    case Key::right:
        // With text in the search, Left and Right are left for moving the text cursor.
        if (!m_query.isEmpty())
            return false;
        move(key == Key::left ? -1 : 1);
        return true;
    case Key::down:
        move(m_columns);
        return true;
    case Key::up:
        move(-m_columns);
        return true;
    case Key::other:
        break;
    }
    return false;
}

// Without a selection among the results, any direction selects the first clip. Otherwise the
// target is clamped to the list: with 10 clips in 4 columns, Down from index 8 gives 12 and lands
// on 9, and Up from 2 gives -2 and lands on 0.
void HistoryPanelModel::move(int offset)
{
    const ClipRange list = results();
    if (list.isEmpty())
        return;
    const int index = selectedIndex();
    if (index < 0) {
        setSelectedID(list.first().id);
        return;
    }
    const int target = std::clamp(index + offset, 0, int(list.size()) - 1);
    setSelectedID(list[target].id);
}

QString syncButtonSymbol(bool syncing)
{
    return syncing ? QStringLiteral("arrow.triangle.2.circlepath") : QStringLiteral("arrow.triangle.2.circlepath.circle");
}

QString syncButtonTooltip(std::optional<Timestamp> lastSync, const localedates::Context &context)
{
    // With no sync time there is nothing to format, so only the action is named.
    if (!lastSync)
        return QStringLiteral("Sync now");
    return QStringLiteral("Synced ")
        + localedates::format(*lastSync, localedates::Style::none, localedates::Style::shortStyle, context)
        + QStringLiteral(" \u00B7 Sync now");
}

} // namespace mirvane
