#include "App/SupportDirectory.h"
#include "TestSupport/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace mirvane;

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class SupportDirectoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingAnywhereCreatesNothing()
    {
        QTemporaryDir home;
        const QString dir = SupportDirectory::resolve(home.path());
        QCOMPARE(dir, home.filePath(QStringLiteral("Mirvane")));
        QVERIFY(!QFileInfo::exists(dir));
    }

    void existingFolderWins()
    {
        QTemporaryDir home;
        writeFile(home.filePath(QStringLiteral("Mirvane/history.json")), "[]");
        writeFile(home.filePath(QStringLiteral("mirvane/history.json")), "[old]");
        const QString dir = SupportDirectory::resolve(home.path());
        QCOMPARE(readFile(dir + QStringLiteral("/history.json")), QByteArray("[]"));
    }

    void firstLegacyFolderIsCopiedWhole()
    {
        QTemporaryDir home;
        const QString first = SupportDirectory::legacyNames().at(0);
        const QString second = SupportDirectory::legacyNames().at(1);
        writeFile(home.filePath(first + QStringLiteral("/history.json")), "[1]");
        writeFile(home.filePath(first + QStringLiteral("/Images/A.png")), "png");
        writeFile(home.filePath(second + QStringLiteral("/history.json")), "[2]");
        const QString dir = SupportDirectory::resolve(home.path());
        QCOMPARE(readFile(dir + QStringLiteral("/history.json")), QByteArray("[1]"));
        QCOMPARE(readFile(dir + QStringLiteral("/Images/A.png")), QByteArray("png"));
        // The old folder stays as it was, and no staging folder is left over.
        QVERIFY(QFileInfo::exists(home.filePath(first + QStringLiteral("/history.json"))));
        QCOMPARE(QDir(home.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
    }

    void failedCopyLeavesNoPartialFolder()
    {
        if (::geteuid() == 0)
            QSKIP("root reads unreadable files");
        QTemporaryDir home;
        const QString legacy = home.filePath(SupportDirectory::legacyNames().at(0));
        writeFile(legacy + QStringLiteral("/history.json"), "[1]");
        writeFile(legacy + QStringLiteral("/locked"), "x");
        QFile::setPermissions(legacy + QStringLiteral("/locked"), QFileDevice::Permissions());
        const QString dir = SupportDirectory::resolve(home.path());
        QVERIFY(!QFileInfo::exists(dir));
        QCOMPARE(QDir(home.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }
};

MIRVANE_TEST_GUILESS_MAIN(SupportDirectoryTest)
#include "SupportDirectoryTest.moc"
