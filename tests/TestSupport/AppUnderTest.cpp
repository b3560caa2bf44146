/*
 * Runs the program as a child process with its folders inside a temporary one, and reads the
 * history it saves from disk. start() builds the environment, launches the binary and waits until
 * it is ready; the test then acts on the desktop and calls waitForText(), which reads the file
 * again and again through historyTexts() and historyFile(). Program and reader meet only in the
 * folders under m_root, so the names made in environment() and used in historyFile() must agree.
 */
#include "TestSupport/AppUnderTest.h"

#include "Services/History/HistoryPersistence.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace mirvane::testsupport {

void writeReturningUserSettings(const QString &configHome)
{
    QDir().mkpath(configHome + QStringLiteral("/Mirvane"));
    QFile file(configHome + QStringLiteral("/Mirvane/Mirvane.conf"));
    // An existing file is left alone, so settings a test wrote before start() survive; opening it
    // for writing would empty it.
    if (file.exists() || !file.open(QIODevice::WriteOnly))
        return;
    file.write("[General]\nonboardingCompleted=true\nshowSplash=false\ncheckUpdatesAutomatically=false\n");
}

AppUnderTest::AppUnderTest() = default;

AppUnderTest::~AppUnderTest()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The program gets 15 seconds to quit by itself before it is killed; the last wait collects a
    // killed process before m_root is deleted.
    m_process.terminate();
    if (!m_process.waitForFinished(15000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

QProcessEnvironment AppUnderTest::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        // The folder is the variable's name in lower case: XDG_DATA_HOME becomes "xdg_data_home",
        // which historyFile() spells out.
        const QString path = m_root.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), path);
    }
    // An inherited value such as "offscreen" would keep the program off the X server.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    writeReturningUserSettings(env.value(QStringLiteral("XDG_CONFIG_HOME")));
    // The test's own variables go in last and so win over the values set above.
    for (const QString &name : m_extra.keys())
        env.insert(name, m_extra.value(name));
    return env;
}

bool AppUnderTest::start(const QString &binary)
{
    const QProcessEnvironment env = environment();
    const QString socket = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/mirvane.socket");
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(binary, {});
    if (!m_process.waitForStarted())
        return false;
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000))
        return false;
    QTest::qWait(500); // the first poll records the clipboard as it was at start
    // The socket may have appeared and the program quit since, so its state decides.
    return m_process.state() == QProcess::Running;
}

QByteArray AppUnderTest::historyFile() const
{
    const HistoryPersistence persistence(m_root.filePath(QStringLiteral("xdg_data_home/Mirvane")));
    // With a journal present, the history file alone is out of date: the clips are loaded with the
    // journal applied and encoded again. Without one the file's bytes are returned as they are, or
    // empty bytes when it cannot be opened, which historyTexts() reads as no clips.
    if (QFile::exists(persistence.journalFilePath()))
        return HistoryPersistence::encode(persistence.load().items).value();
    QFile file(persistence.historyFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList AppUnderTest::historyTexts() const
{
    QStringList texts;
    for (const QJsonValue &clip : QJsonDocument::fromJson(historyFile()).array()) {
        if (clip.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("text"))
            texts << clip.toObject().value(QStringLiteral("text")).toString();
    }
    return texts;
}

bool AppUnderTest::waitForText(const QString &text) const
{
    // The history file is written within two seconds of a change.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (historyTexts().contains(text))
            return true;
        // qWait keeps this process's event loop running, so a clipboard the test itself owns is
        // still served between two reads.
        QTest::qWait(100);
    }
    return false;
}

} // namespace mirvane::testsupport
