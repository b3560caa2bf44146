#include "App/SingleInstance.h"
#include "TestSupport/TestMain.h"

#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace mirvane;

namespace {

// A client that connects and then says nothing, as a plain socket (no Qt
// object, so thousands cost nothing but a descriptor). -1 when it could not.
int idleClient(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the server to reopen from the event loop's side, as a second launch.
bool secondLaunchReaches(const QString &path, SingleInstance &server)
{
    QSignalSpy reopen(&server, &SingleInstance::reopenRequested);
    SingleInstance second(path);
    bool reached = false;
    QMetaObject::invokeMethod(&server, [&] { reached = second.notifyRunning(2000); }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return reopen.size() == 1; }, 5000) && reached;
}

// The descriptor limit of the process, lowered for one test.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondLaunchReachesTheFirst()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvane.socket"));
        SingleInstance first(path);
        QVERIFY(!first.notifyRunning(200)); // nobody there yet
        QVERIFY(first.listen());
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 077, 0u); // owner only

        QSignalSpy reopen(&first, &SingleInstance::reopenRequested);
        SingleInstance second(path);
        bool reached = false;
        // The client blocks; let the server side run on the event loop meanwhile.
        QMetaObject::invokeMethod(this, [&] { reached = second.notifyRunning(2000); }, Qt::QueuedConnection);
        QTRY_COMPARE(reopen.size(), 1);
        QVERIFY(reached);
    }

    void otherMessagesAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("other word") << QByteArray("quit\n");
        QTest::newRow("prefix") << QByteArray("reopen now\n");
        QTest::newRow("no newline") << QByteArray("reopen");
        QTest::newRow("flood") << QByteArray(4096, 'x');
    }
    void otherMessagesAreIgnored()
    {
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvane.socket"));
        SingleInstance server(path);
        QVERIFY(server.listen());
        QSignalSpy reopen(&server, &SingleInstance::reopenRequested);
        QLocalSocket client;
        client.connectToServer(path);
        QVERIFY(client.waitForConnected(1000));
        client.write(message);
        client.flush();
        QTest::qWait(100);
        client.disconnectFromServer();
        QTest::qWait(100);
        QCOMPARE(reopen.size(), 0);
    }

    // Hundreds of clients that connect and say nothing: only a handful are
    // held, the server never runs out of descriptors, and a launch still
    // gets through.
    void floodOfIdleClientsIsCapped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvane.socket"));
        SingleInstance server(path);
        QVERIFY(server.listen());
        QTest::failOnWarning(QRegularExpression(QStringLiteral("socket .* was lost")));
        const DescriptorLimit limit(rlim_t(openDescriptors() + 400));
        QList<int> clients;
        for (int tries = 0; clients.size() < 300 && tries < 3000; ++tries) {
            const int fd = idleClient(path);
            if (fd >= 0)
                clients.append(fd);
            else
                QTest::qWait(1); // the backlog is full: let the server accept
        }
        QTest::qWait(200);
        QCOMPARE(clients.size(), 300);
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(secondLaunchReaches(path, server));
        for (int fd : std::as_const(clients))
            ::close(fd);
    }

    // When accepting fails (no descriptors left) the server closes and its
    // socket file goes; it listens again once it can.
    void lostSocketIsListenedOnAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvane.socket"));
        SingleInstance server(path);
        QVERIFY(server.listen());
        QList<int> clients;
        {
            const DescriptorLimit limit(rlim_t(openDescriptors() + 40));
            // Our own clients use up every descriptor, so the server's accept fails.
            for (int i = 0; i < 200; ++i) {
                const int fd = idleClient(path);
                if (fd < 0)
                    break;
                clients.append(fd);
            }
            QTest::qWait(300);
            for (int fd : std::as_const(clients))
                ::close(fd);
        }
        // Also a socket file removed behind its back.
        QFile::remove(path);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 5000);
        QVERIFY(secondLaunchReaches(path, server));
    }

    // Without a runtime folder the socket goes in <temp>/mirvane-<uid>; a
    // folder of that name made by another user, or open to others, is
    // never used.
    void socketFolderOfAnotherUserIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("no user nobody");
        QTemporaryDir temp;
        QVERIFY(QFile::setPermissions(temp.path(), QFileDevice::Permissions(0x7777))); // like /tmp
        const QString squatted = temp.path() + QStringLiteral("/mirvane-%1").arg(::getuid());
        const QByteArray native = QFile::encodeName(squatted);
        const pid_t child = ::fork();
        if (child == 0) {
            // The other user makes the folder first, open to everyone.
            const bool ok = ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0
                && ::mkdir(native.constData(), 0777) == 0 && ::chmod(native.constData(), 0777) == 0;
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        QString problem;
        QCOMPARE(SingleInstance::socketPathIn(QString(), temp.path(), &problem), QString());
        QVERIFY2(problem.contains(QStringLiteral("another user")), qPrintable(problem));
        struct stat st {};
        QVERIFY(::stat(native.constData(), &st) == 0);
        QCOMPARE(st.st_uid, nobody->pw_uid);
        QCOMPARE(st.st_mode & 0777, 0777u); // left as it was
    }

    void socketFolderIsPrivate_data()
    {
        QTest::addColumn<int>("existingMode"); // -1: none yet
        QTest::addColumn<bool>("usable");
        QTest::newRow("created") << -1 << true;
        QTest::newRow("ours, private") << 0700 << true;
        QTest::newRow("ours, open to others") << 0777 << false;
    }
    void socketFolderIsPrivate()
    {
        QFETCH(int, existingMode);
        QFETCH(bool, usable);
        QTemporaryDir temp;
        const QString folder = temp.path() + QStringLiteral("/mirvane-%1").arg(::getuid());
        if (existingMode >= 0) {
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(existingMode)), 0);
        }
        QString problem;
        const QString path = SingleInstance::socketPathIn(QString(), temp.path(), &problem);
        QCOMPARE(!path.isEmpty(), usable);
        if (usable) {
            QCOMPARE(path, folder + QStringLiteral("/mirvane.socket"));
            struct stat st {};
            QVERIFY(::stat(QFile::encodeName(folder).constData(), &st) == 0);
            QCOMPARE(st.st_mode & 0777, 0700u);
        } else {
            QVERIFY(!problem.isEmpty());
        }
        // A runtime folder, when there is one, is used as it is.
        QCOMPARE(SingleInstance::socketPathIn(temp.path(), QStringLiteral("/nonexistent")),
                 temp.path() + QStringLiteral("/mirvane.socket"));
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mirvane.socket"));
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly)); // a leftover file where the socket goes
        stale.close();
        SingleInstance server(path);
        QVERIFY(server.listen());
    }
};

MIRVANE_TEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
