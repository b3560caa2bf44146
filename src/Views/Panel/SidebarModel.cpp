/*
 * Turns the history, the boards and the team data into the flat list of captions, rows and hints
 * that a sidebar shows. entries builds the whole list anew on each call, and changed tells
 * listeners when the history or the boards make it out of date. Every source may be absent, in
 * which case counts fall to zero or a default steps in. createBoard and addTemplate write to the
 * board store and return the section of the new board.
 */
#include "Views/Panel/SidebarModel.h"

#include "Services/Boards/BoardStore.h"
#include "Services/History/HistoryStore.h"

#include <algorithm>

namespace mirvane {

namespace {

SidebarEntry caption(const QString &title, bool spacedAbove)
{
    SidebarEntry entry;
    entry.kind = SidebarEntry::Kind::caption;
    entry.title = title;
    entry.spacedAbove = spacedAbove;
    return entry;
}

SidebarEntry row(const SidebarSection &section, const QString &title, const QString &symbol, SidebarTint tint,
                 int count)
{
    // The kind is left at its default; only captions and hints set one.
    SidebarEntry entry;
    entry.section = section;
    entry.title = title;
    entry.symbol = symbol;
    entry.tint = std::move(tint);
    entry.count = count;
    return entry;
}

SidebarTint tintOf(SidebarTint::Kind kind)
{
    SidebarTint tint;
    tint.kind = kind;
    return tint;
}

// Blanks and tabs only: a line break at an end stays part of the name.
QString trimBlanks(const QString &text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // For two blanks, "ab" and a tab, start stops at 2 and end at 4, leaving "ab". With nothing
    // but blanks both meet at the end and the result is empty, which createBoard relies on to
    // refuse such a name.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

SidebarModel::SidebarModel(Sources sources, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
{
    // Only the two stores are connected. The other sources are plain functions that are asked
    // again on each call, so a change in them alone sends no signal from here.
    if (m_sources.store)
        connect(m_sources.store, &HistoryStore::itemsChanged, this, &SidebarModel::changed);
    if (m_sources.boards)
        connect(m_sources.boards, &BoardStore::boardsChanged, this, &SidebarModel::changed);
}

QList<SidebarEntry> SidebarModel::entries() const
{
    QList<SidebarEntry> entries;
    const HistoryStore *store = m_sources.store;
    const int total = store ? int(store->items().size()) : 0;
    // 20 stands in when no source supplies the number.
    const int activeCount = m_sources.activeCount ? m_sources.activeCount() : 20;

    entries << caption(QStringLiteral("Library"), false);
    entries << row(SidebarSection::all(), QStringLiteral("All Items"), QStringLiteral("square.stack.3d.up.fill"),
                   tintOf(SidebarTint::Kind::accentEnd), total);
    // The count cannot exceed what the history holds: with 7 clips and a limit of 20 it shows 7,
    // with 50 clips it shows 20.
    entries << row(SidebarSection::active(), QStringLiteral("Active"), QStringLiteral("bolt.fill"),
                   tintOf(SidebarTint::Kind::active), std::min(total, activeCount));
    entries << row(SidebarSection::pinned(), QStringLiteral("Pinned"), QStringLiteral("pin.fill"),
                   tintOf(SidebarTint::Kind::accentPink), store ? store->pinnedCount() : 0);

    // The team group is always there; roles only with a team snapshot.
    const std::optional<TeamDTO> team = m_sources.team ? m_sources.team() : std::nullopt;
    // Fetched once and used for both the total and the count of every role below.
    const QList<ClipItem> shared = store ? store->sharedItems() : QList<ClipItem>();
    entries << caption(team ? team->name : QStringLiteral("Team"), true);
    entries << row(SidebarSection::shared(), QStringLiteral("Shared with me"), QStringLiteral("person.2.fill"),
                   tintOf(SidebarTint::Kind::team), int(shared.size()));
    if (team) {
        for (const RoleDTO &role : team->roles) {
            // A clip shared with two roles counts in both rows, so the role counts can add up to
            // more than the total above them.
            const int count = int(std::count_if(shared.begin(), shared.end(), [&](const ClipItem &item) {
                return item.shared && item.shared->roleIDs.contains(role.id);
            }));
            SidebarTint tint = tintOf(SidebarTint::Kind::role);
            tint.roleColor = role.color;
            entries << row(SidebarSection::shared(role.id), role.name, QStringLiteral("circle.fill"), tint, count);
        }
    }

    entries << caption(QStringLiteral("Smart sections"), true);
    for (ClipCategory category : clipcategory::sidebarOrder()) {
        const int count = store ? store->count(category) : 0;
        // Empty categories are left out, except links and images, which keep their rows even at 0.
        if (count < 1 && category != ClipCategory::link && category != ClipCategory::image)
            continue;
        SidebarTint tint = tintOf(SidebarTint::Kind::category);
        tint.category = category;
        entries << row(SidebarSection::ofCategory(category), clipcategory::title(category),
                       clipcategory::symbol(category), tint, count);
    }

    const QStringList tags = store ? store->allTags() : QStringList();
    // No caption without tags. A filled list also proves that there is a store, so the loop may
    // use it without asking again.
    if (!tags.isEmpty()) {
        entries << caption(QStringLiteral("Tags"), true);
        // Takes the first tags in the store's order, up to tagLimit; the rest get no row.
        for (const QString &tag : tags.mid(0, tagLimit))
            entries << row(SidebarSection::ofTag(tag), QStringLiteral("#") + tag, QStringLiteral("number"),
                           tintOf(SidebarTint::Kind::accentEnd), store->countForTag(tag));
    }

    appendBoards(entries);
    return entries;
}

void SidebarModel::appendBoards(QList<SidebarEntry> &entries) const
{
    SidebarEntry header = caption(QStringLiteral("Boards"), true);
    // Sets this caption apart from the others, which leave the flag alone.
    header.boardsCaption = true;
    entries << header;
    // Records whether a row of either sort was added, local or team, since the hint below is meant
    // for a group with none.
    bool any = false;
    if (m_sources.boards) {
        for (const Board &board : m_sources.boards->boards()) {
            entries << row(SidebarSection::board(board.id), board.name, board.icon,
                           tintOf(SidebarTint::Kind::accentStart), int(board.snippets.size()));
            any = true;
        }
    }
    const QList<Board> teamBoards = m_sources.teamBoards ? m_sources.teamBoards() : QList<Board>();
    for (const Board &board : teamBoards) {
        // Without a team ID there is no section to point to. Such a board is skipped and does not
        // count as a row, so the hint can still appear.
        if (!board.teamBoardID)
            continue;
        entries << row(SidebarSection::teamBoard(*board.teamBoardID), board.name, board.icon,
                       tintOf(SidebarTint::Kind::team), int(board.snippets.size()));
        any = true;
    }
    if (!any) {
        SidebarEntry hint;
        hint.kind = SidebarEntry::Kind::hint;
        hint.title = QStringLiteral("Reusable snippets with {variables}. Add a starter board with +.");
        entries << hint;
    }
}

QStringList SidebarModel::footerLines() const
{
    // Falls back to the default shortcut when no source is set, so the toggle hint is never left
    // out.
    const KeyShortcut shortcut = m_sources.panelShortcut ? m_sources.panelShortcut() : KeyShortcut::defaultPanel();
    return {QStringLiteral("↑ ↓ ← →  move   ⏎  paste"),
            QStringLiteral("esc  close   ") + shortcut.displayString() + QStringLiteral("  toggle")};
}

QStringList SidebarModel::templateMenuTitles()
{
    // The titles follow the order of BoardTemplates::all(), so a title's position is the index
    // that addTemplate expects.
    QStringList titles;
    for (const Board &board : BoardTemplates::all())
        titles << QStringLiteral("Add ") + board.name + QStringLiteral(" Starter Board");
    return titles;
}

std::optional<SidebarSection> SidebarModel::createBoard(const QString &name)
{
    // The name is checked after trimming, so one made of blanks creates nothing; otherwise the
    // trimmed form is what gets stored.
    const QString trimmed = trimBlanks(name);
    if (trimmed.isEmpty() || !m_sources.boards)
        return std::nullopt;
    return SidebarSection::board(m_sources.boards->addBoard(trimmed, QStringLiteral("rectangle.stack")).id);
}

std::optional<SidebarSection> SidebarModel::addTemplate(int index)
{
    const QList<Board> &templates = BoardTemplates::all();
    // With three templates only 0 to 2 pass; any other index, or a missing board store, returns
    // none and adds nothing.
    if (!m_sources.boards || index < 0 || index >= templates.size())
        return std::nullopt;
    return SidebarSection::board(m_sources.boards->addTemplate(templates[index]).id);
}

} // namespace mirvane
