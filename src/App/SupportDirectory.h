#pragma once

#include <QString>
#include <QStringList>

namespace mirvane {

// Finds the support folder: <data home>/Mirvane. When it does not exist yet
// and a folder of an earlier release does, that folder is copied into place
// first — into a temporary sibling that is renamed when the copy is whole, so
// a failed copy leaves nothing half-made behind. The folder itself is not
// created here; the first save does that.
class SupportDirectory {
public:
    // The folders of earlier releases, in the order they are tried.
    static const QStringList &legacyNames();

    // The user's data home ($XDG_DATA_HOME, else ~/.local/share).
    static QString dataHome();

    static QString resolve(const QString &dataHome);
};

} // namespace mirvane
