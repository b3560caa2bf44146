/*
 * Exercises reading, atomic writing, setting aside and folder checks on real files, and compares
 * the status, content and mode bits they leave behind. Tables name a kind of object, and the test
 * body builds that object at the path before making the call. Every test works in a fresh
 * temporary folder or small disk of its own, so none depends on another's leftovers. Where links
 * are involved, the target is checked afterwards too, since a correct return value alone would not
 * show that it stayed untouched.
 */
#include "Support/PrivateFiles.h"
#include "TestSupport/SmallDisk.h"
#include "TestSupport/FileModes.h"
#include "TestSupport/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace mirvane;
using mirvane::testsupport::modeOf;
namespace pf = mirvane::privatefiles;

// Lets the enum travel through a test data column, which stores its values as QVariant. The macro
// has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(mirvane::privatefiles::ReadStatus)

namespace {

// Plain, non-atomic write for setting up a scene. It follows links and replaces old content, and a
// short write counts as failure. The file is closed on return, so later calls see the bytes.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// A file that can't be opened gives the same empty array as an empty file, so callers compare
// against non-empty content to prove that the file is still there.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class PrivateFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every kind of thing that can stand where a file is expected.
    void readsOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<pf::ReadStatus>("expected");
        QTest::newRow("regular") << QStringLiteral("regular") << pf::ReadStatus::ok;
        QTest::newRow("missing") << QStringLiteral("missing") << pf::ReadStatus::missing;
        QTest::newRow("link to a file") << QStringLiteral("link") << pf::ReadStatus::link;
        // The status is still link, not notRegular: the link itself is what gets judged, not the
        // device behind it.
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero") << pf::ReadStatus::link;
        QTest::newRow("fifo without writer") << QStringLiteral("fifo") << pf::ReadStatus::notRegular;
        QTest::newRow("folder") << QStringLiteral("folder") << pf::ReadStatus::notRegular;
        // The body writes 101 bytes against a cap of 100, the smallest size that must be rejected.
        QTest::newRow("over the cap") << QStringLiteral("large") << pf::ReadStatus::tooLarge;
        QTest::newRow("sparse, far over the cap") << QStringLiteral("sparse") << pf::ReadStatus::tooLarge;
    }
    void readsOnlyRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(pf::ReadStatus, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.json"));
        const QString other = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(writeFile(other, "[]"));
        // A kind of "missing" matches no branch, so nothing is created at the path. The check
        // macros each expand to a single statement, which is why this chain works without braces.
        if (kind == u"regular")
            QVERIFY(writeFile(path, "[1]"));
        else if (kind == u"link")
            QVERIFY(QFile::link(other, path));
        else if (kind == u"zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == u"folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == u"large")
            QVERIFY(writeFile(path, QByteArray(101, 'x')));
        else if (kind == u"sparse")
            QVERIFY(writeFile(path, {}) && QFile::resize(path, qint64(8) << 30)); // 8 GiB of nothing on disk

        QElapsedTimer elapsed;
        elapsed.start();
        const pf::ReadResult read = pf::readRegularFile(path, 100);
        QVERIFY(elapsed.elapsed() < 5000); // a FIFO or device never holds the reader
        QCOMPARE(read.status, expected);
        if (expected == pf::ReadStatus::ok) {
            QCOMPARE(read.bytes, QByteArray("[1]"));
        } else {
            // A failed read hands back no partial bytes, even for the oversized files whose first
            // 100 bytes could have been read, and it always carries a message.
            QVERIFY(read.bytes.isEmpty());
            QVERIFY(!read.problem.isEmpty());
        }
        // For the link row this shows that the target was left as it was.
        QCOMPARE(contentOf(other), QByteArray("[]"));
    }

    // A full disk: whatever the size of the new content, the old file stays
    // whole, no half-written file is left beside it, and the error says
    // what happened.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("a few bytes") << qsizetype(3);
        QTest::newRow("a page") << qsizetype(4096);
        QTest::newRow("more than the disk") << qsizetype(2 * 1024 * 1024);
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(qsizetype, size);
        testsupport::SmallDisk disk;
        const QString path = disk.path() + QStringLiteral("/history.json");
        // The old content has to be in place before the disk is filled, or there would be nothing
        // to preserve.
        QVERIFY(pf::writeAtomically(path, "[\"five clips\"]"));
        disk.fill();
        QString error;
        QVERIFY(!pf::writeAtomically(path, QByteArray(size, 'n'), &error));
        // The exact wording is only required on tmpfs; on any other backing, some message is
        // enough.
        if (disk.isTmpfs())
            QCOMPARE(error, QStringLiteral("the disk is full"));
        else
            QVERIFY(!error.isEmpty());
        disk.restore();
        QCOMPARE(contentOf(path), QByteArray("[\"five clips\"]"));
        // Hidden files are listed as well, so a leftover temporary file with a leading dot would
        // also fail the comparison.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("history.json")});
        // With space available again, the same path takes a new write, so the failed attempt left
        // nothing that blocks it.
        QVERIFY(pf::writeAtomically(path, "[]"));
        QCOMPARE(contentOf(path), QByteArray("[]"));
        QCOMPARE(modeOf(path), 0600u);
    }

    void aLinkIsNeverWrittenThroughOrChanged()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target.json"));
        const QString link = dir.filePath(QStringLiteral("history.json"));
        QVERIFY(writeFile(target, "theirs"));
        // Qt keeps one hex digit each for owner, user, group and other, so 0x6644 is mode 0644 on
        // disk.
        QVERIFY(QFile::setPermissions(target, QFileDevice::Permissions(0x6644)));
        // Taken before the calls on the link, as the baseline that shows whether restrictFile or
        // moveAside reached through to the target.
        const unsigned targetMode = modeOf(target);
        QVERIFY(QFile::link(target, link));

        QString error;
        QVERIFY(!pf::writeAtomically(link, "ours", &error));
        QVERIFY2(error.contains(QStringLiteral("symbolic link")), qPrintable(error));
        QVERIFY(!pf::restrictFile(link));

        // The %1 is replaced by a number; none is taken yet in this folder, so the result ends in
        // -1.
        const QString moved = pf::moveAside(link, QStringLiteral("history.unreadable-%1.json"));
        QCOMPARE(moved, dir.filePath(QStringLiteral("history.unreadable-1.json")));
        QVERIFY(pf::isSymLink(moved)); // the link itself moved, not its target
        QCOMPARE(contentOf(target), QByteArray("theirs"));
        QCOMPARE(modeOf(target), targetMode);
    }

    void setAsideNeverReplacesAnEarlierFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.json"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("history.unreadable-1.json")), "first"));
        QVERIFY(writeFile(path, "second"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));
        // Number 1 is in use, so the search goes on to 2. The moved file also goes from 0644 to
        // 0600, because content set aside is as private as the original.
        const QString moved = pf::moveAside(path, QStringLiteral("history.unreadable-%1.json"));
        QCOMPARE(moved, dir.filePath(QStringLiteral("history.unreadable-2.json")));
        QCOMPARE(contentOf(dir.filePath(QStringLiteral("history.unreadable-1.json"))), QByteArray("first"));
        QCOMPARE(modeOf(moved), 0600u);
    }

    void privateFolders_data()
    {
        QTest::addColumn<QString>("kind");
        // The enum is carried as an int, which needs no metatype declaration, and is cast back at
        // the call.
        QTest::addColumn<int>("loose");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("problem");
        const int tighten = int(pf::LooseFolder::tighten);
        const int refuse = int(pf::LooseFolder::refuse);
        // Refusing concerns folders that already exist with loose modes; one that is absent is
        // created with 0700 even under this policy.
        QTest::newRow("new") << QStringLiteral("new") << refuse << true << QString();
        QTest::newRow("ours, open, tightened") << QStringLiteral("open") << tighten << true << QString();
        QTest::newRow("ours, open, refused") << QStringLiteral("open") << refuse << false
                                             << QStringLiteral("open to other users");
        QTest::newRow("link to a folder") << QStringLiteral("link") << tighten << false
                                          << QStringLiteral("symbolic link");
        QTest::newRow("a file") << QStringLiteral("file") << tighten << false << QStringLiteral("not a folder");
    }
    void privateFolders()
    {
        QFETCH(QString, kind);
        QFETCH(int, loose);
        QFETCH(bool, usable);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Mirvane"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        // Mode 0755 differs from the 0700 that ensureDirectory sets, so a change made through the
        // link would show in the last check.
        QVERIFY(QFile::setPermissions(elsewhere, QFileDevice::Permissions(0x7755)));
        if (kind == u"open") {
            QVERIFY(QDir().mkdir(path));
            // Mode 0777, open to everybody: the same folder is accepted or rejected depending only
            // on the policy in the row.
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x7777)));
        } else if (kind == u"link") {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (kind == u"file") {
            QVERIFY(writeFile(path, "x"));
        }

        QString why;
        QCOMPARE(pf::ensureDirectory(path, &why, pf::LooseFolder(loose)), usable);
        if (usable)
            QCOMPARE(modeOf(path), 0700u);
        else
            QVERIFY2(why.contains(problem), qPrintable(why));
        // Safe to read from and delete in: ours and a real folder, whatever its mode.
        QCOMPARE(pf::isOwnDirectory(path), kind != u"link" && kind != u"file");
        QCOMPARE(modeOf(elsewhere), 0755u); // never changed through a link
    }
};

MIRVANE_TEST_GUILESS_MAIN(PrivateFilesTest)
#include "PrivateFilesTest.moc"
