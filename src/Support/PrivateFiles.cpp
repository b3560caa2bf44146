#include "Support/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace mirvane::privatefiles {

namespace {
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerDir
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
} // namespace

bool ensureDirectory(const QString &path)
{
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return false;
    QFile::setPermissions(path, kOwnerDir);
    return QFileInfo(path).isDir();
}

bool writeAtomically(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // The temporary file is created with the process umask; narrow it before
    // any byte lands in it.
    file.setPermissions(kOwnerFile);
    if (file.write(data) != data.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool restrictFile(const QString &path)
{
    return QFile::setPermissions(path, kOwnerFile);
}

QString moveAside(const QString &path, const QString &nameTemplate)
{
    const QDir folder = QFileInfo(path).dir();
    // The rename never replaces an existing file (Qt renames without
    // overwriting), so an earlier set-aside file is never lost, even when
    // another process takes a name between the check and the move.
    for (int n = 1; n <= 10000; ++n) {
        const QString target = folder.filePath(nameTemplate.arg(n));
        if (QFileInfo::exists(target))
            continue;
        if (QFile::rename(path, target)) {
            restrictFile(target);
            return target;
        }
        if (!QFileInfo::exists(target))
            return {};
    }
    return {};
}

} // namespace mirvane::privatefiles
