/*
 * Takes an update from the check to the relaunch as a chain of asynchronous steps whose progress
 * shows in m_state. After check finds a release, download fetches it on a thread of its own, a
 * worker verifies it and saves a copy for the user, and a second worker installs it. Results
 * return to the Updater's thread before they change its state. The state stays busy from the start
 * of the download to the end of the install, which blocks a second run. The steps share one file
 * in m_workFolder, which must therefore outlive the install.
 */
#include "Services/Update/Updater.h"

#include "Platform/FileManager.h"
#include "Services/AppState/AppSettings.h"
#include "Services/Team/APIClient.h"
#include "Services/Team/DeviceIdentity.h"
#include "Services/Update/UpdateDownload.h"
#include "Support/Base64.h"
#include "Support/Crypto.h"
#include "Support/PrivateFiles.h"
#include "Support/Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace mirvane {

namespace {

// The first check comes 20 seconds after startAutomaticChecks, later ones a day (86,400 seconds)
// apart.
constexpr double kFirstCheckSeconds = 20;
constexpr double kCheckIntervalSeconds = 86'400;
// The timer only wakes the schedule up; the due time is wall-clock time, so
// a check missed while the computer slept runs within this long of waking.
constexpr double kWakeSeconds = 300;
constexpr qint64 kCopyChunk = 1024 * 1024;

// One dot-separated part as a number: an optional sign and decimal digits
// that fit in 64 bits, else 0.
qint64 versionPart(const QString &part)
{
    // Skips the sign, so a lone "+" or "-" counts as 0. Any other non-digit makes the whole part
    // 0: "2-beta" is 0, not 2.
    qsizetype i = (part.startsWith(u'+') || part.startsWith(u'-')) ? 1 : 0;
    if (i == part.size())
        return 0;
    for (qsizetype j = i; j < part.size(); ++j) {
        if (part[j] < u'0' || part[j] > u'9')
            return 0;
    }
    bool ok = false;
    const qint64 value = part.toLongLong(&ok);
    return ok ? value : 0;
}

QList<qint64> versionParts(const QString &version)
{
    QList<qint64> parts;
    // Empty parts are dropped, so "1..2" reads the same as "1.2".
    for (const QString &part : version.split(u'.', Qt::SkipEmptyParts))
        parts.append(versionPart(part));
    return parts;
}

// What the worker reports after checking a download.
struct Verification {
    QString savedArchive; // in the Downloads folder, when every check passed
    QString failure;
};

// Copies the verified archive into the Downloads folder under its release
// name, replacing an earlier file of that name, atomically.
QString saveCopy(const QString &file, const QString &target)
{
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return QStringLiteral("Could not create the folder %1.").arg(QFileInfo(target).absolutePath());
    // exists follows links and is false for a dangling one, hence the separate link test. Removing
    // the entry first makes the copy replace a link instead of writing to the file it points at.
    if (QFileInfo(target).isSymLink() || QFileInfo::exists(target))
        QFile::remove(target); // a failure shows when the copy is put in place
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QSaveFile out(target);
    // Without the fallback, a folder where no temporary file can be created gives an error instead
    // of a direct write that could leave half an archive.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kCopyChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return in.errorString();
        if (out.write(chunk) != chunk.size())
            return out.errorString();
    }
    // The file gets its final name only here; returning earlier discards the temporary one.
    if (!out.commit())
        return out.errorString();
    return {};
}

// Runs on a worker: every check of the downloaded archive, then the copy
// for the user. Nothing is written outside the temporary folder before the
// last check has passed.
Verification verifyAndSave(const QString &file, const QByteArray &digest, const UpdateDTO &update,
                           const QString &installRoot, const UpdateArchive::Expectation &expectation,
                           const QString &downloadsFolder)
{
    // The cheap digest and signature checks come first, so the archive's contents are not parsed
    // until its origin is known. An empty installRoot means no public key, which fails as a
    // signature error.
    if (const auto failure = Updater::digestFailure(digest, update.sha256, update.version, update.signature,
                                                    installRoot))
        return {{}, *failure};
    if (const UpdateArchive::Checked checked = UpdateArchive::check(file, expectation); !checked)
        return {{}, UpdateArchive::text(checked.error())};
    const QString target = downloadsFolder + u'/' + Updater::archiveFileName(update.version);
    if (const QString error = saveCopy(file, target); !error.isEmpty())
        return {{}, Updater::downloadFailedText(error)};
    return {target, {}};
}

} // namespace

// --- environment -------------------------------------------------------------

UpdaterEnvironment UpdaterEnvironment::system()
{
    UpdaterEnvironment env;
    env.appVersion = DeviceIdentity::appVersion();
    // Kept as a plain path: after the swap it names the new program, while /proc/self/exe would
    // follow the running file into the old tree.
    env.executablePath = UpdateInstaller::runningExecutable();
    env.downloadsFolder = defaultDownloadsFolder();
    env.temporaryFolder = QDir::tempPath();
    env.reveal = showInFileManager;
    // exit only asks the event loop to end and returns, so code after a call to terminate still
    // runs.
    env.terminate = [] { QCoreApplication::exit(0); };
    return env;
}

QString UpdaterEnvironment::defaultDownloadsFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_DOWNLOAD_DIR");
    // An unset or relative value is not an absolute path and falls through to the desktop's own
    // setting.
    if (QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);
    // Reads XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads.
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return location.isEmpty() ? QDir::homePath() + QStringLiteral("/Downloads") : location;
}

// --- updater -----------------------------------------------------------------

Updater::Updater(APIClient &api, AppSettings &settings, UpdaterEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_settings(settings)
    , m_env(std::move(environment))
    , m_timer(m_env.makeTimer ? m_env.makeTimer() : std::make_unique<QtOneShotTimer>())
{
    // The timer is one-shot, so timerFired has to start it again for the schedule to go on.
    m_timer->onTimeout = [this] { timerFired(); };
}

Updater::~Updater()
{
    // The order matters: abort runs on the job's thread and blocks until it is done, then the loop
    // is ended and waited for. Destroying a QThread that still runs would end the program.
    if (m_downloadThread) {
        // The thread's loop runs until the download has reported back here,
        // so the job is still there to stop.
        QMetaObject::invokeMethod(m_downloadJob, &UpdateDownload::abort, Qt::BlockingQueuedConnection);
        m_downloadThread->quit();
        m_downloadThread->wait();
    }
    removeWorkFolder();
}

QString Updater::invalidLinkText()
{
    return QStringLiteral("The download link is invalid.");
}

QString Updater::noServerText()
{
    return QStringLiteral(
        "No update server is set. Name one with MirvaneAPIBase in Mirvane's settings file.");
}

QString Updater::checksumText()
{
    return QStringLiteral("The download was damaged (checksum mismatch). Please try again.");
}

QString Updater::signatureText()
{
    return QStringLiteral("The download's signature is not from Mirvane. It was not installed.");
}

QString Updater::notNewerText()
{
    return QStringLiteral("The download is not newer than the version you have. It was not installed.");
}

QString Updater::downloadFailedText(const QString &reason)
{
    return QStringLiteral("Download failed: ") + reason;
}

void Updater::setState(State state)
{
    // An unchanged state emits nothing, so listeners hear only real changes.
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

bool Updater::isBusy() const
{
    // Verification has no state of its own: it runs while the state is still downloading, so it
    // counts as busy too.
    return m_state.kind == State::Kind::downloading || m_state.kind == State::Kind::installing;
}

void Updater::writeLog(const QString &line) const
{
    if (m_env.log)
        m_env.log(line);
    else
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

// --- schedule ----------------------------------------------------------------

void Updater::startAutomaticChecks()
{
    // Clearing the old schedule first lets this be called again after the setting changes, either
    // to restart the schedule or to switch it off.
    m_timer->stop();
    m_nextCheck.reset();
    if (!m_settings.checkUpdatesAutomatically())
        return;
    m_nextCheck = m_env.clock->now() + kFirstCheckSeconds;
    scheduleTimer();
}

bool Updater::isScheduled() const
{
    return m_nextCheck.has_value() && m_timer->isActive();
}

void Updater::scheduleTimer()
{
    // An overdue check gives a wait of 0, a distant one at most 300 seconds. With 86,400 seconds
    // to go, the timer wakes about 288 times before the check is due.
    const double wait = std::clamp(*m_nextCheck - m_env.clock->now(), 0.0, kWakeSeconds);
    m_timer->start(wait);
}

void Updater::timerFired()
{
    if (!m_nextCheck)
        return;
    const Timestamp now = m_env.clock->now();
    if (now >= *m_nextCheck) {
        // Counted from now and not from the missed due time, so a computer that slept for three
        // days makes one check, not three. It moves on even when check returns at once because a
        // download is busy.
        m_nextCheck = now + kCheckIntervalSeconds;
        check(false);
    }
    scheduleTimer();
}

// --- check -------------------------------------------------------------------

void Updater::check(bool userInitiated)
{
    // A download under way keeps its state; a check could only interrupt it.
    if (isBusy())
        return;
    // The reserved default address never resolves: ask nobody, and say why.
    if (m_api.isPlaceholderBase()) {
        // A scheduled check fails quietly to idle; only a check the user asked for shows the
        // reason.
        setState(userInitiated ? State::failed(noServerText()) : State::of(State::Kind::idle));
        return;
    }
    setState(State::of(State::Kind::checking));
    const QString path
        = QStringLiteral("/updates/latest?platform=linux&channel=stable&current=") + m_env.appVersion;
    // The reply can arrive after this object is gone; the guarded pointer then reads as null.
    QPointer<Updater> self(this);
    m_api.sendOptional<UpdateDTO>(
        "GET", path, std::nullopt, false, [self, userInitiated](APIResult<std::optional<UpdateDTO>> result) {
            // The user may have started a download while the request was under way; a late answer
            // must not overwrite that state.
            if (!self || self->isBusy())
                return;
            if (!result) {
                self->setState(userInitiated ? State::failed(result.error().errorDescription())
                                             : State::of(State::Kind::idle));
                return;
            }
            const std::optional<UpdateDTO> &update = *result;
            if (!update || !isNewer(update->version, self->m_env.appVersion)) {
                self->setState(State::of(State::Kind::upToDate));
                return;
            }
            // A skipped version is hidden from scheduled checks only, and not when it is
            // mandatory. A check the user starts shows it again.
            const bool shown = userInitiated || self->m_settings.skippedVersion() != update->version
                || update->mandatory.value_or(false);
            if (!shown) {
                self->setState(State::of(State::Kind::idle));
                return;
            }
            self->setState(State::available(*update));
            if (self->onUpdateFound)
                self->onUpdateFound(*update);
        });
}

void Updater::skip(const UpdateDTO &update)
{
    m_settings.setSkippedVersion(update.version);
    setState(State::of(State::Kind::idle));
}

bool Updater::isNewer(const QString &candidate, const QString &current)
{
    const QList<qint64> a = versionParts(candidate);
    const QList<qint64> b = versionParts(current);
    // Parts are compared as numbers and missing ones count as 0: "1.10" is newer than "1.9", while
    // "1.2" and "1.2.0" are equal. "1.2-beta" reads as 1.0 and is older than "1.2".
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = a.value(i, 0);
        const qint64 y = b.value(i, 0);
        if (x != y)
            return x > y;
    }
    return false;
}

// --- verification ------------------------------------------------------------

QByteArray Updater::signedMessage(const QByteArray &digest, const QString &version)
{
    // The raw digest bytes come first, not their hex text. No separator is needed because
    // verifyDigest insists on 32 bytes: version "1.4.0" gives a message of 37 bytes. The signing
    // side must build the same bytes.
    return digest + version.toUtf8();
}

std::optional<QByteArray> Updater::signingPublicKey(const QString &root)
{
    if (root.isEmpty())
        return std::nullopt;
    // The key comes from the installed copy, never from the download, so an update has to be
    // signed for the key already on this computer.
    const QSettings bundle(root + QStringLiteral("/share/mirvane/bundle.ini"), QSettings::IniFormat);
    const QVariant value = bundle.value(QStringLiteral("UpdatePublicKey"));
    // A missing entry is an invalid value, and one with an unquoted comma is read as a list; both
    // are refused here.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::optional<QByteArray> raw = base64::decodeStrict(QStringView(value.toString()));
    if (!raw || raw->size() != crypto::Ed25519PublicKey::rawSize || !crypto::Ed25519PublicKey::fromRaw(*raw))
        return std::nullopt;
    return raw;
}

bool Updater::verifyDigest(const QByteArray &digest, const QString &version,
                           const std::optional<QString> &signatureBase64, const QString &root)
{
    const std::optional<QByteArray> key = signingPublicKey(root);
    // A missing key or signature counts as a failed check, so an install without a usable key
    // accepts no update.
    if (!key || !signatureBase64 || digest.size() != 32)
        return false;
    const std::optional<QByteArray> signature = base64::decodeStrict(QStringView(*signatureBase64));
    if (!signature)
        return false;
    const auto publicKey = crypto::Ed25519PublicKey::fromRaw(*key);
    return publicKey && publicKey->isValidSignature(*signature, signedMessage(digest, version));
}

std::optional<QString> Updater::digestFailure(const QByteArray &digest, const QString &sha256,
                                              const QString &version,
                                              const std::optional<QString> &signatureBase64, const QString &root)
{
    // toHex gives lower case, so the expected text is lowered too and either case matches. This
    // check comes first so that a damaged transfer is reported as such and not as a bad signature.
    if (digest.toHex() != sha256.toLower().toLatin1())
        return checksumText();
    if (!verifyDigest(digest, version, signatureBase64, root))
        return signatureText();
    return std::nullopt;
}

QString Updater::archiveFileName(const QString &version)
{
    QString kept;
    // Dropping all but ASCII letters, digits, dots and hyphens keeps path separators out of the
    // name: "../1.2" becomes "..1.2", still one file name inside the folder.
    for (const QChar c : version) {
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.'
            || c == u'-')
            kept.append(c);
    }
    return QStringLiteral("Mirvane-") + kept + QStringLiteral("-linux-x86_64.tar.gz");
}

// --- download and install ----------------------------------------------------

void Updater::download(const UpdateDTO &update)
{
    if (isBusy())
        return;
    const QUrl url(update.url, QUrl::StrictMode);
    // Plain http only to a server on this computer, and only when the web
    // service itself is one there (a test or a local mirror).
    const UpdateDownload::Limits limits { m_env.maxDownloadBytes, m_env.downloadIdleTimeoutMs,
        m_env.downloadTimeoutMs, APIClient::isLoopbackHttp(m_api.baseURL()) };
    if (!UpdateDownload::isAllowedAddress(url, limits)) {
        setState(State::failed(invalidLinkText()));
        return;
    }
    // The signature covers the version, and an older signed release is
    // never installed over a newer one.
    if (!isNewer(update.version, m_env.appVersion)) {
        // This early test spares a pointless transfer. It uses the version as announced, which is
        // proven only when the signature is checked after the download.
        setState(State::failed(notNewerText()));
        return;
    }
    // Set before the folder and thread exist, so that a second call made from a stateChanged
    // handler finds the updater busy.
    setState(State::of(State::Kind::downloading));

    // Clears what an earlier run may have left, since m_workFolder remembers only one folder.
    removeWorkFolder();
    const QString folder = m_env.temporaryFolder + QStringLiteral("/MirvaneUpdate-") + uuid::toText(uuid::create());
    QString problem;
    if (!privatefiles::ensureDirectory(folder, &problem, privatefiles::LooseFolder::refuse)) {
        setState(State::failed(downloadFailedText(QStringLiteral("The temporary folder ") + problem + u'.')));
        return;
    }
    m_workFolder = folder;
    const QString file = folder + QStringLiteral("/download.tar.gz");

    m_downloadThread = new QThread(this);
    m_downloadThread->setObjectName(QStringLiteral("app.mirvane.update-download"));
    auto *job = new UpdateDownload(url, file, limits);
    m_downloadJob = job;
    // The job is created without a parent because Qt refuses to move an object that has one to
    // another thread.
    job->moveToThread(m_downloadThread);
    connect(m_downloadThread, &QThread::started, job, &UpdateDownload::start);
    connect(m_downloadThread, &QThread::finished, job, &QObject::deleteLater);
    // With this as the context object, the lambda runs on the Updater's thread although the job
    // emits on its own. The connections are made before the thread starts, so no signal is missed.
    connect(job, &UpdateDownload::finished, this, [this, update, file](const QByteArray &digest, const QString &error) {
        downloadFinished(update, file, error, digest);
    });
    m_downloadThread->start();
}

void Updater::downloadFinished(const UpdateDTO &update, const QString &file, const QString &error,
                               const QByteArray &digest)
{
    if (m_downloadThread) {
        m_downloadThread->quit();
        // Blocks only until the thread's loop has ended; the job has already reported, so no
        // transfer is left to wait for.
        m_downloadThread->wait();
        delete m_downloadThread; // the job went with the thread's end
        m_downloadThread = nullptr;
        m_downloadJob = nullptr;
    }
    if (!error.isEmpty()) {
        removeWorkFolder();
        setState(State::failed(downloadFailedText(error)));
        return;
    }
    const QString root = UpdateInstaller::installRoot(m_env.executablePath).value_or(QString());
    const UpdateArchive::Expectation expectation{QFileInfo(m_env.executablePath).fileName(), m_env.desktopID};
    const QString downloads = m_env.downloadsFolder;
    // The worker gets copies of all it needs and never touches the Updater; the continuation
    // returns to the Updater's thread, where its state may be changed.
    QtConcurrent::run([file, digest, update, root, expectation, downloads] {
        return verifyAndSave(file, digest, update, root, expectation, downloads);
    }).then(this, [this, update, file](const Verification &result) {
        if (!result.failure.isEmpty()) {
            removeWorkFolder();
            setState(State::failed(result.failure));
            return;
        }
        verified(update, file, result.savedArchive);
    });
}

void Updater::verified(const UpdateDTO &update, const QString &file, const QString &savedArchive)
{
    setState(State::of(State::Kind::installing));
    UpdateInstaller::Request request;
    // The install reads the file in the work folder, not the copy in Downloads, which the user
    // could move or delete meanwhile.
    request.archive = file;
    request.version = update.version;
    request.sha256 = update.sha256.toLower();
    // digestFailure has already refused an update without a signature, so the empty fallback is
    // not reached on this path.
    request.signature = update.signature.value_or(QString());
    request.executablePath = m_env.executablePath;
    request.desktopID = m_env.desktopID;
    request.runPrivileged = m_env.runPrivileged;
    request.canWrite = m_env.canWrite;
    QtConcurrent::run([request] { return UpdateInstaller::install(request); })
        .then(this, [this, savedArchive](const UpdateInstaller::InstallResult &result) {
            installed(savedArchive, result);
        });
}

void Updater::installed(const QString &savedArchive, const UpdateInstaller::InstallResult &result)
{
    // The install has ended either way and no longer needs the archive. After a failure, the copy
    // in Downloads is what the user is left with.
    removeWorkFolder();
    if (result.kind == UpdateInstaller::InstallResult::Kind::success) {
        QFile::remove(savedArchive);
        if (onWillRelaunch)
            onWillRelaunch();
        // The relaunch command must start before terminate. Its 1.5 second wait gives this process
        // time to quit before the new copy runs.
        if (m_env.relaunch)
            m_env.relaunch(m_env.executablePath);
        if (m_env.terminate)
            m_env.terminate();
        return; // the state stays "installing" until the program has quit
    }
    writeLog(QStringLiteral("Mirvane update: automatic install failed: ") + result.text);
    // The saved archive is kept and shown, so the user can install by hand. packageManaged goes
    // along so that the state can tell that case from other failures.
    setState(State::ready(savedArchive, result.packageManaged));
    if (m_env.reveal)
        m_env.reveal(savedArchive);
}

void Updater::removeWorkFolder()
{
    // An empty path means the current directory to QDir, so without this test a call with no work
    // folder would delete whatever the program was started in.
    if (m_workFolder.isEmpty())
        return;
    QDir(m_workFolder).removeRecursively();
    m_workFolder.clear();
}

} // namespace mirvane
