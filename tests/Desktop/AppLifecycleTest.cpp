// The real program under the test X server: it records copies made by
// another application, keeps secrets out of the history file, answers a second
// launch, and writes everything on SIGTERM.

#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/ProgramEnvironment.h"
#include "TestSupport/NotificationServerStandIn.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace mirvane::testsupport;

class AppLifecycleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordsCopiesAndQuitsCleanly();

private:
    QProcessEnvironment environment() const;
    QByteArray historyFile() const;
    QStringList historyTexts() const;
    bool waitForText(const QString &text);

    QTemporaryDir m_root;
};

QProcessEnvironment AppLifecycleTest::environment() const
{
    return mirvane::testsupport::programEnvironment(m_root);
}

QByteArray AppLifecycleTest::historyFile() const
{
    QFile file(m_root.filePath(QStringLiteral("xdg_data_home/Mirvane/history.json")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList AppLifecycleTest::historyTexts() const
{
    QStringList texts;
    for (const QJsonValue &clip : QJsonDocument::fromJson(historyFile()).array()) {
        if (clip.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("text"))
            texts << clip.toObject().value(QStringLiteral("text")).toString();
    }
    return texts;
}

bool AppLifecycleTest::waitForText(const QString &text)
{
    // The history file is written within two seconds of a change.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (historyTexts().contains(text))
            return true;
        QTest::qWait(100);
    }
    return false;
}

void AppLifecycleTest::recordsCopiesAndQuitsCleanly()
{
    NotificationServerStandIn notifications; // the session's notification service
    const QProcessEnvironment env = environment();
    const QString socket = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/mirvane.socket");

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(MIRVANE_BINARY), {});
    QVERIFY(app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 10000);
    QTest::qWait(500); // the first poll records the clipboard as it was at start

    QVERIFY(xclipCopy(QString(), "first text"));
    QVERIFY(waitForText(QStringLiteral("first text")));
    QVERIFY(xclipCopy(QString(), "second text"));
    QVERIFY(waitForText(QStringLiteral("second text")));
    QVERIFY(xclipCopy(QString(), "AKIAIOSFODNN7EXAMPLE")); // an access key: a secret
    QTest::qWait(700);
    QVERIFY(xclipCopy(QString(), "third text"));
    QVERIFY(waitForText(QStringLiteral("third text")));

    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray png;
    QBuffer buffer(&png);
    image.save(&buffer, "PNG");
    QVERIFY(xclipCopy(QStringLiteral("image/png"), png));
    QTest::qWait(700);

    // A second launch reaches the first, which shows its panel, and exits.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(MIRVANE_BINARY), {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(app.state(), QProcess::Running);
    QProcess search;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 search.start(QStringLiteral("xdotool"),
                                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--name"), QStringLiteral("^Mirvane$")});
                                 search.waitForFinished(5000);
                                 return !search.readAllStandardOutput().trimmed().isEmpty();
                             }()),
                             5000);

    // SIGTERM (a logout) goes through the normal quit path.
    app.terminate();
    QVERIFY(app.waitForFinished(15000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    QCOMPARE(historyTexts(), (QStringList{QStringLiteral("first text"), QStringLiteral("second text"),
                                          QStringLiteral("third text")}));
    QVERIFY(!historyFile().contains("AKIAIOSFODNN7EXAMPLE"));
    const QJsonArray clips = QJsonDocument::fromJson(historyFile()).array();
    const auto imageClip = std::find_if(clips.begin(), clips.end(), [](const QJsonValue &v) {
        return v.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("image");
    });
    QVERIFY(imageClip != clips.end());
    const QString imageName = imageClip->toObject().value(QStringLiteral("imageFileName")).toString();
    const QImage stored(m_root.filePath(QStringLiteral("xdg_data_home/Mirvane/Images/") + imageName));
    QCOMPARE(stored.size(), QSize(32, 24));
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(AppLifecycleTest, QGuiApplication)
#include "AppLifecycleTest.moc"
