#pragma once

#include "Services/Team/APIRecords.h"
#include "Services/Update/UpdateInstaller.h"
#include "Support/OneShotTimer.h"
#include "Support/Timestamp.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace mirvane {

class APIClient;
class AppSettings;
class UpdateDownload;

// Where the updater reads, writes and reaches out; the defaults are the real
// ones, tests give their own.
struct UpdaterEnvironment {
    // The running version ("0.0.0" when the build has none).
    QString appVersion;
    // The running program, resolved once at start: after a swap the old
    // file is gone.
    QString executablePath;
    // Where the verified archive is saved for the user.
    QString downloadsFolder;
    // Where the download is written while it is checked.
    QString temporaryFolder;
    QString desktopID = QString::fromLatin1(UpdateInstaller::desktopID);
    // The largest download accepted.
    qint64 maxDownloadBytes = UpdateInstaller::maxArchiveBytes;
    // The longest wait for more data of the download.
    int downloadIdleTimeoutMs = 30'000;
    // The longest a whole download may take (512 MiB at under 300 KB/s).
    int downloadTimeoutMs = 30 * 60'000;

    const Clock *clock = &SystemClock::instance();
    std::function<std::unique_ptr<OneShotTimer>()> makeTimer;
    UpdateInstaller::Runner runPrivileged = UpdateInstaller::runWithPkexec;
    std::function<bool(const QString &folder)> canWrite = UpdateInstaller::isWritable;
    std::function<void(const QString &executablePath)> relaunch = UpdateInstaller::relaunch;
    // Shows the saved archive in the file manager.
    std::function<void(const QString &path)> reveal;
    // Asks the program to quit through its normal path.
    std::function<void()> terminate;
    std::function<void(const QString &line)> log;

    // The real environment of this process.
    static UpdaterEnvironment system();
    // XDG_DOWNLOAD_DIR, else the desktop's Downloads folder, else ~/Downloads.
    static QString defaultDownloadsFolder();
};

// The self-updater: checks the web service's update manifest daily and on
// request, and downloads, verifies and installs an offered update. One
// object, made by the app controller, on the main thread; the Software
// Update window follows `state()`.
//
// An update is installed only when its archive's SHA-256 matches the
// manifest and an Ed25519 signature over the digest and the version
// (signedMessage) checks out under the key in the install tree's
// share/mirvane/bundle.ini (UpdatePublicKey, empty by default: then nothing
// is installed), and its version is newer than the running one. The archive
// is streamed to a private temporary file with a size cap; nothing is
// written outside the temporary folder before every check has passed.
class Updater : public QObject {
    Q_OBJECT

public:
    struct State {
        enum class Kind { available, ready, failed, idle, checking, upToDate, downloading, installing };
        Kind kind = Kind::idle;
        UpdateDTO update;            // available
        QString archivePath;         // ready: the saved archive
        bool packageManaged = false; // ready: the package manager owns this copy
        QString text;                // failed

        static State of(Kind kind) { return State{kind, {}, {}, false, {}}; }
        static State available(const UpdateDTO &update) { return State{Kind::available, update, {}, false, {}}; }
        static State ready(const QString &archive, bool packageManaged = false)
        {
            return State{Kind::ready, {}, archive, packageManaged, {}};
        }
        static State failed(const QString &text) { return State{Kind::failed, {}, {}, false, text}; }
        friend bool operator==(const State &, const State &) = default;
    };

    // `environment`: UpdaterEnvironment::system() in the program.
    Updater(APIClient &api, AppSettings &settings, UpdaterEnvironment environment, QObject *parent = nullptr);
    ~Updater() override;

    const State &state() const { return m_state; }

    // Restarts the automatic schedule from the setting: off stops it; on
    // checks 20 s from now and then every 24 hours of wall-clock time (the
    // computer's sleep counts).
    void startAutomaticChecks();
    // Whether the automatic schedule runs, and when its next check is due.
    bool isScheduled() const;
    std::optional<Timestamp> nextCheck() const { return m_nextCheck; }

    // Asks the service for the latest version. Ignored while an update is
    // downloaded or installed.
    void check(bool userInitiated);
    // Remembers the version as skipped; the state becomes idle.
    void skip(const UpdateDTO &update);
    // Downloads, verifies, saves and installs the update; on success the
    // program relaunches.
    void download(const UpdateDTO &update);

    // Candidate newer than current: dot-separated whole numbers compared in
    // order, missing and unreadable parts counting as 0.
    static bool isNewer(const QString &candidate, const QString &current);
    // The bytes the release signature covers: the raw 32-byte SHA-256 of the
    // archive followed by the version's UTF-8 bytes.
    static QByteArray signedMessage(const QByteArray &digest, const QString &version);
    // The update-signing key configured in the install tree at `root`
    // (32 raw bytes, from standard Base64); nothing when none is usable.
    static std::optional<QByteArray> signingPublicKey(const QString &root);
    // Whether the signature is a valid one of signedMessage(digest, version)
    // under the tree's key; false without a key.
    static bool verifyDigest(const QByteArray &digest, const QString &version,
                             const std::optional<QString> &signatureBase64, const QString &root);
    // Both checks of a downloaded archive's SHA-256 digest: that it is the
    // announced checksum (hex, any case), then verifyDigest. The failure
    // text, or nothing.
    static std::optional<QString> digestFailure(const QByteArray &digest, const QString &sha256,
                                                const QString &version,
                                                const std::optional<QString> &signatureBase64,
                                                const QString &root);
    // "Mirvane-<version>-linux-x86_64.tar.gz", the version kept to letters,
    // digits, dots and hyphens.
    static QString archiveFileName(const QString &version);

    // Called after a check has made an update available (the app controller
    // shows the window).
    std::function<void(const UpdateDTO &)> onUpdateFound;
    // Called just before the relaunch that follows an install.
    std::function<void()> onWillRelaunch;

    // Failure texts.
    static QString invalidLinkText();
    static QString noServerText();
    static QString checksumText();
    static QString signatureText();
    static QString notNewerText();
    static QString downloadFailedText(const QString &reason);

Q_SIGNALS:
    void stateChanged();

private:
    void setState(State state);
    bool isBusy() const;
    void scheduleTimer();
    void timerFired();
    void downloadFinished(const UpdateDTO &update, const QString &file, const QString &error,
                          const QByteArray &digest);
    void verified(const UpdateDTO &update, const QString &file, const QString &savedArchive);
    void installed(const QString &savedArchive, const UpdateInstaller::InstallResult &result);
    void removeWorkFolder();
    void writeLog(const QString &line) const;

    APIClient &m_api;
    AppSettings &m_settings;
    UpdaterEnvironment m_env;
    State m_state;
    std::unique_ptr<OneShotTimer> m_timer;
    std::optional<Timestamp> m_nextCheck;
    QThread *m_downloadThread = nullptr;
    UpdateDownload *m_downloadJob = nullptr; // lives on m_downloadThread
    QString m_workFolder;
};

} // namespace mirvane
