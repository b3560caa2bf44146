#pragma once

#include "Models/SidebarSection.h"
#include "Models/Snippet.h"
#include "Support/LocaleDates.h"
#include "Support/Timestamp.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace mirvane {

class BoardStore;

// The rules of the board page, its snippet editor and its fill-in overlay
// without pixels: which board shows, the selected snippet and the edit
// buffers loaded from it, when Save is enabled, what saving, deleting and
// pasting do, and the overlay's entries and preview. The widgets paint this
// and forward input; a paste leaves through pasteRequested().
class BoardPageModel : public QObject {
    Q_OBJECT
public:
    BoardPageModel(BoardStore &store, std::function<QList<Board>()> teamBoards,
                   const Clock &clock = SystemClock::instance(),
                   std::function<localedates::Context()> locale = &localedates::Context::current,
                   QObject *parent = nullptr);

    // The board to show. Changing it keeps the selection, the buffers and an
    // open overlay: a selection that names no snippet of the new board
    // simply marks nothing.
    const SidebarSection &section() const { return m_section; }
    void setSection(const SidebarSection &section);

    std::optional<Board> board() const;
    // Own boards only; a team board is read-only.
    bool isEditable() const { return m_section.kind == SidebarSection::Case::board; }

    std::optional<QUuid> selectedSnippetID() const { return m_selectedSnippetID; }
    // Selects (or clears) and reloads the edit buffers.
    void setSelectedSnippetID(std::optional<QUuid> id);
    std::optional<Snippet> selectedSnippet() const;
    // The page came on screen: select the board's first snippet.
    void cameOnScreen();

    // --- the header
    // "3 snippets · click to edit, double-click to paste", or the team text.
    QString subtitle() const;
    // "2 fields", or empty for a snippet without prompt variables.
    static QString fieldCountText(const Snippet &snippet);
    // Adds "New snippet" to the board and selects it.
    void newSnippet();
    // Deletes the board at once; the page then finds no board.
    void deleteBoard();

    // --- the editor
    const QString &titleDraft() const { return m_titleDraft; }
    const QString &bodyDraft() const { return m_bodyDraft; }
    void setTitleDraft(const QString &text);
    void setBodyDraft(const QString &text);
    // The selected snippet with the buffers in it (own board), else as stored.
    Snippet currentSnippet(const Snippet &snippet) const;
    // Disabled while both buffers equal the stored texts, compared in NFC.
    bool isSaveEnabled() const;
    // Stores the buffers ("Untitled" for an empty title); the buffers stay.
    void save();
    // Deletes the selected snippet and selects the board's first one.
    void deleteSelected();
    // The variables the editor's chips show, from the body being edited
    // (own board) or the stored body (team board).
    QStringList chips() const;
    // "Add a snippet to get started" or "Select a snippet".
    QString emptyStateText() const;
    // Pastes the selected snippet as edited, or opens its overlay.
    void pasteSelected();

    // --- using and filling in
    // No prompt variables: pastes at once; else opens the overlay with empty entries.
    void use(const Snippet &snippet);
    const std::optional<Snippet> &filling() const { return m_filling; }
    const QHash<QString, QString> &values() const { return m_values; }
    void setValue(const QString &name, const QString &text);
    // “Fill in “Title”” for the open overlay.
    QString fillTitle() const;
    // customer_name → "Customer Name".
    static QString fieldLabel(const QString &name);
    // The overlay's snippet filled with the entries, now.
    QString preview() const;
    // Pastes the filled text and closes the overlay.
    void pasteFilled();
    void closeFill();

Q_SIGNALS:
    // The board, its snippets, the selection or the Save state changed.
    void changed();
    // The selection changed and the buffers were reloaded from it.
    void draftsLoaded();
    // The overlay opened or closed.
    void fillingChanged();
    void pasteRequested(const QString &text);

private:
    // Selects the shown board's first snippet, or nothing on an empty board.
    void selectFirstSnippet();
    void loadDrafts();
    QString filledNow(const Snippet &snippet, const QHash<QString, QString> &values) const;

    BoardStore &m_store;
    std::function<QList<Board>()> m_teamBoards;
    const Clock &m_clock;
    std::function<localedates::Context()> m_locale;
    SidebarSection m_section;
    std::optional<QUuid> m_selectedSnippetID;
    std::optional<Snippet> m_filling;
    QHash<QString, QString> m_values;
    QString m_titleDraft;
    QString m_bodyDraft;
};

} // namespace mirvane
