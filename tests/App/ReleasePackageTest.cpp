// The release package as CPack makes it from this build: its name, its
// layout, and that the updater's own checks accept it and install it.

#include "Services/UpdateArchive.h"
#include "Services/Updater.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane;

class ReleasePackageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void packageIsAnInstallTreeTheUpdaterAccepts()
    {
        const QString cpack = QStandardPaths::findExecutable(QStringLiteral("cpack"));
        if (cpack.isEmpty())
            QSKIP("cpack is not installed");
        // MIRVANE_BINARY is <build>/src/mirvane.
        const QString build = QFileInfo(QFileInfo(QStringLiteral(MIRVANE_BINARY)).absolutePath()).absolutePath();
        QTemporaryDir out;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(cpack, {QStringLiteral("--config"), build + QStringLiteral("/CPackConfig.cmake"),
                              QStringLiteral("-B"), out.path()});
        QVERIFY(process.waitForFinished(240000));
        QVERIFY2(process.exitCode() == 0, process.readAll().constData());

        const QString name = QStringLiteral("Mirvane-") + QStringLiteral(MIRVANE_VERSION);
        const QString archive = out.filePath(name + QStringLiteral("-linux-x86_64.tar.gz"));
        QVERIFY2(QFileInfo::exists(archive), qPrintable(QDir(out.path()).entryList().join(u' ')));

        const UpdateArchive::Expectation expectation{QStringLiteral("mirvane"), QStringLiteral("mirvane")};
        const UpdateArchive::Checked checked = UpdateArchive::check(archive, expectation);
        QVERIFY(checked.hasValue());
        QCOMPARE(*checked, name + QStringLiteral("-linux-x86_64/"));

        const QString folder = out.filePath(QStringLiteral("extracted"));
        QVERIFY(QDir().mkdir(folder));
        const auto tree = UpdateArchive::extract(archive, folder, expectation);
        QVERIFY(tree.hasValue());
        QVERIFY(QFileInfo(*tree + QStringLiteral("/bin/mirvane")).isExecutable());
        QVERIFY(QFileInfo(*tree + QStringLiteral("/bin/mirvane-snapshot")).isExecutable());
        QVERIFY(QFileInfo(*tree + QStringLiteral("/share/icons/hicolor/scalable/apps/mirvane.svg")).isFile());
        // Built without a key, the package installs no update.
        QVERIFY(QFileInfo(*tree + QStringLiteral("/share/mirvane/bundle.ini")).isFile());
        QCOMPARE(QSettings(*tree + QStringLiteral("/share/mirvane/bundle.ini"), QSettings::IniFormat)
                     .value(QStringLiteral("UpdatePublicKey"))
                     .toString(),
                 QString());
        QVERIFY(!Updater::signingPublicKey(*tree));
    }
};

QTEST_GUILESS_MAIN(ReleasePackageTest)
#include "ReleasePackageTest.moc"
