#pragma once

#include "Models/ClipItem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace mirvane {

// The history's file layer over the support folder: "history.json" and the
// "Images" folder beside it, which holds the clips' PNGs, page snapshots and
// rich formats. A plain value; copies may be used from any thread.
//
// Everything it writes is private: folders 0700, files 0600, written
// atomically.
class HistoryPersistence {
public:
    enum class LoadState {
        missing,  // no history file: empty history
        loaded,   // the clips of the file
        setAside, // unreadable or undecodable: moved to another name, empty history
        stuck,    // unreadable and could not be moved: empty history, never write the file
    };

    struct LoadResult {
        QList<ClipItem> items;
        LoadState state = LoadState::missing;
        // Where an unreadable file was moved, when it was.
        QString setAsidePath;
        // For setAside and stuck: what was wrong, in a sentence for the log
        // and the user.
        QString problem;
        // A journal lay beside the file (its saves are in `items` when it
        // belonged to the file): the next save writes the file whole.
        bool journalFound = false;
    };

    explicit HistoryPersistence(QString rootDirectory);

    const QString &rootDirectory() const { return m_root; }
    QString historyFilePath() const;
    QString filesDirectory() const;

    // The location of a file of the Images folder. Both are the same place.
    QString filePath(const QString &name) const;
    QUrl fileURL(const QString &name) const;
    QUrl imageURL(const QString &name) const { return fileURL(name); }

    // Writes the history file atomically, creating the support folder first.
    // On failure the earlier file stays as it was and, when wanted, *error
    // says why.
    bool write(const QByteArray &encoded, QString *error = nullptr) const;

    // Writes a file of the Images folder atomically, creating the folder. A
    // link or other file where the folder belongs is set aside first.
    bool writeFile(const QByteArray &bytes, const QString &name, QString *error = nullptr) const;
    bool writeImage(const QByteArray &bytes, const QString &name, QString *error = nullptr) const
    {
        return writeFile(bytes, name, error);
    }

    // The whole content of a file of the Images folder, or nothing. Only a
    // regular file of a bounded size in a private folder is read; a link in
    // its place is set aside.
    std::optional<QByteArray> readFile(const QString &name) const;

    // Deletes a file of the Images folder; failures (a missing file too) are ignored.
    void removeImage(const QString &name) const;

    // Reads the history file. A file that cannot be read (a link, a FIFO or
    // other non-regular file, one over 512 MiB), or holds anything but an
    // array of valid clip records, is moved within the support folder
    // to a fresh "history.unreadable-N.json" name before anything can replace
    // it. File names in the records that are not the clip's own files are
    // dropped (see isOwnFileName).
    LoadResult load() const;

    // The compact UTF-8 JSON array of the clips, every "/" in a string written
    // as "\/"; nothing when encoding fails.
    // `writable`, when given, picks the clips written.
    static std::optional<QByteArray> encode(const QList<ClipItem> &items,
                                            const std::function<bool(const ClipItem &)> &writable = {});

    // The journal beside the history file ("history.journal") holds the
    // saves made since the file was last written whole, so a save of a few
    // clips costs the same at any history size. Its first line names the
    // history file it extends by that file's SHA-256 ({"base":"…"}); each
    // further line is a clip's record as in the file, which replaces the
    // clip of that identifier or is added after the others, or
    // {"removed":"<identifier>"}. load() applies the lines in order and
    // ignores a journal of another file (one already folded into it) and an
    // unfinished last line.
    QString journalFilePath() const;
    // Appends the lines to the journal (a new one when `fresh`) and syncs
    // it. Never through a link or into anything but a regular file.
    bool appendJournal(const QByteArray &lines, bool fresh, QString *error = nullptr) const;
    void removeJournal() const;
    // The journal's first line for a history file of these bytes.
    static QByteArray journalHeader(const QByteArray &historyBytes);
    // The journal's first line for the history file on disk, read a piece at
    // a time rather than held whole; nothing when it cannot be read.
    // `historyBytes` gets the file's size.
    std::optional<QByteArray> journalHeaderOfFile(qint64 &historyBytes) const;
    // Removes the clips at these ascending positions; the others keep their order.
    static void removeAt(QList<ClipItem> &items, const QList<qsizetype> &ascending);

    // One journal line each.
    static void appendJournalRecord(QByteArray &out, const ClipItem &item);
    static void appendJournalRemoval(QByteArray &out, const QUuid &id);

    // True when the name is one of the clip's own files: its identifier in
    // upper case followed by ".png", "-page.jpg" or ".rich". Only such names
    // are ever opened or deleted.
    static bool isOwnFileName(const QUuid &id, const QString &name);

    // Names for the files of a clip.
    static QString imageFileName(const QUuid &id);
    static QString pageSnapshotFileName(const QUuid &id);
    static QString richFileName(const QUuid &id);

private:
    bool rootReady(QString *error) const;
    // Applies the journal to the clips loaded from a file of these bytes.
    void applyJournal(const QByteArray &historyBytes, QList<ClipItem> &items) const;
    bool filesFolderReady(QString *error) const;

    QString m_root;
};

} // namespace mirvane
