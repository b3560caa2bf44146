// The real program on a session that does not answer: a keyring that takes
// every request and never replies, and a settings file that is a FIFO, a
// link or far too large. The program still records copies, opens its panel
// and ends on SIGTERM at once.

#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/PanelWindow.h"
#include "TestSupport/SilentSecretService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

using namespace mirvane::testsupport;

namespace {

// SIGTERM, and how long the program took to end (-1: it did not end).
qint64 terminate(QProcess &app)
{
    QElapsedTimer clock;
    clock.start();
    app.terminate();
    if (!app.waitForFinished(15000))
        return -1;
    return clock.elapsed();
}

// The bound SIGTERM has: two seconds, with some room for a loaded machine.
constexpr qint64 quitBoundMs = 2500;

} // namespace

class StalledSessionDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyringThatNeverAnswersBlocksNothing();
    void unusableSettingsFileIsSetAside_data();
    void unusableSettingsFileIsSetAside();
};

void StalledSessionDesktopTest::keyringThatNeverAnswersBlocksNothing()
{
    PrivateSessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "dbus-daemon did not start");
    SilentSecretService keyring(bus.address());
    QVERIFY(keyring.registered());

    AppUnderTest program;
    program.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    // Nearby sharing on: its device key is asked for at start.
    const QString config = program.path(QStringLiteral("xdg_config_home"));
    writeReturningUserSettings(config);
    {
        QFile file(config + QStringLiteral("/Mirvane/Mirvane.conf"));
        QVERIFY(file.open(QIODevice::Append));
        file.write("nearby.enabled=true\n");
    }
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    QProcess &app = program.process();
    QVERIFY(QTest::qWaitFor([&] { return keyring.calls() > 0; }, 20000)); // the keyring was asked

    QVERIFY(xclipCopy(QString(), "copied while the keyring hangs"));
    QVERIFY(program.waitForText(QStringLiteral("copied while the keyring hangs")));

    QProcess second;
    second.setProcessEnvironment(program.environment());
    second.start(QStringLiteral(MIRVANE_BINARY), {});
    QVERIFY(second.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanelWindow().isEmpty(), desktopWait);

    const qint64 took = terminate(app);
    QVERIFY2(took >= 0 && took < quitBoundMs, qPrintable(QString::number(took)));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY(program.historyTexts().contains(QStringLiteral("copied while the keyring hangs")));
}

void StalledSessionDesktopTest::unusableSettingsFileIsSetAside_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to another file") << QStringLiteral("link");
    QTest::newRow("far too large") << QStringLiteral("large");
}

void StalledSessionDesktopTest::unusableSettingsFileIsSetAside()
{
    QFETCH(QString, kind);
    AppUnderTest program;
    const QString folder = program.path(QStringLiteral("xdg_config_home/Mirvane"));
    QVERIFY(QDir().mkpath(folder));
    const QString settings = folder + QStringLiteral("/Mirvane.conf");
    const QString target = program.path(QStringLiteral("elsewhere.txt"));
    const QByteArray targetBytes("not the program's to write\n");
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    } else if (kind == u"link") {
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(targetBytes);
        other.close();
        QVERIFY(QFile::link(target, settings));
    } else {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nonboardingCompleted=true\nshowSplash=false\ncheckUpdatesAutomatically=false\nbig=");
        file.write(QByteArray(16 * 1024 * 1024, 'x'));
        file.write("\n");
    }

    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    QProcess &app = program.process();
    const QByteArray text = "recorded with unusable settings (" + kind.toLatin1() + ")";
    QVERIFY(xclipCopy(QString(), text));
    QVERIFY(program.waitForText(QString::fromLatin1(text)));

    const qint64 took = terminate(app);
    QVERIFY2(took >= 0 && took < quitBoundMs, qPrintable(QString::number(took)));

    // Nothing was written through the link; what stood there is kept
    // beside, and the settings are a regular file of the program's own.
    if (kind == u"link") {
        QFile other(target);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), targetBytes);
    }
    const QFileInfo setAside(folder + QStringLiteral("/Mirvane.conf.unusable-1"));
    QVERIFY(setAside.exists() || setAside.isSymLink());
    const QFileInfo now(settings);
    QVERIFY(!now.isSymLink());
    QVERIFY(!now.exists() || now.isFile());
    QVERIFY(!now.exists() || now.size() < 1024 * 1024);
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(StalledSessionDesktopTest, QGuiApplication)
#include "StalledSessionDesktopTest.moc"
