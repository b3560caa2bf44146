/*
 * Replaces the running program's install tree with the one in an update archive, by one of two
 * routes. With write access, install calls replaceTree directly. Otherwise it starts the same
 * program through the privileged runner, and runPrivilegedInstall repeats the checks on its own
 * copy before calling replaceTree. Both routes build the new tree in a StagingFolder first, so a
 * bad archive fails before the installed tree is touched, and the folder's destructor clears up
 * afterwards. The direct route checks neither digest nor signature, so its caller must have done
 * that already.
 */
#include "Services/Update/UpdateInstaller.h"

#include "Services/Team/DeviceIdentity.h"
#include "Services/Update/Updater.h"
#include "Support/Crypto.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvane {

namespace {

using InstallResult = UpdateInstaller::InstallResult;

const QString kCopyFailed = UpdateArchive::text(UpdateArchive::Problem::copyFailed);
const QString kNotPermitted = QStringLiteral("Installation was cancelled or not permitted.");
// The archive a privileged install copies in before checking it.
constexpr qint64 kMaxArchiveBytes = UpdateInstaller::maxArchiveBytes;

// A folder beside the install tree (so the swap is a rename on one file
// system), removed with everything in it when this goes: after a swap that
// is the old tree.
class StagingFolder {
public:
    // For a root of /opt/mirvane the folder is /opt/MirvaneUpdate- plus a new UUID. It needs write
    // access to the parent, /opt, not only to the tree.
    explicit StagingFolder(const QString &root)
        : m_path(QFileInfo(root).absolutePath() + QStringLiteral("/MirvaneUpdate-") + uuid::toText(uuid::create()))
    {
        // mkdir fails when anything already has this name, even a link, so m_made is true only for
        // a folder this object created. The destructor relies on that and leaves a foreign entry
        // alone.
        m_made = ::mkdir(QFile::encodeName(m_path).constData(), 0700) == 0;
    }
    ~StagingFolder()
    {
        if (m_made)
            QDir(m_path).removeRecursively(); // never follows a link
    }
    // A copy would share the path, and the first destructor to run would delete the folder under
    // the other.
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    bool isMade() const { return m_made; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    bool m_made = false;
};

// Extracts the archive into the staging folder and swaps the new tree in
// for the one at `root`. The failure text, or nothing.
std::optional<QString> replaceTree(StagingFolder &staging, const QString &archive, const QString &root,
                                   const UpdateArchive::Expectation &expectation)
{
    if (!staging.isMade())
        return kCopyFailed;
    const QString folder = staging.path() + QStringLiteral("/new");
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        return kCopyFailed;
    // Everything up to here happens inside the staging folder, so a refused archive leaves the
    // installed tree as it was.
    const auto tree = UpdateArchive::extract(archive, folder, expectation);
    if (!tree)
        return UpdateArchive::text(tree.error());

    // The new tree takes the old one's permissions.
    struct stat old {};
    const QByteArray rootPath = QFile::encodeName(root);
    const QByteArray treePath = QFile::encodeName(*tree);
    // lstat does not follow links, so a root that is itself a link is refused. The mask drops the
    // file type bits: a mode of 040755 becomes 0755.
    if (::lstat(rootPath.constData(), &old) != 0 || !S_ISDIR(old.st_mode)
        || ::chmod(treePath.constData(), old.st_mode & 07777) != 0)
        return kCopyFailed;

    // One atomic exchange where the file system offers it; else two renames,
    // undone when the second fails.
    if (::renameat2(AT_FDCWD, treePath.constData(), AT_FDCWD, rootPath.constData(), RENAME_EXCHANGE) == 0)
        return std::nullopt;
    // EINVAL means the file system cannot exchange, ENOSYS that the kernel lacks the call. Other
    // errors would stop plain renames as well, so they end here. errno has to be read before
    // another call changes it.
    if (errno != EINVAL && errno != ENOSYS)
        return kCopyFailed;
    // Between the two renames nothing exists at the root path. The old tree waits in the staging
    // folder, from where it is either moved back or deleted with the folder.
    const QByteArray previous = QFile::encodeName(staging.path() + QStringLiteral("/previous"));
    if (::rename(rootPath.constData(), previous.constData()) != 0)
        return kCopyFailed;
    if (::rename(treePath.constData(), rootPath.constData()) != 0) {
        ::rename(previous.constData(), rootPath.constData());
        return kCopyFailed;
    }
    return std::nullopt;
}

// Copies a file (never through a link) into `target`, created new, hashing
// it on the way. The digest, or nothing.
std::optional<QByteArray> copyHashed(const QString &source, const QString &target)
{
    // O_NOFOLLOW refuses a link as the last path part, and O_NONBLOCK keeps the open from hanging
    // on a named pipe, which the regular file check below then rejects.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return std::nullopt;
    QFile input;
    struct stat info {};
    // The checks use the open descriptor, so they describe the very file that is read. Once
    // input.open succeeds the QFile closes the descriptor; if anything here fails, it has to be
    // closed by hand.
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxArchiveBytes
        || !input.open(in, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(in);
        return std::nullopt;
    }
    QFile output(target);
    if (!output.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return std::nullopt;
    crypto::Sha256 hash;
    qint64 total = 0;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(1024 * 1024);
        // An empty read before the end is an error; without this return the loop could spin.
        if (chunk.isEmpty())
            return std::nullopt;
        // Counted again while reading, because the file can grow after fstat reported its size.
        total += chunk.size();
        if (total > kMaxArchiveBytes || output.write(chunk) != chunk.size())
            return std::nullopt;
        hash.addData(chunk);
    }
    // QFile buffers writes, so a full disk may only show here. The copy is also reopened by path
    // for extraction, which needs all bytes written out.
    if (!output.flush())
        return std::nullopt;
    return hash.result();
}

// The install tree of the running program when this program may replace
// it; else why not.
Expected<QString, InstallResult> updatableRoot(const QString &executablePath)
{
    const std::optional<QString> root = UpdateInstaller::installRoot(executablePath);
    if (!root)
        return InstallResult::failure(QStringLiteral("Mirvane is not running from an install folder."));
    if (UpdateInstaller::isPackageManaged(*root))
        return InstallResult::failure(
            QStringLiteral("Mirvane was installed by the system's package manager; update it there."), true);
    return *root;
}

} // namespace

QString UpdateInstaller::runningExecutable()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

std::optional<QString> UpdateInstaller::installRoot(const QString &executablePath)
{
    const QFileInfo program(executablePath);
    const QString bin = program.canonicalPath();
    // /opt/mirvane/bin/mirvane gives the folder /opt/mirvane/bin and so the root /opt/mirvane. A
    // program file that does not exist has an empty canonical path and yields nothing.
    if (bin.isEmpty() || QFileInfo(bin).fileName() != u"bin")
        return std::nullopt;
    const QString root = QFileInfo(bin).absolutePath();
    if (root == u"/")
        return std::nullopt;
    return root;
}

bool UpdateInstaller::isPackageManaged(const QString &root)
{
    // The slash in the prefix matters: /usr/local counts as managed, but /usrlocal does not.
    return root == u"/usr" || root.startsWith(QStringLiteral("/usr/"));
}

bool UpdateInstaller::isWritable(const QString &folder)
{
    // Creating or renaming an entry in a folder needs both write and search permission.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

InstallResult UpdateInstaller::install(const Request &request)
{
    const Expected<QString, InstallResult> root = updatableRoot(request.executablePath);
    if (!root)
        return root.error();

    // The parent must be writable for the staging folder and the swap. The tree itself must be
    // too, since moving a folder to another parent updates its ".." entry.
    if (request.canWrite(*root) && request.canWrite(QFileInfo(*root).absolutePath())) {
        StagingFolder staging(*root);
        const UpdateArchive::Expectation expectation{QFileInfo(request.executablePath).fileName(),
                                                     request.desktopID};
        if (const auto failure = replaceTree(staging, request.archive, *root, expectation))
            return InstallResult::failure(*failure);
        return InstallResult::success();
    }

    // The same work as administrator, by the program itself, which checks
    // the archive again before it writes anything.
    const QString program = *root + QStringLiteral("/bin/") + QFileInfo(request.executablePath).fileName();
    // A nonzero status may mean a refused prompt, a missing pkexec or a failed check in the
    // privileged process; all of them end in the same text.
    if (!request.runPrivileged || request.runPrivileged(program, privilegedArguments(request)) != 0)
        return InstallResult::failure(kNotPermitted);
    return InstallResult::success();
}

QStringList UpdateInstaller::privilegedArguments(const Request &request)
{
    // The order is a contract with runPrivilegedInstall, which reads the four values after the
    // option by position.
    return {QString::fromLatin1(privilegedOption), request.archive, request.version, request.sha256,
            request.signature};
}

int UpdateInstaller::runWithPkexec(const QString &program, const QStringList &arguments)
{
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty())
        return -1;
    QProcess process;
    process.setProgram(pkexec);
    process.setArguments(QStringList{program} + arguments);
    // With the output discarded, the reason printed by the privileged process is not seen here;
    // only its exit status comes back.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return -1;
    // No time limit, since the user may take long to answer the password prompt.
    process.waitForFinished(-1);
    // After a crash the exit code means nothing, so -1 is returned instead.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int UpdateInstaller::runPrivilegedInstall(const QStringList &arguments)
{
    const auto fail = [](const QString &text) {
        std::fprintf(stderr, "Mirvane update: %s\n", text.toLocal8Bit().constData());
        return 1;
    };
    if (arguments.size() != 4)
        return fail(QStringLiteral("expected the archive, version, digest and signature."));
    const QString &archive = arguments[0];
    const QString &version = arguments[1];
    const QString &sha256 = arguments[2];
    const QString &signature = arguments[3];

    // Only the tree this program runs from is ever replaced.
    const QString executable = runningExecutable();
    // The root comes from the running executable, not from an argument, so the caller cannot
    // choose which tree is replaced.
    const Expected<QString, InstallResult> root = updatableRoot(executable);
    if (!root)
        return fail(root.error().text);

    // The user could change the archive while it is read: check and
    // extract a copy of our own.
    StagingFolder staging(*root);
    if (!staging.isMade())
        return fail(kCopyFailed);
    const QString copy = staging.path() + QStringLiteral("/update.tar.gz");
    const std::optional<QByteArray> digest = copyHashed(archive, copy);
    if (!digest)
        return fail(QStringLiteral("Could not read the update archive."));
    // The digest was computed from the bytes written to the copy, and the public key is read from
    // the installed tree, so neither depends on the caller's word.
    if (const auto failure = Updater::digestFailure(*digest, sha256, version, signature, *root))
        return fail(*failure);
    // The version argument can be relied on here because the signature just checked covers it.
    // This keeps an older signed release from being installed.
    if (!Updater::isNewer(version, DeviceIdentity::appVersion()))
        return fail(Updater::notNewerText());
    const UpdateArchive::Expectation expectation{QFileInfo(executable).fileName(), QString::fromLatin1(desktopID)};
    if (const auto failure = replaceTree(staging, copy, *root, expectation))
        return fail(*failure);
    return 0;
}

UpdateInstaller::Command UpdateInstaller::relaunchCommand(const QString &executablePath)
{
    // exec replaces the shell, so no extra process stays behind, and the quotes around $0 keep a
    // path with spaces in one piece.
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 1.5; exec \"$0\""), executablePath}};
}

void UpdateInstaller::relaunch(const QString &executablePath)
{
    const Command command = relaunchCommand(executablePath);
    QProcess::startDetached(command.program, command.arguments);
}

} // namespace mirvane
