#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace mirvane::testsupport {

// The permission bits of a file; 0 when it does not exist.
inline unsigned modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777u) : 0u;
}

} // namespace mirvane::testsupport
