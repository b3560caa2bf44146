/*
 * Settles which folder the program's data lives in and carries an earlier folder's files over.
 * When the current folder is missing, resolve() has copyTree() fill a staging folder from the
 * first legacy folder it finds, then renames it. The same path comes back whether or not this
 * worked.
 */
#include "App/SupportDirectory.h"

#include "Support/PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <cstdio>

namespace mirvane {

namespace {

// Stops at the first failure and leaves what it has copied so far; resolve() removes that.
bool copyTree(const QString &from, const QString &to)
{
    if (!privatefiles::ensureDirectory(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + u'/' + source.relativeFilePath(path);
        // Asked first, because isDir() and isFile() answer for a link's target.
        if (info.isSymLink())
            continue; // never follow links out of the old folder
        if (!info.isDir() && !info.isFile())
            continue; // FIFOs, sockets and devices are no files of ours
        if (info.isDir()) {
            if (!privatefiles::ensureDirectory(target))
                return false;
        } else if (!QFile::copy(path, target) || !privatefiles::restrictFile(target)) {
            return false;
        }
    }
    return true;
}

} // namespace

const QStringList &SupportDirectory::legacyNames()
{
    static const QStringList names{QStringLiteral("mirvane"), QStringLiteral("Mirvane Beta")};
    return names;
}

QString SupportDirectory::dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString SupportDirectory::resolve(const QString &dataHome)
{
    const QString result = dataHome + QStringLiteral("/Mirvane");
    // Anything already at this path wins, even an empty folder, and no copy is made.
    if (QFileInfo::exists(result))
        return result;
    for (const QString &name : legacyNames()) {
        const QString legacy = dataHome + u'/' + name;
        if (!QFileInfo(legacy).isDir())
            continue;
        const QString staging = dataHome + QStringLiteral("/.Mirvane-copy-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (copyTree(legacy, staging) && QDir().rename(staging, result))
            return result;
        // Reached when the copy or the rename failed. The legacy folder was only read, so a later
        // call can try again while the result path is missing.
        QDir(staging).removeRecursively();
        break; // only the first legacy folder found is tried
    }
    return result;
}

} // namespace mirvane
