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
// Only https is used, or http to this computer (loopback) when the web
// service itself is set to plain http on this computer; a redirect is
// followed only to an address allowed by the same rule. A body longer than
// the cap (announced or received) ends the transfer, and so does the overall
// deadline, however the bytes keep coming.
class UpdateDownload : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qint64 maxBytes = 0;
        // The longest wait for more data.
        int idleTimeoutMs = 30'000;
        // The longest the whole download may take.
        int overallTimeoutMs = 30 * 60'000;
        // Plain http to this computer is allowed (the web service is there).
        bool loopbackHttp = false;
    };

    UpdateDownload(QUrl url, QString file, Limits limits);

    // Whether a download may use this address under those limits.
    static bool isAllowedAddress(const QUrl &url, const Limits &limits);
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
    Limits m_limits;
    qint64 m_received = 0;
    QString m_failure;
    bool m_finished = false;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QFile *m_file = nullptr;
    std::unique_ptr<crypto::Sha256> m_hash;
};

} // namespace mirvane
