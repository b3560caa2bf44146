#pragma once

#include "Services/Update/UpdateArchive.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mirvane {

// Puts a verified update archive in place of the install tree the program
// runs from: the archive is extracted into a staging folder beside the tree
// (same file system), swapped in by one rename, and the old tree removed.
// When the user cannot write there, the same work runs as administrator
// through pkexec, started with an argument list: the program itself with
// the privileged option, which checks the archive again before it writes.
// A copy the system's package manager installed (under /usr) is never
// replaced. Everything here blocks; it runs off the main thread.
class UpdateInstaller {
public:
    struct InstallResult {
        enum class Kind { success, failure };
        Kind kind = Kind::failure;
        QString text;                // the failed step, for the log
        bool packageManaged = false; // the copy belongs to the package manager

        static InstallResult success() { return {Kind::success, {}, false}; }
        static InstallResult failure(QString text, bool packageManaged = false)
        {
            return {Kind::failure, std::move(text), packageManaged};
        }
        friend bool operator==(const InstallResult &, const InstallResult &) = default;
    };

    // The program's own desktop entry id, the one an update archive must carry.
    static constexpr const char *desktopID = "mirvane";
    // The largest update archive downloaded or installed.
    static constexpr qint64 maxArchiveBytes = qint64(512) * 1024 * 1024;
    // The option that makes the program do the privileged install and quit.
    static constexpr const char *privilegedOption = "--install-update";

    // Runs one program (pkexec) with an argument list and waits for it: its
    // exit status, or -1 when it cannot be started.
    using Runner = std::function<int(const QString &program, const QStringList &arguments)>;

    struct Request {
        QString archive;        // the verified archive, in a folder only this user can read
        QString version;        // the manifest's, signed with the archive's digest
        QString sha256;         // the archive's digest, 64 hex digits
        QString signature;      // Base64, over the digest and the version
        QString executablePath; // the running program, inside the tree to replace
        QString desktopID = QString::fromLatin1(UpdateInstaller::desktopID);
        Runner runPrivileged = runWithPkexec;
        // Whether this user may create and rename entries in a folder.
        std::function<bool(const QString &folder)> canWrite = isWritable;
    };

    static InstallResult install(const Request &request);

    // The running program's file, from /proc/self/exe.
    static QString runningExecutable();
    // The install tree a program runs from: the folder above its "bin"
    // folder, with links resolved; nothing when the program is not in one.
    static std::optional<QString> installRoot(const QString &executablePath);
    // Whether a tree belongs to the system's package manager (below /usr).
    static bool isPackageManaged(const QString &root);
    static bool isWritable(const QString &folder);

    // The privileged step's argument list for pkexec: the program, the
    // option, then the archive, version, digest and signature.
    static QStringList privilegedArguments(const Request &request);
    static int runWithPkexec(const QString &program, const QStringList &arguments);
    // The privileged step itself, in the process pkexec started, with the
    // arguments after the option. Copies the archive into a staging folder
    // of its own, checks its digest, signature and version against this
    // install, and swaps it in. The process's exit status.
    static int runPrivilegedInstall(const QStringList &arguments);

    // How the new copy is started once this one has quit: a shell that
    // waits 1.5 s and then runs the program, whose path is passed as the
    // shell's $0 and never inside the command text.
    struct Command {
        QString program;
        QStringList arguments;
    };
    static Command relaunchCommand(const QString &executablePath);
    // Starts the relaunch command detached and returns at once.
    static void relaunch(const QString &executablePath);

};

} // namespace mirvane
