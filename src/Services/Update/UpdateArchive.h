#pragma once

#include "Support/Expected.h"

#include <QByteArrayView>
#include <QString>

namespace mirvane {

// The update package: a gzip-compressed tar of a relocatable install tree
// (bin/<program>, share/applications/<desktop id>.desktop, …), either at the
// archive's top level or inside one top-level folder
// ("Mirvane-1.2.0-linux-x86_64/bin/mirvane").
//
// Every entry is checked before anything is written: no absolute names, no
// "..", only files, folders and links, no name twice, no entry below a link,
// and every link (symbolic or hard) stays inside the tree. The archive is
// read as a stream from disk, never whole into memory. Only the gzip filter
// is enabled, so no outside decompressor program is ever started.
class UpdateArchive {
public:
    // What an update archive must hold: the program at bin/<executableName>
    // and its desktop entry at share/applications/<desktopID>.desktop.
    struct Expectation {
        QString executableName;
        QString desktopID;
    };

    enum class Problem {
        unreadable,   // not a gzip-compressed tar, or damaged
        unsafeEntry,  // an entry that could write outside the tree or is no file, folder or link
        noApp,        // no bin/<program>
        differentApp, // no desktop entry of this program
        copyFailed,   // the tree could not be written
    };

    // The text a user (or the log) gets for a problem.
    static QString text(Problem problem);

    // The archive's path of the install tree: "" (its top level) or "<folder>/".
    using Checked = Expected<QString, Problem>;
    static Checked check(const QString &path, const Expectation &expectation);
    static Checked check(QByteArrayView bytes, const Expectation &expectation);

    // Extracts the archive into `folder` (an empty folder whose path has no
    // symbolic link in it), checking every entry again as it goes, then
    // checks that every symbolic link resolves inside the tree. The path of
    // the extracted install tree on success; on failure the folder may hold
    // part of the archive and is the caller's to remove.
    static Expected<QString, Problem> extract(const QString &path, const QString &folder,
                                              const Expectation &expectation);
};

} // namespace mirvane
