#pragma once

#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>

class QFileSystemWatcher;
class QLocalServer;
class QTimer;

namespace mirvane {

// Keeps one running copy per user session. The first copy listens on a
// private local socket; a later launch sends the fixed "reopen" message to it
// and exits, and the first copy shows its panel.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/mirvane.socket (the runtime folder is the user's own,
    // mode 0700); without one, a 0700 folder of ours under the temp folder.
    // Empty when that folder exists but is not ours or not private; *problem
    // then says why.
    static QString defaultSocketPath(QString *problem = nullptr);
    static QString socketPathIn(const QString &runtimeDirectory, const QString &tempDirectory,
                                QString *problem = nullptr);

    // Asks a running copy to reopen. True when one received the message.
    bool notifyRunning(int timeoutMs = 1000) const;

    // Starts listening, replacing a stale socket left by a crashed copy.
    // From then on the socket is listened on again whenever it is lost.
    bool listen();

    static QByteArray reopenMessage();

Q_SIGNALS:
    void reopenRequested();

private:
    void acceptPending();
    bool listenNow();
    void keepListening();

    QString m_path;
    QLocalServer *m_server = nullptr;
    QFileSystemWatcher *m_watch = nullptr;
    QTimer *m_retry = nullptr;
    QList<QPointer<QLocalSocket>> m_clients;
};

} // namespace mirvane
