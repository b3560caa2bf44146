#include "App/SingleInstance.h"

#include "Support/PrivateFiles.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace mirvane {

namespace {
constexpr int kMaxMessage = 64;
// A launch sends its message at once; anything slower is dropped.
constexpr int kClientTimeoutMs = 1000;
// Connections held at one time, so a flood can never use up the process's
// file handles.
constexpr int kMaxClients = 8;
// How soon listening is tried again after it failed.
constexpr int kRetryIntervalMs = 1000;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

QByteArray SingleInstance::reopenMessage()
{
    return QByteArrayLiteral("reopen\n");
}

QString SingleInstance::defaultSocketPath(QString *problem)
{
    return socketPathIn(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), problem);
}

QString SingleInstance::socketPathIn(const QString &runtimeDirectory, const QString &tempDirectory, QString *problem)
{
    if (!runtimeDirectory.isEmpty() && QFileInfo(runtimeDirectory).isDir())
        return runtimeDirectory + QStringLiteral("/mirvane.socket");
    // Anyone may create this name first: a folder that is not ours, or that
    // others may enter, is never used.
    const QString dir = tempDirectory + QStringLiteral("/mirvane-%1").arg(::getuid());
    QString why;
    if (!privatefiles::ensureDirectory(dir, &why, privatefiles::LooseFolder::refuse)) {
        if (problem)
            *problem = QStringLiteral("the folder %1 %2").arg(dir, why);
        return {};
    }
    return dir + QStringLiteral("/mirvane.socket");
}

bool SingleInstance::notifyRunning(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(reopenMessage());
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptPending);
        // The socket's folder is watched rather than polled: the program
        // sleeps until the socket goes (the server closes itself when
        // accepting fails, or the file is removed); only a failed attempt
        // to listen again is retried on a timer.
        m_watch = new QFileSystemWatcher(this);
        connect(m_watch, &QFileSystemWatcher::directoryChanged, this, &SingleInstance::keepListening);
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        m_retry->setInterval(kRetryIntervalMs);
        connect(m_retry, &QTimer::timeout, this, &SingleInstance::keepListening);
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!m_watch->directories().contains(folder))
        m_watch->addPath(folder);
    const bool listening = listenNow();
    if (!listening)
        m_retry->start();
    return listening;
}

bool SingleInstance::listenNow()
{
    m_server->close();
    if (m_server->listen(m_path))
        return true;
    // Nobody answered on it (notifyRunning is asked first), so the socket
    // file is a leftover of a copy that did not exit cleanly.
    QLocalServer::removeServer(m_path);
    return m_server->listen(m_path);
}

void SingleInstance::keepListening()
{
    if (m_server->isListening() && QFileInfo::exists(m_path))
        return;
    const QString line = QStringLiteral("Mirvane: the single-instance socket %1 was lost (%2); listening again")
                             .arg(m_path, m_server->errorString());
    qWarning("%s", qPrintable(line));
    if (!listenNow())
        m_retry->start();
}

void SingleInstance::acceptPending()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        // At the cap the client held longest goes: a launch sends its
        // message at once, so it is never the one waiting.
        m_clients.removeIf([](const QPointer<QLocalSocket> &held) { return held.isNull(); });
        while (m_clients.size() >= kMaxClients) {
            QLocalSocket *oldest = m_clients.takeFirst();
            oldest->abort();
            oldest->deleteLater();
        }
        m_clients.append(client);
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // A client that never finishes its message is dropped.
        QTimer::singleShot(kClientTimeoutMs, client, [client] {
            client->abort();
            client->deleteLater();
        });
        auto buffer = std::make_shared<QByteArray>();
        auto handle = [this, client, buffer] {
            buffer->append(client->readAll());
            if (buffer->size() > kMaxMessage) {
                client->abort();
                return;
            }
            if (!buffer->endsWith('\n'))
                return;
            const bool valid = *buffer == reopenMessage();
            client->disconnectFromServer();
            if (valid)
                Q_EMIT reopenRequested();
        };
        connect(client, &QLocalSocket::readyRead, this, handle);
        if (client->bytesAvailable() > 0)
            handle();
    }
    if (!m_server->isListening())
        keepListening();
}

} // namespace mirvane
