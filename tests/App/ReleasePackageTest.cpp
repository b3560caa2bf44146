// The release package as CPack makes it from this build: its name, its
// layout, and that the updater's own checks accept it and install it.

#include "Services/Update/UpdateArchive.h"
#include "Services/Update/Updater.h"
#include "TestSupport/TestMain.h"

#include "Support/Base64.h"
#include "Support/Crypto.h"
#include "TestSupport/TarGzWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane;

namespace {

// Every file below a folder with its content's hash.
QMap<QString, QByteArray> listing(const QString &folder)
{
    // Keyed by path and therefore sorted, so two listings compare equal whatever order the folder
    // was walked in.
    QMap<QString, QByteArray> out;
    // Hidden entries are included, so a dot-named leftover shows up as a difference too.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        QFile file(info.filePath());
        // Folders have no content to hash and get a fixed word, so an added or removed empty
        // folder still counts.
        out.insert(info.filePath(), info.isFile() && file.open(QIODevice::ReadOnly)
                                        ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                        : QByteArray("dir"));
    }
    return out;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the second depends on the first: it
// modifies and then replaces the tree the first one unpacked. Keep them in this order.
class ReleasePackageTest : public QObject {
    Q_OBJECT

private:
    // A member rather than a local, because the folder is deleted with its object and the unpacked
    // tree must outlive the first test.
    QTemporaryDir m_out;
    QString m_tree; // the package, unpacked: a real install tree of this build

private Q_SLOTS:
    void packageIsAnInstallTreeTheUpdaterAccepts()
    {
        const QString cpack = QStandardPaths::findExecutable(QStringLiteral("cpack"));
        if (cpack.isEmpty())
            QSKIP("cpack is not installed");
        // MIRVANE_BINARY is <build>/src/mirvane.
        const QString build = QFileInfo(QFileInfo(QStringLiteral(MIRVANE_BINARY)).absolutePath()).absolutePath();
        QTemporaryDir &out = m_out;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(cpack, {QStringLiteral("--config"), build + QStringLiteral("/CPackConfig.cmake"),
                              QStringLiteral("-B"), out.path()});
        // Packaging can outlast Qt's default wait of 30 seconds, so this allows four minutes. It
        // also fails here if cpack could not be started.
        QVERIFY(process.waitForFinished(240000));
        QVERIFY2(process.exitCode() == 0, process.readAll().constData());

        const QString name = QStringLiteral("Mirvane-") + QStringLiteral(MIRVANE_VERSION);
        const QString archive = out.filePath(name + QStringLiteral("-linux-x86_64.tar.gz"));
        // On failure this prints what the folder does hold, which shows the name CPack chose
        // instead.
        QVERIFY2(QFileInfo::exists(archive), qPrintable(QDir(out.path()).entryList().join(u' ')));

        const UpdateArchive::Expectation expectation{QStringLiteral("mirvane"), QStringLiteral("mirvane")};
        const UpdateArchive::Checked checked = UpdateArchive::check(archive, expectation);
        QVERIFY(checked.hasValue());
        // The check hands back the archive's single top folder with its trailing slash, which has
        // to match the archive's own name without the extension.
        QCOMPARE(*checked, name + QStringLiteral("-linux-x86_64/"));

        // A folder of its own keeps the archives out of the tree's parent. The second test lists
        // that parent and expects nothing there but the tree.
        const QString folder = out.filePath(QStringLiteral("extracted"));
        QVERIFY(QDir().mkdir(folder));
        const auto tree = UpdateArchive::extract(archive, folder, expectation);
        QVERIFY(tree.hasValue());
        QVERIFY(QFileInfo(*tree + QStringLiteral("/bin/mirvane")).isExecutable());
        QVERIFY(QFileInfo(*tree + QStringLiteral("/bin/mirvane-snapshot")).isExecutable());
        QVERIFY(QFileInfo(*tree + QStringLiteral("/share/icons/hicolor/scalable/apps/mirvane.svg")).isFile());
        // Built without a key, the package installs no update.
        QVERIFY(QFileInfo(*tree + QStringLiteral("/share/mirvane/bundle.ini")).isFile());
        // QSettings reads a missing file as one without values, so this means something only after
        // the check that the file exists.
        QCOMPARE(QSettings(*tree + QStringLiteral("/share/mirvane/bundle.ini"), QSettings::IniFormat)
                     .value(QStringLiteral("UpdatePublicKey"))
                     .toString(),
                 QString());
        QVERIFY(!Updater::signingPublicKey(*tree));
        // Set last: a failed check returns early and leaves this empty, which makes the next test
        // skip instead of working on a bad tree.
        m_tree = *tree;
    }

    // The administrator half of an install (what pkexec starts), run here
    // directly from the unpacked package: it replaces the tree it runs from
    // only with a signed, newer archive whose digest it checks itself.
    void privilegedHelperInstallsOnlyAVerifiedNewerArchive()
    {
        if (m_tree.isEmpty())
            QSKIP("no package");
        const auto key = *crypto::Ed25519PrivateKey::generate();
        const QString publicKey = base64::encodeText(key.publicKeyRaw());
        // The package carries no key, so the public half of this run's key is written into the
        // tree. Without it the valid update at the end would be refused as well.
        QFile bundle(m_tree + QStringLiteral("/share/mirvane/bundle.ini"));
        QVERIFY(bundle.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bundle.write("[General]\nUpdatePublicKey=" + publicKey.toLatin1() + "\n");
        // Closing flushes the key to disk before the helper, a separate process, reads it.
        bundle.close();

        const QByteArray archive = testsupport::makeTarGz(
            testsupport::installTree(QStringLiteral("Mirvane-99.0-linux-x86_64/"), "new", publicKey));
        const QString archivePath = m_out.filePath(QStringLiteral("update.tar.gz"));
        QFile file(archivePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(archive);
        file.close();
        const QByteArray digest = crypto::sha256(archive);
        // The signature covers digest and version together, so one made for 98.0 does not fit the
        // same archive offered as 99.0. It is made over the true digest even when a call passes a
        // wrong one.
        const auto sign = [&](const QString &version) {
            return base64::encodeText(*key.signature(Updater::signedMessage(digest, version)));
        };
        const QString program = m_tree + QStringLiteral("/bin/mirvane");
        const auto run = [&](const QString &version, const QString &sha, const QString &signature) {
            QProcess helper;
            helper.setProcessChannelMode(QProcess::ForwardedChannels);
            helper.start(program, {QStringLiteral("--install-update"), archivePath, version, sha, signature});
            helper.waitForFinished(30000);
            // A crash becomes -1, so it cannot be mistaken for a refusal, which is 1.
            return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
        };
        const QString sha = QString::fromLatin1(digest.toHex());
        // Taken after the key was written, so that edit is not seen as a change. It starts at the
        // tree's parent to catch anything left beside the tree as well.
        const QMap<QString, QByteArray> before = listing(QFileInfo(m_tree).absolutePath());

        // Each refused call has one thing wrong and the rest right, so it tests one check. Here 64
        // zeros have the length of a SHA-256 digest in hex, but not this archive's value.
        QCOMPARE(run(QStringLiteral("99.0"), QString(64, u'0'), sign(QStringLiteral("99.0"))), 1); // digest
        QCOMPARE(run(QStringLiteral("99.0"), sha, sign(QStringLiteral("98.0"))), 1);               // signature
        // Digest and signature both fit here, which leaves the version as the only reason to
        // refuse.
        QCOMPARE(run(QStringLiteral("0.0.1"), sha, sign(QStringLiteral("0.0.1"))), 1);             // older
        QCOMPARE(listing(QFileInfo(m_tree).absolutePath()), before);

        // The valid call has to come last: it replaces the program with a script that only echoes
        // and exits with 0, so a later call expecting 1 would fail.
        QCOMPARE(run(QStringLiteral("99.0"), sha, sign(QStringLiteral("99.0"))), 0);
        QFile installed(program);
        QVERIFY(installed.open(QIODevice::ReadOnly));
        // This is the script packed in the 99.0 archive, read back from the path the helper itself
        // was started from.
        QCOMPARE(installed.readAll(), QByteArray("#!/bin/sh\necho new\n"));
        // Only the tree is left beside it: the staging folder and the old tree are gone.
        QCOMPARE(QDir(QFileInfo(m_tree).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QFileInfo(m_tree).fileName()});
    }
};

MIRVANE_TEST_GUILESS_MAIN(ReleasePackageTest)
#include "ReleasePackageTest.moc"
