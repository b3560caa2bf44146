#pragma once

#include <QByteArray>
#include <QString>

// Files of the support folder hold the user's clipboard history: folders are
// owner-only (0700) and files owner read/write only (0600).
namespace mirvane::privatefiles {

// Creates the folder (and its parents) when missing and sets it to 0700.
// True when it exists afterwards as a folder.
bool ensureDirectory(const QString &path);

// Writes the bytes atomically (temporary file + rename) with mode 0600.
// On failure the earlier file, if any, is left as it was. The error text,
// when wanted, is written to *error.
bool writeAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Sets an existing file to 0600.
bool restrictFile(const QString &path);

// Moves an unreadable file out of the way under the first free name made
// from `nameTemplate` ("%1" stands for 1, 2, 3 …) in the same folder, never
// over an earlier file. The new path, or empty when it could not be moved.
QString moveAside(const QString &path, const QString &nameTemplate);

} // namespace mirvane::privatefiles
