/*
 * Drives the updater from the version check to the swapped install tree, against a loopback web
 * server, a throwaway install and keys made on the spot. The static helpers for version order,
 * file names, keys and signatures are tested on their own first. Later tests go through a Rig,
 * which replaces the clock, the timer and the hooks for relaunching, quitting and asking for
 * administrator rights: publish() puts an archive and its manifest on the server, check() or
 * download() starts the work, and the event loop turns until the state settles. The tests then
 * read that state, the Rig's records and the folders on disk.
 */
#include "Services/Update/Updater.h"
#include "TestSupport/TestMain.h"

#include "Fakes/FakeSecretBackend.h"
#include "Services/AppState/AppSettings.h"
#include "Services/AppState/Keychain.h"
#include "Services/Team/APIClient.h"
#include "Support/Base64.h"
#include "Support/Crypto.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/ManualOneShotTimer.h"
#include "TestSupport/TarGzWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

using namespace mirvane;
using namespace mirvane::testsupport;
using Kind = Updater::State::Kind;

namespace {

const QString kRunning = QStringLiteral("1.0.0");
// This is the path part of the Rig's API address, /api/v1, with updates/latest behind it. If that
// address changes, this constant has to follow.
const QByteArray kManifestPath = "/api/v1/updates/latest";
const QByteArray kArchivePath = "/files/update.tar.gz";

// Creates the parent folders and replaces the file's content. QVERIFY returns just from the
// function it stands in, so after a failed open the test is marked as failed but the caller runs
// on.
void writeFile(const QString &path, const QByteArray &data, QFile::Permissions extra = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    file.close();
    // The extra permissions are added to those the file was created with, so ExeOwner makes it
    // executable without taking away the read and write bits.
    if (extra)
        file.setPermissions(file.permissions() | extra);
}

// Every file below a folder with its content's hash: two listings are equal
// when nothing was added, removed or changed.
QMap<QString, QByteArray> listing(const QString &folder)
{
    QMap<QString, QByteArray> out;
    // Hidden and System bring in dot files, broken links and special files. Without them a
    // leftover of that sort would not show when two listings are compared.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        QByteArray content = "dir";
        // Links come first because isFile() follows a link: the content of the target would be
        // hashed, and a link swapped for a copy of its target would look unchanged.
        if (info.isSymLink()) {
            content = "link:" + info.symLinkTarget().toUtf8();
        } else if (info.isFile()) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                content = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        }
        // Keys are paths relative to the folder. Modes and times are not recorded, so a change of
        // those alone leaves two listings equal.
        out.insert(QDir(folder).relativeFilePath(info.filePath()), content);
    }
    return out;
}

// A home with an installed tree, a loopback update service and an updater
// over them, with every outside effect recorded.
struct Rig {
    // Members are built from top to bottom and destroyed in reverse. The paths need dir, publicKey
    // needs key, and updater comes after api, settings, clock and server so that it is gone before
    // they are. Keep that order when adding members.
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("opt/mirvane"));
    QString downloads = dir.filePath(QStringLiteral("Downloads"));
    QString temp = dir.filePath(QStringLiteral("tmp"));
    // Made anew for each Rig. The public half goes into the install's bundle.ini and the private
    // half signs what publish() offers, so a good update verifies without any stored key.
    crypto::Ed25519PrivateKey key = *crypto::Ed25519PrivateKey::generate();
    QString publicKey = base64::encodeText(key.publicKeyRaw());
    LoopbackHttpServer server;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    FakeSecretBackend secrets;
    Keychain keychain{secrets};
    AppSettings settings{defaults};
    // Optional because its address is known just after the server has started to listen, which
    // happens in the constructor's body.
    std::optional<APIClient> api;
    ManualClock clock{1000};
    // A bare pointer to the timer made last, for firing it by hand. Ownership goes to the caller
    // of makeTimer, so this must not be deleted here or used after the updater is gone. It is null
    // until makeTimer has run.
    ManualOneShotTimer *timer = nullptr;
    std::unique_ptr<Updater> updater;

    QStringList relaunched;
    int terminated = 0;
    QStringList revealed;
    QStringList log;
    QList<std::pair<QString, QStringList>> privileged;
    int privilegedStatus = 126;
    // The answer of canWrite for whatever path is asked. False sends the install down the
    // administrator route.
    bool writable = true;

    // `apiBase` nothing: the loopback server's own address.
    Rig(const QString &version = kRunning, qint64 maxBytes = qint64(512) * 1024 * 1024,
        std::optional<QUrl> apiBase = std::nullopt,
        const std::function<void(UpdaterEnvironment &)> &tune = {})
    {
        // Listening has to come first, since url() needs the port for the API address made in the
        // next step.
        server.listen();
        api.emplace(apiBase.value_or(server.url(QStringLiteral("/api/v1"))), keychain);
        QDir().mkpath(downloads);
        QDir().mkpath(temp);
        // A minimal install. Its program prints old and the one from newTree() prints new, so the
        // file's content tells which tree is in place.
        writeFile(root + QStringLiteral("/bin/mirvane"), "#!/bin/sh\necho old\n", QFile::ExeOwner);
        writeFile(root + QStringLiteral("/share/applications/mirvane.desktop"), "[Desktop Entry]\n");
        writeFile(root + QStringLiteral("/share/mirvane/bundle.ini"),
                  "[General]\nUpdatePublicKey=" + publicKey.toLatin1() + "\n");

        // Fields not set here keep UpdaterEnvironment's own defaults, such as downloadTimeoutMs,
        // which one test shortens through tune.
        UpdaterEnvironment env;
        env.appVersion = version;
        env.executablePath = root + QStringLiteral("/bin/mirvane");
        env.downloadsFolder = downloads;
        env.temporaryFolder = temp;
        env.maxDownloadBytes = maxBytes;
        env.downloadIdleTimeoutMs = 5000;
        env.clock = &clock;
        // The timer runs on the Rig's clock, so time passes when a test calls clock.advance(), and
        // a due timer goes off when it calls fireIfDue(). No test has to wait for a real day.
        env.makeTimer = [this] {
            auto made = std::make_unique<ManualOneShotTimer>(clock);
            timer = made.get();
            return made;
        };
        env.relaunch = [this](const QString &path) { relaunched.append(path); };
        // Counts instead of quitting, because the test program must live on to do its checks.
        // waitForEnd() takes the count as the sign that an install went through.
        env.terminate = [this] { ++terminated; };
        env.reveal = [this](const QString &path) { revealed.append(path); };
        env.log = [this](const QString &line) { log.append(line); };
        // Nothing is run with higher rights here: the program and its arguments are kept for
        // comparison, and the preset status goes back as if the call had ended with it.
        env.runPrivileged = [this](const QString &program, const QStringList &arguments) {
            privileged.append({program, arguments});
            return privilegedStatus;
        };
        env.canWrite = [this](const QString &) { return writable; };
        // Comes last so that a test can override whatever was set above. After the next step the
        // environment has been moved into the updater and changes to env would have no effect.
        if (tune)
            tune(env);
        updater = std::make_unique<Updater>(*api, settings, std::move(env));
    }

    // Signs the digest together with the version, joined by signedMessage(), and gives Base64
    // text. Called with a version other than the published one, it yields a genuine signature that
    // must not fit the update on offer.
    QByteArray signature(const QByteArray &archive, const QString &version) const
    {
        return base64::encode(*key.signature(Updater::signedMessage(crypto::sha256(archive), version)));
    }

    // Serves the archive and a manifest offering it as `version`.
    UpdateDTO publish(const QString &version, const QByteArray &archive,
                      std::optional<QByteArray> signature = std::nullopt, std::optional<QByteArray> sha = std::nullopt)
    {
        // By default the signature and the checksum both fit the archive; passing one of them puts
        // a single wrong value into an otherwise correct manifest. An empty signature still writes
        // the field, as empty text, so a test that wants it missing has to reset it in the
        // returned update.
        server.route(kArchivePath, LoopbackHttpServer::Response(200, {}, false, archive));
        // The checksum goes out in upper-case hex, while the administrator call is expected to
        // carry it in lower case. A good update therefore passes just when the comparison doesn't
        // depend on the case.
        QJsonObject manifest{{QStringLiteral("version"), version},
                             {QStringLiteral("url"), server.url(QString::fromLatin1(kArchivePath)).toString()},
                             {QStringLiteral("sha256"),
                              QString::fromLatin1(sha.value_or(crypto::sha256(archive).toHex().toUpper()))},
                             {QStringLiteral("signature"),
                              QString::fromLatin1(signature.value_or(this->signature(archive, version)))},
                             {QStringLiteral("notes_html"), QStringLiteral("<p>New</p><ul><li>A &amp; B</li></ul>")}};
        server.routeJson(kManifestPath, 200, QJsonDocument(manifest).toJson());
        // Decodes the same JSON that the server hands out, so a test can go straight to download()
        // without a check() before it.
        return *apirecords::decode<UpdateDTO>(QJsonDocument(manifest).toJson());
    }

    // An archive in which everything is right, with the same public key in its bundle.ini as the
    // installed copy has.
    QByteArray newTree(const QString &top = QStringLiteral("Mirvane-2.0.0-linux-x86_64/")) const
    {
        return makeTarGz(installTree(top, "new", publicKey));
    }

    bool waitFor(Kind kind, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return updater->state().kind == kind; }, ms);
    }
    // Waits for a final state. An install can still turn into failed or ready, so installing
    // counts as the end just when the terminate hook has run too. Returns false when the time runs
    // out first.
    bool waitForEnd(int ms = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                const Kind k = updater->state().kind;
                return k == Kind::failed || k == Kind::ready || (k == Kind::installing && terminated > 0);
            },
            ms);
    }
    // Compares the start of the path because the real request carries a query, ?platform=linux and
    // so on. A match adds 1 and other paths add 0, so archive downloads aren't counted.
    int manifestRequests() const
    {
        int n = 0;
        for (const auto &request : server.requests())
            n += request.path.startsWith(kManifestPath);
        return n;
    }
};

} // namespace

// The class has no fields of its own: a test makes the Rig or folder it needs, so tests don't
// build on each other and can be run singly.
class UpdaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The archive checks run on the global pool's threads, and OpenSSL keeps
    // state for each of them until it ends. They end here, while OpenSSL is
    // still there to free it; after its clean-up at exit that state would
    // stay behind, and the leak check would report it.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(10000); }

    // Versions are split at the dots and compared part by part as numbers, with missing parts
    // counting as 0. So 1.10 beats 1.9 because 10 is more than 9, where comparing text would say
    // the opposite.
    void isNewer_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << true;
        QTest::newRow("1.9 < 1.10") << "1.9" << "1.10" << false;
        QTest::newRow("2.0 = 2") << "2.0" << "2" << false;
        QTest::newRow("2.0.1 > 2") << "2.0.1" << "2" << true;
        QTest::newRow("1.2 = 1.2") << "1.2" << "1.2" << false;
        // 3-beta is not a number, so 1.2.3-beta is read as 1.2.0 and ranks below 1.2.3. A suffix
        // can therefore make a version look older than its digits suggest.
        QTest::newRow("suffix counts as 0") << "1.2.3-beta" << "1.2.3" << false;
        QTest::newRow("v2 counts as 0") << "v2" << "1.0" << false;
        QTest::newRow("v2 against 0") << "v2" << "0.0.0" << false;
        // Empty parts vanish instead of counting as 0: .1..2. is read as 1.2, which is above 1.1.
        // Counted as zeros it would start with 0 and lose.
        QTest::newRow("empty parts dropped") << ".1..2." << "1.1" << true;
        QTest::newRow("plus sign") << "+2" << "1" << true;
        QTest::newRow("negative") << "-1" << "0" << false;
        // Too large for the number type, so the part becomes 0. An overflowing version can't pass
        // as a huge one.
        QTest::newRow("out of range counts as 0") << "99999999999999999999" << "1" << false;
        // A parser that skips blanks would read 2 here and call it newer; the leading blank has to
        // make the part 0 instead.
        QTest::newRow("blank counts as 0") << " 2" << "1" << false;
        QTest::newRow("empty") << "" << "0" << false;
        QTest::newRow("longer and larger") << "1.0.0.1" << "1" << true;
    }
    void isNewer()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(Updater::isNewer(candidate, current), newer);
    }

    // The version comes from the manifest and becomes part of a path in the downloads folder. With
    // the slashes, the blank and the dollar sign dropped, ../../etc/x y$ shrinks to ....etcxy,
    // which is one plain file name and leads nowhere else.
    void archiveFileNameKeepsSafeCharacters()
    {
        QCOMPARE(Updater::archiveFileName(QStringLiteral("2.1.0-rc1")),
                 QStringLiteral("Mirvane-2.1.0-rc1-linux-x86_64.tar.gz"));
        QCOMPARE(Updater::archiveFileName(QStringLiteral("../../etc/x y$")),
                 QStringLiteral("Mirvane-....etcxy-linux-x86_64.tar.gz"));
    }

    void signingKey_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("usable");
        const QByteArray good = base64::encode(crypto::Ed25519PrivateKey::generate()->publicKeyRaw());
        QTest::newRow("key") << good << true;
        QTest::newRow("empty") << QByteArray() << false;
        // A decoder that skips blanks would still get the full key out of this text, so the row
        // demands strict Base64.
        QTest::newRow("blank inside") << QByteArray(good.left(8) + ' ' + good.mid(8)) << false;
        // Proper Base64, but one byte short of an Ed25519 public key, which has 32.
        QTest::newRow("31 bytes") << base64::encode(QByteArray(31, 'k')) << false;
        QTest::newRow("not Base64") << QByteArray("not-a-key!") << false;
    }
    void signingKey()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, usable);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("share/mirvane/bundle.ini")), "[General]\nUpdatePublicKey=" + value + "\n");
        QCOMPARE(Updater::signingPublicKey(dir.path()).has_value(), usable);
        // A folder without a bundle.ini gives no key, the same answer as for an unusable value.
        // Callers need to handle just one kind of absence.
        QVERIFY(!Updater::signingPublicKey(dir.filePath(QStringLiteral("elsewhere"))));
    }

    void signatureCoversDigestAndVersion()
    {
        QTemporaryDir dir;
        const auto key = *crypto::Ed25519PrivateKey::generate();
        writeFile(dir.filePath(QStringLiteral("share/mirvane/bundle.ini")),
                  "[General]\nUpdatePublicKey=" + base64::encode(key.publicKeyRaw()) + "\n");
        const QByteArray digest = crypto::sha256("archive");
        // Returns an optional because that is the form in which verifyDigest() takes a signature;
        // nothing stands for an update that came without one.
        const auto sign = [&](const QByteArray &message) {
            return std::optional<QString>(base64::encodeText(*key.signature(message)));
        };
        const QString v = QStringLiteral("2.0.0");
        // The accepted message is the 32 raw digest bytes with the version's text directly behind
        // them and no separator. The refusals that follow each change one thing about this call.
        QVERIFY(Updater::verifyDigest(digest, v, sign(digest + "2.0.0"), dir.path()));
        QVERIFY(!Updater::verifyDigest(digest, v, sign(digest), dir.path()));                // digest alone
        QVERIFY(!Updater::verifyDigest(digest, v, sign(digest.toHex() + "2.0.0"), dir.path())); // hex text
        // The signature is genuine but was made for 2.0.0. Because the version is part of the
        // message, an old signed archive can't be offered again under a higher number.
        QVERIFY(!Updater::verifyDigest(digest, QStringLiteral("2.0.1"), sign(digest + "2.0.0"), dir.path()));
        QVERIFY(!Updater::verifyDigest(digest, v, std::nullopt, dir.path()));
        QVERIFY(!Updater::verifyDigest(digest, v, QStringLiteral("%%%"), dir.path()));
        // Digest, version and signature all fit here, but the folder holds no key. A missing key
        // means refusal; it doesn't switch the check off.
        QVERIFY(!Updater::verifyDigest(digest, v, sign(digest + "2.0.0"), dir.filePath(QStringLiteral("nokey"))));
    }

    // The release steps of README.md, with the openssl tool: the key it
    // prints and the signature it makes are accepted.
    void releaseSigningWithOpenSsl()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("openssl is not installed");
        QTemporaryDir dir;
        // Signing looks just at the bytes, so the file need not be a real archive. The same 5000
        // bytes are hashed below with the application's own code, and both digests have to agree.
        writeFile(dir.filePath(QStringLiteral("Mirvane-2.1.0-linux-x86_64.tar.gz")), QByteArray(5000, 'z'));
        QProcess shell;
        shell.setWorkingDirectory(dir.path());
        // The DER form of an Ed25519 public key ends with the 32 raw key bytes, so tail -c 32 cuts
        // off what stands before them. printf %s adds no newline, which would otherwise become
        // part of the signed message. With -rawin openssl takes the file as the message itself and
        // not as a finished digest. The private key stays in the temporary folder and goes with
        // it.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral(
                         "set -e; openssl genpkey -algorithm ed25519 -out update-signing.pem;"
                         "openssl pkey -in update-signing.pem -pubout -outform DER | tail -c 32 | base64 > key.txt;"
                         "{ openssl dgst -sha256 -binary Mirvane-2.1.0-linux-x86_64.tar.gz; printf %s 2.1.0; }"
                         " > message.bin;"
                         "openssl pkeyutl -sign -inkey update-signing.pem -rawin -in message.bin | base64 -w0"
                         " > signature.txt")});
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitCode(), 0);
        // Trims because base64 ends its output with a newline, which must not get into the key's
        // value. A file that can't be opened gives an empty array, and the signature check then
        // fails.
        const auto read = [&](const QString &name) {
            QFile file(dir.filePath(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
        };
        writeFile(dir.filePath(QStringLiteral("tree/share/mirvane/bundle.ini")),
                  "[General]\nUpdatePublicKey=" + read(QStringLiteral("key.txt")) + "\n");
        const QByteArray digest = crypto::sha256(QByteArray(5000, 'z'));
        const QString signature = QString::fromLatin1(read(QStringLiteral("signature.txt")));
        QVERIFY(Updater::verifyDigest(digest, QStringLiteral("2.1.0"), signature, dir.filePath(QStringLiteral("tree"))));
        QVERIFY(!Updater::verifyDigest(digest, QStringLiteral("2.1.1"), signature, dir.filePath(QStringLiteral("tree"))));
    }

    // --- the check ---

    void checkOutcomes_data()
    {
        // Who started the check decides two things. One asked for by the user ignores a skipped
        // version and shows a server error as failed; an automatic one respects the skip and goes
        // back to idle after an error.
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<QString>("skipped");
        // The state is kept as a plain int, so the enum needs no meta-type declaration for the
        // table.
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("found");
        QTest::newRow("204, user") << true << 204 << "" << false << "" << int(Kind::upToDate) << false;
        QTest::newRow("204, automatic") << false << 204 << "" << false << "" << int(Kind::upToDate) << false;
        // 1.0 and the running 1.0.0 are equal, since missing parts count as 0.
        QTest::newRow("not newer") << true << 200 << "1.0" << false << "" << int(Kind::upToDate) << false;
        QTest::newRow("v2 is not newer") << false << 200 << "v2" << false << "" << int(Kind::upToDate) << false;
        QTest::newRow("newer, automatic") << false << 200 << "2.0" << false << "" << int(Kind::available) << true;
        QTest::newRow("skipped, automatic") << false << 200 << "2.0" << false << "2.0" << int(Kind::idle) << false;
        // Mandatory outweighs the skip: the same version that leaves the row above at idle is
        // offered here.
        QTest::newRow("skipped but mandatory") << false << 200 << "2.0" << true << "2.0" << int(Kind::available)
                                               << true;
        QTest::newRow("skipped, user") << true << 200 << "2.0" << false << "2.0" << int(Kind::available) << true;
        // A skip holds for that one version and not for later ones: with 2.0 skipped, 2.1 is
        // offered.
        QTest::newRow("other version skipped") << false << 200 << "2.1" << false << "2.0" << int(Kind::available)
                                               << true;
        QTest::newRow("server error, automatic") << false << 500 << "" << false << "" << int(Kind::idle) << false;
        QTest::newRow("server error, user") << true << 500 << "" << false << "" << int(Kind::failed) << false;
    }
    void checkOutcomes()
    {
        QFETCH(bool, userInitiated);
        QFETCH(int, status);
        QFETCH(QString, version);
        QFETCH(bool, mandatory);
        QFETCH(QString, skipped);
        QFETCH(int, expected);
        QFETCH(bool, found);

        Rig rig;
        if (!skipped.isEmpty())
            rig.settings.setSkippedVersion(skipped);
        if (status == 200) {
            // The link and the checksum are fillers and there is no signature, since this test
            // ends at the offer and downloads nothing.
            rig.server.routeJson(kManifestPath, 200,
                                 QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                                           {QStringLiteral("url"), QStringLiteral("https://x.test/a")},
                                                           {QStringLiteral("sha256"), QStringLiteral("00")},
                                                           {QStringLiteral("mandatory"), mandatory}})
                                     .toJson());
        } else {
            rig.server.route(kManifestPath, LoopbackHttpServer::Response(status));
        }
        int foundCount = 0;
        // A failed comparison in here leaves just the lambda. Whether it ran at all, and no more
        // than once, is decided by the count further down.
        rig.updater->onUpdateFound = [&](const UpdateDTO &update) {
            ++foundCount;
            QCOMPARE(update.version, version);
        };
        QSignalSpy changes(rig.updater.get(), &Updater::stateChanged);
        rig.updater->check(userInitiated);
        // check() sets this state before it returns. The wait that follows relies on it: were the
        // state still idle here, the wait would be over at once and the reply would be missed.
        QCOMPARE(rig.updater->state().kind, Kind::checking);
        QVERIFY(QTest::qWaitFor([&] { return rig.updater->state().kind != Kind::checking; }, 10000));
        QCOMPARE(int(rig.updater->state().kind), expected);
        QCOMPARE(foundCount, found ? 1 : 0);
        if (expected == int(Kind::failed))
            QCOMPARE(rig.updater->state().text, QStringLiteral("Request failed (500)."));
        QVERIFY(changes.count() >= 1);

        // The request: no token, this platform, the running version.
        QCOMPARE(rig.server.requests().size(), 1);
        const auto &request = rig.server.requests().first();
        QCOMPARE(request.path, QByteArray(kManifestPath + "?platform=linux&channel=stable&current=1.0.0"));
        QVERIFY(!request.headers.contains("authorization"));
    }

    void skipRemembersTheVersion()
    {
        Rig rig;
        // Just the version is filled in, because that is what skip() stores. A later automatic
        // check compares the offer with it.
        UpdateDTO update;
        update.version = QStringLiteral("2.0");
        rig.updater->skip(update);
        QCOMPARE(rig.settings.skippedVersion(), std::optional<QString>(QStringLiteral("2.0")));
        QCOMPARE(rig.updater->state().kind, Kind::idle);
    }

    void schedule()
    {
        Rig rig;
        rig.server.route(kManifestPath, LoopbackHttpServer::Response(204));

        rig.settings.setCheckUpdatesAutomatically(false);
        rig.updater->startAutomaticChecks();
        QVERIFY(!rig.updater->isScheduled());

        rig.settings.setCheckUpdatesAutomatically(true);
        rig.updater->startAutomaticChecks();
        QVERIFY(rig.updater->isScheduled());
        // The clock starts at 1000 and the first check is planned 20 seconds after the start,
        // which gives 1020.
        QCOMPARE(*rig.updater->nextCheck(), 1020.0);
        QVERIFY(!rig.timer->fireIfDue());
        rig.clock.advance(20);
        QVERIFY(rig.timer->fireIfDue());
        QTRY_COMPARE(rig.manifestRequests(), 1);
        // The check ran at 1020, and the next one is planned a day, 86400 seconds, after it.
        QCOMPARE(*rig.updater->nextCheck(), 1020.0 + 86400);

        // The computer slept through the day: the wall clock decides, and the
        // timer never waits long enough to miss it.
        QVERIFY(*rig.timer->due() - rig.clock.now() <= 300);
        // Three days pass in one jump and a single further request follows. Missed days are not
        // made up for one by one.
        rig.clock.advance(86400 * 3);
        QVERIFY(rig.timer->fireIfDue());
        QTRY_COMPARE(rig.manifestRequests(), 2);

        // Turned off: nothing more runs, not even a first check already planned.
        rig.settings.setCheckUpdatesAutomatically(true);
        // Started and stopped with no time in between, so a check is already planned when the
        // second call comes and that call has to cancel it.
        rig.updater->startAutomaticChecks();
        rig.settings.setCheckUpdatesAutomatically(false);
        rig.updater->startAutomaticChecks();
        QVERIFY(!rig.updater->isScheduled());
        rig.clock.advance(86400 * 2);
        QVERIFY(!rig.timer->fireIfDue());
        // Turns the event loop for a moment. A request sent by mistake would reach the server in
        // that time and raise the count.
        QTest::qWait(100);
        QCOMPARE(rig.manifestRequests(), 2);
    }

    // --- download and install ---

    void goodUpdateInstallsAndRelaunches()
    {
        Rig rig;
        const QByteArray archive = rig.newTree();
        const UpdateDTO update = rig.publish(QStringLiteral("2.0.0"), archive);
        bool willRelaunch = false;
        rig.updater->onWillRelaunch = [&] { willRelaunch = true; };
        const QMap<QString, QByteArray> beside = listing(rig.dir.filePath(QStringLiteral("opt")));

        // download() returns as soon as the work is under way; the rest happens in the event loop
        // that waitForEnd() turns. That is why the state can be compared with downloading right
        // after the call.
        rig.updater->download(update);
        QCOMPARE(rig.updater->state().kind, Kind::downloading);
        QVERIFY(rig.waitForEnd());
        // After success the state stays at installing, because the real program quits at this
        // point. The terminate count tells a finished install from a running one.
        QCOMPARE(rig.updater->state().kind, Kind::installing);
        QCOMPARE(rig.terminated, 1);
        QVERIFY(willRelaunch);
        // The relaunch uses the path from before the update: the new tree takes the old one's
        // place, so the path doesn't change.
        QCOMPARE(rig.relaunched, QStringList{rig.root + QStringLiteral("/bin/mirvane")});

        // The new tree is in place, the old one and the staging folder gone.
        QFile program(rig.root + QStringLiteral("/bin/mirvane"));
        QVERIFY(program.open(QIODevice::ReadOnly));
        QCOMPARE(program.readAll(), QByteArray("#!/bin/sh\necho new\n"));
        QVERIFY(QFileInfo(program.fileName()).isExecutable());
        // The old tree had no such file, so the whole tree was replaced and not just the program.
        QVERIFY(QFileInfo::exists(rig.root + QStringLiteral("/bin/mirvane-snapshot")));
        // Hidden entries are listed as well, so a staging folder or a set-aside old tree would
        // show up beside mirvane.
        QCOMPARE(QDir(rig.dir.filePath(QStringLiteral("opt"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                                          | QDir::Hidden),
                 QStringList{QStringLiteral("mirvane")});
        QVERIFY(listing(rig.dir.filePath(QStringLiteral("opt"))) != beside);
        // The saved archive is removed after a successful install; nothing stays in the temporary folder.
        QVERIFY(QDir(rig.downloads).isEmpty());
        QVERIFY(QDir(rig.temp).isEmpty());
        QVERIFY(rig.log.isEmpty());

        // The relaunch: the path is the shell's $0, never part of the command text.
        const auto command = UpdateInstaller::relaunchCommand(QStringLiteral("/opt/it's \"here\"/bin/mirvane"));
        QCOMPARE(command.program, QStringLiteral("/bin/sh"));
        // The path has both kinds of quotes and a blank, which would break a command text it was
        // pasted into. exec lets the program take the shell's place, so no waiting shell stays
        // behind.
        QCOMPARE(command.arguments, (QStringList{QStringLiteral("-c"), QStringLiteral("sleep 1.5; exec \"$0\""),
                                                 QStringLiteral("/opt/it's \"here\"/bin/mirvane")}));
    }

    void badDownloadsFailAndWriteNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong checksum") << "checksum" << Updater::checksumText();
        QTest::newRow("bad signature") << "signature" << Updater::signatureText();
        QTest::newRow("no signature") << "nosignature" << Updater::signatureText();
        QTest::newRow("no key in the install") << "nokey" << Updater::signatureText();
        // This archive is signed for 0.9.0 but offered as 2.0.0, so it gets past the version check
        // and has to fail at the signature.
        QTest::newRow("older version replayed as newer") << "replay" << Updater::signatureText();
        // Here the signature fits the offered 0.9.0. The refusal comes from the version alone,
        // which is below the running 1.0.0.
        QTest::newRow("older signed version") << "older" << Updater::notNewerText();
        QTest::newRow("../ entries") << "dotdot" << UpdateArchive::text(UpdateArchive::Problem::unsafeEntry);
        QTest::newRow("symlink leaving the tree") << "symlink"
                                                  << UpdateArchive::text(UpdateArchive::Problem::unsafeEntry);
        QTest::newRow("another app") << "otherapp" << UpdateArchive::text(UpdateArchive::Problem::differentApp);
        QTest::newRow("not an archive") << "garbage" << UpdateArchive::text(UpdateArchive::Problem::unreadable);
        QTest::newRow("oversized download") << "oversized"
                                            << Updater::downloadFailedText(QStringLiteral(
                                                   "The download is larger than 4.00 KiB."));
        // An empty text makes the test compare just the beginning of the message, because the rest
        // describes the server's answer.
        QTest::newRow("server error") << "missing" << QString();
        QTest::newRow("http to another computer") << "http" << Updater::invalidLinkText();
    }
    void badDownloadsFailAndWriteNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);

        // The oversized case lowers the limit to 4096 bytes, the 4.00 KiB of the expected text.
        // Its archive has 65536 bytes, sixteen times as many.
        Rig rig(kRunning, kind == u"oversized" ? 4096 : qint64(512) * 1024 * 1024);
        const QString top = QStringLiteral("Mirvane-2.0.0-linux-x86_64/");
        QByteArray archive = rig.newTree();
        QString version = QStringLiteral("2.0.0");
        std::optional<QByteArray> signature;
        std::optional<QByteArray> sha;
        if (kind == u"checksum") {
            // 64 hex digits have the form of a real SHA-256, so it is the comparison that has to
            // fail and not the reading of the value.
            sha = QByteArray(64, 'a');
        } else if (kind == u"signature") {
            // A well-formed signature over the right message, made with a key that the install
            // doesn't hold.
            const auto other = *crypto::Ed25519PrivateKey::generate();
            signature = base64::encode(*other.signature(Updater::signedMessage(crypto::sha256(archive), version)));
        } else if (kind == u"nosignature") {
            signature = QByteArray();
        } else if (kind == u"nokey") {
            // The key disappears after the updater was made, so this case also demands that
            // bundle.ini is read again when an update arrives.
            writeFile(rig.root + QStringLiteral("/share/mirvane/bundle.ini"), "[General]\nUpdatePublicKey=\n");
        } else if (kind == u"replay") {
            signature = rig.signature(archive, QStringLiteral("0.9.0")); // a genuine old release's signature
        } else if (kind == u"older") {
            version = QStringLiteral("0.9.0");
        } else if (kind == u"dotdot") {
            // publish() works out checksum and signature from the bytes it is given, so this
            // archive and the ones after it are correctly signed. Their refusal has to come from
            // the content or the size, which shows that a good signature doesn't replace those
            // checks.
            archive = makeTarGz(installTree(top, "new", rig.publicKey)
                                + QList{TarEntry::file(top + QStringLiteral("../../escaped"), "x")});
        } else if (kind == u"symlink") {
            archive = makeTarGz(installTree(top, "new", rig.publicKey)
                                + QList{TarEntry::symlink(top + QStringLiteral("bin/etc"), QStringLiteral("../../../etc"))});
        } else if (kind == u"otherapp") {
            archive = makeTarGz(installTree(top, "new", rig.publicKey, QStringLiteral("org.other.App")));
        } else if (kind == u"garbage") {
            archive = QByteArray(3000, 'x');
        } else if (kind == u"oversized") {
            archive = QByteArray(64 * 1024, 'x');
        }
        UpdateDTO update = rig.publish(version, archive, signature, sha);
        // publish() writes the field even when it is empty, so a truly missing signature has to be
        // made on the decoded update.
        if (kind == u"nosignature")
            update.signature.reset();
        // Replaces the route that publish() has set: the manifest is still correct, but the file
        // it names is gone.
        if (kind == u"missing")
            rig.server.route(kArchivePath, LoopbackHttpServer::Response(404));
        // The host lies in a range reserved for documentation, so no real machine would be reached
        // even if the link were followed.
        if (kind == u"http")
            update.url = QStringLiteral("http://192.0.2.1/update.tar.gz");
        // Taken after the cases above have changed the install, so their edits don't count as
        // changes. It covers the install, the downloads and the temporary folder in one listing.
        const QMap<QString, QByteArray> before = listing(rig.dir.path());

        rig.updater->download(update);
        QVERIFY(rig.waitForEnd());
        QCOMPARE(rig.updater->state().kind, Kind::failed);
        if (!text.isEmpty())
            QCOMPARE(rig.updater->state().text, text);
        else
            QVERIFY(rig.updater->state().text.startsWith(QStringLiteral("Download failed: ")));

        // Nothing written anywhere, and the temporary folder is empty again.
        QCOMPARE(listing(rig.dir.path()), before);
        QVERIFY(QDir(rig.downloads).isEmpty());
        QVERIFY(QDir(rig.temp).isEmpty());
        QCOMPARE(rig.terminated, 0);
        QVERIFY(rig.relaunched.isEmpty());
        QVERIFY(rig.revealed.isEmpty());
        if (kind == u"http" || kind == u"older")
            QVERIFY(rig.server.requests().isEmpty()); // refused before anything was fetched
    }

    // With the reserved default address no server is set: a check sends
    // nothing at all and says so; an automatic one stays quiet.
    void placeholderServerIsNeverAsked_data()
    {
        QTest::addColumn<bool>("userInitiated");
        QTest::newRow("user") << true;
        QTest::newRow("automatic") << false;
    }
    void placeholderServerIsNeverAsked()
    {
        QFETCH(bool, userInitiated);
        Rig rig(kRunning, qint64(512) * 1024 * 1024, QUrl(QString::fromLatin1(APIClient::defaultBase)));
        rig.updater->check(userInitiated);
        // No event loop runs between the call and this comparison, so the outcome is settled
        // inside check() itself and can't stem from a network reply.
        QCOMPARE(rig.updater->state().kind, userInitiated ? Kind::failed : Kind::idle);
        if (userInitiated)
            QCOMPARE(rig.updater->state().text, Updater::noServerText());
        // Nothing is under way that could still answer.
        QTest::qWait(200);
        QCOMPARE(rig.updater->state().kind, userInitiated ? Kind::failed : Kind::idle);
        QVERIFY(rig.server.requests().isEmpty());
    }

    // Plain http to this computer only while the web service itself is
    // there: with an https service such a link is refused before anything
    // is fetched.
    void loopbackHttpDownloadNeedsALoopbackService()
    {
        // The API address is https, while publish() still offers the archive over plain http from
        // the loopback server. The link alone would pass with a loopback service, so the
        // difference between the two is what gets it refused.
        Rig rig(kRunning, qint64(512) * 1024 * 1024, QUrl(QStringLiteral("https://updates.test/api/v1")));
        const UpdateDTO update = rig.publish(QStringLiteral("2.0.0"), rig.newTree());
        // Guards the test itself: with another kind of link the refusal below would have a
        // different cause.
        QVERIFY(update.url.startsWith(QStringLiteral("http://127.0.0.1")));
        rig.updater->download(update);
        QVERIFY(rig.waitForEnd());
        QCOMPARE(rig.updater->state().kind, Kind::failed);
        QCOMPARE(rig.updater->state().text, Updater::invalidLinkText());
        QVERIFY(rig.server.requests().isEmpty());
        QVERIFY(QDir(rig.temp).isEmpty());
    }

    // A server that keeps a trickle of bytes flowing still meets the
    // download's overall deadline.
    void tricklingDownloadMeetsItsDeadline()
    {
        // The overall limit drops to 1.5 seconds while the idle limit stays at 5. A byte arrives
        // about every tenth of a second, so the idle limit is not reached and the overall one has
        // to end the download.
        Rig rig(kRunning, qint64(512) * 1024 * 1024, std::nullopt,
            [](UpdaterEnvironment &env) { env.downloadTimeoutMs = 1500; });
        QTcpServer trickler;
        QVERIFY(trickler.listen(QHostAddress::LocalHost));
        // The updater closes its connection when it gives up. A QPointer turns null once its
        // socket is deleted, so the timer's handler can skip it instead of writing to freed
        // memory.
        QList<QPointer<QTcpSocket>> clients;
        connect(&trickler, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = trickler.nextPendingConnection();
            // The header promises 100000 bytes. At about ten bytes a second that would take nearly
            // three hours, so the body can't be complete before the deadline.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            clients.append(socket);
        });
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, this, [&] {
            for (const auto &socket : clients) {
                if (socket)
                    socket->write("x");
            }
        });
        trickle.start(100);
        UpdateDTO update = rig.publish(QStringLiteral("2.0.0"), rig.newTree());
        // The link leads to the trickling server and not to the Rig's own. It is still plain http
        // on the loopback address with a loopback service, so it passes the link check and the
        // download really starts.
        update.url = QStringLiteral("http://127.0.0.1:%1/update.tar.gz").arg(trickler.serverPort());
        rig.updater->download(update);
        QVERIFY(rig.waitForEnd(60'000));
        QCOMPARE(rig.updater->state().kind, Kind::failed);
        QCOMPARE(rig.updater->state().text,
            Updater::downloadFailedText(QStringLiteral("The download took too long.")));
        QVERIFY(QDir(rig.temp).isEmpty());
    }

    void unwritableInstallAsksForAdministratorAndFallsBackToReady()
    {
        Rig rig;
        // Sends the install down the administrator route, where the Rig's preset status 126 then
        // plays the user who declines.
        rig.writable = false;
        const QByteArray archive = rig.newTree();
        const UpdateDTO update = rig.publish(QStringLiteral("2.0.0"), archive);
        // Covers just the install, because the downloads folder is expected to change in this
        // test.
        const QMap<QString, QByteArray> tree = listing(rig.root);

        rig.updater->download(update);
        QVERIFY(rig.waitForEnd());

        // Asked exactly once: after the refusal the updater doesn't try again.
        QCOMPARE(rig.privileged.size(), 1);
        const auto &[program, arguments] = rig.privileged.first();
        // The installed program itself is the one to run with administrator rights. Its arguments
        // name the archive, the version, the digest and the signature, in that order, and a change
        // to the order has to be made on the receiving side too.
        QCOMPARE(program, rig.root + QStringLiteral("/bin/mirvane"));
        QCOMPARE(arguments.size(), 5);
        QCOMPARE(arguments[0], QStringLiteral("--install-update"));
        // The folder's name has a changing part, so just its beginning can be compared.
        QVERIFY(arguments[1].startsWith(rig.temp + QStringLiteral("/MirvaneUpdate-")));
        QCOMPARE(arguments[2], QStringLiteral("2.0.0"));
        QCOMPARE(arguments[3], QString::fromLatin1(crypto::sha256(archive).toHex()));
        QCOMPARE(arguments[4], QString::fromLatin1(rig.signature(archive, QStringLiteral("2.0.0"))));

        // Cancelled: the old tree stays, the verified archive is kept and shown.
        const QString saved = rig.downloads + QStringLiteral("/Mirvane-2.0.0-linux-x86_64.tar.gz");
        // The state carries the path of the saved copy, which is a different one from the
        // temporary path passed to the administrator call.
        QCOMPARE(rig.updater->state(), Updater::State::ready(saved));
        QCOMPARE(listing(rig.root), tree);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), archive);
        QCOMPARE(rig.revealed, QStringList{saved});
        QCOMPARE(rig.log, QStringList{QStringLiteral(
                              "Mirvane update: automatic install failed: Installation was cancelled or not permitted.")});
        QVERIFY(QDir(rig.temp).isEmpty());
        QCOMPARE(rig.terminated, 0);
    }

    void packageManagedCopyIsNeverReplaced()
    {
        UpdateInstaller::Request request;
        // This file doesn't exist, and the result still says packageManaged. The place of the
        // install is therefore judged without needing a readable archive.
        request.archive = QStringLiteral("/nonexistent.tar.gz");
        request.executablePath = QStringLiteral("/usr/bin/sh");
        bool asked = false;
        // Returns 0, the status of a call that worked. If the installer did ask, the attempt would
        // look like a success, so the flag is checked as well as the result.
        request.runPrivileged = [&](const QString &, const QStringList &) {
            asked = true;
            return 0;
        };
        const auto result = UpdateInstaller::install(request);
        QCOMPARE(result.kind, UpdateInstaller::InstallResult::Kind::failure);
        QVERIFY(result.packageManaged);
        QVERIFY(!asked);
        QVERIFY(UpdateInstaller::isPackageManaged(QStringLiteral("/usr")));
        QVERIFY(UpdateInstaller::isPackageManaged(QStringLiteral("/usr/local")));
        // /usrx begins with the same letters as /usr, so whole path parts have to be compared and
        // not just the start of the text.
        QVERIFY(!UpdateInstaller::isPackageManaged(QStringLiteral("/usrx/mirvane")));
        QVERIFY(!UpdateInstaller::isPackageManaged(QStringLiteral("/opt/mirvane")));
        // The root is the folder above bin: /usr/bin/sh belongs to /usr, and that is the path
        // judged above.
        QCOMPARE(UpdateInstaller::installRoot(QStringLiteral("/usr/bin/sh")), std::optional<QString>(QStringLiteral("/usr")));
    }

    void savedArchiveReplacesAnEarlierOne()
    {
        Rig rig;
        // An install that worked would remove the saved archive again. Declining the administrator
        // call is what leaves a file in the downloads folder to look at.
        rig.writable = false;
        const QString saved = rig.downloads + QStringLiteral("/Mirvane-2.0.0-linux-x86_64.tar.gz");
        // Has the very name that the new archive will get. Saving has to replace it, which a bare
        // QFile::rename() would refuse to do.
        writeFile(saved, "an earlier download");
        const QByteArray archive = rig.newTree();
        rig.updater->download(rig.publish(QStringLiteral("2.0.0"), archive));
        QVERIFY(rig.waitForEnd());
        QCOMPARE(rig.updater->state().kind, Kind::ready);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), archive);
    }

    void checkDuringDownloadIsIgnored()
    {
        Rig rig;
        UpdateDTO update = rig.publish(QStringLiteral("2.0.0"), rig.newTree());
        // Overrides the route from publish(), so the download stays open for the whole test and
        // the state can't move on by itself.
        rig.server.route(kArchivePath, LoopbackHttpServer::Response(200, {}, true)); // never answers
        rig.updater->download(update);
        QCOMPARE(rig.updater->state().kind, Kind::downloading);
        // Even a check the user asks for must not take over the state while a download is running;
        // it is dropped without a request.
        rig.updater->check(true);
        QTest::qWait(200);
        QCOMPARE(rig.updater->state().kind, Kind::downloading);
        QCOMPARE(rig.manifestRequests(), 0);
        // The folder is looked at right after this, with no event loop in between, so the clean-up
        // has to be finished inside the destructor and can't be left to a later event.
        rig.updater.reset(); // stops the download on its way out
        QVERIFY(QDir(rig.temp).isEmpty());
    }
};

MIRVANE_TEST_GUILESS_MAIN(UpdaterTest)
#include "UpdaterTest.moc"
