#pragma once

#include "Models/Snippet.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace mirvane {

// The user's own boards of snippets, kept in "boards.json" in the support
// folder. Team boards never live here. Every change is announced with
// boardsChanged() and then written at once (the file is small).
class BoardStore : public QObject {
    Q_OBJECT
public:
    // Loads the file in `directory`; creates neither the folder nor the file.
    // An unreadable file is moved aside ("boards.unreadable-N.json") so the
    // first save cannot replace it; the store then starts empty.
    explicit BoardStore(const QString &directory, QObject *parent = nullptr);

    const QList<Board> &boards() const { return m_boards; }
    const QString &fileURL() const { return m_fileURL; }

    std::optional<Board> board(const QUuid &id) const;

    Board addBoard(const QString &name, const QString &icon);
    // A copy of a starter board with new ids for it and its snippets.
    Board addTemplate(const Board &board);
    void deleteBoard(const QUuid &id);

    // Nothing when no board has that id.
    std::optional<Snippet> addSnippet(const QUuid &boardID, const QString &title, const QString &body);
    // Replaces the snippet with the same id, in place.
    void updateSnippet(const Snippet &snippet, const QUuid &boardID);
    void deleteSnippet(const QUuid &snippetID, const QUuid &boardID);

Q_SIGNALS:
    void boardsChanged();

private:
    Board *find(const QUuid &id);
    void load();
    void changed();

    QString m_fileURL;
    QList<Board> m_boards;
};

} // namespace mirvane
