#include "Support/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvane::privatefiles {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// "cannot be read (Permission denied)": a phrase that follows the path.
QString failure(const char *what, int error)
{
    return QStringLiteral("cannot be %1 (%2)").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

void say(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
}

// What stands at a path that should have been a folder or a regular file.
QString describeOther(const QString &path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return failure("examined", errno);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("is a symbolic link");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("is a folder");
    return QStringLiteral("is not a regular file");
}

// The checks of a private folder on an open descriptor of it.
// With no `loose` a folder open to others passes unchanged.
bool checkFolder(int fd, QString *problem, std::optional<LooseFolder> loose)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        say(problem, failure("examined", errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        say(problem, QStringLiteral("is not a folder"));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        say(problem, QStringLiteral("belongs to another user (uid %1)").arg(st.st_uid));
        return false;
    }
    if (loose && (st.st_mode & 077) != 0) {
        if (*loose == LooseFolder::refuse) {
            say(problem, QStringLiteral("is open to other users (mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
            return false;
        }
        if (::fchmod(fd, 0700) != 0) {
            say(problem, failure("made private", errno));
            return false;
        }
    }
    return true;
}

bool openAndCheckFolder(const QString &path, QString *problem, std::optional<LooseFolder> loose)
{
    const Descriptor fd(::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            say(problem, isSymLink(path) ? QStringLiteral("is a symbolic link") : QStringLiteral("is not a folder"));
        else
            say(problem, failure("opened", error));
        return false;
    }
    return checkFolder(fd.get(), problem, loose);
}

} // namespace

bool ensureDirectory(const QString &path, QString *problem, LooseFolder loose)
{
    const QString parent = QFileInfo(path).absolutePath();
    // The parents (the data home, the temp folder) are not ours to judge.
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent)) {
        say(problem, QStringLiteral("its parent folder cannot be created"));
        return false;
    }
    if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST) {
        say(problem, failure("created", errno));
        return false;
    }
    return openAndCheckFolder(path, problem, loose);
}

bool isOwnDirectory(const QString &path, QString *problem)
{
    return openAndCheckFolder(path, problem, std::nullopt);
}

namespace {

QString writeFailure(const QString &name, const char *what, int error)
{
    // What a user can act on: a full disk is said as such, whatever the
    // file system calls it.
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("the disk is full");
    return QStringLiteral("%1 %2").arg(name, failure(what, error));
}

} // namespace

bool writeAtomically(const QString &path, const QByteArray &data, QString *error)
{
    // Only a regular file (or nothing) may stand where ours goes; the rename
    // below replaces a link itself, never its target.
    const QFileInfo info(path);
    const QString name = info.fileName();
    struct stat st {};
    if (::lstat(native(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        say(error, QStringLiteral("%1 %2").arg(name, describeOther(path)));
        return false;
    }
    // Written beside the file (so the rename stays on one file system),
    // 0600 from the start; every write, the flush to disk and the close are
    // checked, and the file is replaced only once the new one is whole.
    QByteArray temporary = native(info.absolutePath() + QStringLiteral("/.") + name + QStringLiteral(".saving-XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        say(error, writeFailure(name, "written", errno));
        return false;
    }
    bool open = true;
    const auto fail = [&](const char *what, int code) {
        say(error, writeFailure(name, what, code));
        if (open)
            ::close(fd);
        ::unlink(temporary.constData());
        return false;
    };
    if (::fchmod(fd, 0600) != 0)
        return fail("made private", errno);
    const char *next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail("written", errno);
        if (written == 0)
            return fail("written", ENOSPC);
        next += written;
        left -= written;
    }
    if (::fsync(fd) != 0)
        return fail("written", errno);
    open = false;
    if (::close(fd) != 0)
        return fail("written", errno);
    if (::rename(temporary.constData(), native(path).constData()) != 0)
        return fail("replaced", errno);
    // The rename itself reaches the disk with the folder.
    const Descriptor folder(::open(native(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return true;
}

bool restrictFile(const QString &path)
{
    const Descriptor fd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::fchmod(fd.get(), 0600) == 0;
}

namespace {

// The result for a file over the cap; nothing of it is kept.
ReadResult &markTooLarge(ReadResult &result, qint64 maxBytes)
{
    result.status = ReadStatus::tooLarge;
    result.problem = QStringLiteral("is larger than %1 bytes").arg(maxBytes);
    result.bytes.clear();
    return result;
}

// Opens a regular file for reading (never through a link, never waiting on a
// FIFO); on failure the descriptor is negative and `result` says why. A file
// over the cap fails as too large.
Descriptor openRegularFile(const QString &path, qint64 maxBytes, ReadResult &result, qint64 &size)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    Descriptor fd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT) {
            result.status = ReadStatus::missing;
            result.problem = QStringLiteral("does not exist");
        } else if (error == ELOOP) {
            result.status = ReadStatus::link;
            result.problem = QStringLiteral("is a symbolic link");
        } else {
            result.problem = failure("opened", error);
        }
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.problem = failure("examined", errno);
        return Descriptor(-1);
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = ReadStatus::notRegular;
        result.problem = S_ISDIR(st.st_mode) ? QStringLiteral("is a folder") : QStringLiteral("is not a regular file");
        return Descriptor(-1);
    }
    size = qint64(st.st_size);
    if (size > maxBytes) {
        markTooLarge(result, maxBytes);
        return Descriptor(-1);
    }
    return fd;
}

// read(2), again when interrupted.
ssize_t readSome(int fd, char *into, size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

} // namespace

ReadResult readRegularFile(const QString &path, qint64 maxBytes)
{
    ReadResult result;
    qint64 size = 0;
    const Descriptor fd = openRegularFile(path, maxBytes, result, size);
    if (fd.get() < 0)
        return result;
    // The size may change while we read; never take more than the cap.
    result.bytes.resize(qsizetype(size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == result.bytes.size()) {
            if (filled > maxBytes)
                return markTooLarge(result, maxBytes);
            result.bytes.resize(std::min<qint64>(qint64(filled) * 2 + 4096, maxBytes + 1));
        }
        const ssize_t got = readSome(fd.get(), result.bytes.data() + filled, size_t(result.bytes.size() - filled));
        if (got < 0) {
            result.problem = failure("read", errno);
            result.bytes.clear();
            return result;
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxBytes)
        return markTooLarge(result, maxBytes);
    result.bytes.truncate(filled);
    result.status = ReadStatus::ok;
    return result;
}

ReadResult readRegularFileInPieces(const QString &path, qint64 maxBytes,
                                   const std::function<void(QByteArrayView)> &consume, qint64 *bytesRead)
{
    ReadResult result;
    qint64 size = 0;
    const Descriptor fd = openRegularFile(path, maxBytes, result, size);
    if (fd.get() < 0)
        return result;
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t got = readSome(fd.get(), piece.data(), size_t(piece.size()));
        if (got < 0) {
            result.problem = failure("read", errno);
            return result;
        }
        if (got == 0)
            break;
        total += got;
        if (total > maxBytes)
            return markTooLarge(result, maxBytes);
        consume(QByteArrayView(piece.constData(), got));
    }
    if (bytesRead)
        *bytesRead = total;
    result.status = ReadStatus::ok;
    return result;
}

bool isSymLink(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString moveAside(const QString &path, const QString &nameTemplate)
{
    const QDir folder = QFileInfo(path).dir();
    const QByteArray source = native(path);
    for (int n = 1; n <= 10000; ++n) {
        const QString target = folder.filePath(nameTemplate.arg(n));
        const QByteArray nativeTarget = native(target);
        // The move never replaces anything, so an earlier set-aside file is
        // never lost, even when another process takes a name meanwhile.
        int moved = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, nativeTarget.constData(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // A file system without the no-replace flag: check, then move.
            struct stat st {};
            if (::lstat(nativeTarget.constData(), &st) == 0)
                continue;
            moved = ::rename(source.constData(), nativeTarget.constData());
        }
        if (moved == 0) {
            restrictFile(target);
            return target;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            return {};
    }
    return {};
}

} // namespace mirvane::privatefiles
