// The real program under the test X server: it records copies made by
// another application, keeps secrets out of the history file, answers a second
// launch, and writes everything on SIGTERM.

#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/NotificationServerStandIn.h"
#include "TestSupport/PanelWindow.h"

#include <QBuffer>
#include <QFile>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

using namespace mirvane::testsupport;

class AppLifecycleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordsCopiesAndQuitsCleanly();
    void killedProgramKeepsWhatItSavedTwoSecondsAgo();
    void crashWritesNoCoreFile();
};

// kill -9 right after copies: every copy made more than two seconds before
// is in the saved history, and the next start reads it.
void AppLifecycleTest::killedProgramKeepsWhatItSavedTwoSecondsAgo()
{
    NotificationServerStandIn notifications;
    AppUnderTest program;
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    QVERIFY(xclipCopy(QString(), "before the crash"));
    QVERIFY(program.waitForText(QStringLiteral("before the crash"))); // the start-up's whole write is behind
    const QStringList copies{QStringLiteral("copy one"), QStringLiteral("copy two"), QStringLiteral("copy three")};
    for (const QString &text : copies) {
        QVERIFY(xclipCopy(QString(), text.toUtf8()));
        QTest::qWait(300);
    }
    QTest::qWait(2100);
    QVERIFY(xclipCopy(QString(), "at the moment of the crash"));
    program.process().kill();
    QVERIFY(program.process().waitForFinished(10000));
    QCOMPARE(program.process().exitStatus(), QProcess::CrashExit);

    const QStringList saved = program.historyTexts();
    QVERIFY2(saved.mid(0, 4) == QStringList{QStringLiteral("before the crash")} + copies, qPrintable(saved.join(u'|')));

    // The next start reads them and folds the journal into the history file.
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(program.path(QStringLiteral("xdg_data_home/Mirvane/history.journal"))), desktopWait);
    QCOMPARE(program.historyTexts().mid(0, 4), QStringList{QStringLiteral("before the crash")} + copies);
    program.process().terminate();
    QVERIFY(program.process().waitForFinished(15000));
}

void AppLifecycleTest::recordsCopiesAndQuitsCleanly()
{
    NotificationServerStandIn notifications; // the session's notification service
    AppUnderTest program;
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));
    QProcess &app = program.process();

    QVERIFY(xclipCopy(QString(), "first text"));
    QVERIFY(program.waitForText(QStringLiteral("first text")));
    QVERIFY(xclipCopy(QString(), "second text"));
    QVERIFY(program.waitForText(QStringLiteral("second text")));
    QVERIFY(xclipCopy(QString(), "AKIAIOSFODNN7EXAMPLE")); // an access key: a secret
    QTest::qWait(700);
    QVERIFY(xclipCopy(QString(), "third text"));
    QVERIFY(program.waitForText(QStringLiteral("third text")));

    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray png;
    QBuffer buffer(&png);
    image.save(&buffer, "PNG");
    QVERIFY(xclipCopy(QStringLiteral("image/png"), png));
    QTest::qWait(700);

    // A second launch reaches the first, which shows its panel, and exits.
    QProcess second;
    second.setProcessEnvironment(program.environment());
    second.start(QStringLiteral(MIRVANE_BINARY), {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(app.state(), QProcess::Running);
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanelWindow().isEmpty(), desktopWait);

    // SIGTERM (a logout) goes through the normal quit path.
    app.terminate();
    QVERIFY(app.waitForFinished(15000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    QCOMPARE(program.historyTexts(), (QStringList{QStringLiteral("first text"), QStringLiteral("second text"),
                                          QStringLiteral("third text")}));
    QVERIFY(!program.historyFile().contains("AKIAIOSFODNN7EXAMPLE"));
    const QJsonArray clips = QJsonDocument::fromJson(program.historyFile()).array();
    const auto imageClip = std::find_if(clips.begin(), clips.end(), [](const QJsonValue &v) {
        return v.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("image");
    });
    QVERIFY(imageClip != clips.end());
    const QString imageName = imageClip->toObject().value(QStringLiteral("imageFileName")).toString();
    const QImage stored(program.path(QStringLiteral("xdg_data_home/Mirvane/Images/") + imageName));
    QCOMPARE(stored.size(), QSize(32, 24));
}

// The clips in memory (secrets among them) never end up in a core file,
// even where core files are allowed.
void AppLifecycleTest::crashWritesNoCoreFile()
{
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    rlimit before{};
    ::getrlimit(RLIMIT_CORE, &before);
    if (::setrlimit(RLIMIT_CORE, &unlimited) != 0) {
        unlimited.rlim_cur = unlimited.rlim_max = before.rlim_max;
        ::setrlimit(RLIMIT_CORE, &unlimited);
    }
    AppUnderTest program;
    const QString folder = program.path(QStringLiteral("cwd"));
    QVERIFY(QDir().mkpath(folder));
    program.process().setWorkingDirectory(folder);
    // Under AddressSanitizer the program must still crash on the signal
    // rather than report it and exit.
    const QByteArray asanOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asanOptions + (asanOptions.isEmpty() ? "" : ":") + "handle_segv=0");
    const bool started = program.start(QStringLiteral(MIRVANE_BINARY));
    qputenv("ASAN_OPTIONS", asanOptions);
    ::setrlimit(RLIMIT_CORE, &before);
    QVERIFY(started);
    QVERIFY(xclipCopy(QString(), "AKIAIOSFODNN7EXAMPLE"));
    QTest::qWait(700);

    ::kill(pid_t(program.process().processId()), SIGSEGV);
    QVERIFY(program.process().waitForFinished(30000));
    QCOMPARE(program.process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(AppLifecycleTest, QGuiApplication)
#include "AppLifecycleTest.moc"
