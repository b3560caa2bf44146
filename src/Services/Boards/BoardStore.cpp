/*
 * Keeps the list of boards in memory and mirrors it to one JSON file. The constructor loads the
 * file once; after that memory leads, and each edit changes m_boards first and then calls
 * changed(), which signals and rewrites the whole list. Edits inside a board reach it through
 * find() and stop without a signal or a write when the board is unknown.
 */
#include "Services/Boards/BoardStore.h"

#include "Support/PrivateFiles.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>

namespace mirvane {

namespace {
// Far beyond any list of snippets a person writes; a larger file is not read.
constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;
} // namespace

BoardStore::BoardStore(const QString &directory, QObject *parent)
    : QObject(parent), m_fileURL(QDir(directory).filePath(QStringLiteral("boards.json")))
{
    // Runs before anyone can connect to the signal, so an owner reads boards() after construction
    // for the loaded list.
    load();
}

void BoardStore::load()
{
    // Only a regular file of a bounded size, never through a link.
    const privatefiles::ReadResult read = privatefiles::readRegularFile(m_fileURL, kMaxFileSize);
    if (read.status == privatefiles::ReadStatus::missing)
        return;
    std::optional<QList<Board>> boards;
    // Any other status leaves the optional empty, so a refused file takes the same path as one
    // that does not decode.
    if (read.status == privatefiles::ReadStatus::ok)
        boards = Board::decodeList(read.bytes);
    if (boards) {
        m_boards = std::move(*boards);
        Q_EMIT boardsChanged();
        return;
    }
    const QString aside = privatefiles::moveAside(m_fileURL, QStringLiteral("boards.unreadable-%1.json"));
    if (aside.isEmpty())
        qWarning().noquote() << "Boards file could not be read or moved aside:" << m_fileURL;
    else
        qWarning().noquote() << "Boards file could not be read; kept as" << aside;
}

void BoardStore::changed()
{
    // Receivers run before the write and already see the new list. A failed save is only logged:
    // memory keeps the change, and the next edit writes the full list again.
    Q_EMIT boardsChanged();
    privatefiles::ensureDirectory(QFileInfo(m_fileURL).path());
    QString error;
    if (!privatefiles::writeAtomically(m_fileURL, Board::encodeList(m_boards), &error))
        qWarning().noquote() << "Boards file could not be saved:" << error;
}

// The pointer leads into m_boards, so use it before the list itself is changed.
Board *BoardStore::find(const QUuid &id)
{
    auto it = std::find_if(m_boards.begin(), m_boards.end(), [&](const Board &b) { return b.id == id; });
    return it == m_boards.end() ? nullptr : &*it;
}

std::optional<Board> BoardStore::board(const QUuid &id) const
{
    for (const Board &b : m_boards) {
        if (b.id == id)
            return b;
    }
    return std::nullopt;
}

Board BoardStore::addBoard(const QString &name, const QString &icon)
{
    Board board{uuid::create(), name, icon, {}, std::nullopt};
    m_boards.append(board);
    changed();
    return board;
}

Board BoardStore::addTemplate(const Board &source)
{
    Board board{uuid::create(), source.name, source.icon, {}, std::nullopt};
    // Only title and body are carried over; make() builds each snippet anew.
    for (const Snippet &snippet : source.snippets)
        board.snippets.append(Snippet::make(snippet.title, snippet.body));
    m_boards.append(board);
    changed();
    return board;
}

void BoardStore::deleteBoard(const QUuid &id)
{
    // An unknown id removes nothing but still signals and saves.
    m_boards.removeIf([&](const Board &b) { return b.id == id; });
    changed();
}

std::optional<Snippet> BoardStore::addSnippet(const QUuid &boardID, const QString &title, const QString &body)
{
    Board *board = find(boardID);
    if (!board)
        return std::nullopt;
    const Snippet snippet = Snippet::make(title, body);
    board->snippets.append(snippet);
    changed();
    return snippet;
}

void BoardStore::updateSnippet(const Snippet &snippet, const QUuid &boardID)
{
    Board *board = find(boardID);
    if (!board)
        return;
    auto it = std::find_if(board->snippets.begin(), board->snippets.end(),
                           [&](const Snippet &s) { return s.id == snippet.id; });
    // An edit to a snippet deleted meanwhile is dropped, not added back.
    if (it == board->snippets.end())
        return;
    *it = snippet;
    changed();
}

void BoardStore::deleteSnippet(const QUuid &snippetID, const QUuid &boardID)
{
    Board *board = find(boardID);
    if (!board)
        return;
    board->snippets.removeIf([&](const Snippet &s) { return s.id == snippetID; });
    changed();
}

} // namespace mirvane
