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

} // namespace mirvane::privatefiles
