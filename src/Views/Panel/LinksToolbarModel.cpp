/*
 * Keeps the link counts and the draft behind the Links toolbar. Counts are cached by countLinks
 * and rebuilt on a change of the history, or put off until the panel's next results if it was
 * asleep. The chosen kind belongs to the panel: choose writes it there, and the change comes back
 * through stateChanged.
 */
#include "Views/Panel/LinksToolbarModel.h"

#include "Models/LinkTools.h"
#include "Services/History/HistoryStore.h"
#include "Views/Panel/HistoryPanelModel.h"

#include <QHash>

#include <utility>

namespace mirvane {

LinksToolbarModel::LinksToolbarModel(const HistoryStore &store, HistoryPanelModel &panel,
                                     std::function<void(const QString &)> onAddLink, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_panel(panel)
    , m_onAddLink(std::move(onAddLink))
{
    countLinks();
    m_shownKind = m_panel.linkKind();
    // A hidden panel counts again when it comes on screen (its results
    // change then too), not on every copy.
    connect(&m_store, &HistoryStore::itemsChanged, this, [this] {
        if (!m_panel.isAwake()) {
            m_countsStale = true;
            return;
        }
        countLinks();
        Q_EMIT chipsChanged();
    });
    connect(&m_panel, &HistoryPanelModel::resultsChanged, this, [this] {
        // Reads and clears the flag in one step, so one sleep costs one recount however many
        // copies were made, and ordinary searches cost none.
        if (!std::exchange(m_countsStale, false))
            return;
        countLinks();
        Q_EMIT chipsChanged();
    });
    // The panel's state changes with every typed character; only a change of
    // the chosen kind changes the chips.
    connect(&m_panel, &HistoryPanelModel::stateChanged, this, [this] {
        if (m_panel.linkKind() == m_shownKind)
            return;
        m_shownKind = m_panel.linkKind();
        Q_EMIT chipsChanged();
    });
}

void LinksToolbarModel::countLinks()
{
    // One pass over the history, one address parse per link clip.
    QHash<LinkKind, int> byKind;
    m_allLinks = 0;
    for (const ClipItem &item : m_store.items()) {
        if (item.effectiveCategory() != ClipCategory::link)
            continue;
        ++m_allLinks;
        // A link without a kind counts towards all links only, so the kinds may add up to less
        // than the total.
        if (const std::optional<LinkKind> kind = item.linkKind())
            ++byKind[*kind];
    }
    m_counts.clear();
    // Walking the kinds in declared order gives the chips a stable order, which the hash would
    // not.
    for (LinkKind kind : linkkind::allCases()) {
        if (const int count = byKind.value(kind); count >= 1)
            m_counts.append({kind, count});
    }
}

QList<LinkChip> LinksToolbarModel::chips() const
{
    const std::optional<LinkKind> chosen = m_panel.linkKind();
    QList<LinkChip> list;
    // Stays in the list even with a count of 0, and is selected when no kind is chosen.
    list.append({std::nullopt, QStringLiteral("All links"), QStringLiteral("link"), m_allLinks, !chosen});
    for (const auto &[kind, count] : m_counts)
        list.append({kind, linkkind::title(kind), linkkind::symbol(kind), count, chosen == kind});
    return list;
}

void LinksToolbarModel::choose(std::optional<LinkKind> kind)
{
    m_panel.setLinkKind(kind);
}

void LinksToolbarModel::setDraft(const QString &draft)
{
    // Stops the round trip between field and model: a text that came from here causes no second
    // signal.
    if (draft == m_draft)
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
}

bool LinksToolbarModel::isValidDraft(const QString &text)
{
    return linktools::webURL(text).has_value();
}

void LinksToolbarModel::submit()
{
    if (!draftIsValid())
        return;
    // A copy, so the callback's text stays intact even if the draft changes during the call.
    const QString text = m_draft;
    if (m_onAddLink)
        m_onAddLink(text);
    setDraft(QString());
}

} // namespace mirvane
