#include "App/SingleInstance.h"

#include "Support/PrivateFiles.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace mirvane {

namespace {
constexpr int kMaxMessage = 64;
constexpr int kClientTimeoutMs = 2000;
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

QString SingleInstance::defaultSocketPath()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists()) {
        dir = QDir::tempPath() + QStringLiteral("/mirvane-%1").arg(::getuid());
        privatefiles::ensureDirectory(dir);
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
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // Nobody answered on it (notifyRunning is asked first), so the socket
        // file is a leftover of a copy that did not exit cleanly.
        QLocalServer::removeServer(m_path);
        if (!m_server->listen(m_path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptPending);
    return true;
}

void SingleInstance::acceptPending()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // A client that never finishes its message is dropped.
        QTimer::singleShot(kClientTimeoutMs, client, [client] { client->abort(); });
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
}

} // namespace mirvane
