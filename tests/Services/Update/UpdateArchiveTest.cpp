/*
 * Builds small tar.gz archives in memory and pins down which of them the update code accepts,
 * which it refuses and for what reason. A table of archives goes through the check twice, as bytes
 * and as a saved file, so both ways in have to agree. The extraction tests then unpack into a
 * temporary folder and look at the disk: paths, modes, link targets, and that a refused archive
 * left nothing at the place its bad entry names.
 */
#include "Services/Update/UpdateArchive.h"
#include "TestSupport/TestMain.h"

#include "TestSupport/TarGzWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace mirvane;
using namespace mirvane::testsupport;

namespace {

const UpdateArchive::Expectation kExpect{QStringLiteral("mirvane"), QStringLiteral("mirvane")};
// The trailing slash belongs to the value: an accepted prefix is compared with it, while an
// extracted path is compared with kTop.chopped(1).
const QString kTop = QStringLiteral("Mirvane-2.0.0-linux-x86_64/");

// Puts the extra entries behind a complete install tree, so a refused row is refused for its extra
// entry. The order counts: a hard link or repeated name in extra refers to a file that came
// earlier.
QList<TarEntry> tree(const QList<TarEntry> &extra = {})
{
    return installTree(kTop, "new", QStringLiteral("key")) + extra;
}

} // namespace

// Lets the enum travel through the data table, which stores its cells by meta-type. The macro has
// to stand outside of any namespace.
Q_DECLARE_METATYPE(UpdateArchive::Problem)

class UpdateArchiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Accepted rows carry a filler in the problem column and refused rows an empty prefix; the
    // test compares just the one that fits.
    void checksTheEntries_data()
    {
        using P = UpdateArchive::Problem;
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<P>("problem");
        QTest::addColumn<QString>("prefix");

        QTest::newRow("in one top-level folder") << makeTarGz(tree()) << true << P::unreadable << kTop;
        // Without a top folder the prefix is empty, so success has to be read from hasValue() and
        // not from the text.
        QTest::newRow("at the top level") << makeTarGz(installTree({}, "new", QStringLiteral("k"))) << true
                                          << P::unreadable << QString();
        QTest::newRow("with ./ names") << makeTarGz(QList<TarEntry>{TarEntry::folder(QStringLiteral("./"))}
                                                    + installTree(QStringLiteral("./"), "new", QStringLiteral("k")))
                                       << true << P::unreadable << QString();
        // A symlink's target counts from the link's own folder: share/up with ../bin lands on bin
        // in the same tree, so a .. is fine while it stays inside.
        QTest::newRow("link inside the tree")
            << makeTarGz(tree({TarEntry::symlink(kTop + QStringLiteral("bin/mv"), QStringLiteral("mirvane")),
                               TarEntry::symlink(kTop + QStringLiteral("share/up"), QStringLiteral("../bin"))}))
            << true << P::unreadable << kTop;
        // A hard link's target is a name counted from the archive's root, unlike a symlink's.
        QTest::newRow("hard link to an earlier file")
            << makeTarGz(tree({TarEntry::hardlink(kTop + QStringLiteral("bin/again"), kTop + QStringLiteral("bin/mirvane"))}))
            << true << P::unreadable << kTop;

        QTest::newRow("not an archive") << QByteArray("hello, this is not a tar file at all") << false
                                        << P::unreadable << QString();
        QTest::newRow("absolute name") << makeTarGz(tree({TarEntry::file(QStringLiteral("/tmp/evil"), "x")})) << false
                                       << P::unsafeEntry << QString();
        QTest::newRow("../ name") << makeTarGz(tree({TarEntry::file(QStringLiteral("../evil"), "x")})) << false
                                  << P::unsafeEntry << QString();
        // This works out to evil beside the top folder, still within the extraction folder, and is
        // refused all the same.
        QTest::newRow(".. inside a name")
            << makeTarGz(tree({TarEntry::file(kTop + QStringLiteral("bin/../../evil"), "x")})) << false
            << P::unsafeEntry << QString();
        QTest::newRow("link leaving the tree")
            << makeTarGz(tree({TarEntry::symlink(kTop + QStringLiteral("bin/out"), QStringLiteral("../../../etc"))}))
            << false << P::unsafeEntry << QString();
        QTest::newRow("link to an absolute path")
            << makeTarGz(tree({TarEntry::symlink(kTop + QStringLiteral("bin/out"), QStringLiteral("/etc/passwd"))}))
            << false << P::unsafeEntry << QString();
        // Two steps up from bin reach the archive's root. The limit for links is the top-level
        // folder, not the archive.
        QTest::newRow("link out of the tree but inside the archive")
            << makeTarGz(tree({TarEntry::symlink(kTop + QStringLiteral("bin/out"), QStringLiteral("../.."))}))
            << false << P::unsafeEntry << QString();
        // As plain text here/.. cancels out to the top folder. Followed on disk, here is the top
        // folder itself and the .. then leaves it, so tidying up the text isn't enough to judge a
        // target.
        QTest::newRow("link climbing through another link")
            << makeTarGz(tree({TarEntry::symlink(kTop + QStringLiteral("here"), QStringLiteral(".")),
                               TarEntry::symlink(kTop + QStringLiteral("up"), QStringLiteral("here/.."))}))
            << false << P::unsafeEntry << QString();
        // lib leads to share, so lib/x would be written through the link to a place its name
        // doesn't show.
        QTest::newRow("entry below a link")
            << makeTarGz(tree({TarEntry::symlink(kTop + QStringLiteral("lib"), QStringLiteral("share")),
                               TarEntry::file(kTop + QStringLiteral("lib/x"), "x")}))
            << false << P::unsafeEntry << QString();
        QTest::newRow("the same name twice")
            << makeTarGz(tree({TarEntry::file(kTop + QStringLiteral("bin/mirvane"), "again", 0755)})) << false
            << P::unsafeEntry << QString();
        QTest::newRow("hard link to outside")
            << makeTarGz(tree({TarEntry::hardlink(kTop + QStringLiteral("bin/x"), QStringLiteral("../etc/passwd"))}))
            << false << P::unsafeEntry << QString();
        QTest::newRow("FIFO") << makeTarGz(tree({TarEntry::fifo(kTop + QStringLiteral("bin/pipe"))})) << false
                              << P::unsafeEntry << QString();
        QTest::newRow("no program") << makeTarGz({TarEntry::file(kTop + QStringLiteral("README"), "hi")}) << false
                                    << P::noApp << QString();
        // The desktop entry is there so that its absence can't be the reason: a symlink at
        // bin/mirvane doesn't count as the program, even when it leads to an executable.
        QTest::newRow("program is a link")
            << makeTarGz({TarEntry::file(kTop + QStringLiteral("bin/real"), "x", 0755),
                          TarEntry::symlink(kTop + QStringLiteral("bin/mirvane"), QStringLiteral("real")),
                          TarEntry::file(kTop + QStringLiteral("share/applications/mirvane.desktop"), "x")})
            << false << P::noApp << QString();
        QTest::newRow("another program's desktop entry")
            << makeTarGz(installTree(kTop, "new", QStringLiteral("k"), QStringLiteral("org.other.App"))) << false
            << P::differentApp << QString();
    }

    void checksTheEntries()
    {
        QFETCH(QByteArray, archive);
        QFETCH(bool, accepted);
        QFETCH(UpdateArchive::Problem, problem);
        QFETCH(QString, prefix);

        const UpdateArchive::Checked checked = UpdateArchive::check(QByteArrayView(archive), kExpect);
        QCOMPARE(checked.hasValue(), accepted);
        if (accepted)
            QCOMPARE(*checked, prefix);
        else
            QCOMPARE(checked.error(), problem);

        // The same answer from the file on disk.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a.tar.gz")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(archive);
        // Closed before the check, so that buffered bytes are on disk when the file is read by its
        // name.
        file.close();
        const UpdateArchive::Checked fromDisk = UpdateArchive::check(file.fileName(), kExpect);
        QCOMPARE(fromDisk.hasValue(), accepted);
        if (!accepted)
            QCOMPARE(fromDisk.error(), problem);
    }

    void extractsTheTree()
    {
        QTemporaryDir dir;
        const QString archivePath = dir.filePath(QStringLiteral("a.tar.gz"));
        QFile file(archivePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Mode 04777 asks for the set-user-id bit and write access for everybody; the mode check
        // below shows what is left of it.
        file.write(makeTarGz(tree({TarEntry::symlink(kTop + QStringLiteral("bin/mv"), QStringLiteral("mirvane")),
                                   TarEntry::file(kTop + QStringLiteral("bin/setuid"), "x", 04777)})));
        file.close();
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkdir(folder));

        const auto extracted = UpdateArchive::extract(archivePath, folder, kExpect);
        QVERIFY(extracted.hasValue());
        QCOMPARE(*extracted, folder + u'/' + kTop.chopped(1));
        QVERIFY(QFileInfo(*extracted + QStringLiteral("/bin/mirvane")).isExecutable());
        // symLinkTarget() gives an absolute path even for a relative link, so the stored target
        // mirvane appears here in full.
        QCOMPARE(QFileInfo(*extracted + QStringLiteral("/bin/mv")).symLinkTarget(),
                 *extracted + QStringLiteral("/bin/mirvane"));
        struct stat info {};
        // Plain stat() is needed because Qt's file permissions have no set-id bits.
        QCOMPARE(::stat(QFile::encodeName(*extracted + QStringLiteral("/bin/setuid")).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0755); // no set-id bit, nothing others may write
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{kTop.chopped(1)});
    }

    void extractRefusesBeforeWritingOutside()
    {
        QTemporaryDir dir;
        const QString archivePath = dir.filePath(QStringLiteral("a.tar.gz"));
        QFile file(archivePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Seen from out, ../escaped would land in the temporary folder itself, where the last
        // check looks for it.
        file.write(makeTarGz(QList<TarEntry>{TarEntry::file(QStringLiteral("../escaped"), "x")} + tree()));
        file.close();
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkdir(folder));

        const auto extracted = UpdateArchive::extract(archivePath, folder, kExpect);
        QVERIFY(!extracted.hasValue());
        QCOMPARE(extracted.error(), UpdateArchive::Problem::unsafeEntry);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("escaped"))));
    }
};

// The class uses Q_OBJECT in a .cpp file, so the .moc include below has to bring in its
// meta-object code.
MIRVANE_TEST_GUILESS_MAIN(UpdateArchiveTest)
#include "UpdateArchiveTest.moc"
