/*
 * Keeps the state behind the board page: the section, the selected id, the two drafts and the
 * snippet being filled in. Boards and snippets are looked up again from the store or the team
 * function when asked for, so the model holds ids rather than copies, save for the snippet in the
 * overlay. Selecting loads the drafts, typing changes just the drafts, and save() writes them
 * back. A paste starts in use(), which either emits the text at once or opens the overlay that
 * pasteFilled() later completes.
 */
#include "Views/Boards/BoardPageModel.h"

#include "Services/Boards/BoardStore.h"
#include "Support/Text.h"

namespace mirvane {

// The store and the clock are kept by reference and must outlive the model. Either function may be
// empty: there are then no team boards, and the current locale context is used.
BoardPageModel::BoardPageModel(BoardStore &store, std::function<QList<Board>()> teamBoards, const Clock &clock,
                               std::function<localedates::Context()> locale, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_teamBoards(std::move(teamBoards))
    , m_clock(clock)
    , m_locale(std::move(locale))
{
    // The selection follows its snippet by id; a snippet gone from the board
    // leaves the editor on its empty state.
    connect(&m_store, &BoardStore::boardsChanged, this, &BoardPageModel::changed);
}

void BoardPageModel::setSection(const SidebarSection &section)
{
    if (m_section == section)
        return;
    m_section = section;
    Q_EMIT changed();
}

std::optional<Board> BoardPageModel::board() const
{
    switch (m_section.kind) {
    case SidebarSection::Case::board:
        return m_store.board(m_section.boardID);
    case SidebarSection::Case::teamBoard:
        if (m_teamBoards) {
            for (const Board &board : m_teamBoards()) {
                if (board.teamBoardID == m_section.teamBoardID)
                    return board;
            }
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void BoardPageModel::setSelectedSnippetID(std::optional<QUuid> id)
{
    // The id goes in first because loadDrafts() reads the selection through it, and changed()
    // comes last so that listeners find the new drafts. There is no check for an equal id:
    // selecting the same snippet again reloads its stored texts over the drafts.
    m_selectedSnippetID = id;
    loadDrafts();
    Q_EMIT changed();
}

std::optional<Snippet> BoardPageModel::selectedSnippet() const
{
    if (!m_selectedSnippetID)
        return std::nullopt;
    // Searches the shown board alone, so an id from another board finds nothing.
    if (const auto shown = board()) {
        for (const Snippet &snippet : shown->snippets) {
            if (snippet.id == *m_selectedSnippetID)
                return snippet;
        }
    }
    return std::nullopt;
}

void BoardPageModel::cameOnScreen()
{
    selectFirstSnippet();
}

void BoardPageModel::selectFirstSnippet()
{
    const auto shown = board();
    setSelectedSnippetID(shown && !shown->snippets.isEmpty() ? std::optional(shown->snippets.first().id)
                                                             : std::nullopt);
}

void BoardPageModel::loadDrafts()
{
    const auto snippet = selectedSnippet();
    m_titleDraft = snippet ? snippet->title : QString();
    m_bodyDraft = snippet ? snippet->body : QString();
    Q_EMIT draftsLoaded();
}

QString BoardPageModel::subtitle() const
{
    if (!isEditable())
        return QStringLiteral("Team board · managed by your admin");
    const auto shown = board();
    return text::counted(shown ? shown->snippets.size() : 0, QStringLiteral("snippet"), QStringLiteral("snippets"))
        + QStringLiteral(" · click to edit, double-click to paste");
}

QString BoardPageModel::fieldCountText(const Snippet &snippet)
{
    const qsizetype count = snippet.promptVariables().size();
    return count == 0 ? QString() : text::counted(count, QStringLiteral("field"), QStringLiteral("fields"));
}

void BoardPageModel::newSnippet()
{
    if (!isEditable())
        return;
    if (const auto added = m_store.addSnippet(m_section.boardID, QStringLiteral("New snippet"), QString()))
        setSelectedSnippetID(added->id);
}

void BoardPageModel::deleteBoard()
{
    if (isEditable())
        m_store.deleteBoard(m_section.boardID);
}

void BoardPageModel::setTitleDraft(const QString &text)
{
    if (m_titleDraft == text)
        return;
    m_titleDraft = text;
    Q_EMIT changed();
}

void BoardPageModel::setBodyDraft(const QString &text)
{
    if (m_bodyDraft == text)
        return;
    m_bodyDraft = text;
    Q_EMIT changed();
}

Snippet BoardPageModel::currentSnippet(const Snippet &snippet) const
{
    if (!isEditable())
        return snippet;
    Snippet edited = snippet;
    edited.title = m_titleDraft;
    edited.body = m_bodyDraft;
    return edited;
}

bool BoardPageModel::isSaveEnabled() const
{
    const auto snippet = selectedSnippet();
    if (!snippet || !isEditable())
        return false;
    // An é typed as one code point and an é stored as e plus a combining accent count as equal, so
    // such a difference does not enable Save.
    const auto nfc = [](const QString &text) { return text.normalized(QString::NormalizationForm_C); };
    return nfc(m_titleDraft) != nfc(snippet->title) || nfc(m_bodyDraft) != nfc(snippet->body);
}

void BoardPageModel::save()
{
    const auto snippet = selectedSnippet();
    if (!snippet || !isEditable())
        return;
    // Starting from the stored snippet keeps its id and other fields unchanged.
    Snippet saved = *snippet;
    saved.title = m_titleDraft.isEmpty() ? QStringLiteral("Untitled") : m_titleDraft;
    saved.body = m_bodyDraft;
    m_store.updateSnippet(saved, m_section.boardID);
}

void BoardPageModel::deleteSelected()
{
    const auto snippet = selectedSnippet();
    if (!snippet || !isEditable())
        return;
    m_store.deleteSnippet(snippet->id, m_section.boardID);
    // Done after the deletion, since an earlier lookup could pick the very snippet being deleted.
    selectFirstSnippet();
}

QStringList BoardPageModel::chips() const
{
    if (isEditable())
        return Snippet::variables(m_bodyDraft);
    const auto snippet = selectedSnippet();
    return snippet ? snippet->variables() : QStringList();
}

QString BoardPageModel::emptyStateText() const
{
    return isEditable() ? QStringLiteral("Add a snippet to get started") : QStringLiteral("Select a snippet");
}

void BoardPageModel::pasteSelected()
{
    if (const auto snippet = selectedSnippet())
        use(currentSnippet(*snippet));
}

void BoardPageModel::use(const Snippet &snippet)
{
    if (snippet.promptVariables().isEmpty()) {
        Q_EMIT pasteRequested(filledNow(snippet, {}));
        return;
    }
    // The entries are cleared and the snippet set before the signal, so listeners read the new
    // state. The snippet is a copy, so later edits to the board do not alter the open overlay.
    m_values.clear();
    m_filling = snippet;
    Q_EMIT fillingChanged();
}

void BoardPageModel::setValue(const QString &name, const QString &text)
{
    // No signal is emitted here, so whoever shows preview() must ask for it again after a change.
    m_values.insert(name, text);
}

QString BoardPageModel::fillTitle() const
{
    return QStringLiteral("Fill in “") + (m_filling ? m_filling->title : QString()) + QStringLiteral("”");
}

QString BoardPageModel::fieldLabel(const QString &name)
{
    QString label = name;
    label.replace(u'_', u' ');
    QStringList words = label.split(u' ');
    // With order__ID the list is order, an empty word and ID; the empty word is left alone and the
    // result is Order, two spaces, Id.
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

QString BoardPageModel::preview() const
{
    return m_filling ? filledNow(*m_filling, m_values) : QString();
}

void BoardPageModel::pasteFilled()
{
    if (!m_filling)
        return;
    // The text is built before the reset, which destroys the snippet it comes from. Listeners hear
    // that the overlay closed before they get the paste.
    const QString text = filledNow(*m_filling, m_values);
    m_filling.reset();
    Q_EMIT fillingChanged();
    Q_EMIT pasteRequested(text);
}

void BoardPageModel::closeFill()
{
    if (!m_filling)
        return;
    m_filling.reset();
    Q_EMIT fillingChanged();
}

QString BoardPageModel::filledNow(const Snippet &snippet, const QHash<QString, QString> &values) const
{
    return snippet.filled(values, m_clock.now(), m_locale ? m_locale() : localedates::Context::current());
}

} // namespace mirvane
