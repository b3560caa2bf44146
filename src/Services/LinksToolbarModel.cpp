/*
 * Builds the link filter chips and the add-link draft for a toolbar, keeping only the draft
 * itself. The counts come from the history store and the chosen kind from the panel, both read
 * afresh on each call to chips(). A choice is written to the panel, and the panel's stateChanged
 * signal then brings chipsChanged back here.
 */
#include "Services/LinksToolbarModel.h"

#include "Models/LinkTools.h"
#include "Services/HistoryPanelModel.h"
#include "Services/HistoryStore.h"

namespace mirvane {

LinksToolbarModel::LinksToolbarModel(const HistoryStore &store, HistoryPanelModel &panel,
                                     std::function<void(const QString &)> onAddLink, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_panel(panel)
    , m_onAddLink(std::move(onAddLink))
{
    connect(&m_store, &HistoryStore::itemsChanged, this, &LinksToolbarModel::chipsChanged);
    connect(&m_panel, &HistoryPanelModel::stateChanged, this, &LinksToolbarModel::chipsChanged);
}

QList<LinkChip> LinksToolbarModel::chips() const
{
    const std::optional<LinkKind> chosen = m_panel.linkKind();
    QList<LinkChip> list;
    list.append({std::nullopt, QStringLiteral("All links"), QStringLiteral("link"), m_store.linkCount(std::nullopt),
                 !chosen});
    // Kinds without links get no chip, while the first chip stays even at a count of zero.
    for (LinkKind kind : linkkind::allCases()) {
        const int count = m_store.linkCount(kind);
        if (count >= 1)
            list.append({kind, linkkind::title(kind), linkkind::symbol(kind), count, chosen == kind});
    }
    return list;
}

void LinksToolbarModel::choose(std::optional<LinkKind> kind)
{
    m_panel.setLinkKind(kind);
}

void LinksToolbarModel::setDraft(const QString &draft)
{
    // Stops a field that writes back the value it was just told about from looping through
    // draftChanged.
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
    // A copy, because the callback takes a reference and may itself change the draft.
    const QString text = m_draft;
    if (m_onAddLink)
        m_onAddLink(text);
    setDraft(QString());
}

} // namespace mirvane
