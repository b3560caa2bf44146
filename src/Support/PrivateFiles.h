#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

// Files of the support folder hold the user's clipboard history: folders are
// owner-only (0700) and files owner read/write only (0600). Nothing here ever
// follows a symbolic link: a link where a file or folder of ours should be is
// treated as something that cannot be used.
namespace mirvane::privatefiles {

// What to do with a folder of ours that others may enter.
enum class LooseFolder {
    tighten, // set it to 0700 (it is ours, so only we could have opened it)
    refuse,  // treat it as unusable
};

// Creates the folder when missing (missing parents too; the last component
// with mode 0700) and checks it: a real folder (not a link), owned by this
// user, mode 0700. True when it can be used; otherwise, when wanted, *problem
// says why in a few words ("is a symbolic link", "belongs to another user").
bool ensureDirectory(const QString &path, QString *problem = nullptr,
                     LooseFolder loose = LooseFolder::tighten);

// True when an existing folder is a real folder (not a link) owned by this
// user: one it is safe to read from and delete in. Creates and changes nothing.
bool isOwnDirectory(const QString &path, QString *problem = nullptr);

// Writes the bytes atomically with mode 0600: a temporary file beside the
// target, every write, the flush to disk and the close checked, then a rename.
// Refuses to replace anything but a regular file (a link is never written
// through). On failure the earlier file, if any, is left as it was and no
// temporary file stays behind. The error text, when wanted, is written to
// *error ("the disk is full" when it is).
bool writeAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Sets an existing regular file to 0600; a link or anything else is left alone.
bool restrictFile(const QString &path);

// The outcome of readRegularFile.
enum class ReadStatus {
    ok,
    missing,    // nothing by that name
    link,       // a symbolic link
    notRegular, // a folder, FIFO, socket or device
    tooLarge,   // larger than the cap
    failed,     // an I/O error
};

struct ReadResult {
    ReadStatus status = ReadStatus::failed;
    QByteArray bytes;  // the content when status is ok
    QString problem;   // a few words for a log line when status is not ok
};

// Reads a regular file (never through a link, never blocking on a FIFO or
// device) of at most maxBytes.
ReadResult readRegularFile(const QString &path, qint64 maxBytes);
// The same file handed to `consume` a piece at a time, for a reader that
// needs no more than a piece in memory; the result's bytes stay empty and
// `bytesRead` (when given) gets the size read.
ReadResult readRegularFileInPieces(const QString &path, qint64 maxBytes,
                                   const std::function<void(QByteArrayView)> &consume, qint64 *bytesRead = nullptr);

// True when there is a symbolic link at the path itself.
bool isSymLink(const QString &path);

// Moves whatever is at `path` (file, link, folder, FIFO …) out of the way
// under the first free name made from `nameTemplate` ("%1" stands for 1, 2,
// 3 …) in the same folder, without following a link and never over an
// earlier file. A moved regular file is set to 0600. The new path, or empty
// when it could not be moved.
QString moveAside(const QString &path, const QString &nameTemplate);

} // namespace mirvane::privatefiles
