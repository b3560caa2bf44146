#include "Services/AppState/LoginItem.h"
#include "TestSupport/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane;

class LoginItemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain path") << "/usr/bin/mirvane" << QStringList{} << "/usr/bin/mirvane";
        QTest::newRow("space") << "/opt/My Apps/mirvane" << QStringList{} << "\"/opt/My Apps/mirvane\"";
        QTest::newRow("quote and dollar") << "/opt/a\"b$c/mirvane" << QStringList{}
                                          << "\"/opt/a\\\\\"b\\\\$c/mirvane\"";
        QTest::newRow("backslash") << "/opt/a\\b/mirvane" << QStringList{} << "\"/opt/a\\\\\\\\b/mirvane\"";
        QTest::newRow("percent") << "/opt/100%/mirvane" << QStringList{} << "/opt/100%%/mirvane";
        QTest::newRow("argument") << "/usr/bin/mirvane" << QStringList{"--hidden", "a b"}
                                  << "/usr/bin/mirvane --hidden \"a b\"";
        QTest::newRow("newline") << "/opt/a\nb" << QStringList{} << "\"/opt/a\\nb\"";
    }

    void execQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, exec);
        QCOMPARE(AutostartEntry::execValue(program, arguments), exec);
    }

    void enableWritesTheAutostartFileAndDisableRemovesIt()
    {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("config/autostart"));
        const LoginItem item(AutostartEntry(folder, QStringLiteral("mirvane.desktop"),
                                            QStringLiteral("/opt/My Apps/mirvane")));
        QVERIFY(!item.isEnabled());
        item.set(true);
        QVERIFY(item.isEnabled());
        QFile file(folder + QStringLiteral("/mirvane.desktop"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
        QVERIFY(text.contains(QStringLiteral("\nExec=\"/opt/My Apps/mirvane\"\n")));
        file.close();

        item.set(false);
        QVERIFY(!item.isEnabled());
        QVERIFY(!file.exists());
        item.set(false); // already off: nothing to report
    }

    void entryTurnedOffByTheDesktopReadsAsDisabled_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("hidden") << "Hidden=true";
        QTest::newRow("disabled") << "X-GNOME-Autostart-enabled=false";
    }

    void entryTurnedOffByTheDesktopReadsAsDisabled()
    {
        QFETCH(QString, line);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("mirvane.desktop")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("[Desktop Entry]\nType=Application\nExec=mirvane\n" + line + "\n").toUtf8());
        file.close();
        QVERIFY(!AutostartEntry(dir.path(), QStringLiteral("mirvane.desktop"), QStringLiteral("mirvane")).isEnabled());
    }

    void failureIsLoggedAndChangesNothing()
    {
        QTemporaryDir dir;
        // A file where the folder should be.
        const QString blocker = dir.filePath(QStringLiteral("autostart"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const LoginItem item(AutostartEntry(blocker, QStringLiteral("mirvane.desktop"), QStringLiteral("mirvane")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Mirvane: could not change launch at login: .+")));
        item.set(true);
        QVERIFY(!item.isEnabled());
    }

    void userDirectoryFollowsXdgConfigHome()
    {
        qputenv("XDG_CONFIG_HOME", "/tmp/somewhere");
        QCOMPARE(AutostartEntry::userDirectory(), QStringLiteral("/tmp/somewhere/autostart"));
        qputenv("XDG_CONFIG_HOME", "relative/path");
        QCOMPARE(AutostartEntry::userDirectory(), QDir::homePath() + QStringLiteral("/.config/autostart"));
        qunsetenv("XDG_CONFIG_HOME");
    }
};

MIRVANE_TEST_GUILESS_MAIN(LoginItemTest)
#include "LoginItemTest.moc"
