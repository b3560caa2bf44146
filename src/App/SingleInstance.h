#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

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
    static QString defaultSocketPath();

    // Asks a running copy to reopen. True when one received the message.
    bool notifyRunning(int timeoutMs = 1000) const;

    // Starts listening, replacing a stale socket left by a crashed copy.
    bool listen();

    static QByteArray reopenMessage();

Q_SIGNALS:
    void reopenRequested();

private:
    void acceptPending();

    QString m_path;
    QLocalServer *m_server = nullptr;
};

} // namespace mirvane
