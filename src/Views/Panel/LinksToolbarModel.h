#pragma once

#include "Models/LinkKind.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mirvane {

class HistoryPanelModel;
class HistoryStore;

// One filter chip of the Links section: a link kind, or none for all links.
struct LinkChip {
    std::optional<LinkKind> kind;
    QString title;
    QString symbol;
    int count = 0;
    bool selected = false;

    bool operator==(const LinkChip &) const = default;
};

// The rules of the Links toolbar: the chips with their counts, the chosen
// kind (the panel's), and the field in which an address is typed and saved.
class LinksToolbarModel final : public QObject {
    Q_OBJECT
public:
    LinksToolbarModel(const HistoryStore &store, HistoryPanelModel &panel,
                      std::function<void(const QString &)> onAddLink, QObject *parent = nullptr);

    // "All links" always, then each kind in declared order that has a link.
    QList<LinkChip> chips() const;
    // Chooses a chip's kind (none: all links).
    void choose(std::optional<LinkKind> kind);

    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    bool draftIsValid() const { return isValidDraft(m_draft); }
    static bool isValidDraft(const QString &text);
    // Hands the text, exactly as typed, to onAddLink and empties the field;
    // does nothing while the text is not a web address.
    void submit();

Q_SIGNALS:
    // The chips or their counts may have changed.
    void chipsChanged();
    void draftChanged();

private:
    const HistoryStore &m_store;
    HistoryPanelModel &m_panel;
    // The history changed while the panel was asleep.
    bool m_countsStale = false;
    std::function<void(const QString &)> m_onAddLink;
    QString m_draft;
    // The counts per kind, worked out once per change of the history (not
    // for every typed character), and the chosen kind they were last shown with.
    void countLinks();
    int m_allLinks = 0;
    QList<std::pair<LinkKind, int>> m_counts;
    std::optional<LinkKind> m_shownKind;
};

} // namespace mirvane
