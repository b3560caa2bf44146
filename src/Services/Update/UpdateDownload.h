#pragma once

#include "Support/Crypto.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace mirvane {

// One update download, run by an object that lives on a thread of its own:
// the body is streamed into a new file (created 0600, never replaced) and
// hashed with SHA-256 as it arrives, so it is never held whole in memory.
// Only https is used, or http to this computer (loopback); a redirect is
// followed only to such an address. A body longer than the cap (announced or
// received) ends the transfer.
class UpdateDownload : public QObject {
    Q_OBJECT

public:
    UpdateDownload(QUrl url, QString file, qint64 maxBytes, int idleTimeoutMs);
    ~UpdateDownload() override;

    // Both run on the object's thread (queued from elsewhere).
    void start();
    void abort();

Q_SIGNALS:
    // Once: the 32-byte digest of the file written, or a failure's reason.
    void finished(const QByteArray &digest, const QString &error);

private:
    void readAvailable();
    void fail(const QString &reason);
    void done();

    QUrl m_url;
    QString m_path;
    qint64 m_maxBytes;
    int m_idleTimeoutMs;
    qint64 m_received = 0;
    QString m_failure;
    bool m_finished = false;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QFile *m_file = nullptr;
    std::unique_ptr<crypto::Sha256> m_hash;
};

} // namespace mirvane
